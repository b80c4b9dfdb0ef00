/*
 * Two option dialogs that edit part of a camera's alarm record over the local network.
 * ReadSettings has AlarmLanGet fill the record, ShowSettings turns its texts into table indexes
 * kept in m_shown, and syncControls selects those indexes in the combos. On save, BuildChanges
 * compares the combos with m_shown, puts just the moved values into m_changes, and CommitChanges
 * sends them. m_shown is therefore the baseline for both drawing and saving, and has to be set
 * before either.
 */
#include <cstring>

#include "pages/AlarmDialogs.h"
#include "pages/PageSkin.h"
#include "shell/InputChecks.h"
#include "w32/winwndext.h"

namespace pages {

namespace {

using Texts = std::vector<std::string>;

// Positions in these tables double as combo item positions. Reordering or inserting an entry also
// means changing the combo items and the fixed item numbers in showCaptureSizes and
// showLargeSizes.
const Texts kSizes = {"1280", "640", "320", "160"};
const Texts kQualities = {"1", "2", "3", "4", "5"};
const Texts kCounts = {"1", "2", "3"};
const Texts kCaches = {"256", "512", "1024", "1536", "2048", "0"};
const Texts kTimes = {"3", "5", "10"};

// The wait cursor from here to the end of the scope.
struct WaitCursor {
    // Pairing the calls through the scope means that the early return in OnSave after a failed
    // commit gives the cursor back too.
    WaitCursor() { W32BeginWaitCursor(); }
    ~WaitCursor() { W32EndWaitCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The index of text in table; the last index for any other text.
int indexOrLast(const char* text, const Texts& table) {
    // The loop stops one short because the last entry is also the answer for no match: in kSizes
    // "640" gives 1, while "160" and "800" both give 3.
    for (size_t i = 0; i + 1 < table.size(); ++i)
        if (table[i] == text) return static_cast<int>(i);
    return static_cast<int>(table.size()) - 1;
}

// The index of the text's number among the numbers of table; held when it is none of them.
// A text that is no decimal number (empty, or with other characters) has no value among them.
int numberIndex(const char* text, const Texts& table, int held) {
    // Held is the index shown so far, so an unusable text leaves the selection as it was. In
    // kCaches "1024" gives 2, "0" gives 5 and "300" gives held.
    if (!text[0] || CheckDigits(text) != 0) return held;
    const int32_t value = DecimalValue(text);
    for (size_t i = 0; i < table.size(); ++i)
        if (std::stoi(table[i]) == value) return static_cast<int>(i);
    return held;
}

// The item text of an index; empty outside the table.
std::string valueAt(const Texts& table, int index) {
    if (index < 0 || index >= static_cast<int>(table.size())) return std::string();
    return table[static_cast<size_t>(index)];
}

void showItem(DuiLib::CControlUI* combo, int index, bool visible) {
    if (!combo) return;
    if (DuiLib::CControlUI* item = combo->GetItemAt(index)) item->SetVisible(visible);
}

// Sends the table's text, not the index: with kCaches, selected 3 and shown 1 add "1536", and
// equal indexes add nothing. A camera value outside the table is thus left alone until the user
// picks another item.
void addIfMoved(ChangeList& changes, uint32_t key, const Texts& table, int selected, int shown) {
    if (selected != shown) changes.Add(key, valueAt(table, selected));
}

} // namespace

const std::vector<std::string>& CaptureSizes() {
    return kSizes;
}
const std::vector<std::string>& CaptureQualities() {
    return kQualities;
}
const std::vector<std::string>& CaptureCounts() {
    return kCounts;
}
const std::vector<std::string>& CacheSizes() {
    return kCaches;
}
const std::vector<std::string>& RecordTimes() {
    return kTimes;
}

// ---- CSetSnapImage -----------------------------------------------------------------------------------
CSetSnapImage::CSetSnapImage(CSetAlertGroup* page, DeviceEntry* entry, std::shared_ptr<OptionDialogHost> host,
                             PageMessenger* messenger)
    : COptionDialog("CSetSnapImage", AlarmDialog::Snapshot, page, entry, std::move(host), messenger) {}

// Starts with the choices for a device that is not in large mode; ShowSettings sets them again
// once the record has been read.
void CSetSnapImage::InitControls() {
    showCaptureSizes(false);
    showLargeSizes(false);
}

// Large mode offers "1280" alone, and otherwise the three smaller sizes are offered without it.
// Items are hidden rather than removed, so their indexes still match kSizes.
void CSetSnapImage::showCaptureSizes(bool large) {
    DuiLib::CControlUI* combo = Control("ComboCaptureSize");
    showItem(combo, 0, large);
    for (int i = 1; i < static_cast<int>(kSizes.size()); ++i)
        showItem(combo, i, !large);
}

void CSetSnapImage::showLargeSizes(bool large) {
    DuiLib::CControlUI* combo = Control("ComboMaxImageCache");
    // Items 3 and 4 are "1536" and "2048" in kCaches; "0" at index 5 stays visible in both modes.
    showItem(combo, 3, large);
    showItem(combo, 4, large);
}

void CSetSnapImage::syncControls() {
    SelectComboIndex(Control("ComboCaptureSize"), m_shown.size);
    SelectComboIndex(Control("ComboCaptureQuality"), m_shown.quality);
    SelectComboIndex(Control("ComboBCaptureNum"), m_shown.before);
    SelectComboIndex(Control("ComboACaptureNum"), m_shown.after);
    SelectComboIndex(Control("ComboMaxImageCache"), m_shown.limit);
    SelectOption(Control("OptionShowTime"), m_shown.timeOverlay);
}

void CSetSnapImage::ReadSettings() {
    {
        WaitCursor wait;
        if (AlarmLanGet(Transport(), AlarmWindow::OptionDialog)) ShowSettings();
    }
    // Runs after a failed read as well, so the controls then show the indexes m_shown already
    // held.
    syncControls();
}

// Does not select anything in the combos itself; ReadSettings does that afterwards through
// syncControls.
void CSetSnapImage::ShowSettings() {
    AlarmRecord& r = Alarm(*Entry());
    m_shown.size = indexOrLast(r.imageWidth, kSizes);
    m_shown.quality = numberIndex(r.imageQuality, kQualities, m_shown.quality);
    m_shown.before = indexOrLast(r.imagePreAlarm, kCounts);
    m_shown.after = indexOrLast(r.imagePostAlarm, kCounts);
    m_shown.limit = numberIndex(r.imageMaxSize, kCaches, m_shown.limit);
    // Both copies start equal, so BuildChanges sees a difference only after the option has been
    // switched.
    m_shown.timeOverlay = m_bTimeOverlay = AlarmFlag(r.timeOverlay);
    const bool large = LargeMode(*Entry());
    showCaptureSizes(large);
    showLargeSizes(large);
    Entry()->blocks[kRecordAlarm].changed = 0;
}

// Each combo is compared with the index ShowSettings stored. Going from "640" to "320" moves the
// index from 1 to 2 and adds key 0x0C0000A5 with "320". The list is cleared first, so a second
// save after a failed one does not add the same changes twice.
int CSetSnapImage::BuildChanges() {
    m_changes.Clear();
    addIfMoved(m_changes, 0x0C0000A5, kSizes, ComboIndex(Control("ComboCaptureSize"), m_shown.size), m_shown.size);
    addIfMoved(m_changes, 0x0C0000A7, kQualities, ComboIndex(Control("ComboCaptureQuality"), m_shown.quality),
               m_shown.quality);
    addIfMoved(m_changes, 0x0C0000A9, kCounts, ComboIndex(Control("ComboBCaptureNum"), m_shown.before), m_shown.before);
    addIfMoved(m_changes, 0x0C0000AA, kCounts, ComboIndex(Control("ComboACaptureNum"), m_shown.after), m_shown.after);
    addIfMoved(m_changes, 0x0C0000AB, kCaches, ComboIndex(Control("ComboMaxImageCache"), m_shown.limit), m_shown.limit);
    if (m_bTimeOverlay != m_shown.timeOverlay) m_changes.Add(0x0C0000A8, YesNo(m_bTimeOverlay));
    return m_changes.Count();
}

int CSetSnapImage::CommitChanges() {
    return AlarmLanSet(Transport(), AlarmWindow::OptionDialog, m_changes) ? 0 : -1;
}

void CSetSnapImage::OnSkinNotify(DuiLib::TNotifyUI& msg) {
    // The sender is not checked; the option's state is simply read again on each selection change.
    if (msg.sType == "selectchanged") m_bTimeOverlay = OptionSelected(Control("OptionShowTime"));
}

void CSetSnapImage::OnSave() {
    // Read once more here, so the save does not depend on a notification having arrived.
    m_bTimeOverlay = OptionSelected(Control("OptionShowTime"));
    {
        WaitCursor wait;
        // With nothing moved there is no commit, and the dialog just closes.
        if (BuildChanges() > 0) {
            if (CommitChanges() != 0) return; // open with the user's choices
            ShowSettings();
        }
    }
    CloseDialog();
}

// ---- CSetRecordVideo ---------------------------------------------------------------------------------
CSetRecordVideo::CSetRecordVideo(CSetAlertGroup* page, DeviceEntry* entry, std::shared_ptr<OptionDialogHost> host,
                                 PageMessenger* messenger)
    : COptionDialog("CSetRecordVideo", AlarmDialog::Record, page, entry, std::move(host), messenger) {}

void CSetRecordVideo::InitControls() {
    showLargeSizes(false);
}

void CSetRecordVideo::showLargeSizes(bool large) {
    DuiLib::CControlUI* combo = Control("ComboMaxVideoCache");
    // The same two kCaches entries, "1536" and "2048", as in the snapshot dialog.
    showItem(combo, 3, large);
    showItem(combo, 4, large);
}

void CSetRecordVideo::syncControls() {
    SelectComboIndex(Control("ComboBRecordTime"), m_shown.before);
    SelectComboIndex(Control("ComboARecordTime"), m_shown.after);
    SelectComboIndex(Control("ComboMaxVideoCache"), m_shown.limit);
}

void CSetRecordVideo::ReadSettings() {
    {
        WaitCursor wait;
        if (AlarmLanGet(Transport(), AlarmWindow::OptionDialog)) ShowSettings();
    }
    syncControls();
}

// Unlike its snapshot counterpart, this one also selects the combo items itself.
void CSetRecordVideo::ShowSettings() {
    showLargeSizes(LargeMode(*Entry()));
    AlarmRecord& r = Alarm(*Entry());
    // A time outside kTimes falls to the last entry: "5" gives 1, "7" gives 2, which is "10".
    m_shown.before = indexOrLast(r.videoPreAlarm, kTimes);
    m_shown.after = indexOrLast(r.videoPostAlarm, kTimes);
    m_shown.limit = numberIndex(r.videoMaxSize, kCaches, m_shown.limit);
    syncControls();
    Entry()->blocks[kRecordAlarm].changed = 0;
}

// Keys 0x0C0000A2 to 0x0C0000A4 are the recording entries of the alarm table. The return value is
// the number of pending changes, and OnSave commits only when it is above zero.
int CSetRecordVideo::BuildChanges() {
    m_changes.Clear();
    addIfMoved(m_changes, 0x0C0000A2, kTimes, ComboIndex(Control("ComboBRecordTime"), m_shown.before), m_shown.before);
    addIfMoved(m_changes, 0x0C0000A3, kTimes, ComboIndex(Control("ComboARecordTime"), m_shown.after), m_shown.after);
    addIfMoved(m_changes, 0x0C0000A4, kCaches, ComboIndex(Control("ComboMaxVideoCache"), m_shown.limit), m_shown.limit);
    return m_changes.Count();
}

int CSetRecordVideo::CommitChanges() {
    return AlarmLanSet(Transport(), AlarmWindow::OptionDialog, m_changes) ? 0 : -1;
}

void CSetRecordVideo::OnSave() {
    {
        WaitCursor wait;
        if (BuildChanges() > 0) {
            // Leaves the dialog open with the combos untouched, so the user can save again.
            if (CommitChanges() != 0) return;
            ShowSettings();
        }
    }
    CloseDialog();
}

} // namespace pages
