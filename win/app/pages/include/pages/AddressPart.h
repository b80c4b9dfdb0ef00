// The address part the Ethernet and Wi-Fi pages share: DHCP or a static address with mask and
// gateway, automatic or static DNS; its checks in their order, what a write sends of it, and the
// states of its controls (a static address always comes with static DNS).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "lists/DeviceEntry.h"
#include "pages/PageSkin.h"

namespace pages {

// The address checks' texts.
inline constexpr uint32_t kTextDns1Invalid = 189;
inline constexpr uint32_t kTextDns2Invalid = 190;
inline constexpr uint32_t kTextStaticIpInvalid = 191;
inline constexpr uint32_t kTextMaskMissing = 192;
inline constexpr uint32_t kTextMaskInvalid = 193;
inline constexpr uint32_t kTextGatewayInvalid = 194;

struct AddressValues {
    bool ipStatic = false;
    bool dnsStatic = false;
    std::string ip, mask, gateway, dns1, dns2;
};
// The checks in their order; 0 when all pass, else the text of the first failure. Empty fields
// pass; "0.0.0.0" is no address.
uint32_t CheckAddressValues(const AddressValues& values);

// What a write sends of the address part.
struct AddressTexts {
    std::string ipstatic, ipaddr, netmask, defaultgateway, dnsstatic, dns1, dns2;
};
// The address part of the pending record from the page's values against the loaded ones; true
// when it holds something to send (exact text comparison).
bool AddressChanges(const AddressValues& current, const AddressValues& loaded, AddressTexts& out);
// The values a record's texts stand for (a switch is on when its text is exactly "1").
AddressValues AddressOf(const char* ipstatic, const char* ipaddr, const char* netmask, const char* gateway,
                        const char* dnsstatic, const char* dns1, const char* dns2);
// The same of a record with the address fields (the Ethernet and the Wi-Fi record).
template <class Record> AddressValues AddressOfRecord(const Record& r) {
    return AddressOf(r.ipstatic, r.ipaddr, r.netmask, r.defaultgateway, r.dnsstatic, r.dns1, r.dns2);
}
// What a write sends of the address part, into such a record's fields (cut to their size).
template <class Record> void PutAddress(Record& r, const AddressTexts& a) {
    const auto put = [](auto& field, const std::string& text) {
        std::snprintf(field, sizeof field, "%s", text.c_str());
    };
    put(r.ipstatic, a.ipstatic);
    put(r.ipaddr, a.ipaddr);
    put(r.netmask, a.netmask);
    put(r.defaultgateway, a.defaultgateway);
    put(r.dnsstatic, a.dnsstatic);
    put(r.dns1, a.dns1);
    put(r.dns2, a.dns2);
}

// The MAC entries of the two interfaces.
inline constexpr uint32_t kLanEthernetMacKey = 0x0C000013; // CONFIG_ETHERNET_MAC_ADDR
inline constexpr uint32_t kLanWifiMacKey = 0x0C00001E;     // CONFIG_WIFI_MAC_ADDR
// After a typed address write: both MAC entries taken off the entry's further handle, then macKey
// alone (empty) set through it; true when there is no further handle or it took the set.
bool LanResetFurtherMac(DeviceEntry& entry, uint32_t macKey);

// The address controls of a page's skin by name.
struct AddressControlNames {
    const char* autoIp;
    const char* staticIp;
    const char* ip;
    const char* mask;
    const char* gateway;
    const char* autoDns;
    const char* staticDns;
    const char* dns1;
    const char* dns2;
};

class AddressControls {
public:
    explicit AddressControls(const AddressControlNames& names) : names_(names) {}
    // DHCP or static address.
    void ApplyIpState(CPageSkinWnd* skin, bool ipStatic) const;
    // Automatic or static DNS.
    void ApplyDnsState(CPageSkinWnd* skin, bool dnsStatic) const;
    // The values into the controls, without notifications.
    void Show(CPageSkinWnd* skin, const AddressValues& values) const;
    // The controls into values.
    void Read(CPageSkinWnd* skin, AddressValues& values) const;
    // A selected option of the part: its control state applied; false for any other option.
    bool OptionChosen(CPageSkinWnd* skin, const std::string& name) const;

private:
    AddressControlNames names_;
};

} // namespace pages
