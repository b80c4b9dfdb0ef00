#include "pages/SetEthernet.h"

#include <cstdio>
#include <cstring>

#include "pages/LanAccess.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "shell/AppExports.h"
#include "shell/InputChecks.h"
#include "shell/Texts.h"

namespace pages {
namespace {

const char* const kEdits[5] = {"EdtIPAddress", "EdtSubnetMask", "EdtDefaultGate", "EdtDns1", "EdtDns2"};

PageContext EthernetContext(PageContext context) {
    context.record = kRecordEthernet;
    context.titleId = kTitleEthernet;
    return context;
}

char* Field(EthernetRecord& record, int i) {
    char* fields[8] = {record.ipstatic,  record.ipaddr, record.netmask, record.defaultgateway,
                       record.dnsstatic, record.dns1,   record.dns2,    record.mac};
    return fields[i];
}

void Put(char (&field)[32], const std::string& text) {
    std::snprintf(field, sizeof field, "%s", text.c_str());
}

bool Valid(const std::string& text, int32_t mode) {
    return CheckIPv4Address(text.c_str(), mode) == 0; // "0.0.0.0" (-2) is no address either
}

} // namespace

uint32_t CheckAddressValues(const AddressValues& v) {
    if (v.dnsStatic && !v.dns1.empty() && !Valid(v.dns1, kIPv4AddressMode)) return kTextDns1Invalid;
    if (v.dnsStatic && !v.dns2.empty() && !Valid(v.dns2, kIPv4AddressMode)) return kTextDns2Invalid;
    if (v.ipStatic && !v.ip.empty() && !Valid(v.ip, kIPv4AddressMode)) return kTextStaticIpInvalid;
    if (v.ipStatic && v.mask.empty() && !v.ip.empty()) return kTextMaskMissing;
    if (v.ipStatic && !v.mask.empty() && !Valid(v.mask, kIPv4MaskMode)) return kTextMaskInvalid;
    if (v.ipStatic && !v.gateway.empty() && !Valid(v.gateway, kIPv4AddressMode)) return kTextGatewayInvalid;
    return 0;
}

CSetEthernet::CSetEthernet(const PageContext& context) : CSettingsPage(kEthernetTemplate, EthernetContext(context)) {}

CSetEthernet::~CSetEthernet() {
    if (skin_) skin_->DetachPage();
    skin_ = nullptr;
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

EthernetRecord& CSetEthernet::Stored() {
    static_assert(sizeof(EthernetRecord) <= kPageValuesSize);
    return *reinterpret_cast<EthernetRecord*>(Block().values);
}

bool CSetEthernet::CreatePageSkin() {
    if (!Context().entry) return false;
    auto* skin = new CPageSkinWnd(PageSkinTable()[1], [this](DuiLib::TNotifyUI& msg) { onNotify(msg); });
    if (!m_hWnd) {
        delete skin; // never subclassed: nothing else frees it
        FailPageStart();
        return false;
    }
    if (!skin->Attach(m_hWnd)) {
        skin->DetachPage(); // it goes with the window
        FailPageStart();
        return false;
    }
    skin_ = skin;
    skin_->SetSlot(&skin_);
    return true;
}

void CSetEthernet::OpenLanHandles() {
    EnsureRecordHandle(*Context().entry, kRecordEthernet);
    EnsureFurtherHandle(*Context().entry);
}

bool CSetEthernet::ReadDevice() {
    if (!Context().lan) return false;
    EthernetRecord& cache = Stored();
    std::vector<ValueSlot> slots;
    for (int i = 0; i < 8; ++i)
        slots.push_back({kLanEthernetFirstField + static_cast<uint32_t>(i), Field(cache, i), 32});
    return GetValues(slots, Block().handle, true);
}

void CSetEthernet::ShowStored() {
    ready_ = false;
    const EthernetRecord& cache = Stored();
    current_.ipStatic = std::strcmp(cache.ipstatic, "1") == 0;
    current_.dnsStatic = std::strcmp(cache.dnsstatic, "1") == 0;
    current_.ip = cache.ipaddr;
    current_.mask = cache.netmask;
    current_.gateway = cache.defaultgateway;
    current_.dns1 = cache.dns1;
    current_.dns2 = cache.dns2;
    loaded_ = current_;
    pending_ = cache; // an unchanged MAC goes back as read
    if (skin_) {
        if (auto* option = skin_->Find<DuiLib::COptionUI>(current_.ipStatic ? "OptStaticIP" : "OptAutoGetIP"))
            option->Selected(true, false);
        applyIpState(current_.ipStatic);
        if (auto* option = skin_->Find<DuiLib::COptionUI>(current_.dnsStatic ? "OptStaticDns" : "OptAutoGetDNS"))
            option->Selected(true, false);
        applyDnsState(current_.dnsStatic || current_.ipStatic);
        const std::string* texts[5] = {&current_.ip, &current_.mask, &current_.gateway, &current_.dns1, &current_.dns2};
        for (int i = 0; i < 5; ++i)
            if (auto* edit = skin_->Find<DuiLib::CEditUI>(kEdits[i])) edit->SetText(*texts[i]);
    }
    ready_ = true;
}

void CSetEthernet::applyIpState(bool ipStatic) {
    if (!skin_) return;
    for (int i = 0; i < 3; ++i)
        if (auto* edit = skin_->Find<DuiLib::CEditUI>(kEdits[i])) edit->SetEnabled(ipStatic);
    auto* autoDns = skin_->Find<DuiLib::COptionUI>("OptAutoGetDNS");
    if (!ipStatic) {
        if (autoDns) autoDns->SetEnabled(true);
        return;
    }
    // A static address always comes with static DNS.
    if (autoDns) {
        autoDns->Selected(false, false);
        autoDns->SetEnabled(false);
    }
    if (auto* staticDns = skin_->Find<DuiLib::COptionUI>("OptStaticDns")) staticDns->Selected(true, false);
    applyDnsState(true);
}

void CSetEthernet::applyDnsState(bool dnsStatic) {
    if (!skin_) return;
    for (int i = 3; i < 5; ++i)
        if (auto* edit = skin_->Find<DuiLib::CEditUI>(kEdits[i])) edit->SetEnabled(dnsStatic);
}

void CSetEthernet::ControlsToValues() {
    if (!skin_) return;
    auto selected = [this](const char* name) {
        auto* option = skin_->Find<DuiLib::COptionUI>(name);
        return option && option->IsSelected();
    };
    current_.ipStatic = selected("OptStaticIP");
    current_.dnsStatic = selected("OptStaticDns");
    std::string* texts[5] = {&current_.ip, &current_.mask, &current_.gateway, &current_.dns1, &current_.dns2};
    for (int i = 0; i < 5; ++i)
        if (auto* edit = skin_->Find<DuiLib::CEditUI>(kEdits[i])) *texts[i] = edit->GetText();
}

bool CSetEthernet::ValidateValues() {
    // A page never read has nothing of the camera's to check or send.
    if (!Context().lan || !Block().loaded) return true;
    const uint32_t refused = CheckAddressValues(current_);
    if (refused == 0) return true;
    Messenger().Show(this, LoadResString(refused), PageCaption(kTitleEthernet), kStyleRefused);
    return false;
}

void CSetEthernet::BuildChanges(ChangeList& changes) {
    if (!Context().lan || !Block().loaded) return;
    ControlsToValues();
    const AddressValues& c = current_;
    const bool ipSwitched = c.ipStatic != loaded_.ipStatic;
    const bool dnsSwitched = c.dnsStatic != loaded_.dnsStatic;
    pending_ = Stored();
    Put(pending_.dnsstatic, c.dnsStatic ? "1" : "0");
    Put(pending_.dns1, c.dnsStatic ? c.dns1 : "");
    Put(pending_.dns2, c.dnsStatic ? c.dns2 : "");
    const bool dnsEdited = c.dns1 != loaded_.dns1 || c.dns2 != loaded_.dns2;
    bool send;
    if (!c.ipStatic) {
        send = ipSwitched || dnsSwitched || (c.dnsStatic && dnsEdited);
        Put(pending_.ipstatic, "0");
        Put(pending_.ipaddr, "");
        Put(pending_.netmask, "");
        Put(pending_.defaultgateway, "");
    } else {
        send = ipSwitched || dnsSwitched || dnsEdited || c.ip != loaded_.ip || c.mask != loaded_.mask ||
               c.gateway != loaded_.gateway;
        Put(pending_.ipstatic, "1");
        Put(pending_.ipaddr, c.ip);
        Put(pending_.netmask, c.mask);
        Put(pending_.defaultgateway, c.gateway);
    }
    if (!send) return;
    for (int i = 0; i < 8; ++i)
        if (!changes.Add(kLanEthernetFirstField + static_cast<uint32_t>(i), Field(pending_, i))) {
            changes.Clear(); // all eight or nothing
            return;
        }
}

bool CSetEthernet::SendChanges(const ChangeList& changes) {
    if (!Context().lan) return false;
    LocalConfigHandle handle = Block().handle;
    AppExports& x = Exports();
    LanResult result;
    result.noHandle = handle == nullptr;
    bool ok = handle != nullptr;
    for (const PendingChange& change : changes) {
        if (!ok) break;
        ok = x.LocalConfigAdd(handle, static_cast<LocalConfigItemId>(change.key), change.value, 1) == 0;
    }
    ok = ok && x.LocalConfigCommitExecute(handle) == 0;
    if (!ok) {
        if (handle) result.error = x.LocalConfigQueryErrorCode(handle);
        ReportLanFailure(Messenger(), this, kTitleEthernet, LoadResString(kTextSet), result);
        return false;
    }
    Block().changed = 0;
    Stored() = pending_;
    if (Context().sheet) Context().sheet->UpdateApplyButton();

    // The generic step after the write: this one entry alone on the further handle.
    DeviceEntry& entry = *Context().entry;
    if (entry.furtherHandle) {
        x.LocalConfigRemove(entry.furtherHandle, static_cast<LocalConfigItemId>(kLanEthernetMacKey));
        x.LocalConfigRemove(entry.furtherHandle, static_cast<LocalConfigItemId>(kLanWifiMacKey));
        ChangeList mac;
        mac.Add(kLanEthernetMacKey, "");
        if (!LanSetGeneric(entry.furtherHandle, entry, mac).ok) {
            const std::string text = LoadResString(kTextSet) + LoadResString(kTextFailed);
            ::MessageBoxA(m_hWnd, text.c_str(), PageCaption(kTitleEthernet).c_str(), MB_OK | MB_ICONERROR);
        }
    }
    return true;
}

void CSetEthernet::onNotify(DuiLib::TNotifyUI& msg) {
    if (!Context().lan || !msg.pSender) return;
    if (msg.sType == "selectchanged") {
        auto* option = dynamic_cast<DuiLib::COptionUI*>(msg.pSender);
        if (!option || !option->IsSelected()) return;
        const std::string name = option->GetName();
        if (name == "OptAutoGetIP" || name == "OptStaticIP")
            applyIpState(name == "OptStaticIP");
        else if (name == "OptAutoGetDNS" || name == "OptStaticDns")
            applyDnsState(name == "OptStaticDns");
        else
            return;
        Block().changed = 1;
    } else if (msg.sType != "textchanged") {
        return;
    }
    if (ready_) PageEdited();
}

void CSetEthernet::MoveToNextControl() {
    if (skin_) skin_->MoveFocusToNext();
}

} // namespace pages
