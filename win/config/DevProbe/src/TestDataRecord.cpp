/*
 * Keeps the 544-byte record as raw bytes and reaches each field through one table of offsets and
 * sizes. Setting a field checks the whole value first, then zeroes the field's area and copies, so
 * a refusal leaves the record as it was. The raw bytes can also be filled directly through data(),
 * so reading a text does not rely on a terminator.
 */
#include "devprobe/TestDataRecord.h"

#include <cstdio>
#include <cstring>

#include "config/ConfigError.h"
#include "config/TextCheck.h"
#include "devsetup/ValueRules.h"

namespace devprobe {
namespace {

constexpr size_t kMacArea = 32;

struct FieldPlace {
    size_t offset;
    size_t size;
    bool sevenBit; // the common text check; else only the forbidden characters are kept out
};

// Fields 7 to 12; the MAC's size is its area's.
const FieldPlace kPlaces[] = {
    {0, 64, true}, {64, 64, true}, {128, 128, false}, {256, kMacArea, true}, {288, 128, false}, {416, 128, true},
};

// The caller must have checked holds() first. Field 11 takes index 4, which is offset 288.
const FieldPlace& place(int32_t field) {
    return kPlaces[field - TestDataRecord::kFirstField];
}

// The terminating zero also gives -1, which keeps readMac from running past the end of its text.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

bool readMac(const char* text, uint8_t mac[6]) {
    if (!text) return false;
    const char* p = text;
    for (int i = 0; i < 6; ++i) {
        if (i > 0 && *p++ != ':') return false;
        int value = hexDigit(*p);
        if (value < 0) return false;
        ++p;
        // "1f" gives 1 * 16 + 15 = 31, and a lone "a" gives 10. A third digit is left in place and
        // fails the colon or end check.
        if (hexDigit(*p) >= 0) value = value * 16 + hexDigit(*p++);
        mac[i] = static_cast<uint8_t>(value);
    }
    if (*p) return false;
    bool allZero = true, allOnes = true;
    for (int i = 0; i < 6; ++i) {
        allZero = allZero && mac[i] == 0;
        allOnes = allOnes && mac[i] == 0xFF;
    }
    return !allZero && !allOnes;
}

int32_t TestDataRecord::set(int32_t field, const char* value) {
    if (!holds(field)) return CONFIG_ERROR_ARGUMENT;
    if (!value || !*value) {
        clear(field);
        return CONFIG_OK;
    }
    const FieldPlace& at = place(field);
    if (field == kMacField) {
        // Parsed into a local array, because readMac may write some bytes before it refuses the
        // text.
        uint8_t mac[6];
        if (!readMac(value, mac)) return CONFIG_ERROR_ARGUMENT;
        clear(field);
        std::memcpy(bytes_.data() + at.offset, mac, sizeof mac);
        return CONFIG_OK;
    }
    const size_t length = std::strlen(value);
    // A 64-byte field takes at most 63 characters.
    if (length >= at.size) return CONFIG_ERROR_ARGUMENT; // its terminator must fit
    if (at.sevenBit ? !ConfigTextPasses(value) : !devsetup::isFreeOfForbiddenBytes(value)) return CONFIG_ERROR_ARGUMENT;
    // Without this, a shorter text would leave the tail of the old one behind its terminator.
    clear(field);
    std::memcpy(bytes_.data() + at.offset, value, length);
    return CONFIG_OK;
}

void TestDataRecord::clear(int32_t field) {
    if (!holds(field)) return;
    const FieldPlace& at = place(field);
    std::memset(bytes_.data() + at.offset, 0, at.size);
}

std::string TestDataRecord::text(int32_t field) const {
    if (!holds(field)) return std::string();
    const FieldPlace& at = place(field);
    const uint8_t* p = bytes_.data() + at.offset;
    if (field == kMacField) {
        // 17 characters and the terminator.
        char mac[18];
        std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", p[0], p[1], p[2], p[3], p[4], p[5]);
        return mac;
    }
    const char* chars = reinterpret_cast<const char*>(p);
    return std::string(chars, strnlen(chars, at.size));
}

} // namespace devprobe
