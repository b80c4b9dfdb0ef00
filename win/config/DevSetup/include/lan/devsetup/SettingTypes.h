// The setting types of the LocalConfig family as data: their command texts, their fields from 12
// on with the rule each follows, and what their requests carry and their replies give.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devsetup {

// How LocalConfigAdd takes a field's value (the same rule decides what Remove does).
enum class AddRule {
    ReadOnly,      // filled by a query only: Add and Remove are refused
    YesNo,         // "0" holds "no", "1" holds "yes"
    Address,       // empty clears; any address inet_addr reads
    CameraAddress, // empty clears; an address other than 0.0.0.0, or exactly "255.255.255.255"
    Mac,           // empty clears; not all-zero or all-ones (nor the start of one), plain ASCII
    PlainText,     // empty clears; 7-bit ASCII without the forbidden characters
    Account,       // non-empty, 7-bit ASCII without the forbidden characters and colon
    OneOf,         // one of the texts of `choices`
    Selector,      // "0" to "n-1" chooses the type's command or name; Remove returns to 0
    FormatCommand, // only "1"; the command stays what it is
    FormatTimeout, // empty sets the default; else the leading number as strtol reads it
    RtsThreshold,  // "off", or a whole number (any base strtol reads) from 1 to 2347, held in decimal
    FragThreshold, // "off", or an even whole number from 256 to 2346, held in decimal
    Echoed,        // filled by a query and sent back by the commit: Add and Remove are refused,
                   // RemoveAll clears it
};

// How LocalConfigExport gives it.
enum class ExportRule {
    Held,          // the held text, empty when absent
    HeldOrDefault, // the held text, or `fallback` when absent or empty
    YesNoAs01,     // "1" for a held "yes" in any case, else "0"; empty when absent
    Netstatus,     // "1" when it starts with the registered text (any case), else "0"
    Selector,      // the selector in decimal
    FormatCommand, // "1"
    FormatTimeout, // the format time-out in decimal
};

struct FieldSpec {
    int32_t field;
    const char* element; // its element in requests and replies; null when it has none
    AddRule add;
    ExportRule exportAs;
    const char* choices;  // OneOf: the accepted texts, "|"-separated
    const char* fallback; // HeldOrDefault: the text given when absent; a commit sends it too
    bool inCommit;        // a commit sends it, in table order
    bool fromQuery;       // a query reads it from the reply
    bool localText;       // received as UTF-8, held in the ANSI code page
};

struct SettingType {
    int32_t type = 0;
    bool refusesAll = false;                    // every operation but the error query and release is error 9
    const char* query = "get";                  // the query command
    const char* commit = "set";                 // the commit command; null for a type that has none
    const char* name = nullptr;                 // the setting's name; null when the selector gives it or there is none
    const char* const* selectorTexts = nullptr; // type 1: its commands; types 6 and 8: their names
    int32_t selectorCount = 0;
    bool selectorIsCommand = false; // the selector chooses the command (and there is no name)
    bool queryRuns = true;          // false: a query is error 9
    bool commitRuns = true;         // false: a commit is error 9
    bool paramsInReply = false;     // the reply must hold params; result, reboot and values come after it
    bool formatWait = false;        // replies with result "3" extend the wait (formatting)
    bool configEntries = false;     // its items from field 12 on are config entries (ConfigEntryItems.h)
    const FieldSpec* fields = nullptr;
    size_t fieldCount = 0;

    const FieldSpec* field(int32_t number) const;
};

// The type's table entry; null for a type LocalConfigInit does not accept.
const SettingType* settingType(int32_t type);

constexpr int32_t kFormatTimeoutDefaultMs = 60000;
constexpr const char* kRegisteredNetstatus = "SIP Registration Succeeded";
// What a camera that names no platform or hardware capabilities is taken for; the capabilities
// are the value -1 as a 32-bit "0x%lX", the same text on 64-bit systems.
constexpr const char* kDefaultPlatform = "ZEP6710";
constexpr const char* kDefaultHwcaps = "0xFFFFFFFF";

} // namespace devsetup
