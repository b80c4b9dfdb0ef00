// The test data record (544 bytes) that type 5 writes to a camera and type 4 reads from it:
//   field  7 text at   0, 64 bytes     field 10 MAC at 256, 6 bytes of a 32-byte area
//   field  8 text at  64, 64 bytes     field 11 text at 288, 128 bytes
//   field  9 text at 128, 128 bytes    field 12 text at 416, 128 bytes
// Texts are zero-terminated within their fields; bytes no field covers are zero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace devprobe {

class TestDataRecord {
public:
    static constexpr size_t kBytes = 544;
    static constexpr int32_t kFirstField = 7;
    static constexpr int32_t kLastField = 12;
    static constexpr int32_t kMacField = 10;

    static bool holds(int32_t field) { return field >= kFirstField && field <= kLastField; }

    // The caller's value under the field's rule (CONFIG_OK, or CONFIG_ERROR_ARGUMENT and nothing
    // changed); an absent or empty value clears the field.
    int32_t set(int32_t field, const char* value);
    void clear(int32_t field);
    void reset() { bytes_.fill(0); }
    // The field's text: a text ends at its first zero byte or at its field's end; the MAC as
    // "xx:xx:xx:xx:xx:xx" in lower case.
    std::string text(int32_t field) const;

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }

private:
    std::array<uint8_t, kBytes> bytes_{};
};

// Six bytes from "xx:xx:xx:xx:xx:xx" (one or two hex digits a group, either case, nothing after);
// false for any other text and for the all-zero and all-0xFF addresses, which no device has.
bool readMac(const char* text, uint8_t mac[6]);

} // namespace devprobe
