/*
 * Sets, clears and exports the items of a test record, which callers name by a numeric id with the
 * test type in its top 8 bits and a field number in the lower 24. An id whose type is not the
 * record's own is refused. Fields 3 to 6 are handled alike for all types; higher ones, up to the
 * type's last field, go on to a switch on the type. Values arrive as text and are parsed and
 * checked before they are stored. Answer fields can only be exported, and only while the record
 * holds a valid answer.
 */
#include "devprobe/TestServiceItems.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/ConfigError.h"
#include "w32/inaddr.h"

namespace devprobe {
namespace {

// Fields every type has. 3 and 4 are inputs with a default to go back to; 5 and 6 are read from
// the answer, so adding or removing them is refused.
constexpr int32_t kDeviceIp = 3, kPort = 4, kStatus = 5, kValue = 6;

// Null and "" count alike as no value.
bool given(const char* text) {
    return text && *text;
}

bool readZeroOrOne(const char* text, int32_t* out) {
    // The whole text is compared, so "01", "+1" and "1 " are refused. On failure *out is left as
    // it was.
    if (!text || (std::strcmp(text, "0") != 0 && std::strcmp(text, "1") != 0)) return false;
    *out = text[0] - '0';
    return true;
}

bool readInRange(const char* text, long long lo, long long hi, int32_t* out) {
    long long value;
    // The range is checked while the number is still a long long: 4294967297 cut to 32 bits would
    // be 1 and pass.
    if (!readWholeNumber(text, &value) || value < lo || value > hi) return false;
    *out = static_cast<int32_t>(value);
    return true;
}

bool isOption(int32_t value) {
    // The range 5 to 12 that callers check first also lets 6 to 9 through, so this second check is
    // needed.
    return value == 5 || value == 10 || value == 11 || value == 12;
}

// Stores a field above 6. A case returns once it has stored the value, and each break leads to the
// argument error at the end. Types not listed, such as 4 and 10, have nothing of their own to set,
// though they have fields to export.
int32_t addOwn(TestServiceRecord& r, int32_t field, const char* value) {
    int32_t number;
    switch (r.type->type) {
    case 1:
        if (field != 7) break;
        r.fileName = value ? value : ""; // opened only when the test runs
        return CONFIG_OK;
    case 5:
        if (TestDataRecord::holds(field)) return r.sendRecord.set(field, value);
        if (field != 13 || !readZeroOrOne(value, &number)) break;
        r.flag = number;
        return CONFIG_OK;
    case 6:
        if (field < 7 || field > 9 || !readZeroOrOne(value, &number)) break;
        // Fields 7, 8 and 9 become indexes 0, 1 and 2; the range check above keeps the index
        // inside the array.
        r.switches[field - 7] = static_cast<int8_t>(number);
        return CONFIG_OK;
    case 9:
        if (field != 7 || !readInRange(value, 5, 12, &number) || !isOption(number)) break;
        r.option = number;
        return CONFIG_OK;
    case 11:
        if (field == 7) {
            // An empty length is stored as 0, which makes field 8 be read as text up to its zero
            // byte.
            if (!given(value)) {
                r.dataLength = 0;
                return CONFIG_OK;
            }
            if (!readInRange(value, 1, static_cast<long long>(kMaxDataBytes), &number)) break;
            r.dataLength = number;
            return CONFIG_OK;
        }
        if (field == 8) {
            // Empty removes, with a length set too: "" cannot be told from a buffer whose first
            // byte is zero, and reading a length's worth of bytes from it would overrun it.
            if (!given(value)) {
                r.data.clear();
                return CONFIG_OK;
            }
            // With a length set the value is a buffer of that many bytes, zeros allowed.
            if (r.dataLength > 0) {
                r.data.assign(value, value + r.dataLength);
                return CONFIG_OK;
            }
            // Looking one byte past the limit is enough to tell text that is too long from text
            // that just fits.
            const size_t length = strnlen(value, kMaxDataBytes + 1);
            if (length > kMaxDataBytes) break;
            r.data.assign(value, value + length);
            r.dataLength = static_cast<int32_t>(length);
            return CONFIG_OK;
        }
        if (field != 9 || !readZeroOrOne(value, &number)) break;
        r.flag = number;
        return CONFIG_OK;
    default:
        break;
    }
    return CONFIG_ERROR_ARGUMENT;
}

// Puts a field back to the value resetInputs gives it. For the flag that is 1, not 0.
int32_t removeOwn(TestServiceRecord& r, int32_t field) {
    switch (r.type->type) {
    case 1:
        if (field != 7) break;
        r.fileName.clear();
        return CONFIG_OK;
    case 5:
        if (TestDataRecord::holds(field)) {
            r.sendRecord.clear(field);
            return CONFIG_OK;
        }
        if (field != 13) break;
        r.flag = 1;
        return CONFIG_OK;
    case 6:
        if (field < 7 || field > 9) break;
        r.switches[field - 7] = kSwitchNotGiven;
        return CONFIG_OK;
    case 9:
        if (field != 7) break;
        r.option = 0;
        return CONFIG_OK;
    case 11:
        if (field == 7)
            r.dataLength = 0;
        else if (field == 8)
            r.data.clear();
        else if (field == 9)
            r.flag = 1;
        else
            break;
        return CONFIG_OK;
    default:
        break;
    }
    return CONFIG_ERROR_ARGUMENT;
}

int32_t text(std::string value, ExportedItem* out) {
    out->bytes = std::move(value);
    out->raw = false;
    return CONFIG_OK;
}

// Inputs can be read back at any time, received data only with a valid answer. An unset switch,
// option or data buffer is an argument error, while an unset file name or length is exported as
// empty text.
int32_t exportOwn(const TestServiceRecord& r, int32_t field, ExportedItem* out) {
    switch (r.type->type) {
    case 1:
        if (field == 7) return text(r.fileName, out);
        break;
    case 4:
        if (!TestDataRecord::holds(field)) break;
        if (!r.answerValid) return CONFIG_ERROR_ARGUMENT;
        return text(r.receivedRecord.text(field), out);
    case 5:
        if (TestDataRecord::holds(field)) return text(r.sendRecord.text(field), out);
        if (field == 13) return text(std::to_string(r.flag), out);
        break;
    case 6:
        if (field < 7 || field > 9 || r.switches[field - 7] == kSwitchNotGiven) break;
        return text(std::to_string(r.switches[field - 7]), out);
    case 9:
        if (field != 7 || r.option == 0) break;
        return text(std::to_string(r.option), out);
    case 10:
        if (field != 7 && field != 8) break;
        if (!r.answerValid) return CONFIG_ERROR_ARGUMENT;
        // The answer was valid but brought no usable data; a separate error tells this from having
        // no answer.
        if (!r.receivedData) return CONFIG_ERROR_REFUSED;
        if (field == 7) return text(std::to_string(r.received.size()), out);
        out->bytes.assign(r.received.begin(), r.received.end());
        // The bytes may include zeros, so they are marked apart from text.
        out->raw = true;
        return CONFIG_OK;
    case 11:
        if (field == 7) return text(r.dataLength > 0 ? std::to_string(r.dataLength) : std::string(), out);
        if (field == 9) return text(std::to_string(r.flag), out);
        if (field != 8 || r.data.empty()) break;
        out->bytes.assign(r.data.begin(), r.data.end());
        out->raw = true;
        return CONFIG_OK;
    default:
        break;
    }
    return CONFIG_ERROR_ARGUMENT;
}

} // namespace

bool isDeviceAddress(const char* text) {
    if (!given(text)) return false;
    // Four dotted numbers: inet_addr alone also takes the shorter forms ("10.1" for 10.0.0.1).
    int dots = 0;
    // Letting only digits and dots through also refuses hexadecimal parts such as "0x7f", which
    // inet_addr would take.
    for (const char* p = text; *p; ++p) {
        if (*p == '.')
            ++dots;
        else if (*p < '0' || *p > '9')
            return false;
    }
    const uint32_t address = inet_addr(text); // INADDR_NONE for bad text as for the broadcast address
    return dots == 3 && address != INADDR_NONE && address != 0;
}

bool readWholeNumber(const char* text, long long* value) {
    // strtoll itself skips leading spaces and takes a sign, so " 5" and "-5" have to be refused
    // here.
    if (!text || *text < '0' || *text > '9') return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success; an older error would make a
    // good number fail.
    errno = 0;
    // Base 0 reads "0xA" as 10 and "010" as 8. Anything left after the number, as in "12a", is
    // refused below.
    const long long read = std::strtoll(text, &end, 0);
    if (errno != 0 || !end || *end) return false;
    *value = read;
    return true;
}

int32_t addItem(TestServiceRecord& r, int32_t itemId, const char* value) {
    // Id 0x06000008 is type 6, field 8. The unsigned cast keeps the shift from copying a sign bit
    // down.
    if ((static_cast<uint32_t>(itemId) >> 24) != static_cast<uint32_t>(r.type->type)) return CONFIG_ERROR_ARGUMENT;
    const int32_t field = itemId & 0xFFFFFF;
    if (field == kDeviceIp) {
        if (!isDeviceAddress(value)) return CONFIG_ERROR_ARGUMENT;
        r.deviceIp = value;
        return CONFIG_OK;
    }
    if (field == kPort) {
        // A port above 65535 names none: cut to 16 bits it would reach another one.
        int32_t port = kFactoryPort;
        // No value means the factory port, but "0" is a value out of range and is refused.
        if (given(value) && !readInRange(value, 1, 65535, &port)) return CONFIG_ERROR_ARGUMENT;
        r.port = port;
        return CONFIG_OK;
    }
    if (field <= kValue || field > r.type->lastField) return CONFIG_ERROR_ARGUMENT;
    return addOwn(r, field, value);
}

int32_t removeItem(TestServiceRecord& r, int32_t itemId) {
    if ((static_cast<uint32_t>(itemId) >> 24) != static_cast<uint32_t>(r.type->type)) return CONFIG_ERROR_ARGUMENT;
    const int32_t field = itemId & 0xFFFFFF;
    if (field == kDeviceIp) {
        r.deviceIp.clear();
        return CONFIG_OK;
    }
    if (field == kPort) {
        r.port = kFactoryPort;
        return CONFIG_OK;
    }
    if (field <= kValue || field > r.type->lastField) return CONFIG_ERROR_ARGUMENT;
    return removeOwn(r, field);
}

// Resets the inputs only; the last answer can still be exported.
void removeAllItems(TestServiceRecord& r) {
    r.deviceIp.clear();
    r.port = kFactoryPort;
    r.resetInputs();
}

// The output is emptied first, so a refused call does not leave an earlier export in it.
int32_t exportItem(const TestServiceRecord& r, int32_t itemId, ExportedItem* out) {
    *out = ExportedItem{};
    if ((static_cast<uint32_t>(itemId) >> 24) != static_cast<uint32_t>(r.type->type)) return CONFIG_ERROR_ARGUMENT;
    const int32_t field = itemId & 0xFFFFFF;
    switch (field) {
    case kDeviceIp:
        return text(r.deviceIp, out);
    case kPort:
        return text(std::to_string(r.port), out);
    case kStatus:
    case kValue:
        if (!r.answerValid) return CONFIG_ERROR_ARGUMENT;
        return text(std::to_string(field == kStatus ? r.answer.status() : r.answer.value()), out);
    default:
        break;
    }
    if (field <= kValue || field > r.type->lastField) return CONFIG_ERROR_ARGUMENT;
    return exportOwn(r, field, out);
}

} // namespace devprobe
