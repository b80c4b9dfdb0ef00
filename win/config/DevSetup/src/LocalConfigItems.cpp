/*
 * Adds, removes and exports the items of a LocalConfig handle, in memory only; a later query or
 * commit uses what is held here. Each call on a single item first has fieldOf turn the item key
 * into a field number. Fields common to all types have their own members in the record, while a
 * type's own fields follow their FieldSpec: its add rule governs storing and removing, its export
 * rule governs reading. Most of those values live in record.values, but the selector and the
 * format time-out have members of their own.
 */
#include "devsetup/LocalConfigItems.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "DevSetup/DevSetup.h"
#include "devsetup/ValueRules.h"

namespace devsetup {
namespace {

const char* orEmpty(const char* text) {
    return text ? text : "";
}

// The field number of an item key that names one of the handle's items, or 0.
int32_t fieldOf(const LocalConfigRecord& record, int32_t itemId) {
    // The top byte of the key is the type and the low 24 bits are the field: 0x05000012 means type
    // 5, field 18. The key is made unsigned so that the shift brings in no sign bits.
    const uint32_t key = static_cast<uint32_t>(itemId);
    // Field numbers can mean different things in different types, so a key made for another type
    // is refused.
    if (static_cast<int32_t>(key >> 24) != record.type->type) return 0;
    const int32_t field = static_cast<int32_t>(key & 0xFFFFFF);
    // Common fields pass without a look at the type's table, so callers must handle them before
    // they ask the type for a FieldSpec.
    if (field >= LOCAL_CONFIG_USER && field < LOCAL_CONFIG_FIRST_TYPE_FIELD) return field;
    return record.type->field(field) ? field : 0;
}

// The selector chosen by "0" to "n-1"; -1 for any other text.
int32_t selectorOf(const char* value, int32_t count) {
    // Just one digit is accepted, and the limit of 10 keeps '0' + i a digit. With a count of 3,
    // "2" gives 2, while "3", "02" and an empty text give -1.
    for (int32_t i = 0; i < count && i < 10; ++i)
        if (value[0] == static_cast<char>('0' + i) && value[1] == 0) return i;
    return -1;
}

// strtol with base 0, as a 32-bit long reads it.
int32_t leadingNumber(const char* value) {
    // Base 0 takes the base from the prefix: "0x10" gives 16, "010" gives 8, "12ab" gives 12 and
    // "abc" gives 0. The clamping below matters where long is wider than 32 bits.
    long n = std::strtol(value, nullptr, 0);
    if (n > INT32_MAX) return INT32_MAX;
    if (n < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(n);
}

// An empty text clears the field; any other is held when it passes the check.
int32_t holdOrClear(LocalConfigRecord& record, int32_t field, const char* value, bool (*accepts)(const char*)) {
    if (!*value) {
        record.values.erase(field);
        return CONFIG_OK;
    }
    // A refused text leaves the value held before in place.
    if (!accepts(value)) return CONFIG_ERROR_ARGUMENT;
    record.values[field] = value;
    return CONFIG_OK;
}

// "off", or a whole number from low to high (even ones only when asked), read with strtol's
// automatic base and held in decimal.
int32_t holdThreshold(LocalConfigRecord& record, int32_t field, const char* value, long low, long high, bool even) {
    if (std::strcmp(value, "off") == 0) {
        record.values[field] = value;
        return CONFIG_OK;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    const long n = std::strtol(value, &end, 0);
    // The whole text must be the number. With 256 to 2346 and even only, "0x100" is held as "256",
    // while "257", "300x" and "2348" are refused.
    if (!*value || *end || errno == ERANGE || n < low || n > high || (even && n % 2 != 0)) return CONFIG_ERROR_ARGUMENT;
    record.values[field] = std::to_string(n);
    return CONFIG_OK;
}

// Checks a value by the field's add rule and holds it in the form a commit sends. On a refusal
// nothing in the record changes.
int32_t addTypeField(LocalConfigRecord& record, const FieldSpec& spec, const char* value) {
    switch (spec.add) {
    case AddRule::ReadOnly:
    case AddRule::Echoed:
        return CONFIG_ERROR_ARGUMENT;
    case AddRule::YesNo:
        // Held as the word that a commit sends; the YesNoAs01 export rule turns it back, so "1" is
        // held as "yes" and read as "1".
        if (std::strcmp(value, "0") != 0 && std::strcmp(value, "1") != 0) return CONFIG_ERROR_ARGUMENT;
        record.values[spec.field] = value[0] == '1' ? "yes" : "no";
        return CONFIG_OK;
    case AddRule::Address:
        return holdOrClear(record, spec.field, value, isReadableAddress);
    case AddRule::CameraAddress:
        return holdOrClear(record, spec.field, value, isTargetAddress);
    case AddRule::Mac:
        return holdOrClear(record, spec.field, value, isUsableMac);
    case AddRule::PlainText:
        return holdOrClear(record, spec.field, value, isPlainText);
    case AddRule::Account:
        // Unlike the rules that use holdOrClear, an empty text has no clearing effect here: it
        // goes through the check like any other.
        if (!isAccountText(value)) return CONFIG_ERROR_ARGUMENT;
        record.values[spec.field] = value;
        return CONFIG_OK;
    case AddRule::OneOf:
        if (!isOneOf(value, spec.choices)) return CONFIG_ERROR_ARGUMENT;
        record.values[spec.field] = value;
        return CONFIG_OK;
    case AddRule::Selector: {
        // The number becomes an index into the type's selectorTexts, so it must stay below
        // selectorCount.
        const int32_t chosen = selectorOf(value, record.type->selectorCount);
        if (chosen < 0) return CONFIG_ERROR_ARGUMENT;
        record.selector = chosen;
        return CONFIG_OK;
    }
    case AddRule::FormatCommand:
        // Nothing is stored: "1" is the one value accepted, and the export of this field is a
        // constant "1".
        return std::strcmp(value, "1") == 0 ? CONFIG_OK : CONFIG_ERROR_ARGUMENT;
    case AddRule::FormatTimeout:
        // An empty text brings back the default, and a prefix sets the base, so "0x3E8" gives 1000
        // milliseconds.
        record.formatTimeoutMs = *value ? leadingNumber(value) : kFormatTimeoutDefaultMs;
        return CONFIG_OK;
    case AddRule::RtsThreshold:
        return holdThreshold(record, spec.field, value, 1, 2347, false);
    case AddRule::FragThreshold:
        return holdThreshold(record, spec.field, value, 256, 2346, true);
    }
    return CONFIG_ERROR_ARGUMENT;
}

int32_t removeTypeField(LocalConfigRecord& record, const FieldSpec& spec) {
    switch (spec.add) {
    case AddRule::ReadOnly:
    case AddRule::Echoed:
        return CONFIG_ERROR_ARGUMENT;
    case AddRule::Selector:
        // The selector has no unset state; removing it goes back to the first choice.
        record.selector = 0;
        return CONFIG_OK;
    case AddRule::FormatCommand:
        return CONFIG_OK;
    case AddRule::FormatTimeout:
        record.formatTimeoutMs = kFormatTimeoutDefaultMs;
        return CONFIG_OK;
    // Covers the rules that keep their value in record.values, where erasing an absent field does
    // nothing. A new rule that stores elsewhere needs a case of its own.
    default:
        record.values.erase(spec.field);
        return CONFIG_OK;
    }
}

std::string exportTypeField(const LocalConfigRecord& record, const FieldSpec& spec) {
    auto held = record.values.find(spec.field);
    const bool present = held != record.values.end();
    switch (spec.exportAs) {
    case ExportRule::Held:
        return present ? held->second : std::string();
    case ExportRule::HeldOrDefault:
        // A held empty text also yields the fallback. A spec with this rule must have one, since a
        // std::string cannot be built from null.
        return present && !held->second.empty() ? held->second : spec.fallback;
    case ExportRule::YesNoAs01:
        if (!present) return std::string();
        // The prefix test and the length together make a comparison that ignores case: "Yes" gives
        // "1", "yes1" gives "0". An absent value stays empty, so it can be told from a "no".
        return startsWithNoCase(held->second.c_str(), "yes") && held->second.size() == 3 ? "1" : "0";
    case ExportRule::Netstatus:
        // Just the start has to match, so the held text may go on after it. An absent value gives
        // "0" here, not an empty text.
        return present && startsWithNoCase(held->second.c_str(), kRegisteredNetstatus) ? "1" : "0";
    case ExportRule::Selector:
        return std::to_string(record.selector);
    case ExportRule::FormatCommand:
        return "1";
    case ExportRule::FormatTimeout:
        return std::to_string(record.formatTimeoutMs);
    }
    return std::string();
}

} // namespace

int32_t addItem(LocalConfigRecord& record, int32_t itemId, const char* value) {
    const int32_t field = fieldOf(record, itemId);
    // From here on null and empty are the same, so adding null clears the user, the password or
    // the camera address.
    value = orEmpty(value);
    switch (field) {
    case 0:
        return CONFIG_ERROR_ARGUMENT;
    case LOCAL_CONFIG_USER:
        // No check is made on the user or password at this point; their joint length is tested by
        // encodeLanCredentials when a query or commit runs.
        record.user = value;
        return CONFIG_OK;
    case LOCAL_CONFIG_PASSWORD:
        record.password = value;
        return CONFIG_OK;
    case LOCAL_CONFIG_CAMERA_ADDRESS:
        if (*value && !isTargetAddress(value)) return CONFIG_ERROR_ARGUMENT;
        record.cameraAddress = value;
        return CONFIG_OK;
    default:
        if (field < LOCAL_CONFIG_FIRST_TYPE_FIELD) return CONFIG_ERROR_ARGUMENT; // reply items
        return addTypeField(record, *record.type->field(field), value);
    }
}

int32_t removeItem(LocalConfigRecord& record, int32_t itemId) {
    const int32_t field = fieldOf(record, itemId);
    switch (field) {
    case 0:
        return CONFIG_ERROR_ARGUMENT;
    case LOCAL_CONFIG_USER:
        record.user.clear();
        return CONFIG_OK;
    case LOCAL_CONFIG_PASSWORD:
        record.password.clear();
        return CONFIG_OK;
    case LOCAL_CONFIG_CAMERA_ADDRESS:
        record.cameraAddress.clear();
        return CONFIG_OK;
    default:
        if (field < LOCAL_CONFIG_FIRST_TYPE_FIELD) return CONFIG_ERROR_ARGUMENT;
        return removeTypeField(record, *record.type->field(field));
    }
}

int32_t exportItem(const LocalConfigRecord& record, int32_t itemId, std::string* text) {
    const int32_t field = fieldOf(record, itemId);
    const ReplyStatus& reply = record.reply;
    switch (field) {
    case 0:
        return CONFIG_ERROR_ARGUMENT;
    case LOCAL_CONFIG_USER:
        *text = record.user;
        return CONFIG_OK;
    case LOCAL_CONFIG_PASSWORD:
        *text = record.password;
        return CONFIG_OK;
    // The client and gateway items come from the reply status, not from the texts given at init.
    // They are empty, yet still CONFIG_OK, until a reply has been accepted.
    case LOCAL_CONFIG_CLIENT_IP:
        *text = reply.clientIp;
        return CONFIG_OK;
    case LOCAL_CONFIG_CLIENT_MAC:
        *text = reply.clientMac;
        return CONFIG_OK;
    case LOCAL_CONFIG_GATEWAY_IP:
        *text = reply.gatewayIp;
        return CONFIG_OK;
    case LOCAL_CONFIG_GATEWAY_MAC:
        *text = reply.gatewayMac;
        return CONFIG_OK;
    case LOCAL_CONFIG_CAMERA_ADDRESS:
        *text = record.cameraAddress;
        return CONFIG_OK;
    case LOCAL_CONFIG_DEV_VER:
    case LOCAL_CONFIG_RESULT:
    case LOCAL_CONFIG_REBOOT:
    case LOCAL_CONFIG_CHARSET:
        // These fail until a valid reply is there, so a caller can tell "no reply" from a reply
        // that left the text empty.
        if (!reply.valid) return CONFIG_ERROR_ARGUMENT;
        *text = field == LOCAL_CONFIG_DEV_VER  ? reply.devVer
                : field == LOCAL_CONFIG_RESULT ? reply.result
                : field == LOCAL_CONFIG_REBOOT ? reply.reboot
                                               : reply.charset;
        return CONFIG_OK;
    // Looks up the type's own spec, so a common field added later needs a case above: fieldOf lets
    // it through without checking that a spec exists.
    default:
        *text = exportTypeField(record, *record.type->field(field));
        return CONFIG_OK;
    }
}

// Leaves record.reply alone, so the last reply can still be exported afterwards.
void removeAllItems(LocalConfigRecord& record) {
    record.user.clear();
    record.password.clear();
    record.cameraAddress.clear();
    for (size_t i = 0; i < record.type->fieldCount; ++i) {
        const FieldSpec& spec = record.type->fields[i];
        // removeTypeField refuses echoed fields, so they are erased directly. Read-only values
        // stay, as they do for a single removal.
        if (spec.add == AddRule::Echoed)
            record.values.erase(spec.field);
        else if (spec.add != AddRule::ReadOnly)
            removeTypeField(record, spec);
    }
}

} // namespace devsetup
