/*
 * Reads eight address texts of the camera over the LAN, shows them in the skin's controls and
 * writes them back as one set. A read fills the stored record; ShowStored copies it into current_,
 * loaded_ and pending_, edits land in current_, and BuildChanges compares current_ with loaded_
 * and prepares pending_. SendChanges makes pending_ the stored record only after the camera took
 * the values. ready_ keeps the page's own filling apart from user edits.
 */
#include "pages/SetEthernet.h"

#include <cstdio>
#include <cstring>

#include "pages/LanAccess.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "shell/Texts.h"

namespace pages {
namespace {

const AddressControls kAddress({"OptAutoGetIP", "OptStaticIP", "EdtIPAddress", "EdtSubnetMask", "EdtDefaultGate",
                                "OptAutoGetDNS", "OptStaticDns", "EdtDns1", "EdtDns2"});

PageContext EthernetContext(PageContext context) {
    context.record = kRecordEthernet;
    context.titleId = kTitleEthernet;
    return context;
}

// The order follows the LAN keys counted up from kLanEthernetFirstField, for reading and writing
// alike: index 5 is dns1 and goes with first key + 5. i has to stay within 0 to 7.
char* Field(EthernetRecord& record, int i) {
    char* fields[8] = {record.ipstatic,  record.ipaddr, record.netmask, record.defaultgateway,
                       record.dnsstatic, record.dns1,   record.dns2,    record.mac};
    return fields[i];
}

} // namespace

CSetEthernet::CSetEthernet(const PageContext& context) : CSkinnedPage(kEthernetTemplate, EthernetContext(context)) {}

CSetEthernet::~CSetEthernet() {
    DetachSkin();
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

// A view onto the block's raw bytes, not a copy: writing through the reference changes what the
// block keeps. The assertion stops the build if the record outgrows those bytes.
EthernetRecord& CSetEthernet::Stored() {
    static_assert(sizeof(EthernetRecord) <= kPageValuesSize);
    return *reinterpret_cast<EthernetRecord*>(Block().values);
}

bool CSetEthernet::CreatePageSkin() {
    if (!Context().entry) return false;
    if (!AttachSkin(*FindSkinDialog("CSetEthernet"))) return false;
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
    current_ = AddressOfRecord(cache);
    // The baseline that BuildChanges compares the edited values with.
    loaded_ = current_;
    pending_ = cache; // an unchanged MAC goes back as read
    kAddress.Show(Skin(), current_);
    ready_ = true;
}

void CSetEthernet::ControlsToValues() {
    kAddress.Read(Skin(), current_);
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
    AddressTexts address;
    const bool send = AddressChanges(current_, loaded_, address);
    // Starts from the stored record so that the fields the address does not cover, such as the
    // MAC, keep their values.
    pending_ = Stored();
    PutAddress(pending_, address);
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
    const LanResult result = LanSetTyped(handle, changes);
    if (!result.ok) {
        ReportLanFailure(Messenger(), this, kTitleEthernet, LoadResString(kTextSet), result);
        return false;
    }
    Block().changed = 0;
    // Stored only now, so a failed write leaves the record as last read.
    Stored() = pending_;
    if (Context().sheet) Context().sheet->UpdateApplyButton();

    // The generic step after the write: this one entry alone on the further handle.
    if (!LanResetFurtherMac(*Context().entry, kLanEthernetMacKey)) {
        const std::string text = LoadResString(kTextSet) + LoadResString(kTextFailed);
        ::MessageBoxA(m_hWnd, text.c_str(), PageCaption(kTitleEthernet).c_str(), MB_OK | MB_ICONERROR);
    }
    // A failed reset is reported above but does not turn the result, because the address values
    // are already written and stored.
    return true;
}

void CSetEthernet::onNotify(DuiLib::TNotifyUI& msg) {
    if (!Context().lan || !msg.pSender) return;
    if (msg.sType == "selectchanged") {
        auto* option = dynamic_cast<DuiLib::COptionUI*>(msg.pSender);
        // An option that loses its selection is ignored; the newly chosen one carries the change.
        if (!option || !option->IsSelected()) return;
        if (!kAddress.OptionChosen(Skin(), option->GetName())) return;
        Block().changed = 1;
    } else if (msg.sType != "textchanged") {
        return;
    }
    if (ready_) PageEdited();
}

} // namespace pages
