// The settings window's IP address and Wi-Fi tabs against the camera simulator on loopback, on a
// virtual clock: what each tab reads and writes (as the simulator saw it), the address block's
// enabling rules, the checks before sending, the result table, and the camera's site survey.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "SettingsRig.h"
#include "ui/appkit/Controls.h"

namespace vq::app::test {
namespace {

using ui::ButtonState;
using Pairs = std::map<std::string, std::string>;

// The params of a request line as the simulator logged them: ["entry", {"ID": "n"}, "text"] and
// ["value", {"ID": "n"}, "text"] elements (texts without quotes or escapes in these tests).
struct Param {
    std::string element, id, text;
};
// Scans for each [" and cuts the element by the fixed text around it. In ["entry", {"ID": "1"},
// "CONFIG_WIFI_SSID"] the name ends at index 7, the ID starts at 7 + 11 = 18 and ends at 19, and
// the text starts at 19 + 5 = 24. The offsets 11 and 5 are the lengths of the separators searched
// for, so a change in how the simulator spaces its log must change both the search strings and the
// offsets.
std::vector<Param> paramsOf(const std::string& line) {
    std::vector<Param> out;
    // The bound of 100 elements ends the scan on an unexpectedly long line. A request of these
    // tabs needs at most 24, an entry and a value for each of the twelve Wi-Fi keys.
    for (size_t at = line.find("[\""); at != std::string::npos && out.size() < 100; at = line.find("[\"", at + 1)) {
        const size_t nameEnd = line.find("\", {\"ID\": \"", at);
        if (nameEnd == std::string::npos) break;
        const std::string element = line.substr(at + 2, nameEnd - at - 2);
        // A [" that opens some other array gives a name that runs on to the next ID separator, so
        // it matches neither word and the scan goes on one character later.
        if (element != "entry" && element != "value") continue;
        const size_t idAt = nameEnd + 11;
        const size_t idEnd = line.find("\"}, \"", idAt);
        if (idEnd == std::string::npos) break;
        const size_t textAt = idEnd + 5;
        // An empty text is kept: the closing quote is then at textAt itself and the substring has
        // length 0. The Wi-Fi write tests depend on this, as they expect keys sent with "".
        const size_t textEnd = line.find("\"]", textAt);
        if (textEnd == std::string::npos) break;
        out.push_back({element, line.substr(idAt, idEnd - idAt), line.substr(textAt, textEnd - textAt)});
        // Continues after the element just cut, so that nothing inside its text is taken for the
        // start of another.
        at = textEnd;
    }
    return out;
}

// The keys a read asked for, in order; their IDs count from 1.
std::vector<std::string> keysAsked(const std::string& line) {
    // The expected ID comes from the number of keys collected so far: with none collected the
    // first must be "1", after six the seventh must be "7". The checks do not stop the function,
    // so a wrong ID is reported and the list still comes back for the caller's comparison.
    std::vector<std::string> keys;
    for (const Param& p : paramsOf(line)) {
        EXPECT_EQ(p.element, "entry");
        EXPECT_EQ(p.id, std::to_string(keys.size() + 1));
        keys.push_back(p.text);
    }
    return keys;
}

// The key and value pairs a write sent, each value after its entry with the same ID.
Pairs pairsSent(const std::string& line) {
    // Walks the elements two at a time: 0 and 1 are the first key's entry and value, 2 and 3 the
    // second's. The map drops the order, so a write is checked for its content, whereas keysAsked
    // keeps the order of a read.
    const auto params = paramsOf(line);
    Pairs out;
    for (size_t i = 0; i + 1 < params.size(); i += 2) {
        EXPECT_EQ(params[i].element, "entry");
        EXPECT_EQ(params[i + 1].element, "value");
        EXPECT_EQ(params[i].id, params[i + 1].id);
        // A key sent twice would leave its last value here, and the repeat would show neither in
        // the map nor in its size.
        out[params[i].text] = params[i + 1].text;
    }
    // The loop steps over an element left without a partner, so an odd count has to be reported
    // separately.
    EXPECT_EQ(params.size() % 2, 0u);
    return out;
}

// Compared as a whole with keysAsked, so the order of the keys counts as much as their names. The
// same holds for the Wi-Fi list below.
const std::vector<std::string> kIpKeys = {"CONFIG_ETHERNET_IP_STATIC",      "CONFIG_ETHERNET_STATIC_IPADDR",
                                          "CONFIG_ETHERNET_STATIC_NETMASK", "CONFIG_ETHERNET_STATIC_DEFAULTGATEWAY",
                                          "CONFIG_ETHERNET_DNS_STATIC",     "CONFIG_ETHERNET_STATIC_DNS1",
                                          "CONFIG_ETHERNET_STATIC_DNS2"};
const std::vector<std::string> kWifiKeys = {"CONFIG_WIFI_ENABLE",
                                            "CONFIG_WIFI_SSID",
                                            "CONFIG_WIFI_SECURITY_OPTION",
                                            "CONFIG_WIFI_WEPAUTH",
                                            "CONFIG_WIFI_SECURITY_PASSWORD",
                                            "CONFIG_WIFI_IP_STATIC",
                                            "CONFIG_WIFI_STATIC_IPADDR",
                                            "CONFIG_WIFI_STATIC_NETMASK",
                                            "CONFIG_WIFI_STATIC_DEFAULTGATEWAY",
                                            "CONFIG_WIFI_DNS_STATIC",
                                            "CONFIG_WIFI_STATIC_DNS1",
                                            "CONFIG_WIFI_STATIC_DNS2"};

// A static wired address with both name servers, as the camera holds it.
constexpr const char* kStaticEthernet = R"("CONFIG_ETHERNET_IP_STATIC": "yes",
    "CONFIG_ETHERNET_STATIC_IPADDR": "192.168.1.20", "CONFIG_ETHERNET_STATIC_NETMASK": "255.255.255.0",
    "CONFIG_ETHERNET_STATIC_DEFAULTGATEWAY": "192.168.1.1", "CONFIG_ETHERNET_DNS_STATIC": "yes",
    "CONFIG_ETHERNET_STATIC_DNS1": "8.8.8.8", "CONFIG_ETHERNET_STATIC_DNS2": "9.9.9.9")";

// Shared steps for both tabs: open a window on one tab with its first read finished, set the two
// matrices as a user would, and fetch the latest write from the simulator's log. The tests then
// call the controller's actions directly and compare its controls and caches with that log.
class NetworkTabs : public SettingsFixture {
protected:
    // The window on the IP address tab (or the Wi-Fi tab), its first read answered.
    std::shared_ptr<Controller> openOn(bool wifi, const std::string& simJson = "") {
        // The simulator gets its configuration and script before the window exists, because the
        // tab's first read is sent while this helper runs and must already find them.
        startSim(simJson);
        auto c = open(camera());
        // The name client's work is finished before the tab changes. It adds no config read to the
        // log: the read tests below find exactly one after this helper, the one the chosen tab
        // sent.
        settle(*c->nameViewLocalSetting);
        if (wifi) {
            c->showWIFISettingView(nullptr);
            settle(*c->wifiAddrLocalSetting);
        } else {
            c->showipAddrSettingView(nullptr);
            settle(*c->ipAddrLocalSetting);
        }
        return c;
    }
    // As a click on a matrix row does: the row, then the matrix's action.
    static void chooseIp(Controller& c, int address, int servers = -1) {
        c.ipAddrViewChooseIpAddr->selectCell(address, 0);
        // The address action has to run before the servers are chosen. A static address moves the
        // server matrix to row 1, which would overwrite a server row selected earlier.
        c.ipAddrViewIPType(c.ipAddrViewChooseIpAddr);
        // Without a server row the server matrix stays as the address action left it, which is how
        // a test can see the row that a static address forces.
        if (servers < 0) return;
        c.ipAddrViewChooseDNSServer->selectCell(servers, 0);
        c.ipAddrViewDNSType(c.ipAddrViewChooseDNSServer);
    }
    // Unlike the IP helper it sets both rows every time. Calling it with address 1 and servers 0
    // leaves a pair that the address action would not allow, since the server row is selected
    // after that action has run.
    static void chooseWifi(Controller& c, int address, int servers) {
        c.wifiViewChooseGetIpType->selectCell(address, 0);
        c.wifiViewChooseIPType(c.wifiViewChooseGetIpType);
        c.wifiViewChooseDNSServer->selectCell(servers, 0);
        c.wifiViewChooseDNSType(c.wifiViewChooseDNSServer);
    }
    // Gives an empty string when nothing was written yet, because back() on an empty list is
    // undefined. The parser finds no elements in an empty string, so the comparison fails in the
    // ordinary way.
    std::string lastWrite() {
        const auto writes = sim->requests("set", "config");
        return writes.empty() ? std::string() : writes.back();
    }
};

// --- the IP address tab ---

TEST_F(NetworkTabs, AStaticAddressForcesStaticNameServersAndGoingBackOffersAutomaticAgain) {
    auto c = openOn(false);
    // The camera answered nothing of these keys: the tab opened on automatic choices.
    EXPECT_EQ(c->ipAddrViewChooseIpAddr->selectedRow(), 0);
    EXPECT_EQ(c->ipAddrViewChooseDNSServer->selectedRow(), 0);
    EXPECT_FALSE(c->ipAddrViewIpaddr->isEnabled());
    // Only the address is chosen here, so the server row checked below was moved by the controller
    // and not by the helper.
    chooseIp(*c, 1);
    for (ui::TextField* f : {c->ipAddrViewIpaddr, c->ipAddrViewNetworkMask, c->ipAddrDefaultGateway,
                             c->ipAddrViewFirstServerAddr, c->ipAddrViewSecondServerAddr})
        EXPECT_TRUE(f->isEnabled()) << f->name();
    EXPECT_EQ(c->ipAddrViewChooseDNSServer->selectedRow(), 1);
    EXPECT_FALSE(c->ipAddrViewChooseDNSServer->isCellEnabled(0));
    EXPECT_TRUE(c->ipAddrViewChooseDNSServer->isCellEnabled(1));
    // Going back frees the automatic server cell but does not select it: the choice forced by the
    // static address stays until the user changes it.
    chooseIp(*c, 0);
    for (ui::TextField* f : {c->ipAddrViewIpaddr, c->ipAddrViewNetworkMask, c->ipAddrDefaultGateway})
        EXPECT_FALSE(f->isEnabled()) << f->name();
    EXPECT_TRUE(c->ipAddrViewChooseDNSServer->isCellEnabled(0));
    EXPECT_EQ(c->ipAddrViewChooseDNSServer->selectedRow(), 1); // still static name servers
    EXPECT_TRUE(c->ipAddrViewFirstServerAddr->isEnabled());
    // Automatic name servers disable both server fields.
    c->ipAddrViewChooseDNSServer->selectCell(0, 0);
    // The action accepts a null sender, so it must take the row from the matrix itself and not
    // from its argument.
    c->ipAddrViewDNSType(nullptr);
    EXPECT_FALSE(c->ipAddrViewFirstServerAddr->isEnabled());
    EXPECT_FALSE(c->ipAddrViewSecondServerAddr->isEnabled());
    // The same rules on the Wi-Fi tab's block.
    chooseWifi(*c, 1, 1);
    chooseWifi(*c, 1, 0);
    EXPECT_EQ(c->wifiViewChooseDNSServer->selectedRow(), 0); // chosen by code, as a fill does
    // Running the address action again restores the rule: with row 1 still selected for the
    // address it moves the servers from row 0 back to 1 and disables cell 0. The server action
    // alone did not do so.
    c->wifiViewChooseIPType(nullptr);
    EXPECT_EQ(c->wifiViewChooseDNSServer->selectedRow(), 1);
    EXPECT_FALSE(c->wifiViewChooseDNSServer->isCellEnabled(0));
    EXPECT_TRUE(c->wifiViewIpAddr->isEnabled());
    EXPECT_TRUE(c->wifiViewSecondServerIpAddr->isEnabled());
}

TEST_F(NetworkTabs, TheIpReadAsksItsSevenKeysInOrderAndFillsBothServers) {
    auto c = openOn(false, std::string(R"("config": {)") + kStaticEthernet + "}");
    const auto reads = sim->requests("get", "config");
    // A fatal check, because the lines below index reads[0]. It also shows that showing the tab
    // once sends one read and not several.
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_TRUE(has(reads[0], "\"ok\": true")) << reads[0];
    EXPECT_EQ(keysAsked(reads[0]), kIpKeys);
    EXPECT_TRUE(prompts().empty()); // the camera object's credentials were taken
    EXPECT_EQ(c->ipAddrViewChooseIpAddr->selectedRow(), 1);
    EXPECT_EQ(c->ipAddrViewIpaddr->value(), "192.168.1.20");
    EXPECT_EQ(c->ipAddrViewNetworkMask->value(), "255.255.255.0");
    EXPECT_EQ(c->ipAddrDefaultGateway->value(), "192.168.1.1");
    EXPECT_TRUE(c->ipAddrDefaultGateway->isEnabled());
    EXPECT_EQ(c->ipAddrViewChooseDNSServer->selectedRow(), 1);
    EXPECT_EQ(c->ipAddrViewFirstServerAddr->value(), "8.8.8.8");
    EXPECT_EQ(c->ipAddrViewSecondServerAddr->value(), "9.9.9.9");
    // The cache holds the seven keys of the read as well as the controls, and the later steps
    // compare against it.
    EXPECT_EQ(c->ipAddrDict.size(), 7u);

    // The camera goes automatic (the tab's own write); a read of "no" then leaves the address
    // fields disabled with the text they have.
    chooseIp(*c, 0);
    // With address row 0 and the server row still 1, this writes "no" for the address choice. The
    // simulator keeps it, which is what the refresh below reads back.
    c->ipAddrViewApply(nullptr);
    settle(*c->ipAddrLocalSetting);
    // A text the camera never held. If the refresh filled the field for an automatic address, even
    // with an empty text, this value would be gone afterwards.
    c->ipAddrViewIpaddr->setValue("10.9.9.9");
    c->ipAddrViewRefresh(nullptr);
    settle(*c->ipAddrLocalSetting);
    EXPECT_EQ(c->ipAddrDict.at("CONFIG_ETHERNET_IP_STATIC"), "no");
    EXPECT_EQ(c->ipAddrViewChooseIpAddr->selectedRow(), 0);
    EXPECT_FALSE(c->ipAddrViewIpaddr->isEnabled());
    EXPECT_EQ(c->ipAddrViewIpaddr->value(), "10.9.9.9");
    EXPECT_EQ(c->ipAddrViewNetworkMask->value(), "255.255.255.0");

    // Missing keys: an address of "yes" without its texts empties the fields; unknown texts leave
    // the block.
    lan::LocalSettingResult r;
    r.set("result", "0");
    r.set("CONFIG_ETHERNET_IP_STATIC", "yes");
    r.set("CONFIG_ETHERNET_DNS_STATIC", "YES");
    // Emptied by hand because the handler is called without a new request. Otherwise texts from
    // the earlier read could stand in for the missing keys and the fields would not come out
    // empty.
    c->ipAddrDict.clear();
    c->onGetGeneralConfigFinished(*c->ipAddrLocalSetting, &r);
    EXPECT_EQ(c->ipAddrViewIpaddr->value(), "");
    EXPECT_EQ(c->ipAddrDefaultGateway->value(), "");
    EXPECT_EQ(c->ipAddrViewChooseDNSServer->selectedRow(), 1); // forced by the static address
    EXPECT_EQ(c->ipAddrViewFirstServerAddr->value(), "8.8.8.8");
    // Neither "yes" nor "no", so the handler leaves the address matrix on the row the previous
    // reply set.
    r.set("CONFIG_ETHERNET_IP_STATIC", "maybe");
    c->ipAddrDict.clear();
    c->onGetGeneralConfigFinished(*c->ipAddrLocalSetting, &r);
    EXPECT_EQ(c->ipAddrViewChooseIpAddr->selectedRow(), 1);
}

// Each case puts five texts and two rows into the same window and applies them. A refusal must
// show one prompt, focus the empty field and send nothing; otherwise the pairs that arrive must
// match exactly, with no extra key.
TEST_F(NetworkTabs, TheIpWriteRefusesEmptyRequiredFieldsAndSendsWhatTheRowsSay) {
    struct Case {
        const char* what;
        int address, servers;
        // Needs five entries in the order of the fields array in the loop below, which indexes 0
        // to 4 without checking the size.
        std::vector<std::string> texts; // address, mask, gateway, first server, second server
        const char* refusal;            // null: sent
        // The table is built before the window exists, so the field is named by a member pointer
        // and resolved on the controller once there is one.
        ui::TextField* Controller::*focus;
        Pairs sent;
    };
    // Used with automatic rows too, to show that text standing in a field is not sent when its row
    // is automatic: the "all automatic" case fills five fields and sends two pairs.
    const std::vector<std::string> full = {"10.0.0.5", "255.0.0.0", "10.0.0.1", "10.0.0.53", "10.0.0.54"};
    // The checks go address, mask, gateway, first server and stop at the first empty one: "no
    // mask" also lacks a gateway and a first server but gives one prompt. "No first server" has an
    // empty address as well, which is not asked for on an automatic row. The second server is
    // optional, and its key is left out when empty. Only emptiness counts, so "300.1" and "x" are
    // sent as typed.
    const std::vector<Case> cases = {
        {"no address",
         1,
         1,
         {"", "255.0.0.0", "10.0.0.1", "10.0.0.53", ""},
         "kIpcamLocalIpAddrViewIpAddrIsEmpty",
         &Controller::ipAddrViewIpaddr,
         {}},
        {"no mask",
         1,
         1,
         {"10.0.0.5", "", "", "", ""},
         "kIpcamLocalIpAddrViewNetworkMaskIsEmpty",
         &Controller::ipAddrViewNetworkMask,
         {}},
        {"no gateway",
         1,
         1,
         {"10.0.0.5", "255.0.0.0", "", "", ""},
         "kIpcamLocalIpAddrViewDefaultGatewayIsEmpty",
         &Controller::ipAddrDefaultGateway,
         {}},
        {"no first server",
         0,
         1,
         {"", "", "", "", "10.0.0.54"},
         "kIpcamLocalIpAddrViewFirstDNSIsEmpty",
         &Controller::ipAddrViewFirstServerAddr,
         {}},
        {"static, no second server",
         1,
         1,
         {"10.0.0.5", "255.0.0.0", "10.0.0.1", "10.0.0.53", ""},
         nullptr,
         nullptr,
         {{"CONFIG_ETHERNET_IP_STATIC", "yes"},
          {"CONFIG_ETHERNET_STATIC_IPADDR", "10.0.0.5"},
          {"CONFIG_ETHERNET_STATIC_NETMASK", "255.0.0.0"},
          {"CONFIG_ETHERNET_STATIC_DEFAULTGATEWAY", "10.0.0.1"},
          {"CONFIG_ETHERNET_DNS_STATIC", "yes"},
          {"CONFIG_ETHERNET_STATIC_DNS1", "10.0.0.53"}}},
        {"static, both servers, unchecked forms",
         1,
         1,
         {"300.1", "x", "10.0.0.1", "10.0.0.53", "10.0.0.54"},
         nullptr,
         nullptr,
         {{"CONFIG_ETHERNET_IP_STATIC", "yes"},
          {"CONFIG_ETHERNET_STATIC_IPADDR", "300.1"},
          {"CONFIG_ETHERNET_STATIC_NETMASK", "x"},
          {"CONFIG_ETHERNET_STATIC_DEFAULTGATEWAY", "10.0.0.1"},
          {"CONFIG_ETHERNET_DNS_STATIC", "yes"},
          {"CONFIG_ETHERNET_STATIC_DNS1", "10.0.0.53"},
          {"CONFIG_ETHERNET_STATIC_DNS2", "10.0.0.54"}}},
        {"all automatic",
         0,
         0,
         full,
         nullptr,
         nullptr,
         {{"CONFIG_ETHERNET_IP_STATIC", "no"}, {"CONFIG_ETHERNET_DNS_STATIC", "no"}}},
        {"automatic address, static servers",
         0,
         1,
         full,
         nullptr,
         nullptr,
         {{"CONFIG_ETHERNET_IP_STATIC", "no"},
          {"CONFIG_ETHERNET_DNS_STATIC", "yes"},
          {"CONFIG_ETHERNET_STATIC_DNS1", "10.0.0.53"},
          {"CONFIG_ETHERNET_STATIC_DNS2", "10.0.0.54"}}},
    };
    auto c = openOn(false);
    // Counts the writes that should have arrived. Each wait uses it as the expected total, and the
    // final comparison shows that none of the refused cases reached the camera.
    size_t sent = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        chooseIp(*c, k.address, k.servers);
        ui::TextField* fields[] = {c->ipAddrViewIpaddr, c->ipAddrViewNetworkMask, c->ipAddrDefaultGateway,
                                   c->ipAddrViewFirstServerAddr, c->ipAddrViewSecondServerAddr};
        for (size_t i = 0; i < 5; ++i)
            fields[i]->setValue(k.texts[i]);
        // Takes the focus away first, so a focused field after a refusal was chosen by this case
        // and not left from the one before.
        c->window()->makeFirstResponder(nullptr);
        // Set to true as a marker. A write by Apply turns it to false, so a value that is still
        // true shows that the refusal came before that step.
        c->isIpAddrViewDone = true;
        c->ipAddrViewApply(nullptr);
        if (k.refusal) {
            // Each case expects just its own prompt although the window is shared, so prompts()
            // has to give what was shown since it was last called. Leaving out a call would carry
            // a prompt into the next case.
            EXPECT_EQ(prompts(), std::vector<std::string>{text(k.refusal)});
            EXPECT_EQ(c->window()->firstResponder(), (*c).*k.focus);
            EXPECT_TRUE(c->isIpAddrViewDone); // nothing went out
        } else {
            ++sent;
            // Waits until the simulator has logged this write before the client is settled. It is
            // fatal, as lastWrite would otherwise return the previous case's line and compare the
            // wrong request.
            ASSERT_TRUE(sim->waitRequests("set", "config", sent));
            settle(*c->ipAddrLocalSetting);
            EXPECT_TRUE(has(lastWrite(), "\"ok\": true"));
            EXPECT_EQ(pairsSent(lastWrite()), k.sent);
            EXPECT_FALSE(c->isIpAddrViewDone);
            EXPECT_TRUE(prompts().empty());
        }
        rig.loop->runForSec(3);
    }
    EXPECT_EQ(sim->requests("set", "config").size(), sent);
    // Apply keeps the window open whether it refuses or succeeds; the delegate would have logged
    // "close" otherwise.
    EXPECT_TRUE(delegate->calls.empty());
}

// What the camera answers the tab's request (a script action; "drop": no answer, so the
// time-out) and what the window does.
TEST_F(NetworkTabs, TheResultTableOfBothTabs) {
    // The IP operations stand before the Wi-Fi ones, because the loop decides the tab by comparing
    // with WifiRead. A new operation has to go into its own group.
    enum Op { IpRead, IpDone, IpApply, WifiRead, WifiDone, WifiApply };
    struct Row {
        const char* what;
        Op op;
        const char* action;
        // The text keys of the prompts in the order they must appear. An empty list means that no
        // prompt may appear.
        std::vector<const char*> prompts;
        bool closed;
        // Optional: rows without it leave the function empty, and the loop tests it before
        // calling, since calling an empty std::function throws.
        std::function<void(Controller&)> check = {};
    };
    // Result 2 asks about the password and closes the window on either tab. Result 7 neither
    // prompts nor closes. After result 1 Done closes on both tabs, but Apply closes only for
    // Wi-Fi. A time-out leaves the window open even after Done, so the user can try again.
    const std::vector<Row> rows = {
        {"ip read, no answer",
         IpRead,
         R"({"drop": true})",
         {"kIpcamLocalSettingTimeout"},
         false,
         [](Controller& c) {
             EXPECT_EQ(c.ipAddrViewIpaddr->value(), "10.1.1.1");
             EXPECT_EQ(c.ipAddrDict.at("CONFIG_ETHERNET_STATIC_IPADDR"), "192.168.1.20"); // the first read's
         }},
        {"ip read, 1",
         IpRead,
         R"({"result": "1"})",
         {"kIpcamLocalIpAddrViewRefreshFail"},
         false,
         [](Controller& c) {
             EXPECT_TRUE(c.ipAddrDict.empty());
             EXPECT_EQ(c.ipAddrViewIpaddr->value(), "10.1.1.1"); // nothing to fill
         }},
        {"ip read, 2", IpRead, R"({"result": "2"})", {"kIpcamLocalProtertyAdminPasswordIsWrong"}, true},
        {"ip read, 7", IpRead, R"({"result": "7"})", {}, false},
        {"ip done, 0", IpDone, R"({})", {}, true},
        {"ip done, 1", IpDone, R"({"result": "1"})", {"kIpcamLocalIpAddrViewSettingFail"}, true},
        {"ip done, no answer", IpDone, R"({"drop": true})", {"kIpcamLocalSettingTimeout"}, false},
        {"ip apply, 0",
         IpApply,
         R"({"params": false})",
         {},
         false,
         [](Controller& c) {
             // The cache from the controls: the texts that are there, the gateway always.
             EXPECT_EQ(c.ipAddrDict, (Controller::Cache{{"CONFIG_ETHERNET_IP_STATIC", "yes"},
                                                        {"CONFIG_ETHERNET_STATIC_IPADDR", "10.1.1.1"},
                                                        {"CONFIG_ETHERNET_STATIC_NETMASK", "255.255.255.0"},
                                                        {"CONFIG_ETHERNET_STATIC_DEFAULTGATEWAY", "10.1.1.254"},
                                                        {"CONFIG_ETHERNET_DNS_STATIC", "yes"},
                                                        {"CONFIG_ETHERNET_STATIC_DNS1", "8.8.8.8"},
                                                        {"CONFIG_ETHERNET_STATIC_DNS2", "9.9.9.9"}}));
             EXPECT_EQ(c.ipAddrViewIpaddr->value(), "10.1.1.1"); // not redrawn
         }},
        {"ip apply, 1", IpApply, R"({"result": "1"})", {"kIpcamLocalIpAddrViewSettingFail"}, false},
        {"ip apply, 2", IpApply, R"({"result": "2"})", {"kIpcamLocalProtertyAdminPasswordIsWrong"}, true},
        {"wifi read, no answer",
         WifiRead,
         R"({"drop": true})",
         {"kIpcamLocalSettingTimeout"},
         false,
         [](Controller& c) {
             EXPECT_TRUE(c.wifiDict.empty());
             EXPECT_EQ(c.wifiViewESSIDName->value(), ""); // the fill of an empty cache
         }},
        {"wifi read, 1",
         WifiRead,
         R"({"result": "1"})",
         {"kIpcamLocalIpAddrViewSettingFail"},
         false,
         [](Controller& c) { EXPECT_TRUE(c.wifiDict.empty()); }},
        {"wifi read, 2", WifiRead, R"({"result": "2"})", {"kIpcamLocalProtertyAdminPasswordIsWrong"}, true},
        {"wifi done, 0", WifiDone, R"({})", {"kIpcamWIFIViewRestartTermDevice"}, true},
        {"wifi done, 1", WifiDone, R"({"result": "1"})", {"kIpcamLocalIpAddrViewSettingFail"}, true},
        {"wifi done, no answer", WifiDone, R"({"drop": true})", {"kIpcamLocalSettingTimeout"}, false},
        {"wifi apply, 0",
         WifiApply,
         R"({"params": false})",
         {"kIpcamWIFIViewRestartTermDevice"},
         false,
         [](Controller& c) {
             EXPECT_EQ(c.wifiDict, (Controller::Cache{{"CONFIG_WIFI_ENABLE", "no"},
                                                      {"CONFIG_WIFI_SSID", "home"},
                                                      {"CONFIG_WIFI_SECURITY_PASSWORD", ""},
                                                      {"CONFIG_WIFI_SECURITY_OPTION", "WEP"},
                                                      {"CONFIG_WIFI_WEPAUTH", "SharedKey"},
                                                      {"CONFIG_WIFI_IP_STATIC", "no"},
                                                      {"CONFIG_WIFI_STATIC_IPADDR", "192.168.2.20"},
                                                      {"CONFIG_WIFI_DNS_STATIC", "yes"},
                                                      {"CONFIG_WIFI_STATIC_DNS1", "1.1.1.1"}}));
         }},
        {"wifi apply, 1", WifiApply, R"({"result": "1"})", {"kIpcamLocalIpAddrViewSettingFail"}, true},
        {"wifi apply, 7", WifiApply, R"({"result": "7"})", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const bool wifi = row.op >= WifiRead;
        const bool read = row.op == IpRead || row.op == WifiRead;
        // The tab's first read is answered as usual; the row's request is the next of its key.
        const std::string key = read ? "get/config#2" : "set/config#1";
        // The delegate outlives the row's window, so a "close" from the previous row has to be
        // removed before this row's calls are compared.
        delegate->calls.clear();
        // Each row starts the simulator again with its own script. For "ip apply, 1" the text ends
        // in "script": {"set/config#1": [{"result": "1"}]}, so the first write is answered with
        // that result and the tab's first read is not affected.
        auto c = openOn(wifi, std::string(R"("config": {)") + kStaticEthernet +
                                  R"(, "CONFIG_WIFI_ENABLE": "yes", "CONFIG_WIFI_IP_STATIC": "yes",
                                  "CONFIG_WIFI_STATIC_IPADDR": "192.168.2.20"}, "script": {")" +
                                  key + R"(": [)" + row.action + "]}");
        // The controls get values that differ from the camera's, so the checks can tell text taken
        // from the controls from text that was read. The mask and server fields of the IP tab keep
        // what the first read filled in.
        if (wifi) {
            c->wifiViewEnableWIFI->setState(ButtonState::Off);
            c->wifiViewESSIDName->setValue("home");
            ui::appkit::selectItemWithTag(*c->wifiViewWIFIAuthenTypePopUpButton, 2);
            chooseWifi(*c, 0, 1);
            c->wifiViewFirstServerIpAddr->setValue("1.1.1.1");
            c->wifiViewSecondServerIpAddr->setValue("");
        } else {
            c->ipAddrViewIpaddr->setValue("10.1.1.1");
            c->ipAddrDefaultGateway->setValue("10.1.1.254");
        }
        switch (row.op) {
        case IpRead:
            c->ipAddrViewRefresh(nullptr);
            break;
        case IpDone:
            c->ipAddrViewDone(nullptr);
            break;
        case IpApply:
            c->ipAddrViewApply(nullptr);
            break;
        case WifiRead:
            c->wifiViewRefresh(nullptr);
            break;
        case WifiDone:
            c->wifiViewDone(nullptr);
            break;
        case WifiApply:
            c->wifiViewApply(nullptr);
            break;
        }
        // Each tab has its own client, and it is the one that sent the row's request that must be
        // settled.
        lan::LocalSetting& client = wifi ? *c->wifiAddrLocalSetting : *c->ipAddrLocalSetting;
        // A dropped request gives no reply to wait for. No prompt may show until the virtual clock
        // is moved past the time-out.
        if (has(row.action, "drop")) {
            EXPECT_TRUE(prompts().empty());
            timeOut();
        }
        settle(client);
        std::vector<std::string> want;
        for (const char* k : row.prompts)
            want.push_back(text(k));
        EXPECT_EQ(prompts(), want);
        // Checked together with the visibility below: closing has to reach the delegate once and
        // also hide the window.
        EXPECT_EQ(delegate->calls, row.closed ? std::vector<std::string>{"close"} : std::vector<std::string>{});
        EXPECT_EQ(c->window()->isVisible(), !row.closed);
        if (row.check) row.check(*c);
        // The row's window and the last reference to it go before the next row starts its own
        // simulator, so that no controller from this row is left to act during the next.
        drop(c);
        c.reset();
        rig.loop->runForSec(3);
    }
}

// --- the Wi-Fi tab ---

TEST_F(NetworkTabs, TheWifiReadAsksItsTwelveKeysInOrderAndNeverShowsTheKey) {
    // The camera lacks the WEP mode, the mask and the first server, yet the tab asks for all
    // twelve keys. The password is in the reply but must not appear in the field, while the name
    // must come through with its markup characters unchanged.
    auto c = openOn(true, R"("config": {"CONFIG_WIFI_ENABLE": "no", "CONFIG_WIFI_SSID": "<b>home</b> & co",
        "CONFIG_WIFI_SECURITY_OPTION": "WPA-PSK", "CONFIG_WIFI_SECURITY_PASSWORD": "secret-key",
        "CONFIG_WIFI_IP_STATIC": "yes", "CONFIG_WIFI_STATIC_IPADDR": "192.168.2.20",
        "CONFIG_WIFI_STATIC_DEFAULTGATEWAY": "192.168.2.1", "CONFIG_WIFI_DNS_STATIC": "yes",
        "CONFIG_WIFI_STATIC_DNS2": "9.9.9.9"})");
    const auto reads = sim->requests("get", "config");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_TRUE(has(reads[0], "\"ok\": true")) << reads[0];
    EXPECT_EQ(keysAsked(reads[0]), kWifiKeys);
    EXPECT_TRUE(prompts().empty());
    EXPECT_EQ(c->wifiViewEnableWIFI->state(), ButtonState::Off);
    EXPECT_EQ(c->wifiViewESSIDName->value(), "<b>home</b> & co"); // plain text
    EXPECT_EQ(ui::appkit::selectedTag(*c->wifiViewWIFIAuthenTypePopUpButton), 3);
    EXPECT_TRUE(c->wifiViewWIFIPassword->isSecure());
    EXPECT_EQ(c->wifiViewWIFIPassword->value(), "");
    EXPECT_EQ(c->wifiViewChooseGetIpType->selectedRow(), 1);
    EXPECT_EQ(c->wifiViewIpAddr->value(), "192.168.2.20");
    EXPECT_EQ(c->wifiViewNetWorkMask->value(), ""); // a missing key empties the field
    EXPECT_EQ(c->wifiViewDefaultGateway->value(), "192.168.2.1");
    EXPECT_TRUE(c->wifiViewIpAddr->isEnabled());
    EXPECT_EQ(c->wifiViewChooseDNSServer->selectedRow(), 1);
    EXPECT_FALSE(c->wifiViewChooseDNSServer->isCellEnabled(0));
    EXPECT_EQ(c->wifiViewSecondServerIpAddr->value(), "9.9.9.9");

    // A reply without the address choice: the address block stays, both matrices included.
    c->wifiViewFirstServerIpAddr->setValue("typed");
    lan::LocalSettingResult r;
    r.set("result", "0");
    r.set("CONFIG_WIFI_ENABLE", "yes");
    // The server choice and the address text are in the reply but have no effect, because the
    // address choice is missing and the whole block depends on it.
    r.set("CONFIG_WIFI_DNS_STATIC", "no");
    r.set("CONFIG_WIFI_STATIC_IPADDR", "10.0.0.1");
    // The handler is called directly, so the keys of the first read are removed by hand; the old
    // address choice would otherwise still be found.
    c->wifiDict.clear();
    c->onGetGeneralConfigFinished(*c->wifiAddrLocalSetting, &r);
    EXPECT_EQ(c->wifiViewEnableWIFI->state(), ButtonState::On);
    EXPECT_EQ(c->wifiViewChooseGetIpType->selectedRow(), 1);
    EXPECT_EQ(c->wifiViewChooseDNSServer->selectedRow(), 1);
    EXPECT_EQ(c->wifiViewIpAddr->value(), "192.168.2.20");
    EXPECT_EQ(c->wifiViewFirstServerIpAddr->value(), "typed");
    EXPECT_EQ(c->wifiViewESSIDName->value(), ""); // the name is filled whatever the reply holds

    // The security pop-up from the camera's two keys; anything else leaves it.
    struct Sec {
        const char* option; // null: missing
        const char* wepAuth;
        // The tags selected before and after the reply. Where a change is expected the two differ,
        // and where none is expected they are equal.
        int before, after;
    };
    // The WEP mode counts only with the option WEP: "WPA-PSK" with "SharedKey" gives 3, while
    // "WEP" needs a known mode to give 1 or 2. With "Auto" or no mode the old tag stays, 0 and 3
    // here. "WPA2-PSK" is not among the options the pop-up takes from the camera, so tag 1 stays.
    const Sec secs[] = {{"NONE", nullptr, 3, 0},        {"WEP", "OpenSystem", 0, 1},  {"WEP", "SharedKey", 0, 2},
                        {"WPA-PSK", "SharedKey", 0, 3}, {"WEP", nullptr, 3, 3},       {"WEP", "Auto", 0, 0},
                        {"WPA2-PSK", nullptr, 1, 1},    {nullptr, "OpenSystem", 2, 2}};
    for (const auto& s : secs) {
        SCOPED_TRACE(std::string(s.option ? s.option : "-") + "/" + (s.wepAuth ? s.wepAuth : "-"));
        ui::appkit::selectItemWithTag(*c->wifiViewWIFIAuthenTypePopUpButton, s.before);
        // A new reply for each row, so that a key which is null in the table is really missing and
        // not left from the row before.
        lan::LocalSettingResult sr;
        sr.set("result", "0");
        if (s.option) sr.set("CONFIG_WIFI_SECURITY_OPTION", s.option);
        if (s.wepAuth) sr.set("CONFIG_WIFI_WEPAUTH", s.wepAuth);
        c->wifiDict.clear();
        c->onGetGeneralConfigFinished(*c->wifiAddrLocalSetting, &sr);
        EXPECT_EQ(ui::appkit::selectedTag(*c->wifiViewWIFIAuthenTypePopUpButton), s.after);
    }
}

// The Wi-Fi write differs from the IP write: fields that do not apply are sent as empty texts and
// not left out, and an empty mask with a static address is not refused. The one refusal in the
// table is for a key that is too long.
TEST_F(NetworkTabs, TheWifiWriteTakesTheSecurityTableTheKeyLimitAndTheAddressRows) {
    // The longest key accepted; one more character is refused.
    const std::string key64(64, 'k');
    struct Case {
        const char* what;
        ButtonState enable;
        int tag;
        std::string key;
        int address, servers;
        bool refused;
        Pairs expect; // the entries checked (others as the base below)
        // Keys that must not be sent at all, which differs from being sent with an empty text.
        // Their number is also taken from the twelve expected pairs.
        std::vector<std::string> absent = {};
    };
    // The tags map to option and WEP mode as 0 to NONE and "", 1 to WEP and OpenSystem, 2 to WEP
    // and SharedKey, 3 to WPA-PSK and "". A box in the mixed state stands for neither yes nor no,
    // so its key is left out and eleven pairs arrive.
    const std::vector<Case> cases = {
        {"none, 64 characters",
         ButtonState::On,
         0,
         key64,
         0,
         0,
         false,
         {{"CONFIG_WIFI_ENABLE", "yes"},
          {"CONFIG_WIFI_SECURITY_OPTION", "NONE"},
          {"CONFIG_WIFI_WEPAUTH", ""},
          {"CONFIG_WIFI_SECURITY_PASSWORD", key64},
          {"CONFIG_WIFI_IP_STATIC", "no"},
          {"CONFIG_WIFI_STATIC_IPADDR", ""},
          {"CONFIG_WIFI_STATIC_NETMASK", ""},
          {"CONFIG_WIFI_STATIC_DEFAULTGATEWAY", ""},
          {"CONFIG_WIFI_DNS_STATIC", "no"},
          {"CONFIG_WIFI_STATIC_DNS1", ""},
          {"CONFIG_WIFI_STATIC_DNS2", ""}}},
        {"65 characters", ButtonState::On, 3, key64 + "k", 0, 0, true, {}},
        {"64 characters of two bytes each",
         ButtonState::On,
         3,
         [] {
             // Builds 64 characters that take 128 bytes in UTF-8. Being accepted shows that the
             // limit counts characters; a count of bytes would refuse this key.
             std::string s;
             for (int i = 0; i < 64; ++i)
                 s += "é";
             return s;
         }(),
         0,
         0,
         false,
         {{"CONFIG_WIFI_SECURITY_OPTION", "WPA-PSK"}, {"CONFIG_WIFI_WEPAUTH", ""}}},
        {"WEP open system, off",
         ButtonState::Off,
         1,
         "",
         1,
         1,
         false,
         {{"CONFIG_WIFI_ENABLE", "no"},
          {"CONFIG_WIFI_SECURITY_OPTION", "WEP"},
          {"CONFIG_WIFI_WEPAUTH", "OpenSystem"},
          {"CONFIG_WIFI_SECURITY_PASSWORD", ""},
          {"CONFIG_WIFI_IP_STATIC", "yes"},
          {"CONFIG_WIFI_STATIC_IPADDR", "192.168.2.30"},
          {"CONFIG_WIFI_STATIC_NETMASK", ""},
          {"CONFIG_WIFI_STATIC_DEFAULTGATEWAY", "192.168.2.1"},
          {"CONFIG_WIFI_DNS_STATIC", "yes"},
          {"CONFIG_WIFI_STATIC_DNS1", "8.8.4.4"},
          {"CONFIG_WIFI_STATIC_DNS2", ""}}},
        {"WEP shared key, mixed box",
         ButtonState::Mixed,
         2,
         "abc",
         0,
         1,
         false,
         {{"CONFIG_WIFI_SECURITY_OPTION", "WEP"},
          {"CONFIG_WIFI_WEPAUTH", "SharedKey"},
          {"CONFIG_WIFI_IP_STATIC", "no"},
          {"CONFIG_WIFI_STATIC_IPADDR", ""},
          {"CONFIG_WIFI_DNS_STATIC", "yes"},
          {"CONFIG_WIFI_STATIC_DNS1", "8.8.4.4"}},
         {"CONFIG_WIFI_ENABLE"}},
    };
    auto c = openOn(true);
    size_t sent = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // The cases share one window, so each sets every control the write reads; a value left
        // from the case before would otherwise be sent. The address and server texts are the same
        // for each case, and the rows decide whether they go out.
        c->wifiViewEnableWIFI->setState(k.enable);
        c->wifiViewESSIDName->setValue("cafe");
        c->wifiViewWIFIPassword->setValue(k.key);
        ui::appkit::selectItemWithTag(*c->wifiViewWIFIAuthenTypePopUpButton, k.tag);
        chooseWifi(*c, k.address, k.servers);
        c->wifiViewIpAddr->setValue("192.168.2.30");
        c->wifiViewNetWorkMask->setValue("");
        c->wifiViewDefaultGateway->setValue("192.168.2.1");
        c->wifiViewFirstServerIpAddr->setValue("8.8.4.4");
        c->wifiViewSecondServerIpAddr->setValue("");
        // The name field gets the focus so that a refusal which moved it, to the key field for
        // example, would show. The IP tab's refusals do move the focus.
        c->window()->makeFirstResponder(c->wifiViewESSIDName);
        c->wifiViewApply(nullptr);
        if (k.refused) {
            EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamWIFIPasswordLength64")});
            EXPECT_EQ(c->window()->firstResponder(), c->wifiViewESSIDName); // the focus stays
        } else {
            ++sent;
            ASSERT_TRUE(sim->waitRequests("set", "config", sent));
            settle(*c->wifiAddrLocalSetting);
            const Pairs got = pairsSent(lastWrite());
            EXPECT_TRUE(has(lastWrite(), "\"ok\": true"));
            EXPECT_EQ(got.at("CONFIG_WIFI_SSID"), "cafe");
            for (const auto& [key, value] : k.expect)
                EXPECT_EQ(got.count(key) ? got.at(key) : "<none>", value) << key;
            for (const auto& key : k.absent)
                EXPECT_FALSE(got.count(key)) << key;
            EXPECT_EQ(got.size(), 12u - k.absent.size());
            EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamWIFIViewRestartTermDevice")});
        }
        rig.loop->runForSec(3);
    }
    EXPECT_EQ(sim->requests("set", "config").size(), sent);
    // A tag outside the table sends neither security key.
    c->wifiViewWIFIPassword->setValue("");
    // Adds an item whose tag, 9, lies outside the known 0 to 3, as the pop-up itself offers
    // nothing that reaches this branch.
    c->wifiViewWIFIAuthenTypePopUpButton->list().add("Other", 9);
    ui::appkit::selectItemWithTag(*c->wifiViewWIFIAuthenTypePopUpButton, 9);
    c->wifiViewApply(nullptr);
    // This write comes after the counted loop, so one more than that total is expected.
    ASSERT_TRUE(sim->waitRequests("set", "config", sent + 1));
    settle(*c->wifiAddrLocalSetting);
    const Pairs got = pairsSent(lastWrite());
    EXPECT_FALSE(got.count("CONFIG_WIFI_SECURITY_OPTION"));
    EXPECT_FALSE(got.count("CONFIG_WIFI_WEPAUTH"));
}

// --- the survey ---

TEST_F(NetworkTabs, TheSurveyListsEachNetworkOnceAndASelectionChoosesItsSecurityAndName) {
    // Five networks in six datagrams, the first one twice; a name that looks like markup.
    auto c = openOn(true, R"("networks": [
        {"essid": "home", "bEncryptionEnable": "yes", "bWpa2Enable": "yes", "linkQuality": "80"},
        {"essid": "<i>open</i> & free", "linkQuality": "40"},
        {"essid": "old", "bEncryptionEnable": "yes", "linkQuality": "20"},
        {"essid": "lab", "bEncryptionEnable": "no", "linkQuality": "10"},
        {"essid": "office", "bEncryptionEnable": "yes", "bWpaEnable": "yes", "bWpa2Enable": "yes"}],
      "script": {"wlan scan": [{"network": 0}, {"network": 0, "delay": 0.05}, {"network": 1, "delay": 0.1},
        {"network": 2, "delay": 0.1}, {"network": 3, "delay": 0.15}, {"network": 4, "delay": 0.2, "last": "1"}]})");
    EXPECT_TRUE(sim->requests("wlan scan").empty()); // the tab does not start one by itself
    c->wifiViewSearchAgain(nullptr);
    settle(*c->searchWifiLocalSetting);
    ASSERT_EQ(c->wifiArray.size(), 5u);
    ASSERT_EQ(c->wifiViewTableView->numberOfRows(), 5);
    EXPECT_TRUE(prompts().empty());
    struct RowCells {
        const char* num;
        const char* essid;
        const char* security;
        const char* quality;
    };
    // The number column counts from 1. Security is NONE when the encryption key is missing and
    // empty when it is "no", or "yes" without a WPA flag. With both flags set, as for "office",
    // the WPA one wins and the cell shows WPA-PSK. A missing quality gives an empty cell.
    const RowCells want[] = {{"1", "home", "WPA2-PSK", "80"},
                             {"2", "<i>open</i> & free", "NONE", "40"},
                             {"3", "old", "", "20"},
                             {"4", "lab", "", "10"},
                             {"5", "office", "WPA-PSK", ""}};
    for (int row = 0; row < 5; ++row) {
        SCOPED_TRACE(row);
        const char* columns[] = {"num", "ESSID", "password", "quality"};
        const char* texts[] = {want[row].num, want[row].essid, want[row].security, want[row].quality};
        for (int i = 0; i < 4; ++i) {
            // cellView returns a more general view type, so the cast both checks that the cell is
            // a label and gives access to its text. The null check is fatal because the next line
            // dereferences the pointer.
            auto* cell = dynamic_cast<ui::Label*>(c->wifiViewTableView->cellView(columns[i], row));
            ASSERT_NE(cell, nullptr) << columns[i];
            EXPECT_EQ(cell->text(), texts[i]) << columns[i];
        }
    }
    // A column name the controller does not know gives no view, and not an empty label.
    EXPECT_EQ(c->tableViewViewForTableColumn(*c->wifiViewTableView, "other", 0), nullptr);

    // The selection: the pop-up's tag and the name; the key is left for the user.
    c->wifiViewWIFIPassword->setValue("typed");
    struct Pick {
        int row;
        int tag;
        const char* name;
    };
    // Encryption "no" or missing selects tag 0, "yes" without a WPA flag tag 1, and either WPA
    // flag tag 3. The order makes each pick change the row and the name. It ends on "office", so
    // tag 3 and that name are in place for the nameless network further down.
    const Pick picks[] = {{3, 0, "lab"}, {2, 1, "old"}, {0, 3, "home"}, {1, 0, "<i>open</i> & free"}, {4, 3, "office"}};
    for (const auto& p : picks) {
        SCOPED_TRACE(p.row);
        const std::string before = c->wifiViewESSIDName->value();
        // Selecting the row must by itself run the controller's selection handling; no action is
        // called here as is done for the matrices.
        ASSERT_TRUE(c->wifiViewTableView->selectRow(p.row));
        EXPECT_EQ(ui::appkit::selectedTag(*c->wifiViewWIFIAuthenTypePopUpButton), p.tag);
        EXPECT_EQ(c->wifiViewESSIDName->value(), p.name ? p.name : before);
        EXPECT_EQ(c->wifiViewWIFIPassword->value(), "typed");
    }
    // A survey that brings fewer networks replaces the list; a network without a name leaves its
    // cell empty (not another row's text) and the name field as it is.
    lan::LocalSettingResult one, nameless;
    one.set("essid", "solo");
    nameless.set("bEncryptionEnable", "yes");
    std::vector<lan::LocalSettingResult> list{one, nameless};
    // Hands the list straight to the handler, without a request. Two rows must remain of the
    // earlier five, so the new list replaces the old one and is not added to it.
    c->onSearchWifiFinished(*c->searchWifiLocalSetting, &list);
    ASSERT_EQ(c->wifiViewTableView->numberOfRows(), 2);
    // Returns a marker when there is no label, so that a missing cell cannot pass for an empty one
    // in the checks below.
    auto cellText = [&](const char* column, int row) {
        auto* cell = dynamic_cast<ui::Label*>(c->wifiViewTableView->cellView(column, row));
        return cell ? cell->text() : std::string("<no cell>");
    };
    EXPECT_EQ(cellText("ESSID", 0), "solo");
    EXPECT_EQ(cellText("password", 0), "NONE");
    EXPECT_EQ(cellText("ESSID", 1), "");
    EXPECT_EQ(cellText("password", 1), "");
    EXPECT_EQ(cellText("quality", 1), "");
    ASSERT_TRUE(c->wifiViewTableView->selectRow(1));
    // Encryption "yes" without a WPA flag moves the tag from 3 to 1 even though the network has no
    // name, so security and name are handled separately.
    EXPECT_EQ(ui::appkit::selectedTag(*c->wifiViewWIFIAuthenTypePopUpButton), 1);
    EXPECT_EQ(c->wifiViewESSIDName->value(), "office");
    const auto scans = sim->requests("wlan scan");
    // One scan for the whole test: neither selecting rows nor the list handed over by hand starts
    // another survey.
    EXPECT_EQ(scans.size(), 1u);
}

TEST_F(NetworkTabs, ASurveyWithoutAnswerShowsItsKeyAndAnEmptyList) {
    auto c = openOn(true, R"("networks": [{"essid": "home"}])");
    c->wifiViewSearchAgain(nullptr);
    settle(*c->searchWifiLocalSetting);
    // The list must hold a row first, or the empty list after the failed survey would prove
    // nothing.
    ASSERT_EQ(c->wifiViewTableView->numberOfRows(), 1);
    // The survey cannot be sent: no list at all.
    c->searchWifiLocalSetting->setTargetAddr("255.255.255.255x");
    c->wifiViewSearchAgain(nullptr);
    settle(*c->searchWifiLocalSetting);
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIpcamWIFISearchFail")});
    // Both the array and the table are checked, because a table that was not reloaded would still
    // show the old row after the array was emptied.
    EXPECT_TRUE(c->wifiArray.empty());
    EXPECT_EQ(c->wifiViewTableView->numberOfRows(), 0);
    // A survey that cannot start: the call-time refusal.
    rig.loop->runForSec(3);
    // Without a local password the survey is refused inside the call. The prompt is therefore
    // there at once, and nothing has to be settled before it is read.
    c->getTermDevice()->localPassword.reset();
    c->wifiViewSearchAgain(nullptr);
    EXPECT_EQ(prompts(), std::vector<std::string>{text("kIPCAMErrorInvalidParam")});
    // A reply to another client is not the survey's.
    std::vector<lan::LocalSettingResult> list(2);
    c->onSearchWifiFinished(*c->wifiAddrLocalSetting, &list);
    EXPECT_EQ(c->wifiViewTableView->numberOfRows(), 0);
}

} // namespace
} // namespace vq::app::test
