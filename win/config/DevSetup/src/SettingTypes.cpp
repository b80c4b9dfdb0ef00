/*
 * Describes each setting type as data: its command texts, its name, which directions run and which
 * fields it carries. settingType finds the row for a type number, and SettingType::field then
 * finds one field's rules in that row's table. The tables are constant and live as long as the
 * program, so the pointers handed out stay valid and need no release. A new type needs a row in
 * kTypes and, if it has fields, a table whose order is the order of the commit.
 */
#include "devsetup/SettingTypes.h"

namespace devsetup {
namespace {

using A = AddRule;
using E = ExportRule;

// Field tables, one per type, in field order; a commit sends the inCommit fields in this order.
// {field, element, add, export, choices, fallback, inCommit, fromQuery, localText}
// Types 1, 6 and 8: field 12 chooses their command or name.
const FieldSpec kSelectorFields[] = {
    {12, nullptr, A::Selector, E::Selector, nullptr, nullptr, false, false, false},
};

// Fields 12 to 19 go out with a commit, while 20 to 22 are read-only and filled only by a query.
// The two yes/no fields are exported as 0 or 1. The netmask has a different add rule from the
// other addresses.
const FieldSpec kEthernetFields[] = {
    {12, "ipstatic", A::YesNo, E::YesNoAs01, nullptr, nullptr, true, true, false},
    {13, "ipaddr", A::Address, E::Held, nullptr, nullptr, true, true, false},
    {14, "netmask", A::CameraAddress, E::Held, nullptr, nullptr, true, true, false},
    {15, "defaultgateway", A::Address, E::Held, nullptr, nullptr, true, true, false},
    {16, "dnsstatic", A::YesNo, E::YesNoAs01, nullptr, nullptr, true, true, false},
    {17, "dns1", A::Address, E::Held, nullptr, nullptr, true, true, false},
    {18, "dns2", A::Address, E::Held, nullptr, nullptr, true, true, false},
    {19, "mac", A::Mac, E::Held, nullptr, nullptr, true, true, false},
    {20, "dhcpuptime", A::ReadOnly, E::Held, nullptr, nullptr, false, true, false},
    {21, "currenttime", A::ReadOnly, E::Held, nullptr, nullptr, false, true, false},
    {22, "ethflags", A::ReadOnly, E::Held, nullptr, nullptr, false, true, false},
};

// Every field but the last three travels back in the commit, unset ones as their fallback.
const FieldSpec kWifiFields[] = {
    {12, "enable", A::YesNo, E::YesNoAs01, nullptr, nullptr, true, true, false},
    {13, "essid", A::PlainText, E::Held, nullptr, nullptr, true, true, false},
    {14, "securityoption", A::OneOf, E::Held, "NONE|WEP|WPA-PSK", nullptr, true, true, false},
    {15, "wepauth", A::OneOf, E::HeldOrDefault, "OpenSystem|SharedKey", "OpenSystem", true, true, false},
    {16, "password", A::PlainText, E::Held, nullptr, nullptr, true, true, false},
    {17, "rtscts", A::RtsThreshold, E::HeldOrDefault, nullptr, "off", true, true, false},
    {18, "fragment", A::FragThreshold, E::HeldOrDefault, nullptr, "off", true, true, false},
    {19, "bitrate", A::OneOf, E::HeldOrDefault, "-1|1M|2M|5.5M|11M|6M|9M|12M|18M|24M|36M|48M|54M", "-1", true, true,
     false},
    {20, "ipstatic", A::YesNo, E::YesNoAs01, nullptr, nullptr, true, true, false},
    {21, "ipaddr", A::Address, E::Held, nullptr, nullptr, true, true, false},
    {22, "netmask", A::CameraAddress, E::Held, nullptr, nullptr, true, true, false},
    {23, "defaultgateway", A::Address, E::Held, nullptr, nullptr, true, true, false},
    {24, "dnsstatic", A::YesNo, E::YesNoAs01, nullptr, nullptr, true, true, false},
    {25, "dns1", A::Address, E::Held, nullptr, nullptr, true, true, false},
    {26, "dns2", A::Address, E::Held, nullptr, nullptr, true, true, false},
    {27, "mac", A::Echoed, E::Held, nullptr, nullptr, true, true, false},
    {28, "dhcpuptime", A::ReadOnly, E::Held, nullptr, nullptr, false, true, false},
    {29, "currenttime", A::ReadOnly, E::Held, nullptr, nullptr, false, true, false},
    {30, "wififlags", A::ReadOnly, E::Held, nullptr, nullptr, false, true, false},
};

// Nothing here can be added or committed, which matches type 4 running queries only. The five
// fields with the last flag set (name, model, oemid, manufacturer and custom) are the ones marked
// as local text. Platform and hwcaps export a default when the camera sent none.
const FieldSpec kNameStatusFields[] = {
    {12, "name", A::ReadOnly, E::Held, nullptr, nullptr, false, true, true},
    {13, "netstatus", A::ReadOnly, E::Netstatus, nullptr, nullptr, false, true, false},
    {14, "model", A::ReadOnly, E::Held, nullptr, nullptr, false, true, true},
    {15, "hardversion", A::ReadOnly, E::Held, nullptr, nullptr, false, true, false},
    {16, "currentversion", A::ReadOnly, E::Held, nullptr, nullptr, false, true, false},
    {17, "factoryversion", A::ReadOnly, E::Held, nullptr, nullptr, false, true, false},
    {18, "intversion", A::ReadOnly, E::Held, nullptr, nullptr, false, true, false},
    {19, "oemid", A::ReadOnly, E::Held, nullptr, nullptr, false, true, true},
    {20, "manufacturer", A::ReadOnly, E::Held, nullptr, nullptr, false, true, true},
    {21, "custom", A::ReadOnly, E::Held, nullptr, nullptr, false, true, true},
    {22, "mode", A::ReadOnly, E::Held, nullptr, nullptr, false, true, false},
    {23, "platform", A::ReadOnly, E::HeldOrDefault, nullptr, kDefaultPlatform, false, true, false},
    {24, "hwcaps", A::ReadOnly, E::HeldOrDefault, nullptr, kDefaultHwcaps, false, true, false},
};

// A single value that travels both ways; an unset one is exported as "0".
const FieldSpec kTimeFields[] = {
    {12, "time", A::PlainText, E::HeldOrDefault, nullptr, "0", true, true, false},
};

// Neither field has an element name, and neither is sent in a commit nor read from a query. They
// have add and export rules of their own and belong to type 7, the one type with formatWait set.
const FieldSpec kFormatFields[] = {
    {12, nullptr, A::FormatCommand, E::FormatCommand, nullptr, nullptr, false, false, false},
    {13, nullptr, A::FormatTimeout, E::FormatTimeout, nullptr, nullptr, false, false, false},
};

// Sent but never read back, in line with type 9 having queryRuns off. The choice list for security
// holds only "0", which is also its fallback, so no other value can be picked from it.
const FieldSpec kAdminFields[] = {
    {12, "security", A::OneOf, E::HeldOrDefault, "0", "0", true, false, false},
    {13, "adminname", A::Account, E::Held, nullptr, nullptr, true, false, false},
    {14, "password", A::Account, E::Held, nullptr, nullptr, true, false, false},
};

// Accepts "0" or "1"; an unset mode is exported as "0".
const FieldSpec kModeFields[] = {
    {12, "mode", A::OneOf, E::HeldOrDefault, "0|1", "0", true, true, false},
};

// Type 1 sets selectorIsCommand, so the chosen text serves as the command, and its query and
// commit texts are null.
const char* const kAuthCommands[] = {"auth admin", "auth user"};
// Type 6 has no fixed name; the chosen text becomes the name of its commit, and it has no query.
const char* const kRestoreNames[] = {"restore config", "restore firmware"};
// Type 8 works like type 6, with four names to choose from.
const char* const kRestartNames[] = {"restart system", "restart http", "restart video", "restart snapshot"};

// Takes the number of texts from the array type, so selectorCount follows when a text is added:
// kAuthCommands gives 2 and kRestartNames gives 4. A plain pointer does not compile here, which
// rules out a wrong count.
template <size_t N> constexpr int32_t count(const char* const (&)[N]) {
    return static_cast<int32_t>(N);
}

// The same for the field tables, as a size_t: kEthernetFields, with fields 12 to 22, gives 11.
template <size_t N> constexpr size_t size(const FieldSpec (&)[N]) {
    return N;
}

// Only what differs from a plain "get"/"set" type whose query and commit both run.
const SettingType kTypes[] = {
    {.type = 1,
     .query = nullptr,
     .commit = nullptr,
     .selectorTexts = kAuthCommands,
     .selectorCount = count(kAuthCommands),
     .selectorIsCommand = true,
     .fields = kSelectorFields,
     .fieldCount = size(kSelectorFields)},
    {.type = 2,
     .name = "ethernet",
     .paramsInReply = true,
     .fields = kEthernetFields,
     .fieldCount = size(kEthernetFields)},
    {.type = 3, .name = "wifi", .paramsInReply = true, .fields = kWifiFields, .fieldCount = size(kWifiFields)},
    {.type = 4,
     .commit = nullptr,
     .name = "name status",
     .commitRuns = false,
     .paramsInReply = true,
     .fields = kNameStatusFields,
     .fieldCount = size(kNameStatusFields)},
    {.type = 5, .name = "time", .fields = kTimeFields, .fieldCount = size(kTimeFields)},
    {.type = 6,
     .selectorTexts = kRestoreNames,
     .selectorCount = count(kRestoreNames),
     .queryRuns = false,
     .fields = kSelectorFields,
     .fieldCount = size(kSelectorFields)},
    {.type = 7,
     .name = "format memory card",
     .queryRuns = false,
     .formatWait = true,
     .fields = kFormatFields,
     .fieldCount = size(kFormatFields)},
    {.type = 8,
     .selectorTexts = kRestartNames,
     .selectorCount = count(kRestartNames),
     .queryRuns = false,
     .fields = kSelectorFields,
     .fieldCount = size(kSelectorFields)},
    {.type = 9, .name = "admin info", .queryRuns = false, .fields = kAdminFields, .fieldCount = size(kAdminFields)},
    {.type = 10, .refusesAll = true, .query = nullptr, .commit = nullptr, .queryRuns = false, .commitRuns = false},
    {.type = 11, .name = "mode", .fields = kModeFields, .fieldCount = size(kModeFields)},
    {.type = 12, .name = "config", .configEntries = true},
};

} // namespace

// Field numbers start at 12 and are not indexes, so the table is searched. In the ethernet table,
// field 14 is found at index 2 as "netmask".
const FieldSpec* SettingType::field(int32_t number) const {
    for (size_t i = 0; i < fieldCount; ++i)
        if (fields[i].field == number) return &fields[i];
    // Also the result for a type without a field table, so callers must expect null even for a
    // known type.
    return nullptr;
}

// Finds the row by its type member, so the order of kTypes does not matter. A row that is found
// need not be usable: type 10 is listed, but with refusesAll set.
const SettingType* settingType(int32_t type) {
    for (const SettingType& t : kTypes)
        if (t.type == type) return &t;
    // The table covers types 1 to 12; 0 or 13, for example, ends here.
    return nullptr;
}

} // namespace devsetup
