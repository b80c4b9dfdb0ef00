// The Wi-Fi scan dialog: the camera surveys the air through the LAN configuration library's
// wireless survey; the dialog lists the networks with their security kind and signal, and hands
// the chosen one back to its Wi-Fi page. Modeless, one per page; while it is open it counts as one
// of the property sheet's open children.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lists/DeviceEntry.h"
#include "shell/SkinWindows.h"

namespace pages {

class PageMessenger;

inline constexpr UINT kScanWifiTemplate = 186;
inline constexpr uint32_t kTextScanWireless = 127;
inline constexpr int32_t kSurveyBudgetMs = 15000;
inline constexpr int32_t kSurveyFloorMs = 5000;
inline constexpr DWORD kSurveyPauseMs = 1500;
inline constexpr int kSurveyAttempts = 3;

// The network taken in the dialog (index -1: none).
struct ScanChoice {
    int index = -1;
    std::string essid;
    std::string security;
};

// What the dialog tells its page.
class WifiScanOwner {
public:
    virtual ~WifiScanOwner() = default;
    // The dialog is gone (by whichever path); choice holds the network taken, if any.
    virtual void ScanClosed(const ScanChoice& choice) = 0;
};

// The property sheet's count of open child windows (the sheet is disabled while it is above 0).
class SheetChildren {
public:
    virtual ~SheetChildren() = default;
    virtual void ChildOpened() = 0;
    virtual void ChildClosed() = 0;
};

// One row of the list, owned by the dialog.
struct ScanNetworkRow {
    int32_t number; // 1-based
    char essid[128];
    char security[128];
    char signal[64];
};

// The security kind of a surveyed network from its flags and key management protocol.
std::string ClassifyNetwork(long encryption, long wpa, long wpa2, long keyManagement);

class CScanWiFi : public CSkinDialog, public DuiLib::IListCallbackUI {
public:
    CScanWiFi(WifiScanOwner* page, DeviceEntry* entry, SheetChildren* children, PageMessenger* messenger, CWnd* parent);
    ~CScanWiFi() override;

    // The page is going first: no report to it.
    void DetachPage() { page_ = nullptr; }
    // BtnSearch, BtnSelect, and closing without a choice.
    void RunSurvey();
    void TakeSelection();
    void CloseScan();

    DuiLib::CListUI* List() const;
    int RowCount() const { return static_cast<int>(rows_.size()); }
    std::string GetItemText(DuiLib::CControlUI* list, int item, int subItem) override;
    bool OnSkinClick(const std::string& name) override;
    void OnSkinWindowInit() override;

    // Dialogs alive (a test sees each free itself).
    static int Alive();

protected:
    void OnInitSkinDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    void clearRows();
    void addRow(const char* essid, const std::string& security, const std::string& signal);
    void finish();
    void enableSearch(bool on);

    WifiScanOwner* page_;
    DeviceEntry* entry_;
    SheetChildren* children_;
    PageMessenger* messenger_;
    std::vector<std::unique_ptr<ScanNetworkRow>> rows_;
    ScanChoice choice_;
    bool counted_ = false;  // raised the sheet's count
    bool finished_ = false; // told page and sheet
};

// The dialog's window row.
const SkinDialogSpec& ScanWifiSpec();

} // namespace pages
