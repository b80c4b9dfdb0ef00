// The items of a TestService handle: what Add takes, what Remove resets and what Export gives,
// for the fields every type has (3 to 6) and each type's own.
#pragma once

#include <cstdint>
#include <string>

#include "devprobe/TestServiceRecord.h"

namespace devprobe {

// 0 or the ConfigErrorCode (3, or 6 when memory runs out); a refused value changes nothing.
int32_t addItem(TestServiceRecord& record, int32_t itemId, const char* value);
int32_t removeItem(TestServiceRecord& record, int32_t itemId);
void removeAllItems(TestServiceRecord& record);

// What Export writes: a text (cut to the buffer's size - 1 and terminated) or raw bytes (cut to
// the buffer's size, without terminator).
struct ExportedItem {
    std::string bytes;
    bool raw = false;
};
int32_t exportItem(const TestServiceRecord& record, int32_t itemId, ExportedItem* out);

// A dotted quad other than 0.0.0.0 and 255.255.255.255.
bool isDeviceAddress(const char* text);

// A whole text read as strtol with base 0 reads it ("0x" hexadecimal, a leading "0" octal),
// starting with a digit and with nothing after the number; false for any other text.
bool readWholeNumber(const char* text, long long* value);

} // namespace devprobe
