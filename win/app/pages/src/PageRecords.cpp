/*
 * Describes what the numbered record blocks of a device entry are used for and gives access to
 * them. Around that table sit the helpers that queue changed values for a request and write texts
 * into fixed-size slots. The typed views and slots point into the entry itself, so they last no
 * longer than it does.
 */
#include "pages/PageRecords.h"

#include <algorithm>
#include <cstring>

namespace pages {

// A row's position has to equal its record number, because FindRecord() indexes the table
// directly. The reserved rows 7 and 8 keep the later ones in place.
const std::vector<RecordUse>& RecordTable() {
    static const std::vector<RecordUse> table = {
        {kRecordNameStatus, "name and status", kLanNameStatus, -1, false, true},
        {kRecordDateTime, "date and time", kLanGeneric, -1, false, false},
        {kRecordCameraTime, "date and time (camera time)", kLanTime, -1, false, false},
        {kRecordVideo, "video", kLanGeneric, -1, true, false},
        {kRecordAudio, "audio", kLanGeneric, -1, true, false},
        {kRecordEthernet, "Ethernet", kLanEthernet, -1, false, false},
        {kRecordWifi, "Wi-Fi", kLanWifi, -1, false, false},
        {7, "reserved", 0, -1, false, false},
        {8, "reserved", 0, -1, false, false},
        {kRecordRestart, "restart", kLanRestart, -1, false, false},
        {kRecordFormatCard, "storage card format", kLanFormatCard, -1, false, false},
        {kRecordFactoryRestore, "factory restore", kLanFactoryRestore, -1, false, false},
        {kRecordSmtp, "e-mail settings", 0, kRecordAlarm, false, false},
        {kRecordFtp, "FTP settings", 0, kRecordAlarm, false, false},
        {kRecordStoragePolicy, "storage policy", kLanGeneric, -1, false, false},
        {kRecordAlarm, "alarm", kLanGeneric, -1, true, false},
    };
    return table;
}

const RecordUse* FindRecord(int record) {
    const auto& table = RecordTable();
    return record >= 0 && record < static_cast<int>(table.size()) ? &table[static_cast<size_t>(record)] : nullptr;
}

// Gives null for a number outside the blocks, otherwise a pointer into the entry.
PageBlock* Record(DeviceEntry& entry, int record) {
    return record >= 0 && record < kPageBlockCount ? &entry.blocks[record] : nullptr;
}

// A full list or a value that is too long is refused before a place is taken, so the list stays
// unchanged. Clearing the buffer first removes what an earlier use of the place left behind.
bool ChangeList::Add(uint32_t key, const std::string& value) {
    if (count_ >= kMaxChanges || value.size() > kMaxValue) return false;
    PendingChange& change = changes_[count_++];
    change.key = key;
    std::memset(change.value, 0, sizeof change.value);
    std::memcpy(change.value, value.data(), value.size());
    return true;
}

// True also means that there was nothing to queue. False comes from a refused Add().
bool ChangeList::AddIfChanged(uint32_t key, const std::string& value, const std::string& previous) {
    return value == previous || Add(key, value);
}

// Cuts the text to leave room for the terminator: "abcdef" in a slot of 4 becomes "abc". The slot
// is cleared first, so no old characters remain behind a shorter text, and null text leaves it
// empty.
void StoreValue(const ValueSlot& slot, const char* text) {
    if (!slot.text || slot.size == 0) return;
    std::memset(slot.text, 0, slot.size);
    if (!text) return;
    const size_t n = std::min(std::strlen(text), slot.size - 1);
    std::memcpy(slot.text, text, n);
}

StoragePolicyValues& StoragePolicy(DeviceEntry& entry) {
    static_assert(sizeof(StoragePolicyValues) <= kPageValuesSize);
    return *reinterpret_cast<StoragePolicyValues*>(entry.blocks[kRecordStoragePolicy].values);
}

// The slots refer to the entry's own buffers, so storing through them changes the storage policy
// record directly.
std::vector<ValueSlot> StoragePolicySlots(DeviceEntry& entry) {
    StoragePolicyValues& v = StoragePolicy(entry);
    return {{kLanStopOnOutOfSpace, v.stopOnOutOfSpace, sizeof v.stopOnOutOfSpace},
            {kLanOverwriteOnOutOfSpace, v.overwriteOnOutOfSpace, sizeof v.overwriteOnOutOfSpace}};
}

} // namespace pages
