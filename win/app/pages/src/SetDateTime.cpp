/*
 * Shows a camera's time zone and clock on one settings page and writes back what the user changed.
 * ReadDevice fills the zone and clock blocks of the shared device entry, ShowStored copies them to
 * the controls and keeps the shown texts as a baseline, and BuildChanges compares the controls
 * with that baseline to list what SendChanges has to send. Zone and clock are separate records
 * with separate handles, so one may succeed while the other fails. The clock travels as a count of
 * seconds whose date and hour depend on the zone, so the zone is read and written first.
 */
#include "pages/SetDateTime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pages/LanAccess.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "shell/AppExports.h"
#include "shell/InputChecks.h"
#include "shell/Texts.h"

namespace pages {
namespace {

// The order year, month, day, hour, minute is shared by index with texts_, loadedTexts_, the range
// table and the parts arrays below, so a name moved here must be moved in all of them.
const char* const kEditNames[5] = {"EditYear", "EditMonth", "EditDay", "EditHour", "EditMinute"};
constexpr int kZoneItems = 25; // item i is UTC + (i - 12) hours

// Works on a copy, so the caller's context keeps its own record and title.
PageContext DateTimeContext(PageContext context) {
    context.record = kRecordDateTime;
    context.titleId = kTitleDateTime;
    return context;
}

} // namespace

CSetDateTime::CSetDateTime(const PageContext& context) : CSkinnedPage(kDateTimeTemplate, DateTimeContext(context)) {}

// The skin is detached first, while the window still exists. A page that never got a window skips
// DestroyWindow.
CSetDateTime::~CSetDateTime() {
    DetachSkin();
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

// The zone lives in the value bytes of the device entry's block, not in the page, so a write
// through this reference changes the cache itself. The assertion stops the build if the struct
// outgrows those bytes. The entry must not be null.
ZoneValues& CSetDateTime::Zone() {
    static_assert(sizeof(ZoneValues) <= kPageValuesSize);
    return *reinterpret_cast<ZoneValues*>(Context().entry->blocks[kRecordDateTime].values);
}

ClockValues& CSetDateTime::Clock() {
    static_assert(sizeof(ClockValues) <= kPageValuesSize);
    return *reinterpret_cast<ClockValues*>(Context().entry->blocks[kRecordCameraTime].values);
}

bool CSetDateTime::CreatePageSkin() {
    if (!Context().entry) return false;
    if (!AttachSkin(*FindSkinDialog("CSetDateTime"))) return false;
    // Four characters hold the longest field, the year, and match the length limit in
    // typedSeconds.
    for (const char* name : kEditNames)
        if (auto* edit = Skin()->Find<DuiLib::CEditUI>(name)) edit->SetMaxChar(4);
    if (auto* year = Skin()->Find<DuiLib::CEditUI>("EditYear")) Skin()->GetManager().SetFocus(year);
    return true;
}

void CSetDateTime::OpenLanHandles() {
    EnsureRecordHandle(*Context().entry, kRecordDateTime);
    EnsureRecordHandle(*Context().entry, kRecordCameraTime);
}

BOOL CSetDateTime::OnSetActive() {
    DeviceEntry& entry = *Context().entry;
    // One read covers both records, so a page with just one of them loaded asks for both again.
    if (Context().lan && !(entry.blocks[kRecordDateTime].loaded && entry.blocks[kRecordCameraTime].loaded))
        ReadDevice();
    ShowValues();
    return TRUE;
}

// True means that the zone or the clock was read. When the clock request fails, the result falls
// back to zoneRead, so a fresh zone still counts.
bool CSetDateTime::ReadDevice() {
    if (!Context().lan) return false;
    DeviceEntry& entry = *Context().entry;
    // The zone first; the clock is read whatever the zone gave.
    char zoneText[32] = {};
    const bool zoneRead =
        GetValues({{kLanTimeZoneKey, zoneText, sizeof zoneText}}, entry.blocks[kRecordDateTime].handle);
    if (zoneRead) Zone().zone = static_cast<int32_t>(std::strtol(zoneText, nullptr, 10));

    PageBlock& time = entry.blocks[kRecordCameraTime];
    LocalConfigHandle clock = time.handle;
    if (!clock) {
        Messenger().Show(this, RequestFailureText(LoadResString(kTextGet)), PageCaption(kTitleDateTime), kStyleFailure);
        return zoneRead;
    }
    AppExports& x = Exports();
    if (x.LocalConfigQueryExecute(clock) != 0) {
        reportTypedFailure(LoadResString(kTextGet).c_str(), clock);
        return zoneRead;
    }
    // Marked before the text is looked at: an empty or unconvertible clock still counts as read,
    // and this record no longer makes OnSetActive ask the camera again.
    time.loaded = 1;
    time.changed = 0;
    char text[128] = {};
    if (x.LocalConfigExport(clock, static_cast<LocalConfigItemId>(kLanClockKey), text, sizeof text) != 0 || !text[0])
        return true; // the cache stays as it was
    ClockValues& cache = Clock();
    // Base 0 takes decimal and hexadecimal alike: "16" and "0x10" both give 16.
    const long long seconds = std::strtoll(text, nullptr, 0);
    DateTimeRecord fields{};
    // Without this read's zone the clock is shown in the computer's own zone.
    const bool local = !zoneRead || !zoneText[0];
    const bool ok = local ? LocalFieldsOf(seconds, fields)
                          : ZoneFieldsOf(seconds, ClampZone(std::strtoll(zoneText, nullptr, 10)), fields);
    if (!ok) {
        Messenger().Show(this, LoadResString(kTextCameraTimeInvalid), PageCaption(kTitleDateTime), kStyleFailure);
        return true;
    }
    // Text, fields and zone flag are replaced together, and only after a conversion that worked,
    // because BuildChanges uses the flag to turn typed fields back into seconds and compares the
    // result with this text.
    std::snprintf(cache.clockText, sizeof cache.clockText, "%s", text);
    cache.time = fields;
    cache.inLocalZone = local ? 1 : 0;
    return true;
}

void CSetDateTime::reportTypedFailure(const char* operation, LocalConfigHandle handle) {
    LanResult result;
    result.error = Exports().LocalConfigQueryErrorCode(handle);
    ReportLanFailure(Messenger(), this, kTitleDateTime, operation, result);
}

void CSetDateTime::ShowStored() {
    // Filling the controls can raise the same notifications as a user's edit. While ready_ is
    // false onNotify drops them, so showing stored values does not mark the page as edited.
    ready_ = false;
    DeviceEntry& entry = *Context().entry;
    const int zone = Zone().zone;
    // Zone 8 selects item 20 and zone -12 item 0. A value outside the range leaves the earlier
    // index and pageZone_ standing.
    if (zone >= -12 && zone <= 12) {
        loadedIndex_ = zone + 12;
        pageZone_ = zone;
    }
    const DateTimeRecord& t = Clock().time;
    const int32_t values[5] = {t.year, t.month, t.day, t.hour, t.minute};
    // loadedTexts_ is the baseline for BuildChanges: as long as the controls still hold these
    // texts, no clock change is listed.
    for (int i = 0; i < 5; ++i)
        loadedTexts_[i] = texts_[i] = std::to_string(values[i]);
    if (Skin()) {
        if (auto* combo = Skin()->Find<DuiLib::CComboUI>("ComboTimeZone"))
            if (loadedIndex_ >= 0 && loadedIndex_ < kZoneItems) combo->SelectItem(loadedIndex_, false);
        for (int i = 0; i < 5; ++i)
            if (auto* edit = Skin()->Find<DuiLib::CEditUI>(kEditNames[i])) edit->SetText(texts_[i]);
    }
    entry.blocks[kRecordCameraTime].changed = 0;
    ready_ = true;
}

// Without a skin texts_ keeps what it held before.
void CSetDateTime::ControlsToValues() {
    if (!Skin()) return;
    for (int i = 0; i < 5; ++i)
        if (auto* edit = Skin()->Find<DuiLib::CEditUI>(kEditNames[i])) texts_[i] = edit->GetText();
}

void CSetDateTime::refuse(uint32_t textId) {
    Messenger().Show(this, LoadResString(textId), PageCaption(kTitleDateTime), kStyleRefused);
}

// Checks texts_ and not the controls, so ControlsToValues has to run first for fresh input. It
// stops at the first bad field, so the user gets one message at a time.
bool CSetDateTime::ValidateValues() {
    // A page never read has nothing of the camera's to check or send.
    if (!Context().lan || !Context().entry->blocks[kRecordCameraTime].loaded) return true;
    struct Range {
        int lo, hi;
        uint32_t textId;
    };
    const Range ranges[5] = {{1970, 2037, kTextWrongDate},
                             {1, 12, kTextMonthRange},
                             {1, 31, kTextWrongDate},
                             {0, 23, kTextHourRange},
                             {0, 59, kTextMinuteRange}};
    long values[5] = {};
    for (int i = 0; i < 5; ++i) {
        const std::string& text = texts_[i];
        if (text.empty()) return refuse(kTextDateTimeEmpty), false;
        if (CheckDigits(text.c_str()) != 0) return refuse(kTextDateTimeNotNumeric), false;
        values[i] = std::strtol(text.c_str(), nullptr, 10);
        // The day can only be judged with its year and month, which the two rounds before have
        // already found in range. The order of the fields matters here.
        if (i == 2) {
            if (CheckDayOfMonth(static_cast<int32_t>(values[0]), static_cast<int32_t>(values[1]),
                                static_cast<int32_t>(values[2])) != 0)
                return refuse(kTextWrongDate), false;
        } else if (values[i] < ranges[i].lo || values[i] > ranges[i].hi) {
            return refuse(ranges[i].textId), false;
        }
    }
    return true;
}

// Turns the typed texts into seconds, in the computer's own zone or in the given one. It does not
// count on ValidateValues: an empty, non-numeric or longer than four-character text returns false,
// which also keeps strtol far from overflow.
bool CSetDateTime::typedSeconds(bool localZone, int zone, long long& out) {
    DateTimeRecord fields{};
    int32_t* parts[5] = {&fields.year, &fields.month, &fields.day, &fields.hour, &fields.minute};
    for (int i = 0; i < 5; ++i) {
        if (texts_[i].empty() || CheckDigits(texts_[i].c_str()) != 0 || texts_[i].size() > 4) return false;
        *parts[i] = static_cast<int32_t>(std::strtol(texts_[i].c_str(), nullptr, 10));
    }
    // The page has no field for seconds, so the camera's are kept. A clock read as 10:20:45 and
    // typed as 10:20 is converted with 45 seconds and can compare equal in BuildChanges.
    fields.second = Clock().time.second;
    return localZone ? LocalSecondsOf(fields, out) : ZoneSecondsOf(fields, zone, out);
}

// Also fills pendingZone_ and pendingTime_, which SendChanges stores once the camera has taken the
// values. It must therefore run before SendChanges.
void CSetDateTime::BuildChanges(ChangeList& changes) {
    if (!Context().lan) return;
    ControlsToValues();
    DeviceEntry& entry = *Context().entry;
    if (entry.blocks[kRecordDateTime].loaded && Skin()) {
        auto* combo = Skin()->Find<DuiLib::CComboUI>("ComboTimeZone");
        const int index = combo ? combo->GetCurSel() : -1;
        // Item 20 becomes zone 8. A missing combo gives -1, and the zone is left alone.
        if (index >= 0 && index < kZoneItems && index != loadedIndex_) {
            pendingZone_ = index - 12;
            changes.Add(kLanTimeZoneKey, std::to_string(pendingZone_));
        }
    }
    pageZone_ = ClampZone(pageZone_);
    // The clock only when the typed date or time differs from the camera's: a zone change alone
    // must not write back the clock read earlier, which is stale by now.
    if (!entry.blocks[kRecordCameraTime].loaded) return;
    bool same = true;
    for (int i = 0; i < 5; ++i)
        same = same && texts_[i] == loadedTexts_[i];
    if (same) return;
    long long seconds = 0;
    const ClockValues& cache = Clock();
    // Converted with the zone stored for the page, not one just picked in the combo. SendChanges
    // converts again once the camera has taken a new zone.
    const bool converted = typedSeconds(cache.inLocalZone != 0, pageZone_, seconds);
    // Compared as numbers: "03" against "3", or a clock read as "0x10", is no change by itself.
    if (converted && cache.clockText[0] && seconds == std::strtoll(cache.clockText, nullptr, 0)) return;
    if (!converted) seconds = 0;
    int32_t* parts[5] = {&pendingTime_.year, &pendingTime_.month, &pendingTime_.day, &pendingTime_.hour,
                         &pendingTime_.minute};
    for (int i = 0; i < 5; ++i)
        *parts[i] = static_cast<int32_t>(std::strtol(texts_[i].c_str(), nullptr, 10));
    pendingTime_.second = 0;
    changes.Add(kLanClockKey, std::to_string(seconds));
}

// Sends the zone before the clock, because the seconds to send depend on the zone in force.
// Returns true if either was written, even when the other failed.
bool CSetDateTime::SendChanges(const ChangeList& changes) {
    if (!Context().lan) return false;
    DeviceEntry& entry = *Context().entry;
    const PendingChange* zone = nullptr;
    const PendingChange* clock = nullptr;
    // A key other than the zone's is taken for the clock. Both pointers point into changes, which
    // outlives their use here.
    for (const PendingChange& change : changes)
        (change.key == kLanTimeZoneKey ? zone : clock) = &change;

    bool wrote = false, zoneWritten = false;
    if (zone && entry.blocks[kRecordDateTime].handle) {
        ChangeList one;
        one.Add(zone->key, zone->value);
        zoneWritten = SendValues(one, entry.blocks[kRecordDateTime].handle, [this] { Zone().zone = pendingZone_; });
        wrote = zoneWritten;
    }
    if (clock) {
        std::string text = clock->value;
        // The typed time is meant in the zone the camera has now: the new one once it took it.
        long long seconds = 0;
        // A typed 12:00 stands for a different count of seconds at UTC+0 than at UTC+8. If the
        // zone was not written, the value from BuildChanges, made with the old zone, is sent.
        if (zoneWritten && typedSeconds(false, pendingZone_, seconds)) text = std::to_string(seconds);
        LocalConfigHandle handle = entry.blocks[kRecordCameraTime].handle;
        AppExports& x = Exports();
        // A missing handle, a failed add and a failed commit each show a message and leave the
        // cached time as it was. After a failed add the commit is not tried.
        if (!handle) {
            Messenger().Show(this, RequestFailureText(LoadResString(kTextSet)), PageCaption(kTitleDateTime),
                             kStyleFailure);
        } else if (x.LocalConfigAdd(handle, static_cast<LocalConfigItemId>(kLanClockKey), text.c_str(), 1) != 0 ||
                   x.LocalConfigCommitExecute(handle) != 0) {
            reportTypedFailure(LoadResString(kTextSet).c_str(), handle);
        } else {
            entry.blocks[kRecordCameraTime].changed = 0;
            // The cached second is carried over, since the user cannot type one.
            DateTimeRecord& cached = Clock().time;
            cached = {pendingTime_.year, pendingTime_.month,  pendingTime_.day,
                      pendingTime_.hour, pendingTime_.minute, cached.second};
            wrote = true;
        }
    }
    // One read shows what the camera now has, zone and clock together.
    if (wrote) ReadDevice();
    return wrote;
}

void CSetDateTime::onNotify(DuiLib::TNotifyUI& msg) {
    if (!ready_ || !Context().lan) return;
    if (msg.sType == "itemselect" || msg.sType == "selectchanged" || msg.sType == "textchanged") PageEdited();
}

} // namespace pages
