/*
 * Shows a camera's name, firmware and status values and lets the user rename it, either through
 * the cloud service or directly over the LAN. ReadDevice fills the stored NameRecord by one of the
 * two ways, ShowStored turns it into texts_ and fillControls puts those on the skin. A rename runs
 * through BuildChanges, which prepares pending_, then SendChanges, and on success renamed() stores
 * pending_ and tells the window that owns the properties window. skipShow_ and filling_ are
 * short-lived flags that hold back showing after a failed read and edit marks during filling.
 */
#include "pages/SetNameAndStatus.h"

#include <cctype>
#include <cstdio>

#include "lists/AppMessages.h"
#include "lists/LocalFrame.h"
#include "pages/LanAccess.h"
#include "pages/PageGates.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "shell/AccountRequests.h"
#include "shell/AppExports.h"
#include "shell/CloudLogIn.h"
#include "shell/InputChecks.h"
#include "shell/LoginChecks.h"
#include "shell/Texts.h"
#include "w32/winwndext.h"

namespace pages {

namespace {

constexpr const char* kServicePath = "/ipcam/ssservice";
constexpr uint32_t kLanNameFirst = 0x0400000C; // name, then the ten status values
constexpr int32_t kServiceAnswered = 1;        // the service answered with a result code

const SkinDialogSpec& specFor(bool lan) {
    return *FindSkinDialog(lan ? "CSetNameAndStatusLocal" : "CSetNameAndStatus");
}

// Cuts the text to size - 1 characters and ends it with a zero, so the fixed record fields stay
// terminated.
void copyText(char* field, size_t size, const std::string& text) {
    std::snprintf(field, size, "%s", text.c_str());
}

// Drops white space at both ends and keeps it inside: "  Cam 1 " gives "Cam 1". A text of white
// space alone gives an empty one, since begin then meets end. The casts are needed because isspace
// is undefined for negative char values.
std::string trimmed(const std::string& text) {
    size_t begin = 0, end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin])))
        ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(begin, end - begin);
}

// The record's texts with their sizes, in the LAN export order.
struct Field {
    char* text;
    size_t size;
};
// readLan raises its key by one per element, so the position here decides the item: name is
// 0x0400000C and mode, ten places on, is 0x04000016. Reordering the list would put values into the
// wrong fields.
std::vector<Field> fields(NameRecord& r) {
    return {{r.name, sizeof r.name},
            {r.networkStatus, sizeof r.networkStatus},
            {r.model, sizeof r.model},
            {r.hardwareVersion, sizeof r.hardwareVersion},
            {r.currentVersion, sizeof r.currentVersion},
            {r.factoryVersion, sizeof r.factoryVersion},
            {r.internalVersion, sizeof r.internalVersion},
            {r.oemId, sizeof r.oemId},
            {r.manufacturer, sizeof r.manufacturer},
            {r.custom, sizeof r.custom},
            {r.mode, sizeof r.mode}};
}

// The result code's text of a request the service answered.
uint32_t codeTextId(const std::string& code, bool rename) {
    if (code == "0") return kTextServiceSuccess;
    if (code == "-401") return kTextServiceWrongUser;
    if (code == "-415") return kTextServiceDeviceDeleted;
    // Only a rename has its own text for -500; for a query the same code ends in the general
    // failure text below.
    if (rename && code == "-500") return kTextServiceSystemError;
    return kTextServiceRequestFailed;
}

// Reads one value of this camera from the scan results, after moving the scan to the entry's
// index. Gives an empty text when there is no scan or the index cannot be reached.
std::string scanText(const DeviceEntry& entry, uint32_t item) {
    char text[32] = {};
    LocalDeviceScanHandle scan = app::Lan().scan;
    if (scan && Exports().LocalDeviceScanSeekToItem(scan, entry.index) == 0)
        Exports().LocalDeviceScanExportInfo(scan, static_cast<ScanItemId>(item), text, sizeof text);
    return text;
}

} // namespace

NameRecord& StoredName(DeviceEntry& entry) {
    // The exact size pins the record's layout, so a changed field size stops the build here.
    static_assert(sizeof(NameRecord) == 1344 && sizeof(NameRecord) <= kPageValuesSize);
    return *reinterpret_cast<NameRecord*>(entry.blocks[kRecordNameStatus].values);
}

// Takes the number part of a platform name: "ZEP6710" gives "6710" by dropping three letters.
// Other names are cut at their first digit, "AB12C" giving "12C", and a name without digits comes
// back whole. ShowStored puts the result in front of the firmware versions.
std::string ModelNumberText(const std::string& platform) {
    for (const char* model : {"ZEP6710", "ZEP6720", "ZEP6930"})
        if (platform == model) return platform.substr(3);
    for (size_t i = 0; i < platform.size(); ++i)
        if (std::isdigit(static_cast<unsigned char>(platform[i]))) return platform.substr(i);
    return platform;
}

CSetNameAndStatus::CSetNameAndStatus(const PageContext& context) : CSkinnedPage(kNameStatusPageTemplate, context) {}

CSetNameAndStatus::~CSetNameAndStatus() {
    DetachSkin();
}

BOOL CSetNameAndStatus::OnInitDialog() {
    // The other methods use the entry without asking, so the dialog does not start without one.
    if (!Context().entry) return FALSE;
    return CSettingsPage::OnInitDialog();
}

bool CSetNameAndStatus::CreatePageSkin() {
    const bool lan = Context().lan;
    if (!AttachSkin(specFor(lan))) return false;
    // The cloud query handle lives for the entry; the cloud device window releases it.
    if (!lan && !Block().handle)
        Block().handle = Exports().RemoteServiceInit(kServiceTimeoutMs, REMOTE_SERVICE_QUERY_DEVICE_INFO, nullptr,
                                                     nullptr, nullptr, nullptr);
    return true;
}

void CSetNameAndStatus::show(uint32_t textId, uint32_t captionId, uint32_t style) {
    Messenger().Show(this, LoadResString(textId), LoadResString(kTitleNameStatus) + LoadResString(captionId), style);
}

// Has a single way out after the buttons are disabled, so the buttons and the wait cursor come
// back whether the read worked, failed or had no handle. A missing handle is reported here; the
// other failures are reported by the two readers, apart from a failed LAN export.
bool CSetNameAndStatus::ReadDevice() {
    W32BeginWaitCursor();
    if (Context().sheet) Context().sheet->DisableButtons();
    bool ok = false;
    if (!Block().handle)
        Messenger().Show(this, LoadResString(kTextGet) + LoadResString(kTextFailed),
                         LoadResString(kTitleNameStatus) + LoadResString(kTextErrorCaption), kStylePlain);
    else
        ok = Context().lan ? readLan() : readCloud();
    // ShowStored takes this up and leaves the controls alone once.
    skipShow_ = !ok;
    if (Context().sheet) Context().sheet->EnableButtons();
    W32EndWaitCursor();
    if (ok) shown_ = true;
    return ok;
}

// Sets the request's items on the kept handle, runs it and exports the answer. On failure the
// record and the entry's firmware version stay as they were, because the exports come after a
// successful execute.
bool CSetNameAndStatus::readCloud() {
    AppExports& x = Exports();
    RemoteServiceHandle h = Block().handle;
    DeviceEntry& entry = *Context().entry;
    const std::string endpoint = app::CloudServiceAddress(kServicePath);
    x.RemoteServiceAdd(h, static_cast<RemoteServiceItemId>(kQueryEndpoint), endpoint.c_str(), 1);
    x.RemoteServiceAdd(h, static_cast<RemoteServiceItemId>(kQuerySession), app::Session().sessionId.c_str(), 1);
    x.RemoteServiceAdd(h, static_cast<RemoteServiceItemId>(kQuerySerial), entry.serial, 1);
    x.RemoteServiceAdd(h, static_cast<RemoteServiceItemId>(kQueryOem), "0", 1);
    if (x.RemoteServiceExecute(h) == 0) {
        Block().loaded = 1;
        Block().changed = 0;
        NameRecord& record = StoredName(entry);
        x.RemoteServiceExport(h, static_cast<RemoteServiceItemId>(kQueryName), record.name, sizeof record.name);
        // The firmware version lands in the entry first and is copied into the record, so both
        // hold the same text.
        x.RemoteServiceExport(h, static_cast<RemoteServiceItemId>(kQueryFirmware), entry.firmwareVersion,
                              sizeof entry.firmwareVersion);
        copyText(record.currentVersion, sizeof record.currentVersion, entry.firmwareVersion);
        return true;
    }
    const int32_t code = x.RemoteServiceQueryErrorCode(h);
    const std::string caption = PageCaption(kTitleNameStatus);
    // In this case the service itself refused and its result code picks the text. Other error
    // codes mean no such answer came, and the text is made from the error code instead.
    if (code == kServiceAnswered) {
        char result[64] = {};
        x.RemoteServiceExport(h, static_cast<RemoteServiceItemId>(kQueryResultCode), result, sizeof result);
        Messenger().Show(this, LoadResString(codeTextId(result, false)), caption, kStylePlain);
    } else {
        Messenger().Show(this, AccountFailureText(LoadResString(kTextGet), code), caption, kStylePlain);
    }
    return false;
}

bool CSetNameAndStatus::readLan() {
    AppExports& x = Exports();
    LocalConfigHandle h = Block().handle;
    if (x.LocalConfigQueryExecute(h) != 0) {
        Messenger().Show(this, LanFailureText(LoadResString(kTextGet), x.LocalConfigQueryErrorCode(h)),
                         PageCaption(kTitleNameStatus), kStyleFailure);
        return false;
    }
    Block().loaded = 1;
    Block().changed = 0;
    // Counts up with the loop over fields(), whose order it depends on.
    uint32_t key = kLanNameFirst;
    for (const Field& f : fields(StoredName(*Context().entry)))
        if (x.LocalConfigExport(h, static_cast<LocalConfigItemId>(key++), f.text, static_cast<int32_t>(f.size)) != 0)
            return false; // what was read stays stored; the page shows nothing of it
    return true;
}

// Builds the texts from the stored record. It does nothing on the one call that follows a failed
// read, and clears the flag so that the next call shows again.
void CSetNameAndStatus::ShowStored() {
    if (skipShow_) {
        skipShow_ = false;
        return;
    }
    DeviceEntry& entry = *Context().entry;
    const NameRecord& r = StoredName(entry);
    const std::string model = ModelNumberText(EntryModel(entry));
    Texts& t = texts_;
    t.name = r.name;
    // Model number and version joined by a dot: "6710" and "1.2.3" show as "6710.1.2.3".
    t.currentFirmware = model + "." + r.currentVersion;
    if (Context().lan) {
        t.model = r.model;
        t.hardware = r.hardwareVersion;
        t.factoryFirmware = model + "." + r.factoryVersion;
        t.manufacturer = r.manufacturer;
        t.ethernet = scanText(entry, 0xFF000017);
        t.wifi = scanText(entry, 0xFF00001A);
    }
    t.serial = entry.serial;
    t.online = LoadResString(entry.online == 1 ? kTextOnline : kTextOffline);
    // BuildChanges compares the edited name with this one to see whether there is anything to
    // send.
    t.shownName = t.name;
    fillControls();
}

void CSetNameAndStatus::fillControls() {
    // Setting a text can raise textchanged, which OnPageSkinNotify would otherwise count as an
    // edit by the user.
    filling_ = true;
    const Texts& t = texts_;
    SetControlText(Control("EditName"), t.name);
    SetControlText(Control("TextSerialNum"), t.serial);
    SetControlText(Control("TextCurFirmVer"), t.currentFirmware);
    // The LAN page uses a different skin, and these values are filled for it alone.
    if (Context().lan) {
        SetControlText(Control("TextEthAddress"), t.ethernet);
        SetControlText(Control("TextWifiAddress"), t.wifi);
        SetControlText(Control("TextOnlineStatus"), t.online);
        SetControlText(Control("TextModel"), t.model);
        SetControlText(Control("TextHardwareVer"), t.hardware);
        SetControlText(Control("TextFactoryFirmVer"), t.factoryFirmware);
        SetControlText(Control("TextManufacturer"), t.manufacturer);
    }
    filling_ = false;
}

void CSetNameAndStatus::ControlsToValues() {
    // Without a skin the last known name stays, rather than being replaced by an empty one.
    if (Skin()) texts_.name = ControlText(Control("EditName"));
}

// Checks texts_.name, so ControlsToValues has to run first. The length is counted in ANSI bytes,
// not characters, and on the name as typed, before BuildChanges trims it. An empty name passes.
bool CSetNameAndStatus::ValidateValues() {
    const std::string& name = texts_.name;
    if (app::AnsiLength(name) > kNameMaxBytes) {
        show(kTextNameTooLong, kTextHint, kStyleRefused);
        return false;
    }
    if (name.empty()) return true;
    if (CheckSpecialChars(name.c_str()) != 0) {
        show(kTextNameSpecialChars, kTextHint, kStyleRefused);
        return false;
    }
    return true;
}

void CSetNameAndStatus::BuildChanges(ChangeList& changes) {
    // A full copy, since renamed() later replaces the whole stored record with pending_ and the
    // status values must survive that.
    pending_ = StoredName(*Context().entry);
    ControlsToValues();
    // The untrimmed texts are compared, and an unchanged name leaves the list empty. "Cam" edited
    // to "Cam " counts as a change, though the name sent is "Cam" again.
    if (texts_.name == texts_.shownName) return;
    const std::string name = trimmed(texts_.name);
    if (Context().lan) changes.Add(kLanNameKey, name.substr(0, ChangeList::kMaxValue));
    // The cloud rename sends the name itself: its change is the page's own mark.
    if (!Context().lan) changes.Add(kRenameName, name.substr(0, ChangeList::kMaxValue));
    copyText(pending_.name, sizeof pending_.name, name);
}

// BuildChanges has to run before this: the LAN way sends the list, the cloud way takes the name
// from pending_, and renamed() stores pending_ after either.
bool CSetNameAndStatus::SendChanges(const ChangeList& changes) {
    const bool ok = Context().lan ? renameLan(changes) : renameCloud();
    if (ok) renamed();
    return ok;
}

// Uses a handle of its own, opened for configuring, because the one in the block was opened for
// queries. After a successful Init the code runs to the single Uninit at the end, also on failure,
// so a new early return would leak the handle.
bool CSetNameAndStatus::renameCloud() {
    AppExports& x = Exports();
    RemoteServiceHandle h = x.RemoteServiceInit(kServiceTimeoutMs, REMOTE_SERVICE_CONFIGURE_DEVICE_INFO, nullptr,
                                                nullptr, nullptr, nullptr);
    if (!h) return false;
    DeviceEntry& entry = *Context().entry;
    const std::string endpoint = app::CloudServiceAddress(kServicePath);
    x.RemoteServiceAdd(h, static_cast<RemoteServiceItemId>(kRenameEndpoint), endpoint.c_str(), 1);
    x.RemoteServiceAdd(h, static_cast<RemoteServiceItemId>(kRenameSession), app::Session().sessionId.c_str(), 1);
    x.RemoteServiceAdd(h, static_cast<RemoteServiceItemId>(kRenameSerial), entry.serial, 1);
    x.RemoteServiceAdd(h, static_cast<RemoteServiceItemId>(kRenameOem), "0", 1);
    x.RemoteServiceAdd(h, static_cast<RemoteServiceItemId>(kRenameName), pending_.name, 1);
    bool ok = x.RemoteServiceExecute(h) == 0;
    if (!ok) {
        // The error and result codes are read from the handle, so this has to happen before
        // Uninit.
        const int32_t code = x.RemoteServiceQueryErrorCode(h);
        const std::string caption = PageCaption(kTitleNameStatus);
        if (code == kServiceAnswered) {
            char result[64] = {};
            x.RemoteServiceExport(h, static_cast<RemoteServiceItemId>(kRenameResultCode), result, sizeof result);
            Messenger().Show(this, LoadResString(codeTextId(result, true)) + "!", caption, kStylePlain);
        } else {
            Messenger().Show(this, AccountFailureText(LoadResString(kTextSet), code), caption, kStylePlain);
        }
    }
    x.RemoteServiceUninit(h);
    return ok;
}

bool CSetNameAndStatus::renameLan(const ChangeList& changes) {
    // The handle's own credentials authenticate the write: no administrator items are added.
    ShortLivedHandle handle(*Context().entry, kLanGeneric);
    LanResult result;
    // Lets the report at the end tell a handle that could not be opened from a write that failed.
    result.noHandle = handle.Get() == nullptr;
    if (handle.Get()) {
        AppExports& x = Exports();
        // The first item that cannot be added stops the loop and the commit is skipped, so a
        // partial list is not sent. The error code is then read from the handle as after a failed
        // commit.
        bool sent = true;
        for (const PendingChange& change : changes)
            if (x.LocalConfigAdd(handle.Get(), static_cast<LocalConfigItemId>(change.key), change.value, 1) != 0) {
                sent = false;
                break;
            }
        if (sent && x.LocalConfigCommitExecute(handle.Get()) == 0) return true;
        result.error = x.LocalConfigQueryErrorCode(handle.Get());
    }
    ReportLanFailure(Messenger(), this, kTitleNameStatus, LoadResString(kTextSet), result);
    return false;
}

// Runs only after a successful rename. The mark is cleared before the sheet is asked to update its
// Apply button.
void CSetNameAndStatus::renamed() {
    DeviceEntry& entry = *Context().entry;
    Block().changed = 0;
    if (Context().sheet) Context().sheet->UpdateApplyButton();
    StoredName(entry) = pending_;
    // The device list that owns the properties window updates the camera's row.
    CWnd* properties = entry.propertyWindow;
    // The properties window may be gone by now; the rename is stored all the same and only the
    // notice is left out.
    if (!properties || !::IsWindow(properties->m_hWnd)) return;
    HWND owner = ::GetWindow(properties->m_hWnd, GW_OWNER);
    // A window without an owner reports to its parent instead; with neither, nothing is posted.
    if (!owner) owner = ::GetParent(properties->m_hWnd);
    if (owner) OwnedTexts::Post(owner, WM_DEVICE_NAME_CHANGED, std::string(pending_.name), entry.index);
}

BOOL CSetNameAndStatus::Apply() {
    return ApplyWaiting();
}

void CSetNameAndStatus::OnPageSkinNotify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == "textchanged" && !filling_) PageEdited();
}

} // namespace pages
