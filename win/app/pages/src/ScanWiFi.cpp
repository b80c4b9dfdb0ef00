/*
 * Lets a camera survey the wireless networks around it and hands the chosen one back to the page
 * that opened the dialog. A search takes the camera's addresses from the device scan, runs the
 * survey with retries and turns the results into list rows. The list stores just a pointer per
 * row, and the cell texts are fetched through a callback from objects this dialog owns. Closing by
 * whatever route ends in finish(), which reports the choice once, after which the window's last
 * message deletes the object.
 */
#include "pages/ScanWiFi.h"

#include <cstdio>
#include <cstdlib>

#include "lists/LocalFrame.h"
#include "pages/PageTexts.h"
#include "shell/AppExports.h"
#include "shell/Texts.h"

namespace pages {
namespace {

int g_scanDialogsAlive = 0;

// Values exported per network. The four between the name and the link quality are the inputs of
// ClassifyNetwork().
constexpr uint32_t kEssidItem = 0xFE00000C;
constexpr uint32_t kEncryptionItem = 0xFE00000D;
constexpr uint32_t kWpaItem = 0xFE00000E;
constexpr uint32_t kWpa2Item = 0xFE00000F;
constexpr uint32_t kKeyManagementItem = 0xFE000010;
constexpr uint32_t kLinkQualityItem = 0xFE000011;

// The addresses and serial number of the entry's scan record, as the survey wants them.
struct SurveyAddresses {
    char adapterIp[32] = {}, adapterMac[32] = {}, gatewayIp[32] = {}, gatewayMac[32] = {};
    char serial[128] = {};
};

// Signs in with the entry's administrator account. A handle that is not null has to be released
// with LocalWirelessScanUninit().
LocalWirelessScanHandle OpenSurvey(const SurveyAddresses& a, const DeviceEntry& entry, int32_t timeoutMs) {
    return Exports().LocalWirelessScanInit(timeoutMs, a.adapterIp, a.adapterMac, a.gatewayIp, a.gatewayMac, a.serial,
                                           nullptr, entry.adminCredentials.user, entry.adminCredentials.password);
}

// The buffer starts zeroed, so an export that writes nothing gives empty text, which
// ExportNumber() turns into 0.
std::string ExportText(LocalWirelessScanHandle survey, uint32_t item) {
    char text[128] = {};
    Exports().LocalWirelessScanExportInfo(survey, static_cast<WifiScanItemId>(item), text, sizeof text);
    return text;
}

long ExportNumber(LocalWirelessScanHandle survey, uint32_t item) {
    return std::strtol(ExportText(survey, item).c_str(), nullptr, 10);
}

} // namespace

// The order of the tests decides. No encryption wins over the rest, and encryption without either
// WPA value is WEP. Key management 4 gives "WPA-PSK" even when wpa2 is set; with another value,
// wpa2 set gives "WPA2-PSK" whether or not wpa is set too.
std::string ClassifyNetwork(long encryption, long wpa, long wpa2, long keyManagement) {
    if (encryption == 0) return "NONE";
    if (wpa == 0 && wpa2 == 0) return "WEP";
    if (keyManagement == 4) return "WPA-PSK";
    return wpa2 != 0 ? "WPA2-PSK" : "WPA-PSK";
}

const SkinDialogSpec& ScanWifiSpec() {
    return *FindSkinDialog("CScanWiFi");
}

CScanWiFi::CScanWiFi(WifiScanOwner* page, DeviceEntry* entry, SheetChildren* children, PageMessenger* messenger,
                     CWnd* parent)
    : CSkinDialog(ScanWifiSpec(), parent), page_(page), entry_(entry), children_(children), messenger_(messenger) {
    m_bModeless = true;
    ++g_scanDialogsAlive;
}

CScanWiFi::~CScanWiFi() {
    --g_scanDialogsAlive;
}

int CScanWiFi::Alive() {
    return g_scanDialogsAlive;
}

DuiLib::CListUI* CScanWiFi::List() const {
    return dynamic_cast<DuiLib::CListUI*>(Control("Lstwifi"));
}

// counted_ lets finish() report a close just for a dialog that got this far.
void CScanWiFi::OnInitSkinDialog() {
    if (children_) children_->ChildOpened();
    counted_ = true;
}

// Makes the list ask GetItemText() for its cells, since the rows are added without text.
void CScanWiFi::OnSkinWindowInit() {
    if (auto* list = List()) list->SetTextCallback(this);
}

bool CScanWiFi::OnSkinClick(const std::string& name) {
    if (name == "BtnSearch") {
        RunSurvey();
        return true;
    }
    if (name == "BtnSelect") {
        TakeSelection();
        return true;
    }
    if (name == "BtnClose" || name == "BtnCancel") {
        CloseScan();
        return true;
    }
    return false;
}

// The row's tag points to its ScanNetworkRow. The first column is counted from the position, so
// item 0 shows "1".
std::string CScanWiFi::GetItemText(DuiLib::CControlUI* list, int item, int subItem) {
    DuiLib::CListUI* own = List();
    if (!own || list != own) return "";
    DuiLib::CControlUI* row = own->GetRowAt(item);
    const auto* network = row ? reinterpret_cast<const ScanNetworkRow*>(row->GetTag()) : nullptr;
    if (!network) return "";
    switch (subItem) {
    case 0:
        return std::to_string(item + 1);
    case 1:
        return network->essid;
    case 2:
        return network->security;
    case 3:
        return network->signal;
    default:
        return "";
    }
}

// The list goes first, because its rows' tags point to the objects that rows_ owns.
void CScanWiFi::clearRows() {
    if (auto* list = List()) list->RemoveAll();
    rows_.clear();
}

// The network object sits on the heap, so the address in the tag stays valid when rows_ grows and
// moves its pointers. Texts that are too long are cut to their fields.
void CScanWiFi::addRow(const char* essid, const std::string& security, const std::string& signal) {
    auto network = std::make_unique<ScanNetworkRow>();
    network->number = static_cast<int32_t>(rows_.size()) + 1;
    std::snprintf(network->essid, sizeof network->essid, "%s", essid);
    std::snprintf(network->security, sizeof network->security, "%s", security.c_str());
    std::snprintf(network->signal, sizeof network->signal, "%s", signal.c_str());
    if (auto* list = List()) {
        auto* row = new DuiLib::CListTextElementUI;
        row->SetTag(reinterpret_cast<UINT_PTR>(network.get()));
        list->Add(row);
    }
    rows_.push_back(std::move(network));
}

void CScanWiFi::enableSearch(bool on) {
    if (DuiLib::CControlUI* search = Control("BtnSearch")) search->SetEnabled(on);
}

// Runs on the calling thread and blocks it, pauses included, with the search button disabled
// meanwhile. The paths that leave after disabling the button enable it again, and old rows are
// gone even when the survey fails.
void CScanWiFi::RunSurvey() {
    clearRows();
    if (!entry_) return;
    AppExports& x = Exports();
    enableSearch(false);
    LocalDeviceScanHandle scan = app::Lan().scan;
    SurveyAddresses a;
    // Moves the device scan to this entry's record, because the exports below read from the
    // current position.
    if (!scan || x.LocalDeviceScanSeekToItem(scan, entry_->index) != 0) {
        enableSearch(true); // the record is gone: nothing to survey, the button stays usable
        return;
    }
    x.LocalDeviceScanExportInfo(scan, 0xFF000003, a.adapterIp, sizeof a.adapterIp);
    x.LocalDeviceScanExportInfo(scan, 0xFF000004, a.adapterMac, sizeof a.adapterMac);
    x.LocalDeviceScanExportInfo(scan, 0xFF000005, a.gatewayIp, sizeof a.gatewayIp);
    x.LocalDeviceScanExportInfo(scan, 0xFF000006, a.gatewayMac, sizeof a.gatewayMac);
    x.LocalDeviceScanExportInfo(scan, 0xFF00000D, a.serial, sizeof a.serial);

    LocalWirelessScanHandle survey = OpenSurvey(a, *entry_, kSurveyBudgetMs);
    if (!survey) {
        enableSearch(true);
        return;
    }
    // Three attempts within one budget; a slow failure leaves the next attempt at least the floor.
    int32_t budget = kSurveyBudgetMs;
    bool found = false;
    for (int attempt = 1; attempt <= kSurveyAttempts; ++attempt) {
        const DWORD start = ::GetTickCount();
        if (x.LocalWirelessScanExecute(survey) == 0) {
            found = true;
            break;
        }
        // The last failure skips the pause and the reopening, and the handle is released in the
        // failure branch below.
        if (attempt == kSurveyAttempts) break;
        const DWORD took = ::GetTickCount() - start;
        // Comparing first keeps the budget from going below 0. Were it 10000 ms, an attempt of
        // 4000 would leave 6000, and one of 12000 would leave 0, which the next line raises to the
        // floor.
        budget = took >= static_cast<DWORD>(budget) ? 0 : budget - static_cast<int32_t>(took);
        if (budget < 1) budget = kSurveyFloorMs;
        // The time limit is given when the survey is opened, so a new budget needs a new handle.
        x.LocalWirelessScanUninit(survey);
        ::Sleep(kSurveyPauseMs);
        survey = OpenSurvey(a, *entry_, budget);
        // Ends with a null handle, which the failure branch checks before releasing.
        if (!survey) break;
    }
    if (!found) {
        if (survey) x.LocalWirelessScanUninit(survey);
        if (messenger_) {
            const std::string scanText = LoadResString(kTextScanWireless);
            messenger_->Show(this, scanText + LoadResString(kTextFailed) + "!", scanText + LoadResString(kTextHint),
                             kStyleFailure);
        }
        enableSearch(true);
        return;
    }
    const int32_t count = x.LocalWirelessScanQueryCount(survey);
    if (count > 0 && x.LocalWirelessScanSeekToFirst(survey) == 0) {
        for (int32_t i = 0; i < count; ++i) {
            const std::string essid = ExportText(survey, kEssidItem);
            const std::string security =
                ClassifyNetwork(ExportNumber(survey, kEncryptionItem), ExportNumber(survey, kWpaItem),
                                ExportNumber(survey, kWpa2Item), ExportNumber(survey, kKeyManagementItem));
            addRow(essid.c_str(), security, ExportText(survey, kLinkQualityItem) + "%");
            // No step is made after the last network. If a step fails, the rows gathered so far
            // stay.
            if (i + 1 < count && x.LocalWirelessScanSeekToNext(survey) != 0) break;
        }
    }
    x.LocalWirelessScanUninit(survey);
    enableSearch(true);
}

// The choice is copied before closing, because closing destroys the row that network points to.
// With nothing selected the dialog stays open.
void CScanWiFi::TakeSelection() {
    DuiLib::CListUI* list = List();
    const int selected = list ? list->GetCurSel() : -1;
    DuiLib::CControlUI* row = selected >= 0 ? list->GetRowAt(selected) : nullptr;
    const auto* network = row ? reinterpret_cast<const ScanNetworkRow*>(row->GetTag()) : nullptr;
    if (!network) return;
    choice_.index = selected;
    choice_.essid = network->essid;
    choice_.security = network->security;
    CloseScan();
}

// Destroying the window runs finish() and then deletes this object, so callers have to return
// without using members.
void CScanWiFi::CloseScan() {
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

// finished_ and the cleared page_ are set before the page is called, so a callback that leads back
// here cannot report twice. Closing without a selection passes choice_ on as it was initialised.
void CScanWiFi::finish() {
    if (finished_) return;
    finished_ = true;
    clearRows();
    if (page_) {
        WifiScanOwner* page = page_;
        page_ = nullptr;
        page->ScanClosed(choice_);
    }
    if (counted_ && children_) children_->ChildClosed();
}

LRESULT CScanWiFi::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Every way out passes here: the buttons, WM_CLOSE, and the parent's window going.
    if (message == WM_DESTROY) finish();
    return CSkinDialog::WindowProc(message, wParam, lParam);
}

// The base class still needs the object, so the delete comes last.
void CScanWiFi::PostNcDestroy() {
    CSkinDialog::PostNcDestroy();
    delete this;
}

} // namespace pages
