/*
 * Maps alarm configuration keys to text fields and moves those texts between a camera and its
 * device entry. One table ties each key to a place in the alarm record or the storage policy, and
 * the LAN get walks its keys to ask for values and store the answers. The LAN functions work on a
 * handle already kept in the alarm block, while the cloud functions open a slot for one request
 * through AlarmCloudRequest. After a successful set from the page, the caller's working copy
 * replaces the stored record; a failed set leaves the stored record as it was.
 */
#include "pages/AlarmRecord.h"

#include <cstring>

#include "pages/CloudRequest.h"
#include "pages/LanAccess.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "shell/AppExports.h"
#include "shell/ControlCodes.h"
#include "shell/CtlQORVIpcam.h"
#include "shell/Splitters.h"
#include "shell/Texts.h"
#include "w32/winwndext.h"

namespace pages {

// The record is a view onto the block's raw value bytes, not a copy, so writes through the
// reference change the device entry. The assertion stops the build if the record outgrows those
// bytes.
AlarmRecord& Alarm(DeviceEntry& entry) {
    static_assert(sizeof(AlarmRecord) <= kPageValuesSize);
    return *reinterpret_cast<AlarmRecord*>(entry.blocks[kRecordAlarm].values);
}

namespace {

// The offset is taken from the field itself, so fields can move within AlarmRecord without a
// change to the table.
#define VQ_ALARM(key, name, use, field)                                                                                \
    { key, name, AlarmStore::Record, AlarmUse::use, offsetof(AlarmRecord, field) }
// Makes four entries with consecutive keys for a begin and end time. The base 0x0C00008E covers
// 0x0C00008E to 0x0C000091, so the next free key is 0x0C000092.
#define VQ_ALARM4(key, base, use, field)                                                                               \
    VQ_ALARM(key, base "BEGINHOUR", use, field[0]), VQ_ALARM(key + 1, base "BEGINMIN", use, field[1]),                 \
        VQ_ALARM(key + 2, base "ENDHOUR", use, field[2]), VQ_ALARM(key + 3, base "ENDMIN", use, field[3])
// These offsets count from StoragePolicyValues, not from AlarmRecord; the store member tells
// AlarmText which base to add them to.
#define VQ_POLICY(key, name, field)                                                                                    \
    { key, name, AlarmStore::StoragePolicy, AlarmUse::Page, offsetof(StoragePolicyValues, field) }

// The order here is the order in which the page's LAN get adds and exports the keys. As that get
// stops exporting at the first failure, the order also decides which fields are still refreshed.
const std::vector<AlarmEntry> kEntries = {
    VQ_ALARM(0x0C000088, "CONFIG_ALARM_ENABLE", Page, alarmEnable),
    VQ_ALARM(0x0C000089, "CONFIG_DIDO_OUTPUTENABLE", Page, outputEnable),
    VQ_ALARM(0x0C00008A, "CONFIG_DIDO_OUTPUTDURATION", ReadOnly, outputDuration),
    VQ_ALARM(0x0C00008B, "CONFIG_ALARM_BYDIDO", Page, byInput),
    VQ_ALARM(0x0C00008C, "CONFIG_DIDO_INPUTACTIVELEVEL", Page, inputActiveLevel),
    VQ_ALARM(0x0C00008D, "CONFIG_DIDO_ALARM_INTERVAL", ReadOnly, inputInterval),
    VQ_ALARM4(0x0C00008E, "CONFIG_DIDO_", Page, inputSchedule),
    VQ_ALARM(0x0C000092, "CONFIG_ALARM_BYMOTION", Page, byMotion),
    VQ_ALARM(0x0C000093, "CONFIG_MOTION_SENSITIVITY", Page, motionSensitivity),
    VQ_ALARM(0x0C000094, "CONFIG_MOTION_ALARM_INTERVAL", ReadOnly, motionInterval),
    VQ_ALARM4(0x0C000095, "CONFIG_MOTION_", Page, motionSchedule),
    VQ_ALARM(0x0C000099, "CONFIG_MOTION_LEFT_POS", ReadOnly, motionArea[0]),
    VQ_ALARM(0x0C00009A, "CONFIG_MOTION_TOP_POS", ReadOnly, motionArea[1]),
    VQ_ALARM(0x0C00009B, "CONFIG_MOTION_RIGHT_POS", ReadOnly, motionArea[2]),
    VQ_ALARM(0x0C00009C, "CONFIG_MOTION_BOTTOM_POS", ReadOnly, motionArea[3]),
    VQ_ALARM(0x0C00009D, "CONFIG_SNAPSHOT_VIDEOENABLE", Page, recordVideo),
    VQ_ALARM(0x0C00009E, "CONFIG_SNAPSHOT_IMAGEENABLE", Page, takeSnapshots),
    VQ_ALARM(0x0C00009F, "CONFIG_SNAPSHOT_BYMOTION", Page, snapshotByMotion),
    VQ_ALARM(0x0C0000A0, "CONFIG_SNAPSHOT_BYDIDO", Page, snapshotByInput),
    VQ_ALARM(0x0C0000A2, "CONFIG_SNAPSHOT_VIDEO_PREALARM", RecordingOptions, videoPreAlarm),
    VQ_ALARM(0x0C0000A3, "CONFIG_SNAPSHOT_VIDEO_POSTALARM", RecordingOptions, videoPostAlarm),
    VQ_ALARM(0x0C0000A4, "CONFIG_SNAPSHOT_VIDEO_MAXSIZE", RecordingOptions, videoMaxSize),
    VQ_ALARM(0x0C0000A5, "CONFIG_SNAPSHOT_IMAGE_WIDTH", SnapshotOptions, imageWidth),
    {kAlarmImageHeightKey, "CONFIG_SNAPSHOT_IMAGE_HEIGHT", AlarmStore::NotKept, AlarmUse::PageRead, 0},
    VQ_ALARM(0x0C0000A7, "CONFIG_SNAPSHOT_IMAGE_QUALITY", SnapshotOptions, imageQuality),
    VQ_ALARM(0x0C0000A8, "CONFIG_SNAPSHOT_INPUTOSDENABLE", SnapshotOptions, timeOverlay),
    VQ_ALARM(0x0C0000A9, "CONFIG_SNAPSHOT_IMAGE_PREALARM", SnapshotOptions, imagePreAlarm),
    VQ_ALARM(0x0C0000AA, "CONFIG_SNAPSHOT_IMAGE_POSTALARM", SnapshotOptions, imagePostAlarm),
    VQ_ALARM(0x0C0000AB, "CONFIG_SNAPSHOT_IMAGE_MAXSIZE", SnapshotOptions, imageMaxSize),
    VQ_POLICY(kLanStopOnOutOfSpace, "CONFIG_IMAGE_SAVE_STOPONOUTOFSPACE", stopOnOutOfSpace),
    VQ_POLICY(kLanOverwriteOnOutOfSpace, "CONFIG_IMAGE_SAVE_OVERWRITEONOUTOFSPACE", overwriteOnOutOfSpace),
    VQ_ALARM(0x0C0000BC, "CONFIG_IMAGE_SEND_BYFTP", Page, sendByFtp),
    VQ_ALARM(0x0C0000BD, "CONFIG_IMAGE_SEND_BYEMAIL", Page, sendByEmail),
};

#undef VQ_ALARM
#undef VQ_ALARM4
#undef VQ_POLICY

// The two option dialogs read their own entries and each other's, in this order.
const std::vector<uint32_t> kOptionKeys = {0x0C0000A2, 0x0C0000A3, 0x0C0000A4, 0x0C0000A5, 0x0C0000A7,
                                           0x0C0000A9, 0x0C0000AA, 0x0C0000AB, 0x0C0000A8};

} // namespace

const std::vector<AlarmEntry>& AlarmEntries() {
    return kEntries;
}

// A linear search that gives null for an unknown key. The pointer leads into the constant table,
// so it stays valid and must not be freed.
const AlarmEntry* FindAlarmEntry(uint32_t key) {
    for (const AlarmEntry& e : kEntries)
        if (e.key == key) return &e;
    return nullptr;
}

// Returns a place inside the record or policy passed in, so the caller writes straight into it.
// Null means that the key is unknown or that its value is asked for but not kept.
char* AlarmText(AlarmRecord& record, StoragePolicyValues& policy, uint32_t key) {
    const AlarmEntry* e = FindAlarmEntry(key);
    if (!e) return nullptr;
    switch (e->store) {
    case AlarmStore::Record:
        return reinterpret_cast<char*>(&record) + e->offset;
    case AlarmStore::StoragePolicy:
        return reinterpret_cast<char*>(&policy) + e->offset;
    case AlarmStore::NotKept:
        break;
    }
    return nullptr;
}

// The option dialogs get the same short list whatever lan says. For the page, a LAN get asks for
// the whole table, storage policy keys included, and a cloud get asks for the alarm switch alone.
std::vector<uint32_t> AlarmGetList(AlarmWindow window, bool lan) {
    if (window == AlarmWindow::OptionDialog) return kOptionKeys;
    if (!lan) return {kAlarmEnableRemoteKey};
    std::vector<uint32_t> keys;
    for (const AlarmEntry& e : kEntries)
        keys.push_back(e.key);
    return keys;
}

std::string AlarmCaption(AlarmWindow window) {
    return window == AlarmWindow::Page ? PageCaption(kTitleAlarm) : LoadResString(kTextHint);
}

// Only the exact lower-case "yes" counts as on; null, empty text, "Yes" and "1" all read as off.
bool AlarmFlag(const char* text) {
    return text && std::strcmp(text, "yes") == 0;
}

namespace {

void tell(const AlarmTransport& t, AlarmWindow window, const std::string& text) {
    t.messenger->Show(t.window, text, AlarmCaption(window), kStyleFailure);
}

// Without a handle there is no error code to explain, so the text names just the operation that
// failed.
void tellLan(const AlarmTransport& t, AlarmWindow window, uint32_t operationId, const LanResult& result) {
    const std::string operation = LoadResString(operationId);
    tell(t, window, result.noHandle ? RequestFailureText(operation) : LanFailureText(operation, result.error));
}

} // namespace

// Asks for the window's keys in one query and copies the answers into the stored record. The
// handle must already be in the block, as none is opened here; a null one is reported like any
// other failure.
bool AlarmLanGet(const AlarmTransport& t, AlarmWindow window) {
    DeviceEntry& entry = *t.entry;
    PageBlock& block = entry.blocks[kRecordAlarm];
    LocalConfigHandle handle = block.handle;
    LanResult result;
    result.noHandle = handle == nullptr;
    const std::vector<uint32_t> keys = AlarmGetList(window, true);
    AppExports& x = Exports();
    // The first failure clears ok, which ends the adds and also skips the query.
    bool ok = handle != nullptr;
    for (size_t i = 0; ok && i < keys.size(); ++i)
        ok = x.LocalConfigAdd(handle, static_cast<LocalConfigItemId>(keys[i]), nullptr, 1) == 0;
    ok = ok && x.LocalConfigQueryExecute(handle) == 0;
    if (!ok) {
        // The error code belongs to the handle, so it can be asked for only when there is one.
        if (handle) result.error = x.LocalConfigQueryErrorCode(handle);
        tellLan(t, window, kTextGet, result);
        return false;
    }
    // The first export that fails ends the exports: it and what was not reached keep their texts.
    for (uint32_t key : keys) {
        char* text = AlarmText(Alarm(entry), StoragePolicy(entry), key);
        if (!text) continue; // the snapshot height is asked for, not kept
        // The export goes to a local buffer first, so a failed one cannot leave half a value in
        // the record.
        char value[kValueTextSize] = {};
        if (x.LocalConfigExport(handle, static_cast<LocalConfigItemId>(key), value,
                                static_cast<int32_t>(sizeof value)) != 0)
            break;
        // Copies the full kValueTextSize bytes, zeros included, so no tail of a longer old value
        // remains. A field reachable through AlarmText therefore needs at least that much room.
        std::memcpy(text, value, sizeof value);
        text[kValueTextSize - 1] = '\0';
    }
    block.loaded = 1;
    block.changed = 0;
    return true;
}

// Sends the changes and, for the page, then takes over the working copies. Both copies are
// optional, and a null one leaves its stored values alone.
bool AlarmLanSet(const AlarmTransport& t, AlarmWindow window, const ChangeList& changes, const AlarmRecord* working,
                 const StoragePolicyValues* workingPolicy) {
    DeviceEntry& entry = *t.entry;
    const LanResult result = LanSetGeneric(entry.blocks[kRecordAlarm].handle, entry, changes);
    if (!result.ok) {
        tellLan(t, window, kTextSet, result);
        return false;
    }
    // Cleared only after the commit has succeeded, so a failed set keeps its changes marked as
    // pending.
    entry.blocks[kRecordAlarm].changed = 0;
    if (window == AlarmWindow::OptionDialog) return true; // the dialog reads the camera again when it opens
    if (working) Alarm(entry) = *working;
    if (workingPolicy) StoragePolicy(entry) = *workingPolicy;
    // The page's table holds storage policy keys too, so that block's mark is cleared along with
    // the alarm block's.
    entry.blocks[kRecordStoragePolicy].changed = 0;
    if (t.sheet) t.sheet->UpdateApplyButton();
    return true;
}

namespace {

// One remote configuration request of the alarm page: the control brought up and the slot opened
// as for every page, with the family's quiet ends; on every way out the slot is closed, the
// record's field cleared and the busy status given back when it was taken.
class AlarmCloudRequest {
public:
    // An early return still leaves a complete object, so the destructor runs and undoes what was
    // begun. Each such return leaves slot_ at zero, which is how AlarmCloudGet and AlarmCloudSet
    // see that they must stop.
    AlarmCloudRequest(const AlarmTransport& t, bool get) : t_(t), get_(get) {
        W32BeginWaitCursor();
        if (get_ && t_.sheet) t_.sheet->DisableButtons();
        DeviceEntry& entry = *t_.entry;
        if (get_ && entry.online == 0) return; // the page has no offline text: the get just ends
        CCtlQORVIpcam& control = *t_.control;
        if (control.AcquireSessionIdleStatus() != 0) {
            t_.messenger->Show(t_.window, LoadResString(app::kTextBusy), LoadResString(app::kTextBusyCaption),
                               kStylePlain);
            return;
        }
        // Set only once the status has been taken, so the destructor never gives back one held by
        // somebody else.
        held_ = true;
        // Zero means the step has succeeded. The result stays in the device entry, so later
        // requests skip the step, while a failed one is tried again next time.
        if (entry.initResult != 0) {
            entry.initResult = control.Init(0, 0, 0);
            if (entry.initResult != 0) {
                tell(t_, AlarmWindow::Page, LoadResString(kTextInitFailed));
                return;
            }
        }
        if (entry.registerResult != 0) {
            entry.registerResult = control.Register(entry.account, kRegisterExpiry, kRegisterTimeout);
            if (entry.registerResult != 0) {
                tell(t_, AlarmWindow::Page, LoadResString(kTextConnectFailed));
                return;
            }
        }
        PageBlock& block = entry.blocks[kRecordAlarm];
        // The block's handle member carries the slot number itself, cast to a pointer; it is not
        // an address and must not be dereferenced.
        slot_ = static_cast<int32_t>(reinterpret_cast<intptr_t>(block.handle));
        if (slot_ == 0) {
            slot_ = control.RemoteConfigInit(entry.account, kSlotTimeout, kSlotType);
            block.handle = reinterpret_cast<void*>(static_cast<intptr_t>(slot_));
        }
        // No slot: a get ends quietly, a set is told as failed.
        if (slot_ == 0 && !get_) tell(t_, AlarmWindow::Page, RequestFailureText(LoadResString(kTextSet)));
    }
    ~AlarmCloudRequest() {
        // The slot is closed while the busy status is still held, and the status is released
        // afterwards.
        if (slot_ != 0) t_.control->RemoteConfigUninit(slot_);
        // Without this the next request would find the old number in the block and use a slot that
        // is already closed.
        if (slot_ != 0) t_.entry->blocks[kRecordAlarm].handle = nullptr;
        if (held_) t_.control->ReleaseSessionIdleStatus();
        if (get_ && t_.sheet) t_.sheet->EnableButtons();
        W32EndWaitCursor();
    }
    AlarmCloudRequest(const AlarmCloudRequest&) = delete;
    AlarmCloudRequest& operator=(const AlarmCloudRequest&) = delete;

    int32_t Slot() const { return slot_; }
    // Needs an open slot. The error code is queried but not shown; the message names only the
    // operation.
    void Fail() {
        t_.control->RemoteConfigQueryErrorCode(slot_);
        tell(t_, AlarmWindow::Page, RequestFailureText(LoadResString(get_ ? kTextGet : kTextSet)));
    }

private:
    AlarmTransport t_;
    bool get_;
    bool held_ = false;
    int32_t slot_ = 0;
};

} // namespace

// Reads the alarm switch alone; the other fields of the record keep what they held.
bool AlarmCloudGet(const AlarmTransport& t) {
    AlarmCloudRequest request(t, true);
    const int32_t slot = request.Slot();
    // The constructor has already told the user whatever there was to tell.
    if (slot == 0) return false;
    CCtlQORVIpcam& control = *t.control;
    if (control.RemoteConfigAdd(slot, static_cast<int32_t>(kAlarmEnableRemoteKey), "", 1) != 0 ||
        control.RemoteConfigQuery(slot) != 0) {
        request.Fail();
        return false;
    }
    PageBlock& block = t.entry->blocks[kRecordAlarm];
    block.loaded = 1;
    block.changed = 0;
    const std::string answer = control.RemoteConfigExport(slot, static_cast<int32_t>(kAlarmEnableRemoteKey));
    AlarmRecord& record = Alarm(*t.entry);
    // A null marker stands for no value, so the stored text is kept instead of being overwritten
    // with the marker.
    if (!IsNullMarker(answer.c_str()))
        StoreValue({kAlarmEnableRemoteKey, record.alarmEnable, sizeof record.alarmEnable}, answer.c_str());
    return true;
}

// Adds all changes to the slot and commits them once. A failed add returns before the commit, and
// the stored record is left untouched.
bool AlarmCloudSet(const AlarmTransport& t, const ChangeList& changes, const AlarmRecord& working) {
    AlarmCloudRequest request(t, false);
    const int32_t slot = request.Slot();
    if (slot == 0) return false;
    CCtlQORVIpcam& control = *t.control;
    for (const PendingChange& change : changes)
        if (control.RemoteConfigAdd(slot, static_cast<int32_t>(change.key), change.value, 1) != 0) {
            request.Fail();
            return false;
        }
    if (control.RemoteConfigCommit(slot) != 0) {
        request.Fail();
        return false;
    }
    t.entry->blocks[kRecordAlarm].changed = 0;
    // Replaces the whole record, not just the changed fields, so working must be a full copy that
    // includes the unchanged values.
    Alarm(*t.entry) = working;
    if (t.sheet) t.sheet->UpdateApplyButton();
    return true;
}

} // namespace pages
