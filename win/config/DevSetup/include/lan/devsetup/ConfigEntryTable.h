// The config entry table: the general configuration entries (CONFIG_* keys) a camera keeps, as
// one constant array in two blocks of consecutive ids, looked up by id minus the block's first
// id. The first block is what remote configuration may use, the second LocalConfig type 12. Each
// row carries the check its values pass before a handle holds them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace devsetup {

// Usage flags.
constexpr uint32_t kEntryUsable = 0x1;  // may be added, sent and exported
constexpr uint32_t kEntryNoValue = 0x2; // the value is neither checked nor kept: only asked for
// Text flags.
constexpr uint32_t kEntryLocalText = 0x1; // held as UTF-8, given and taken in the local code page

constexpr uint32_t kRemoteEntryFirstId = 0xFD000006;
constexpr uint32_t kLocalEntryFirstId = 0x0C00000C;
constexpr size_t kRemoteEntryRows = 48;
constexpr size_t kLocalEntryRows = 219;
constexpr size_t kKeptValueBytes = 127; // a value is cut to this when it is held

// The check of a row's value, named after what it guards.
enum class EntryCheck : uint8_t {
    Free,        // no list, no allowed set
    Account,     // as Free, with colon forbidden too
    Charset,     // letters, digits, "_-."
    Timezone,    // digits, "+-"
    Mac,         // hexadecimal digits and colon
    Ip,          // digits and dot
    Digits,      // digits only
    LocalPort,   // 1026 to 30000
    Fps,         // 1 to 30
    Level,       // 0 to 255
    Hour,        // 0 to 23
    Minute,      // 0 to 59
    Sensitivity, // 0 to 10
    Position,    // 0 to 100
    Security,
    WepAuth,
    Bitrate,
    Freq,
    Format,
    Width,
    Height,
    Quality,
    Night,
    Bandwidth,
    Bandwidth2,
    RateControl,
    ActiveLevel,
    VideoAlarm,
    MaxSize,
    ImageAlarm,
    Interval,
    Flip,
    YesNo,
};

struct ConfigEntryRow {
    uint32_t usage;
    uint32_t textFlags;
    uint32_t maxLength; // value bytes a request reserves for the entry
    uint32_t id;
    const char* name;
    EntryCheck check;
};

// What a check asks: a value list ("|"-separated; an item "<lo-hi>" is a range of whole decimal
// numbers), the characters every value must be made of, and those it must not hold. Null: none.
struct EntryValueRule {
    const char* list;
    const char* allowed;
    const char* forbidden;
};

// All 267 rows: the first block, then the second.
std::span<const ConfigEntryRow> configEntryTable();
// The row of an id in its block; null outside it.
const ConfigEntryRow* remoteEntryRow(uint32_t id);
const ConfigEntryRow* localEntryRow(uint32_t id);
const EntryValueRule& entryValueRule(EntryCheck check);

// Whether the value equals an item of the list, byte for byte; a range item takes the value when
// it is one whole decimal number within it ("030" is 30, "0x10" is no number). An empty value
// matches any list.
bool matchesEntryList(const char* value, const char* list);

// The value a row holds for `value` (null or empty: none), or CONFIG_ERROR_ARGUMENT when the row
// may not be used or the value fails the row's check. A local-text row holds the UTF-8 form.
int32_t checkEntryValue(const ConfigEntryRow& row, const char* value, std::string* kept);

} // namespace devsetup
