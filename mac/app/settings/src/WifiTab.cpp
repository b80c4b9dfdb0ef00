// The Wi-Fi tab: the wireless network to join (its name, security and key), the wireless
// interface's address block as on the IP address tab, twelve general configuration keys both
// ways, and the camera's survey of the networks it sees. The key is never shown from the camera;
// every text from the camera or a survey is shown as plain text.
#include <optional>
#include <string>

#include "NetworkTabSupport.h"
#include "settings/VQLocalProtertySettingWindowController.h"
#include "ui/appkit/Controls.h"

namespace vq::app {

using C = VQLocalProtertySettingWindowController;
using Kind = LocalReply::Kind;

namespace {

// These strings name the camera's settings in the read request and in the write, and they are also
// the keys of wifiDict, so a changed spelling affects the request, the write and the cache
// together.
constexpr const char* kEnable = "CONFIG_WIFI_ENABLE";
constexpr const char* kSsid = "CONFIG_WIFI_SSID";
constexpr const char* kSecurity = "CONFIG_WIFI_SECURITY_OPTION";
constexpr const char* kWepAuth = "CONFIG_WIFI_WEPAUTH";
constexpr const char* kPassword = "CONFIG_WIFI_SECURITY_PASSWORD";
constexpr const char* kIpStatic = "CONFIG_WIFI_IP_STATIC";
constexpr const char* kIpAddr = "CONFIG_WIFI_STATIC_IPADDR";
constexpr const char* kNetmask = "CONFIG_WIFI_STATIC_NETMASK";
constexpr const char* kGateway = "CONFIG_WIFI_STATIC_DEFAULTGATEWAY";
constexpr const char* kDnsStatic = "CONFIG_WIFI_DNS_STATIC";
constexpr const char* kDns1 = "CONFIG_WIFI_STATIC_DNS1";
constexpr const char* kDns2 = "CONFIG_WIFI_STATIC_DNS2";
// In the order the read asks for them.
constexpr const char* kWifiKeys[] = {kEnable, kSsid,    kSecurity, kWepAuth,   kPassword, kIpStatic,
                                     kIpAddr, kNetmask, kGateway,  kDnsStatic, kDns1,     kDns2};

// The security pop-up's tags and the two keys each stands for, both ways.
struct Security {
    int tag;
    const char* option;
    const char* wepAuth;
};
// The two WEP rows share one option text and differ only in wepAuth. For the other rows wepAuth is
// empty: sendWifi sends it as an empty text, and wifiViewRefreshSuccess ignores it when it looks
// for the row.
constexpr Security kSecurityTable[] = {
    {0, "NONE", ""},
    {1, "WEP", "OpenSystem"},
    {2, "WEP", "SharedKey"},
    {3, "WPA-PSK", ""},
};
// Null for a tag outside the table; sendWifi then leaves both security keys out and wifiWriteReply
// leaves both cached values alone. The pointer refers to the static table, so it needs no release.
const Security* securityOfTag(int tag) {
    for (const auto& s : kSecurityTable)
        if (s.tag == tag) return &s;
    return nullptr;
}

// Keeps a key the cache lacks apart from one cached as an empty text. A missing key compares
// unequal to both "yes" and "no", so the callers then leave the control as it is.
std::optional<std::string> entry(const C::Cache& cache, const char* key) {
    auto it = cache.find(key);
    if (it == cache.end()) return std::nullopt;
    return it->second;
}

// The fields of a survey's network record.
std::optional<std::string> field(const sdk::Dict& network, const char* key) {
    return sdk::optTextFor(network, key);
}
bool hasField(const sdk::Dict& network, const char* key) {
    return sdk::hasKey(network, key);
}

// The survey table asks the window, as its data source.
class WifiTableSource final : public ui::TableDataSource {
public:
    explicit WifiTableSource(C& owner) : owner_(owner) {}
    int numberOfRows(ui::TableView& table) override { return owner_.numberOfRowsInTableView(table); }
    std::shared_ptr<ui::View> viewFor(ui::TableView& table, const std::string& column, int row) override {
        return owner_.tableViewViewForTableColumn(table, column, row);
    }

private:
    // A plain reference, because the controller owns this source through wifiTableSource_; a
    // shared pointer back would keep the two alive in a circle.
    C& owner_;
};

} // namespace

// Sets up the survey table and the radio groups of both the IP address tab and the Wi-Fi tab.
void C::networkTabsDidLoad() {
    wifiTableSource_ = std::make_unique<WifiTableSource>(*this);
    // The table gets a raw pointer, so wifiTableSource_ has to live as long as the table can still
    // ask it for rows.
    wifiViewTableView->setDataSource(wifiTableSource_.get());
    // The downcast holds because this action is set on a TableView and on nothing else here.
    wifiViewTableView->setSelectionAction(
        [this](ui::RowCollection& table) { tableViewSelectionDidChange(static_cast<ui::TableView&>(table)); });
    // Both tabs open on automatic addresses until the camera's settings arrive.
    for (ui::RadioGroup* m :
         {ipAddrViewChooseIpAddr, ipAddrViewChooseDNSServer, wifiViewChooseGetIpType, wifiViewChooseDNSServer})
        m->selectCell(0, 0);
    // The Wi-Fi handlers work from the selected rows, so they are run after the four groups have
    // their first cell selected.
    ipAddrViewIPType(nullptr);
    ipAddrViewDNSType(nullptr);
    wifiViewChooseIPType(nullptr);
    wifiViewChooseDNSType(nullptr);
}

// Asks for the stored key as well. Its value goes into wifiDict with the rest, but
// wifiViewRefreshSuccess does not put it into the field.
void C::wifiViewRefresh(ui::View*) {
    const std::vector<std::string> keys(std::begin(kWifiKeys), std::end(kWifiKeys));
    startConfigRead(*wifiAddrLocalSetting, keys);
}

// Done and Apply send the same settings. They differ in the flag wifiWriteReply looks at after a
// success: Done closes the window, Apply keeps it open and updates the cache.
void C::wifiViewDone(ui::View*) {
    sendWifi(true);
}

void C::wifiViewApply(ui::View*) {
    sendWifi(false);
}

// The server group and its handler go along with the address fields, so the shared helper can
// bring the DNS rows into line with the chosen address type. The sender is not used, which is why
// other methods may pass null.
void C::wifiViewChooseIPType(ui::View*) {
    network::applyAddressType(*wifiViewChooseGetIpType, {wifiViewIpAddr, wifiViewNetWorkMask, wifiViewDefaultGateway},
                              *wifiViewChooseDNSServer, [this] { wifiViewChooseDNSType(nullptr); });
}

void C::wifiViewChooseDNSType(ui::View*) {
    network::applyServerType(*wifiViewChooseDNSServer, {wifiViewFirstServerIpAddr, wifiViewSecondServerIpAddr});
}

// Collects the controls into a local dictionary and hands it over in one call at the end, so the
// early return for a long key leaves the camera and the cache untouched.
void C::sendWifi(bool done) {
    lan::LanDict config;
    // A mixed box says nothing about the interface.
    if (wifiViewEnableWIFI->state() == ui::ButtonState::On) config[kEnable] = "yes";
    if (wifiViewEnableWIFI->state() == ui::ButtonState::Off) config[kEnable] = "no";
    config[kSsid] = wifiViewESSIDName->value();
    // Counts code points, not bytes, so a character that takes two bytes counts once. A key of
    // exactly kWifiKeyMaxLength passes.
    if (ui::metrics::codePoints(wifiViewWIFIPassword->value()) > kWifiKeyMaxLength) {
        show("kIpcamWIFIPasswordLength64");
        return;
    }
    config[kPassword] = wifiViewWIFIPassword->value();
    // Both keys are set together from one row: tag 2 sends "WEP" with "SharedKey", tag 3 sends
    // "WPA-PSK" with an empty text.
    if (const Security* s = securityOfTag(ui::appkit::selectedTag(*wifiViewWIFIAuthenTypePopUpButton))) {
        config[kSecurity] = s->option;
        config[kWepAuth] = s->wepAuth;
    }
    // Automatic rows send their keys as empty texts; nothing is refused.
    const bool staticAddress = wifiViewChooseGetIpType->selectedRow() != 0;
    config[kIpStatic] = staticAddress ? "yes" : "no";
    config[kIpAddr] = staticAddress ? wifiViewIpAddr->value() : "";
    config[kNetmask] = staticAddress ? wifiViewNetWorkMask->value() : "";
    config[kGateway] = staticAddress ? wifiViewDefaultGateway->value() : "";
    const bool staticServers = wifiViewChooseDNSServer->selectedRow() != 0;
    config[kDnsStatic] = staticServers ? "yes" : "no";
    config[kDns1] = staticServers ? wifiViewFirstServerIpAddr->value() : "";
    config[kDns2] = staticServers ? wifiViewSecondServerIpAddr->value() : "";
    // The flag changes only when the write has started, so a refused Done cannot alter what the
    // reply to an earlier Apply will do.
    if (startConfigWrite(*wifiAddrLocalSetting, config)) isWifiViewDone = done;
}

// Turns a read's outcome into cache and controls. Timeout and failure drop the whole cache, a
// success merges into it, and a wrong administrator password closes the window without touching
// it.
void C::wifiReadReply(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        // With the cache empty, the refresh below clears the network name and stops at the missing
        // address type, so the box, the pop-up and the address rows keep their state.
        wifiDict.clear();
        wifiViewRefreshSuccess();
        break;
    case Kind::Success:
        // A key the reply does not bring keeps its earlier cached value; a reply with the name
        // alone changes that one entry.
        for (const char* key : kWifiKeys)
            if (auto v = result->get(key)) wifiDict[key] = *v;
        wifiViewRefreshSuccess();
        break;
    case Kind::Failure:
        show("kIpcamLocalIpAddrViewSettingFail");
        wifiDict.clear();
        wifiViewRefreshSuccess();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

// Fills the controls from wifiDict. The order matters in the lower half: the address type is
// settled before the server type, because its handler also gets the server group.
void C::wifiViewRefreshSuccess() {
    const auto enable = entry(wifiDict, kEnable);
    if (enable == "yes") wifiViewEnableWIFI->setState(ui::ButtonState::On);
    if (enable == "no") wifiViewEnableWIFI->setState(ui::ButtonState::Off);
    const auto option = entry(wifiDict, kSecurity);
    const auto wepAuth = entry(wifiDict, kWepAuth);
    // At most one row matches. "WEP" with "SharedKey" selects tag 2; "WPA-PSK" selects tag 3
    // whatever wepAuth holds. "WEP" without a known wepAuth, or an unknown option, leaves the
    // pop-up as it was.
    for (const auto& s : kSecurityTable)
        if (option == s.option && (std::string(s.option) != "WEP" || wepAuth == s.wepAuth))
            ui::appkit::selectItemWithTag(*wifiViewWIFIAuthenTypePopUpButton, s.tag);
    // Unlike the box and the pop-up, the name is set even without a cached value, and is then
    // empty.
    wifiViewESSIDName->setValue(entry(wifiDict, kSsid).value_or(""));
    // The key field stays as the user left it.
    const auto ipStatic = entry(wifiDict, kIpStatic);
    // Without a cached address type the server rows are skipped too, even if the cache has values
    // for them.
    if (!ipStatic) return;
    if (ipStatic == "yes") {
        wifiViewChooseGetIpType->selectCell(1, 0);
        wifiViewIpAddr->setValue(entry(wifiDict, kIpAddr).value_or(""));
        wifiViewNetWorkMask->setValue(entry(wifiDict, kNetmask).value_or(""));
        wifiViewDefaultGateway->setValue(entry(wifiDict, kGateway).value_or(""));
    } else if (ipStatic == "no") {
        wifiViewChooseGetIpType->selectCell(0, 0);
    }
    // Runs after the row is selected, and also when the cached type is neither "yes" nor "no"; it
    // then works from the row already selected.
    wifiViewChooseIPType(nullptr);
    const auto dnsStatic = entry(wifiDict, kDnsStatic);
    if (dnsStatic == "no") {
        wifiViewChooseDNSServer->selectCell(0, 0);
        wifiViewChooseDNSType(nullptr);
    } else if (dnsStatic == "yes") {
        wifiViewChooseDNSServer->selectCell(1, 0);
        wifiViewChooseDNSType(nullptr);
        // The server texts go in after the handler has run. A server missing from the cache leaves
        // its field alone, whereas a missing address empties its field.
        if (auto v = entry(wifiDict, kDns1)) wifiViewFirstServerIpAddr->setValue(*v);
        if (auto v = entry(wifiDict, kDns2)) wifiViewSecondServerIpAddr->setValue(*v);
    }
}

// Only a success after Apply reaches the cache. A timeout leaves the window open, also after Done.
void C::wifiWriteReply(const lan::LocalSettingResult* result) {
    switch (LocalReply::of(result).kind) {
    case Kind::Timeout:
        show("kIpcamLocalSettingTimeout");
        break;
    case Kind::Success: {
        show("kIpcamWIFIViewRestartTermDevice");
        if (isWifiViewDone) {
            closeWindow();
            break;
        }
        // The cache takes what was sent; the controls already show it.
        if (wifiViewEnableWIFI->state() == ui::ButtonState::Off) wifiDict[kEnable] = "no";
        wifiDict[kSsid] = wifiViewESSIDName->value();
        wifiDict[kPassword] = wifiViewWIFIPassword->value();
        if (const Security* s = securityOfTag(ui::appkit::selectedTag(*wifiViewWIFIAuthenTypePopUpButton))) {
            wifiDict[kSecurity] = s->option;
            // Tests the first character, so an empty wepAuth does not overwrite the cached one.
            // The leftover does no harm, since the refresh compares wepAuth only for "WEP".
            if (*s->wepAuth) wifiDict[kWepAuth] = s->wepAuth;
        }
        // An empty field keeps the cached value instead of storing an empty text.
        auto keep = [&](const char* key, ui::TextField* f) {
            if (!f->value().empty()) wifiDict[key] = f->value();
        };
        if (wifiViewChooseGetIpType->selectedRow() != 0) {
            wifiDict[kIpStatic] = "yes";
            keep(kIpAddr, wifiViewIpAddr);
            keep(kNetmask, wifiViewNetWorkMask);
            keep(kGateway, wifiViewDefaultGateway);
        } else {
            // The cached addresses stay although empty texts were sent; with "no" cached, the
            // refresh does not show them.
            wifiDict[kIpStatic] = "no";
        }
        if (wifiViewChooseDNSServer->selectedRow() != 0) {
            wifiDict[kDnsStatic] = "yes";
            keep(kDns1, wifiViewFirstServerIpAddr);
            keep(kDns2, wifiViewSecondServerIpAddr);
        } else {
            wifiDict[kDnsStatic] = "no";
        }
        break;
    }
    case Kind::Failure:
        show("kIpcamLocalIpAddrViewSettingFail");
        closeWindow();
        break;
    case Kind::WrongAdmin:
        show("kIpcamLocalProtertyAdminPasswordIsWrong");
        closeWindow();
        break;
    case Kind::Other:
        break;
    }
}

// --- the survey ---

void C::wifiViewSearchAgain(ui::View*) {
    // Deals only with a search that could not start. Once one is running, its outcome comes
    // through onSearchWifiFinished.
    sdk::SdkError error = 0;
    if (!searchWifiLocalSetting->searchWifi(getTermDevice(), kLocalSettingTimeoutSec, &error))
        handleLocalSettingError(error);
}

void C::onSearchWifiFinished(lan::LocalSetting& sender, const std::vector<lan::LocalSettingResult>* result) {
    auto keep = weak_from_this().lock(); // the prompt may outlive a close
    // A result from another request object is dropped before the list is touched.
    if (&sender != searchWifiLocalSetting.get()) return;
    // Cleared ahead of the null check, so a failed search leaves an empty list and not the
    // previous networks. A result that is present but empty shows no message.
    wifiArray.clear();
    if (result) {
        for (const auto& network : *result)
            wifiArray.push_back(network.fields());
    } else {
        show("kIpcamWIFISearchFail");
    }
    // Needed on both paths, because the table takes its row count from wifiArray.
    wifiViewTableView->reloadData();
}

int C::numberOfRowsInTableView(ui::TableView&) {
    return static_cast<int>(wifiArray.size());
}

std::shared_ptr<ui::View> C::tableViewViewForTableColumn(ui::TableView& table, const std::string& column, int row) {
    // The table may still ask by its old row count between the clearing and the reload in
    // onSearchWifiFinished; such a row gets no view.
    if (row < 0 || static_cast<size_t>(row) >= wifiArray.size()) return nullptr;
    if (column != "num" && column != "ESSID" && column != "password" && column != "quality") return nullptr;
    auto view = table.makeView(column, [&] { return std::make_shared<ui::Label>(column); });
    auto* cell = dynamic_cast<ui::Label*>(view.get());
    if (!cell) return nullptr;
    // A reused cell would still show another network's text where this one has none.
    cell->setText("");
    const sdk::Dict& network = wifiArray[static_cast<size_t>(row)];
    if (column == "num") {
        // Numbered from one: row 0 shows "1".
        cell->setText(std::to_string(static_cast<long>(row) + 1));
    } else if (column == "ESSID") {
        if (auto essid = field(network, "essid")) cell->setText(*essid);
    } else if (column == "password") {
        // The list looks only at which fields the network has.
        if (!hasField(network, "bEncryptionEnable"))
            cell->setText("NONE");
        else if (hasField(network, "bWpaEnable"))
            cell->setText("WPA-PSK");
        else if (hasField(network, "bWpa2Enable"))
            cell->setText("WPA2-PSK");
    } else if (auto quality = field(network, "linkQuality")) {
        cell->setText(*quality);
    }
    return view;
}

// Copies the chosen network's security and name into the form; the key field is not touched.
void C::tableViewSelectionDidChange(ui::TableView& table) {
    const int row = table.selectedRow();
    // No selection comes as a negative row and leaves the form as it is.
    if (row < 0 || static_cast<size_t>(row) >= wifiArray.size()) return;
    const sdk::Dict& network = wifiArray[static_cast<size_t>(row)];
    // The selection also reads an encryption field of "no" as none; WEP starts as open system.
    const auto encryption = field(network, "bEncryptionEnable");
    // Tag 1 stands if the network is encrypted but has neither WPA field. One with
    // bEncryptionEnable "yes" and bWpa2Enable gets tag 3, the "WPA-PSK" row.
    int tag = 1;
    if (!encryption || *encryption == "no")
        tag = 0;
    else if (hasField(network, "bWpaEnable") || hasField(network, "bWpa2Enable"))
        tag = 3;
    ui::appkit::selectItemWithTag(*wifiViewWIFIAuthenTypePopUpButton, tag);
    // A network without a name keeps what the user typed.
    if (auto essid = field(network, "essid")) wifiViewESSIDName->setValue(*essid);
}

} // namespace vq::app
