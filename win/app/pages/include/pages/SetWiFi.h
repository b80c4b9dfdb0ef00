// The Wi-Fi page of a LAN camera: Wi-Fi on or off, the network name, the security kind with the
// WEP authentication and the key, and the wireless interface's address part (as on the Ethernet
// page). The settings are the fields of the type 3 handle (record 6); after a write the further
// handle commits CONFIG_WIFI_MAC_ADDR alone, and a reply asking for a restart is told once. The key
// lives only in memory and in the request. A cloud camera never gets this page.
#pragma once

#include <string>

#include "pages/AddressPart.h"
#include "pages/ScanWiFi.h"
#include "pages/SkinnedPage.h"

namespace pages {

inline constexpr UINT kWifiTemplate = 158;
inline constexpr uint32_t kLanWifiRebootKey = 0x0300000A; // the reply's restart request
inline constexpr uint32_t kLanWifiFirstField = 0x0300000C;
inline constexpr int kWifiReadFields = 16;  // 0x0300000C to 0x0300001B
inline constexpr int kWifiWriteFields = 15; // the MAC is not sent

inline constexpr uint32_t kTextEssidTooLong = 198;
inline constexpr uint32_t kTextEssidSpecial = 199;
inline constexpr uint32_t kTextKeyTooLong = 200;
inline constexpr uint32_t kTextKeySpecial = 201;

// Record 6's values.
struct WifiRecord {
    char enable[32];
    char essid[64];
    char password[68];
    char securityoption[64];
    char wepauth[32];
    char rtscts[64];
    char fragment[64];
    char bitrate[64];
    char ipstatic[32];
    char ipaddr[32];
    char netmask[32];
    char defaultgateway[32];
    char dnsstatic[32];
    char dns1[32];
    char dns2[32];
    char mac[32];
};

enum WifiSecurity : int { kSecurityNone = 0, kSecurityWep = 1, kSecurityWpa = 2 };

class CSetWiFi : public CSkinnedPage, public WifiScanOwner {
public:
    explicit CSetWiFi(const PageContext& context);
    ~CSetWiFi() override;

    BOOL Activate() { return OnSetActive(); }
    WifiRecord& Stored();
    // Where the scan dialog counts itself among the sheet's open children (null: nowhere).
    void SetSheetChildren(SheetChildren* children) { children_ = children; }
    // The open scan dialog, or null.
    CScanWiFi* ScanDialog() const { return scan_; }
    // BtnSearchWiFi: the open scan dialog activated, else a new one opened.
    void OpenScanDialog();
    void ScanClosed(const ScanChoice& choice) override;

    void OnPageSkinNotify(DuiLib::TNotifyUI& msg) override { onNotify(msg); }

protected:
    bool CreatePageSkin() override;
    void OpenLanHandles() override;
    bool ReadDevice() override;
    bool SendChanges(const ChangeList& changes) override;
    void ShowStored() override;
    void ControlsToValues() override;
    bool ValidateValues() override;
    void BuildChanges(ChangeList& changes) override;

private:
    struct WirelessValues {
        bool on = false;
        int security = kSecurityNone;
        int wepAuth = 0;
        std::string essid, key;
    };
    void onNotify(DuiLib::TNotifyUI& msg);
    void applySecurityState(int security);
    // The current values into the controls, without notifications.
    void fillControls();
    void refuse(uint32_t textId);

    CScanWiFi* scan_ = nullptr;
    SheetChildren* children_ = nullptr;
    WirelessValues current_, loaded_;
    AddressValues address_, loadedAddress_;
    WifiRecord pending_{};
    ScanChoice chosen_;
    bool ready_ = false;
};

} // namespace pages
