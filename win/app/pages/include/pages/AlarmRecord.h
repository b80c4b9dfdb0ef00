// The alarm family's settings as the alarm page and its two option dialogs keep them: the values of
// the alarm record (one 16-byte text per entry, in the order the page reads them), which entries
// each window asks for, the windows' captions, and the exchanges with the camera with what the
// family does differently from the other pages (exports in list order stopping at the first one
// that fails, the card-full values kept in the storage policy record, the cloud camera's one
// setting with its quiet get).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "lists/DeviceEntry.h"
#include "pages/PageRecords.h"

class CCtlQORVIpcam;
class CWnd;

namespace pages {

class PageMessenger;
class PageSheet;

// The values of the alarm record, each the camera's text cut to 15 characters.
struct AlarmRecord {
    char alarmEnable[kValueTextSize];
    char outputEnable[kValueTextSize];
    char outputDuration[kValueTextSize];
    char byInput[kValueTextSize];
    char inputActiveLevel[kValueTextSize];
    char inputInterval[kValueTextSize];
    char inputSchedule[4][kValueTextSize]; // begin hour, begin minute, end hour, end minute
    char byMotion[kValueTextSize];
    char motionSensitivity[kValueTextSize];
    char motionInterval[kValueTextSize];
    char motionSchedule[4][kValueTextSize];
    char motionArea[4][kValueTextSize]; // left, top, right, bottom
    char recordVideo[kValueTextSize];
    char takeSnapshots[kValueTextSize];
    char snapshotByMotion[kValueTextSize];
    char snapshotByInput[kValueTextSize];
    char videoPreAlarm[kValueTextSize];
    char videoPostAlarm[kValueTextSize];
    char videoMaxSize[kValueTextSize];
    char imageWidth[kValueTextSize];
    char imageQuality[kValueTextSize];
    char timeOverlay[kValueTextSize];
    char imagePreAlarm[kValueTextSize];
    char imagePostAlarm[kValueTextSize];
    char imageMaxSize[kValueTextSize];
    char sendByFtp[kValueTextSize];
    char sendByEmail[kValueTextSize];
};
// The entry's alarm record values (record 15).
AlarmRecord& Alarm(DeviceEntry& entry);

// Where an entry of the family is kept.
enum class AlarmStore {
    Record,        // the alarm record
    StoragePolicy, // the storage policy record (record 14)
    NotKept,       // asked for by the page's read, never stored
};
// Who edits it.
enum class AlarmUse { Page, ReadOnly, RecordingOptions, SnapshotOptions, PageRead };

struct AlarmEntry {
    uint32_t key;
    const char* name;
    AlarmStore store;
    AlarmUse use;
    size_t offset; // in AlarmRecord, or in StoragePolicyValues
};
// The family's 39 entries in the order the page reads them.
const std::vector<AlarmEntry>& AlarmEntries();
// The row of a LAN key; null for a key outside the family.
const AlarmEntry* FindAlarmEntry(uint32_t key);
// Where the entry's text lives in these copies; null for the snapshot height.
char* AlarmText(AlarmRecord& record, StoragePolicyValues& policy, uint32_t key);

// Keys of the family that the page and the dialogs name.
inline constexpr uint32_t kAlarmEnableKey = 0x0C000088;
inline constexpr uint32_t kAlarmEnableRemoteKey = 0xFD000032;
inline constexpr uint32_t kAlarmOutputEnableKey = 0x0C000089;
inline constexpr uint32_t kAlarmByInputKey = 0x0C00008B;
inline constexpr uint32_t kAlarmInputLevelKey = 0x0C00008C;
inline constexpr uint32_t kAlarmInputScheduleKey = 0x0C00008E; // the first of four
inline constexpr uint32_t kAlarmByMotionKey = 0x0C000092;
inline constexpr uint32_t kAlarmSensitivityKey = 0x0C000093;
inline constexpr uint32_t kAlarmMotionScheduleKey = 0x0C000095; // the first of four
inline constexpr uint32_t kAlarmRecordVideoKey = 0x0C00009D;
inline constexpr uint32_t kAlarmTakeSnapshotsKey = 0x0C00009E;
inline constexpr uint32_t kAlarmSnapshotByMotionKey = 0x0C00009F;
inline constexpr uint32_t kAlarmSnapshotByInputKey = 0x0C0000A0;
inline constexpr uint32_t kAlarmImageHeightKey = 0x0C0000A6;
inline constexpr uint32_t kAlarmSendByFtpKey = 0x0C0000BC;
inline constexpr uint32_t kAlarmSendByEmailKey = 0x0C0000BD;

// The windows of the family.
enum class AlarmWindow { Page, OptionDialog };
// What each window asks for: the page on a LAN camera all 39 keys, on a cloud camera the remote
// key of the alarm switch; the snapshot and recording options their nine, in their order.
std::vector<uint32_t> AlarmGetList(AlarmWindow window, bool lan);
// The caption of a window's messages: the page's title with 119, the dialogs' 119 alone.
std::string AlarmCaption(AlarmWindow window);
// A stored flag is on when its text is exactly "yes".
bool AlarmFlag(const char* text);
inline const char* YesNo(bool on) {
    return on ? "yes" : "no";
}

// Where the family's exchanges run and tell the user.
struct AlarmTransport {
    DeviceEntry* entry = nullptr;
    CWnd* window = nullptr; // the messages' parent
    PageSheet* sheet = nullptr;
    PageMessenger* messenger = nullptr;
    CCtlQORVIpcam* control = nullptr; // cloud: the properties window's hidden control
};

// LAN get on the alarm record's handle: every listed key added (stopping at the first failure),
// the query, then the exports in list order into the record (the card-full values into the
// storage policy record, the snapshot height not at all), the first failing export ending them.
// Success: loaded set, changed cleared. A failure or a missing handle is told with the window's
// caption and leaves the record as it was.
bool AlarmLanGet(const AlarmTransport& t, AlarmWindow window);
// LAN set of the changes. After success the alarm record's changed flag is clear; for the page the
// working copies replace the alarm record and the storage policy values (whose record is then
// unchanged too) and the Apply button is updated; a dialog's set stores nothing else.
bool AlarmLanSet(const AlarmTransport& t, AlarmWindow window, const ChangeList& changes,
                 const AlarmRecord* working = nullptr, const StoragePolicyValues* workingPolicy = nullptr);
// The cloud camera's get of the alarm switch: an offline camera and a slot that cannot be opened
// end it without a message; a "<NULL>" answer keeps the stored switch.
bool AlarmCloudGet(const AlarmTransport& t);
// The cloud camera's set: the online value is not looked at and the sheet's buttons are left as
// they are; on success the working copy replaces the alarm record and the Apply button is updated.
bool AlarmCloudSet(const AlarmTransport& t, const ChangeList& changes, const AlarmRecord& working);

} // namespace pages
