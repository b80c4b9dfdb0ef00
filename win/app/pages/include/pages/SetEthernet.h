// The Ethernet page of a LAN camera: address by DHCP or static (address, mask, gateway), DNS
// servers automatic or by hand. The settings are the fields of the type 2 handle (record 5); after
// a write the further handle (type 12) commits CONFIG_ETHERNET_MAC_ADDR alone. A cloud camera never
// gets this page; with the cloud flag every path is idle.
#pragma once

#include <string>

#include "pages/AddressPart.h"
#include "pages/SkinnedPage.h"

namespace pages {

inline constexpr UINT kEthernetTemplate = 156;
inline constexpr uint32_t kLanEthernetFirstField = 0x0200000C; // ipstatic .. mac: 0x0200000C to 0x02000013

// Record 5's values, in the order of the type 2 fields.
struct EthernetRecord {
    char ipstatic[32];
    char ipaddr[32];
    char netmask[32];
    char defaultgateway[32];
    char dnsstatic[32];
    char dns1[32];
    char dns2[32];
    char mac[32];
};

class CSetEthernet : public CSkinnedPage {
public:
    explicit CSetEthernet(const PageContext& context);
    ~CSetEthernet() override;

    BOOL Activate() { return OnSetActive(); }
    EthernetRecord& Stored();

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
    void onNotify(DuiLib::TNotifyUI& msg);

    AddressValues current_, loaded_;
    EthernetRecord pending_{};
    bool ready_ = false;
};

} // namespace pages
