// The page records of a device entry: which page owns which of the sixteen records, which LAN
// configuration handle it opens there, and the change list a page builds from its edits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lists/DeviceEntry.h"

namespace pages {

// The records by page.
enum PageRecord : int {
    kRecordNameStatus = 0,
    kRecordDateTime = 1,
    kRecordCameraTime = 2,
    kRecordVideo = 3,
    kRecordAudio = 4,
    kRecordEthernet = 5,
    kRecordWifi = 6,
    kRecordRestart = 9,
    kRecordFormatCard = 10,
    kRecordFactoryRestore = 11,
    kRecordSmtp = 12,
    kRecordFtp = 13,
    kRecordStoragePolicy = 14,
    kRecordAlarm = 15,
};

// LAN configuration handle types.
enum LanHandleType : int32_t {
    kLanEthernet = 2,
    kLanWifi = 3,
    kLanNameStatus = 4,
    kLanTime = 5,
    kLanFactoryRestore = 6,
    kLanFormatCard = 7,
    kLanRestart = 8,
    kLanGeneric = 12,
};

// How a record is used.
struct RecordUse {
    int record;
    const char* page;
    int32_t lanType;   // 0: the record opens no handle of its own
    int sharedWith;    // -1, or the record whose handle it sends through
    bool cloudSlot;    // the record holds the remote configuration slot while a request runs
    bool cloudAccount; // the record holds the cloud account request handle for the entry's life
};
// The sixteen records in order.
const std::vector<RecordUse>& RecordTable();
// The row of a record; null outside 0 to 15.
const RecordUse* FindRecord(int record);

// The record of entry; null outside 0 to 15.
PageBlock* Record(DeviceEntry& entry, int record);

// Item keys: LAN keys are the type shifted left by 24 bits OR-ed with the field.
constexpr uint32_t LanKey(int32_t type, uint32_t field) {
    return (static_cast<uint32_t>(type) << 24) | field;
}
inline constexpr uint32_t kLanUserKey = 0x0C000001;
inline constexpr uint32_t kLanPasswordKey = 0x0C000002;
inline constexpr uint32_t kLanFirstGenericKey = 0x0C00000C;
inline constexpr uint32_t kLanLastGenericKey = 0x0C0000E6;
// The 48 remote configuration keys from 0xFD000006 on.
inline constexpr uint32_t kRemoteFirstKey = 0xFD000006;
inline constexpr uint32_t kRemoteKeyCount = 48;
inline constexpr bool IsRemoteKey(uint32_t key) {
    return key >= kRemoteFirstKey && key < kRemoteFirstKey + kRemoteKeyCount;
}

// One setting a page wants to send.
struct PendingChange {
    uint32_t key = 0;
    char value[128] = {}; // at most 127 characters
};

// A page's changes: at most 36.
class ChangeList {
public:
    static constexpr int kMaxChanges = 36;
    static constexpr size_t kMaxValue = 127;

    // Adds key with value; false when the list is full or the value is longer than 127
    // characters (nothing is cut: a cut value would send a setting the user did not make).
    bool Add(uint32_t key, const std::string& value);
    // Adds the change when value differs from previous; false only when Add refuses.
    bool AddIfChanged(uint32_t key, const std::string& value, const std::string& previous);
    void Clear() { count_ = 0; }
    int Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    const PendingChange& operator[](int i) const { return changes_[i]; }
    const PendingChange* begin() const { return changes_; }
    const PendingChange* end() const { return changes_ + count_; }

private:
    PendingChange changes_[kMaxChanges];
    int count_ = 0;
};

// A value of a record: its key and where its text is stored (size bytes, cut to size - 1).
struct ValueSlot {
    uint32_t key;
    char* text;
    size_t size;
};
// Most values are 16-byte texts.
inline constexpr size_t kValueTextSize = 16;
// Stores text into the slot, cut to the slot.
void StoreValue(const ValueSlot& slot, const char* text);

// The storage policy of record 14, written by the maintenance page and by the alarm page (which
// clears the record's changed flag when it sends them): two 16-byte texts, "yes" or "no".
inline constexpr uint32_t kLanStopOnOutOfSpace = 0x0C0000BA;
inline constexpr uint32_t kLanOverwriteOnOutOfSpace = 0x0C0000BB;
struct StoragePolicyValues {
    char stopOnOutOfSpace[kValueTextSize];
    char overwriteOnOutOfSpace[kValueTextSize];
};
StoragePolicyValues& StoragePolicy(DeviceEntry& entry);
// The two values as the slots of a get.
std::vector<ValueSlot> StoragePolicySlots(DeviceEntry& entry);

} // namespace pages
