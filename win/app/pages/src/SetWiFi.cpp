/*
 * Lets the user view and change a LAN camera's wireless settings: network name, security, key and
 * addresses. ReadDevice fills the stored record from the camera, ShowStored copies it into the
 * working values and into a second, loaded copy, and fillControls puts the working values on the
 * skin. Edits arrive through onNotify and end in BuildChanges, which compares the working values
 * with the loaded copy and prepares pending_. SendChanges writes the list and makes pending_ the
 * stored record once the camera has taken it. Without a LAN context nothing is read, built or
 * sent.
 */
#include "pages/SetWiFi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pages/LanAccess.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "pages/SetEthernet.h"
#include "shell/AppExports.h"
#include "shell/InputChecks.h"
#include "shell/Texts.h"

namespace pages {
namespace {

const AddressControls kAddress({"OptAutoGetIP", "OptStaticIP", "EdtIPAddress", "EdtSubnetMask", "EdtDefaultGate",
                                "OptAutoGetDNS", "OptStaticDNS", "EdtDns1", "EdtDns2"});
// The index in these two lists is the page's security number, as held in current_.security: one
// list gives the control, the other the text in the record. Both must keep the same order.
const char* const kSecurityOptions[3] = {"OptNone", "OptWep", "OptWpa"};
const char* const kSecurityTexts[3] = {"NONE", "WEP", "WPA-PSK"};
const char* const kWepAuthTexts[2] = {"OpenSystem", "SharedKey"};
constexpr int kEssidChars = 32;
// Checked apart from the edit's limit of 32 characters, because one character can take several
// bytes: in UTF-8, eleven three-byte characters make 33 bytes and are refused.
constexpr size_t kEssidBytes = 32;
constexpr size_t kKeyBytes = 64;

PageContext WifiContext(PageContext context) {
    context.record = kRecordWifi;
    context.titleId = kTitleWifi;
    return context;
}

// The record's texts in the order of the type 3 fields, with their sizes.
struct Slot {
    char* text;
    size_t size;
};
// The position in this list decides the key of a text: the first has kLanWifiFirstField, essid one
// more, and mac, the sixteenth, fifteen more. Reading and writing both count this way, so a field
// moved here goes to the wrong setting. The slots point into r, which must outlive them.
std::vector<Slot> Fields(WifiRecord& r) {
    return {{r.enable, sizeof r.enable},
            {r.essid, sizeof r.essid},
            {r.securityoption, sizeof r.securityoption},
            {r.wepauth, sizeof r.wepauth},
            {r.password, sizeof r.password},
            {r.rtscts, sizeof r.rtscts},
            {r.fragment, sizeof r.fragment},
            {r.bitrate, sizeof r.bitrate},
            {r.ipstatic, sizeof r.ipstatic},
            {r.ipaddr, sizeof r.ipaddr},
            {r.netmask, sizeof r.netmask},
            {r.defaultgateway, sizeof r.defaultgateway},
            {r.dnsstatic, sizeof r.dnsstatic},
            {r.dns1, sizeof r.dns1},
            {r.dns2, sizeof r.dns2},
            {r.mac, sizeof r.mac}};
}

// Cuts a text that is too long and still ends it with a zero: a field of 4 bytes given "abcdef"
// holds "abc".
template <size_t N> void Put(char (&field)[N], const std::string& text) {
    std::snprintf(field, N, "%s", text.c_str());
}

// The index of text in a list; -1 for another text.
template <size_t N> int IndexOf(const char* const (&texts)[N], const char* text) {
    for (size_t i = 0; i < N; ++i)
        if (std::strcmp(texts[i], text) == 0) return static_cast<int>(i);
    return -1;
}

} // namespace

CSetWiFi::CSetWiFi(const PageContext& context) : CSkinnedPage(kWifiTemplate, WifiContext(context)) {}

CSetWiFi::~CSetWiFi() {
    // A scan dialog still open holds a pointer to this page, so it is detached first and then
    // closed.
    if (scan_) {
        scan_->DetachPage();
        scan_->CloseScan(); // frees itself, the sheet's count lowered once
        scan_ = nullptr;
    }
    DetachSkin();
    // Destroyed here and not left to a base destructor, so that messages sent during the
    // destruction still meet this class's overrides.
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

WifiRecord& CSetWiFi::Stored() {
    // The record is laid over the raw values of the block, so a record that outgrew them would
    // write past their end.
    static_assert(sizeof(WifiRecord) <= kPageValuesSize);
    return *reinterpret_cast<WifiRecord*>(Block().values);
}

bool CSetWiFi::CreatePageSkin() {
    // A false result stops CreatePage before OpenLanHandles, which uses the entry without asking
    // again.
    if (!Context().entry) return false;
    if (!AttachSkin(*FindSkinDialog("CSetWiFi"))) return false;
    if (auto* essid = Skin()->Find<DuiLib::CEditUI>("EdtEssid")) essid->SetMaxChar(kEssidChars);
    if (auto* key = Skin()->Find<DuiLib::CEditUI>("EdtPwd")) {
        key->SetMaxChar(static_cast<int>(kKeyBytes));
        key->SetPasswordMode(true);
    }
    return true;
}

void CSetWiFi::OpenLanHandles() {
    EnsureRecordHandle(*Context().entry, kRecordWifi);
    EnsureFurtherHandle(*Context().entry);
}

bool CSetWiFi::ReadDevice() {
    if (!Context().lan) return false;
    std::vector<ValueSlot> slots;
    uint32_t key = kLanWifiFirstField;
    for (const Slot& field : Fields(Stored()))
        slots.push_back({key++, field.text, field.size});
    // The slots point at the stored record itself, so the values land there without a further
    // copy; true asks for the typed read.
    return GetValues(slots, Block().handle, true);
}

void CSetWiFi::ShowStored() {
    const WifiRecord& cache = Stored();
    current_.on = std::strcmp(cache.enable, "1") == 0;
    // A text outside the known ones keeps the page's earlier choice.
    const int security = IndexOf(kSecurityTexts, cache.securityoption);
    if (security >= 0) current_.security = security;
    const int auth = IndexOf(kWepAuthTexts, cache.wepauth);
    if (auth >= 0) current_.wepAuth = auth;
    current_.essid = cache.essid;
    current_.key = cache.password;
    address_ = AddressOfRecord(cache);
    // Copied from the working values and not from the record. With an unknown security text such
    // as "WPA2-PSK" both copies hold the earlier choice, so the difference alone does not count as
    // an edit.
    loaded_ = current_;
    loadedAddress_ = address_;
    pending_ = cache; // rtscts, fragment, bitrate and mac go back as read
    fillControls();
}

void CSetWiFi::fillControls() {
    // While this is false onNotify does not call PageEdited, which would read half-filled controls
    // back into current_.
    ready_ = false;
    if (Skin()) {
        if (auto* on = Skin()->Find<DuiLib::COptionUI>("OptWIFIEnable")) on->Selected(current_.on, false);
        if (auto* option = Skin()->Find<DuiLib::COptionUI>(kSecurityOptions[current_.security]))
            option->Selected(true, false);
        applySecurityState(current_.security);
        if (auto* type = Skin()->Find<DuiLib::CComboUI>("CmbType")) type->SelectItem(current_.wepAuth, false);
        if (auto* essid = Skin()->Find<DuiLib::CEditUI>("EdtEssid")) {
            // A longer name from the survey is shown whole, so that the check can refuse it.
            essid->SetMaxChar(std::max(kEssidChars, static_cast<int>(current_.essid.size())));
            essid->SetText(current_.essid);
        }
        if (auto* key = Skin()->Find<DuiLib::CEditUI>("EdtPwd")) key->SetText(current_.key);
        kAddress.Show(Skin(), address_);
    }
    ready_ = true;
}

void CSetWiFi::applySecurityState(int security) {
    if (!Skin()) return;
    // The authentication type matters for WEP alone, the key for everything but no security: with
    // WPA the type is disabled and the key enabled.
    if (auto* type = Skin()->Find<DuiLib::CComboUI>("CmbType")) type->SetEnabled(security == kSecurityWep);
    if (auto* key = Skin()->Find<DuiLib::CEditUI>("EdtPwd")) key->SetEnabled(security != kSecurityNone);
}

void CSetWiFi::ControlsToValues() {
    if (!Skin()) return;
    if (auto* on = Skin()->Find<DuiLib::COptionUI>("OptWIFIEnable")) current_.on = on->IsSelected();
    for (int i = 0; i < 3; ++i)
        if (auto* option = Skin()->Find<DuiLib::COptionUI>(kSecurityOptions[i]); option && option->IsSelected())
            current_.security = i;
    // Index 1 is SharedKey. Any other answer, also that of a list without a selection, becomes 0,
    // OpenSystem, so the value stays a valid index into kWepAuthTexts.
    if (auto* type = Skin()->Find<DuiLib::CComboUI>("CmbType")) current_.wepAuth = type->GetCurSel() == 1 ? 1 : 0;
    if (auto* essid = Skin()->Find<DuiLib::CEditUI>("EdtEssid")) current_.essid = essid->GetText();
    if (auto* key = Skin()->Find<DuiLib::CEditUI>("EdtPwd")) current_.key = key->GetText();
    kAddress.Read(Skin(), address_);
}

void CSetWiFi::refuse(uint32_t textId) {
    Messenger().Show(this, LoadResString(textId), PageCaption(kTitleWifi), kStyleRefused);
}

bool CSetWiFi::ValidateValues() {
    // A page never read has nothing of the camera's to check or send.
    if (!Context().lan || !Block().loaded) return true;
    // The comma shows the message first and then gives false. The first refusal ends the check, so
    // the user sees one message at a time.
    if (const uint32_t refused = CheckAddressValues(address_)) return refuse(refused), false;
    if (current_.essid.size() > kEssidBytes) return refuse(kTextEssidTooLong), false;
    if (!current_.essid.empty() && CheckSpecialChars(current_.essid.c_str()) != 0)
        return refuse(kTextEssidSpecial), false;
    // The key is not looked at here, since BuildChanges sends an empty one when there is no
    // security.
    if (current_.security == kSecurityNone) return true;
    if (current_.key.size() > kKeyBytes) return refuse(kTextKeyTooLong), false;
    if (!current_.key.empty() && CheckSpecialChars(current_.key.c_str()) != 0) {
        refuse(kTextKeySpecial);
        if (auto* key = Skin() ? Skin()->Find<DuiLib::CEditUI>("EdtPwd") : nullptr) Skin()->GetManager().SetFocus(key);
        return false;
    }
    return true;
}

void CSetWiFi::BuildChanges(ChangeList& changes) {
    if (!Context().lan || !Block().loaded) return;
    // Needed because PageEdited calls this method without reading the controls first.
    ControlsToValues();
    AddressTexts address;
    bool send = AddressChanges(address_, loadedAddress_, address);
    // Starting from the stored record keeps the texts the page does not show, such as rtscts and
    // bitrate, as the camera gave them.
    pending_ = Stored();
    PutAddress(pending_, address);
    const WirelessValues& c = current_;
    // Compared with what was loaded, so an edit typed and then taken back sends nothing. One
    // difference is enough to put all five wireless texts anew.
    const bool wirelessSame = c.key == loaded_.key && c.security == loaded_.security && c.essid == loaded_.essid &&
                              c.on == loaded_.on && c.wepAuth == loaded_.wepAuth;
    if (!wirelessSame) {
        send = true;
        Put(pending_.enable, c.on ? "1" : "0");
        Put(pending_.essid, c.essid);
        Put(pending_.password, c.security == kSecurityNone ? std::string() : c.key);
        Put(pending_.securityoption, kSecurityTexts[c.security]);
        Put(pending_.wepauth, kWepAuthTexts[c.wepAuth]);
    }
    if (!send) return;
    uint32_t key = kLanWifiFirstField;
    const std::vector<Slot> fields = Fields(pending_);
    // Stops before mac, the last of the sixteen fields, which is read but not written.
    for (int i = 0; i < kWifiWriteFields; ++i)
        if (!changes.Add(key++, fields[static_cast<size_t>(i)].text)) {
            changes.Clear(); // all fifteen or nothing
            return;
        }
}

bool CSetWiFi::SendChanges(const ChangeList& changes) {
    if (!Context().lan) return false;
    LocalConfigHandle handle = Block().handle;
    const LanResult result = LanSetTyped(handle, changes);
    if (!result.ok) {
        ReportLanFailure(Messenger(), this, kTitleWifi, LoadResString(kTextSet), result);
        return false;
    }
    Block().changed = 0;
    if (Context().sheet) Context().sheet->UpdateApplyButton();
    // ApplyPage calls ShowValues next, which shows the stored record. After a failure this line is
    // not reached, so the page falls back to the old values.
    Stored() = pending_;

    // The generic step after the write: this one entry alone on the further handle.
    if (!LanResetFurtherMac(*Context().entry, kLanWifiMacKey))
        Messenger().Show(this, LoadResString(kTextSet) + LoadResString(kTextFailed), PageCaption(kTitleWifi),
                         kStyleFailure);
    // The camera asks for a restart when the new settings need one.
    char reboot[32] = {};
    // No message follows if the export fails or the text reads as 0, which an empty text also
    // does; "1" brings the message.
    if (Exports().LocalConfigExport(handle, static_cast<LocalConfigItemId>(kLanWifiRebootKey), reboot, sizeof reboot) ==
            0 &&
        std::strtol(reboot, nullptr, 10) != 0)
        Messenger().Show(this,
                         LoadResString(kTitleWifi) + LoadResString(kTextSucceeded) + "," +
                             LoadResString(kTextTakesEffectAfterRestart) + "!",
                         PageCaption(kTitleWifi), kStyleInformation);
    return true;
}

void CSetWiFi::OpenScanDialog() {
    if (scan_) {
        ::SetActiveWindow(scan_->m_hWnd);
        return;
    }
    auto* dialog = new CScanWiFi(this, Context().entry, children_, &Messenger(), this);
    // Set before Create, so that a ScanClosed arriving during the creation can clear it. The test
    // after a failed Create therefore compares before clearing.
    scan_ = dialog;
    if (!dialog->Create(kScanWifiTemplate, this)) {
        // No window: the dialog never counted itself and frees nothing else.
        if (scan_ == dialog) scan_ = nullptr;
        if (!dialog->m_hWnd) delete dialog;
        return;
    }
    dialog->ShowWindow(SW_SHOW);
}

void CSetWiFi::ScanClosed(const ScanChoice& choice) {
    scan_ = nullptr;
    chosen_ = choice;
    if (choice.index < 0) return; // closed without a choice: the page stays as it is
    // fillControls below rewrites every control from the working values, so address edits not yet
    // read back would be lost without this.
    ControlsToValues();
    current_.essid = choice.essid;
    const char* const chosenTexts[4] = {"NONE", "WEP", "WPA-PSK", "WPA2-PSK"};
    const int index = IndexOf(chosenTexts, choice.security.c_str());
    // "WEP" has index 1 and is taken as it is, "WPA2-PSK" has index 3 and shares the page's WPA
    // option, and an unknown text has -1 and becomes no security.
    current_.security = index == 3 ? kSecurityWpa : index < 0 ? kSecurityNone : index;
    // The key typed so far belonged to the network chosen before.
    current_.key.clear();
    fillControls();
    // Called by hand, because ready_ kept the notifications of fillControls from doing it.
    PageEdited();
}

void CSetWiFi::onNotify(DuiLib::TNotifyUI& msg) {
    if (!Context().lan || !msg.pSender) return;
    const std::string name = msg.pSender->GetName();
    if (msg.sType == "click") {
        if (name == "BtnSearchWiFi") OpenScanDialog();
        return;
    }
    if (msg.sType == "selectchanged") {
        auto* option = dynamic_cast<DuiLib::COptionUI*>(msg.pSender);
        if (option && option->IsSelected()) {
            const int security = IndexOf(kSecurityOptions, name.c_str());
            // The address options are asked only if the name is not a security option; they then
            // adjust their own edits.
            const bool own = security >= 0 || kAddress.OptionChosen(Skin(), name);
            if (security >= 0) applySecurityState(security);
            if (own) Block().changed = 1;
        }
    } else if (msg.sType != "itemselect" && msg.sType != "textchanged") {
        return;
    }
    if (ready_) PageEdited();
}

} // namespace pages
