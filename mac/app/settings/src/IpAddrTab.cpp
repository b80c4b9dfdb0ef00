// The IP address tab: the camera's wired address (automatic or static address, mask and gateway)
// and its name servers, seven general configuration keys both ways. The tab checks only that the
// required fields are filled; the camera judges the addresses.
#include <optional>
#include <string>

#include "NetworkTabSupport.h"
#include "settings/VQLocalProtertySettingWindowController.h"

namespace vq::app {

using C = VQLocalProtertySettingWindowController;
using Kind = LocalReply::Kind;

namespace {

// The two switch keys, this one and the name server one, carry "yes" for static and "no" for
// automatic. Any other text, or a missing key, makes the tab leave its choice alone.
constexpr const char* kIpStatic = "CONFIG_ETHERNET_IP_STATIC";
constexpr const char* kIpAddr = "CONFIG_ETHERNET_STATIC_IPADDR";
constexpr const char* kNetmask = "CONFIG_ETHERNET_STATIC_NETMASK";
constexpr const char* kGateway = "CONFIG_ETHERNET_STATIC_DEFAULTGATEWAY";
constexpr const char* kDnsStatic = "CONFIG_ETHERNET_DNS_STATIC";
constexpr const char* kDns1 = "CONFIG_ETHERNET_STATIC_DNS1";
constexpr const char* kDns2 = "CONFIG_ETHERNET_STATIC_DNS2";
// In the order the read asks for them.
constexpr const char* kIpAddrKeys[] = {kIpStatic, kIpAddr, kNetmask, kGateway, kDnsStatic, kDns1, kDns2};

// Copies a value out of the cache and keeps a missing key (nullopt) apart from an empty text.
// Callers rely on this: nullopt compares unequal to both "yes" and "no".
std::optional<std::string> entry(const C::Cache& cache, const char* key) {
    auto it = cache.find(key);
    if (it == cache.end()) return std::nullopt;
    return it->second;
}

} // namespace

void C::ipAddrViewRefresh(ui::View*) {
    const std::vector<std::string> keys(std::begin(kIpAddrKeys), std::end(kIpAddrKeys));
    startConfigRead(*ipAddrLocalSetting, keys);
}

void C::ipAddrViewDone(ui::View*) {
    sendIpAddr(true);
}

void C::ipAddrViewApply(ui::View*) {
    sendIpAddr(false);
}

// The server choice and a callback go along with the three address fields, so that a change of
// address type can carry over to the name server fields. The sender is ignored, which lets the
// code below call this with null.
void C::ipAddrViewIPType(ui::View*) {
    network::applyAddressType(*ipAddrViewChooseIpAddr, {ipAddrViewIpaddr, ipAddrViewNetworkMask, ipAddrDefaultGateway},
                              *ipAddrViewChooseDNSServer, [this] { ipAddrViewDNSType(nullptr); });
}

void C::ipAddrViewDNSType(ui::View*) {
    network::applyServerType(*ipAddrViewChooseDNSServer, {ipAddrViewFirstServerAddr, ipAddrViewSecondServerAddr});
}

// Builds the whole request before anything is sent, so a refusal on the way leaves the camera
// untouched. Row 1 of each choice is static. Any other row sends just the "no" switch, whatever
// the fields below it hold.
void C::sendIpAddr(bool done) {
    lan::LanDict config;
    // The first empty required field is refused with its key and gets the focus.
    auto required = [&](ui::TextField* field, const char* key, const char* refusal) {
        // Only the empty text is refused; a single blank passes and is sent as typed.
        if (field->value().empty()) {
            show(refusal);
            window_->makeFirstResponder(field);
            return false;
        }
        config[key] = field->value();
        return true;
    };
    if (ipAddrViewChooseIpAddr->selectedRow() == 1) {
        config[kIpStatic] = "yes";
        // The || chain stops at the first refusal. With the address filled and both mask and
        // gateway empty, only the mask's message appears and the mask gets the focus.
        if (!required(ipAddrViewIpaddr, kIpAddr, "kIpcamLocalIpAddrViewIpAddrIsEmpty") ||
            !required(ipAddrViewNetworkMask, kNetmask, "kIpcamLocalIpAddrViewNetworkMaskIsEmpty") ||
            !required(ipAddrDefaultGateway, kGateway, "kIpcamLocalIpAddrViewDefaultGatewayIsEmpty"))
            return;
    } else {
        config[kIpStatic] = "no";
    }
    if (ipAddrViewChooseDNSServer->selectedRow() == 1) {
        config[kDnsStatic] = "yes";
        if (!required(ipAddrViewFirstServerAddr, kDns1, "kIpcamLocalIpAddrViewFirstDNSIsEmpty")) return;
        // The second server is optional: an empty one is not sent at all.
        if (!ipAddrViewSecondServerAddr->value().empty()) config[kDns2] = ipAddrViewSecondServerAddr->value();
    } else {
        config[kDnsStatic] = "no";
    }
    // The flag tells ipAddrWriteReply whether to close the window, so it changes only when a write
    // has really started. A start that fails leaves the earlier value in place.
    if (startConfigWrite(*ipAddrLocalSetting, config)) isIpAddrViewDone = done;
}

void C::ipAddrReadReply(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        // Merges the reply into the cache: a key the reply lacks keeps the value of an earlier
        // read.
        for (const char* key : kIpAddrKeys)
            if (auto v = result->get(key)) ipAddrDict[key] = *v;
        ipAddrViewRefreshSuccess();
        break;
    case Kind::Failure:
        show("kIpcamLocalIpAddrViewRefreshFail");
        // With the cache empty, the refresh below finds neither switch, so the choices and fields
        // stay as they are on screen.
        ipAddrDict.clear();
        ipAddrViewRefreshSuccess();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

// Carries the cache over to the controls. Under a static setting a key missing from the cache
// empties its field; under an automatic one no text is changed.
void C::ipAddrViewRefreshSuccess() {
    const auto ipStatic = entry(ipAddrDict, kIpStatic);
    if (ipStatic == "yes") {
        ipAddrViewChooseIpAddr->selectCell(1, 0);
        ipAddrViewIPType(nullptr);
        ipAddrViewIpaddr->setValue(entry(ipAddrDict, kIpAddr).value_or(""));
        ipAddrViewNetworkMask->setValue(entry(ipAddrDict, kNetmask).value_or(""));
        ipAddrDefaultGateway->setValue(entry(ipAddrDict, kGateway).value_or(""));
    } else if (ipStatic == "no") {
        ipAddrViewChooseIpAddr->selectCell(0, 0);
        ipAddrViewIPType(nullptr); // the fields keep their text
    }
    // Handled after the address type, because ipAddrViewIPType is given the server choice and may
    // touch it. This way the cached server setting has the last word.
    const auto dnsStatic = entry(ipAddrDict, kDnsStatic);
    if (dnsStatic == "no") {
        ipAddrViewChooseDNSServer->selectCell(0, 0);
        ipAddrViewDNSType(nullptr);
    } else if (dnsStatic == "yes") {
        ipAddrViewChooseDNSServer->selectCell(1, 0);
        ipAddrViewDNSType(nullptr);
        ipAddrViewFirstServerAddr->setValue(entry(ipAddrDict, kDns1).value_or(""));
        ipAddrViewSecondServerAddr->setValue(entry(ipAddrDict, kDns2).value_or(""));
    }
}

void C::ipAddrWriteReply(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success:
        // Done closes the window and skips the cache; only Apply, which leaves the window open,
        // brings the cache up to date.
        if (isIpAddrViewDone) {
            closeWindow();
            break;
        }
        // The cache takes what was sent; the controls already show it.
        ipAddrDict[kIpStatic] = ipAddrViewChooseIpAddr->selectedRow() == 1 ? "yes" : "no";
        // An empty address, mask or server field leaves its cache entry alone, while the gateway's
        // entry is replaced even by the empty text.
        if (!ipAddrViewIpaddr->value().empty()) ipAddrDict[kIpAddr] = ipAddrViewIpaddr->value();
        if (!ipAddrViewNetworkMask->value().empty()) ipAddrDict[kNetmask] = ipAddrViewNetworkMask->value();
        ipAddrDict[kGateway] = ipAddrDefaultGateway->value();
        ipAddrDict[kDnsStatic] = ipAddrViewChooseDNSServer->selectedRow() == 1 ? "yes" : "no";
        if (!ipAddrViewFirstServerAddr->value().empty()) ipAddrDict[kDns1] = ipAddrViewFirstServerAddr->value();
        if (!ipAddrViewSecondServerAddr->value().empty()) ipAddrDict[kDns2] = ipAddrViewSecondServerAddr->value();
        break;
    case Kind::Failure:
        show("kIpcamLocalIpAddrViewSettingFail");
        // A refused write still closes the window after Done, once the message is shown. A timeout
        // leaves it open in both cases.
        if (isIpAddrViewDone) closeWindow();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

} // namespace vq::app
