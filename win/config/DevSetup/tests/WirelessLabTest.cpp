// The camera's Wi-Fi settings (LocalConfig type 3) and the Wi-Fi survey inside the network lab,
// against cameras of the simulator on en0's subnet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "CameraLab.h"
#include "DevSetup/WirelessScan.h"

using namespace camera_lab;

namespace {

// Given to both the simulated camera and the handles, so that requests are meant for this camera.
const char* kSerial = "VQCAM0001";
const std::string kAltAddress = "10.77.0.40"; // a second address of camera cam0-0

constexpr int32_t kAnsweredMs = 5000; // where an answer ends the wait: a loaded machine does not reach it

// Takes the bare item number, such as 13, and adds type 3 to it. The survey's overload below takes
// the complete item constant. Both turn a failure into text so that a table can expect it.
std::string exported(LocalConfigHandle h, int32_t field) {
    char buffer[256];
    if (LocalConfigExport(h, LOCAL_CONFIG_ITEM(3, field), buffer, sizeof buffer) != 0)
        return "<error " + std::to_string(LocalConfigQueryErrorCode(h)) + ">";
    return buffer;
}

std::string exported(LocalWirelessScanHandle h, uint32_t item) {
    char buffer[256];
    if (LocalWirelessScanExportInfo(h, item, buffer, sizeof buffer) != 0)
        return "<error " + std::to_string(LocalWirelessScanQueryErrorCode(h)) + ">";
    return buffer;
}

// The params of a logged request as the simulator read them: "[[\"enable\", {}, \"yes\"], ...".
std::string paramsText(const std::vector<std::pair<std::string, std::string>>& params) {
    // Two pairs {enable, yes} and {essid, x} give [["enable", {}, "yes"], ["essid", {}, "x"]]. The
    // size is 1 only before the first pair, so just the later ones get a comma. Values are not
    // escaped: the caller has to write them as the log does.
    std::string out = "[";
    for (const auto& [element, value] : params)
        out += (out.size() > 1 ? ", [\"" : "[\"") + element + "\", {}, \"" + value + "\"]";
    return out + "]";
}

// The helpers use the same subnet, serial and credentials for the camera and for the handles. Both
// execute overloads give 0 or the handle's last error, so a test compares a single number. Handles
// are not released for the test; each test has to call Uninit.
class WirelessLab : public LabSuite<WirelessLab> {
public:
    // One camera is enough, as the tests here all start Lab::camera(0, 0).
    static constexpr int kCamerasPerSubnet = 1;
    // The address has to be on eth0 before a camera starts, because camera() tells the simulator
    // to bind it. Gives false when the command fails.
    static bool prepare(Lab& lab) {
        return lab.run(Lab::camera(0, 0), "ip addr add " + kAltAddress + "/24 dev eth0") == 0;
    }

protected:
    // Camera cam0-0 with the credentials admin/secret and the rest of its description.
    static std::unique_ptr<Process> camera(const std::string& description = "") {
        // The description is a piece of JSON without outer braces or a leading comma, such as
        // "wifi": {...}; the comma is added here only when there is one. The caller must keep the
        // returned process for as long as the camera has to answer.
        return startCamera(*lab_, Lab::camera(0, 0), kSerial,
                           "\"user\": \"admin\", \"password\": \"secret\", \"alt_bind\": \"" + kAltAddress + "\"" +
                               (description.empty() ? "" : ", " + description));
    }

    // A type 3 handle on en0's subnet; with `unicast`, the camera address is cam0-0's.
    static LocalConfigHandle wifi(int32_t timeoutMs = kAnsweredMs, bool unicast = true) {
        LocalConfigHandle h =
            LocalConfigInit(timeoutMs, 3, Lab::clientIp(0).c_str(), Lab::clientMac(0).c_str(),
                            Lab::gatewayIp(0).c_str(), Lab::gatewayMac(0).c_str(), kSerial, nullptr, "admin", "secret");
        // The check on h keeps a failed Init from causing a second failure here. ASSERT cannot be
        // used because it returns without a value, which a function that returns a handle does not
        // allow.
        if (h && unicast) {
            EXPECT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(3, 7), Lab::cameraIp(0, 0).c_str(), 0), 0);
        }
        return h;
    }
    static int32_t execute(LocalConfigHandle h, bool commit) {
        // The error is read straight after the failed call, before another call on the handle can
        // replace it.
        const int32_t rc = commit ? LocalConfigCommitExecute(h) : LocalConfigQueryExecute(h);
        return rc == 0 ? 0 : LocalConfigQueryErrorCode(h);
    }

    // A survey from en0 as the application starts it, by broadcast unless `unicast`.
    static LocalWirelessScanHandle survey(int32_t timeoutMs, bool unicast = false, const char* password = "secret") {
        // The password is a parameter so that HowTheSurveyEnds can send a wrong one.
        LocalWirelessScanHandle h = LocalWirelessScanInit(
            timeoutMs, Lab::clientIp(0).c_str(), Lab::clientMac(0).c_str(), Lab::gatewayIp(0).c_str(),
            Lab::gatewayMac(0).c_str(), kSerial, nullptr, "admin", password);
        if (h && unicast) {
            EXPECT_EQ(LocalWirelessScanAddInfo(h, WIFI_SCAN_ITEM_CAMERA_ADDRESS, Lab::cameraIp(0, 0).c_str()), 0);
        }
        return h;
    }
    static int32_t execute(LocalWirelessScanHandle h) {
        return LocalWirelessScanExecute(h) == 0 ? 0 : LocalWirelessScanQueryErrorCode(h);
    }
    // The essids of the survey's networks, walked with the cursor.
    static std::vector<std::string> essids(LocalWirelessScanHandle h) {
        // The cursor must be placed before each export, with First for index 0 and Next after
        // that. Afterwards it rests on the last network, so a test that wants the first one has to
        // seek again. Without records the result is empty.
        std::vector<std::string> out;
        for (int32_t i = 0; i < LocalWirelessScanQueryCount(h); ++i) {
            EXPECT_EQ(i == 0 ? LocalWirelessScanSeekToFirst(h) : LocalWirelessScanSeekToNext(h), 0);
            out.push_back(exported(h, WIFI_SCAN_ITEM_ESSID));
        }
        return out;
    }
};

} // namespace

// Compares the request of a query and of a commit with golden files, once the simulator has found
// them well formed.
TEST_F(WirelessLab, TheWifiRequestsAsTheSimulatorReadsThem) {
    auto cam = camera();
    ASSERT_TRUE(cam);
    // When the variable is set, the golden file is written just before it is compared, so such a
    // run cannot find a difference in the request.
    const bool update = std::getenv("VQ_UPDATE_GOLDEN") != nullptr;
    // A commit without a query sends the defaults of the unset items, the others empty.
    for (const auto& [golden, commit] :
         std::vector<std::pair<std::string, bool>>{{"get_wifi", false}, {"set_wifi_default", true}}) {
        SCOPED_TRACE(golden);
        // A handle of its own for each round: the commit must not carry values that the query's
        // answer filled in.
        LocalConfigHandle h = wifi();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(execute(h, commit), 0);
        // One Execute shows up as three requests. All three are taken here, so that seen[0] of the
        // next round is that round's own request.
        const auto seen = requests(*cam, 3, 2000);
        ASSERT_EQ(seen.size(), 3u);
        for (const std::string& line : seen)
            EXPECT_TRUE(has(line, "\"ok\": true")) << line;
        const std::string path = goldenPath(golden);
        if (update) vq::test::writeFile(path, normalisedRequest(seen[0]));
        EXPECT_EQ(normalisedRequest(seen[0]), vq::test::readFile(path));
        EXPECT_EQ(LocalConfigUninit(h), 0);
    }
}

// Follows the values through a whole cycle: query, change two items, commit, RemoveAll, commit
// again. It shows which items an answer fills, which ones a commit sends and which ones RemoveAll
// leaves.
TEST_F(WirelessLab, AQueryThenACommitSendsTheAnsweredValuesBack) {
    const std::string essid = "Caf\xC3\xA9 \xE4\xB8\xAD"; // UTF-8 from the camera passes the commit's check
    auto cam = camera("\"wifi\": {\"essid\": \"" + essid + "\", \"rtscts\": \"2347\", \"bitrate\": \"5.5M\"}");
    ASSERT_TRUE(cam);
    LocalConfigHandle h = wifi();
    ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(3, 16), "dropped", 0), 0); // a query drops what was added
    ASSERT_EQ(execute(h, false), 0);
    // The switches 12, 20 and 24 export as 1 or 0 but travel as yes or no in enable, ipstatic and
    // dnsstatic. Item 16 holds the camera's key, not the text added before the query.
    const std::map<int32_t, std::string> answered = {
        {12, "1"},
        {13, essid},
        {14, "WPA-PSK"},
        {15, "OpenSystem"},
        {16, "k3y"},
        {17, "2347"},
        {18, "off"},
        {19, "5.5M"},
        {20, "0"},
        {21, "192.168.2.20"},
        {22, "255.255.255.0"},
        {23, "192.168.2.1"},
        {24, "0"},
        {25, "192.168.2.1"},
        {26, ""},
        {27, "0a:1b:2c:3d:4e:60"},
        {28, "1800"},
        {29, "1700000000"},
        {30, "0x1"},
    };
    for (const auto& [f, text] : answered)
        EXPECT_EQ(exported(h, f), text) << "field " << f;
    // Takes the query's requests out of the way, so that seen[0] below is the commit.
    ASSERT_EQ(requests(*cam, 3, 2000).size(), 3u);

    // The changed items added; everything else goes back as the camera reported it.
    ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(3, 17), "off", 0), 0);
    // Item 17 replaces an answered value, 2347, while item 26 fills one that was answered empty;
    // the two changes cover both cases.
    ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(3, 26), "8.8.4.4", 0), 0);
    ASSERT_EQ(execute(h, true), 0);
    auto seen = requests(*cam, 3, 2000);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_TRUE(has(seen[0], "\"ok\": true")) << seen[0];
    // Apart from rtscts and dns2 these are the answered values. Items 28 to 30 are missing because
    // a commit does not send them.
    EXPECT_TRUE(has(seen[0], paramsText({{"enable", "yes"},
                                         {"essid", "Caf\\u00e9 \\u4e2d"},
                                         {"securityoption", "WPA-PSK"},
                                         {"wepauth", "OpenSystem"},
                                         {"password", "k3y"},
                                         {"rtscts", "off"},
                                         {"fragment", "off"},
                                         {"bitrate", "5.5M"},
                                         {"ipstatic", "no"},
                                         {"ipaddr", "192.168.2.20"},
                                         {"netmask", "255.255.255.0"},
                                         {"defaultgateway", "192.168.2.1"},
                                         {"dnsstatic", "no"},
                                         {"dns1", "192.168.2.1"},
                                         {"dns2", "8.8.4.4"},
                                         {"mac", "0a:1b:2c:3d:4e:60"}})))
        << seen[0];
    EXPECT_EQ(exported(h, 28), "1800"); // a commit's answer fills nothing

    // RemoveAll clears what a commit sends, the MAC address included, and keeps what only a query gives.
    ASSERT_EQ(LocalConfigRemoveAll(h), 0);
    // A cleared item reads as its default where it has one: 15 and 17 give OpenSystem and off,
    // while 13 and 27 are empty. Items 28 to 30 keep the values of the query.
    for (const auto& [f, text] : std::map<int32_t, std::string>{
             {13, ""}, {15, "OpenSystem"}, {17, "off"}, {27, ""}, {28, "1800"}, {29, "1700000000"}, {30, "0x1"}})
        EXPECT_EQ(exported(h, f), text) << "field " << f;
    // The camera address, password and user are added again, so that the commit does not depend on
    // what RemoveAll left of them.
    ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(3, 7), Lab::cameraIp(0, 0).c_str(), 0), 0);
    ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(3, 2), "secret", 0), 0);
    ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(3, 1), "admin", 0), 0);
    ASSERT_EQ(execute(h, true), 0);
    // One request is enough here, as only the first is looked at.
    seen = requests(*cam, 1, 2000);
    ASSERT_EQ(seen.size(), 1u);
    // The cleared MAC address is still sent, as an empty element; it is not left out.
    EXPECT_TRUE(has(normalisedRequest(seen[0]), "\t\t<mac></mac>\r\n")) << seen[0];
    EXPECT_EQ(LocalConfigUninit(h), 0);
}

// The comparison with yes ignores case but takes the whole text: YES and Yes give 1, while yes!
// gives 0.
TEST_F(WirelessLab, AnswersInCapitalsExportAsOne) {
    auto cam = camera("\"wifi\": {\"enable\": \"YES\", \"ipstatic\": \"Yes\", \"dnsstatic\": \"yes!\"}");
    ASSERT_TRUE(cam);
    LocalConfigHandle h = wifi();
    ASSERT_EQ(execute(h, false), 0);
    EXPECT_EQ(exported(h, 12), "1");
    EXPECT_EQ(exported(h, 20), "1");
    EXPECT_EQ(exported(h, 24), "0");
    EXPECT_EQ(LocalConfigUninit(h), 0);
}

// In the first three rows the bad text comes from the camera itself, so a commit has to check
// answered values as well as added ones. The last two rows exceed the size of a request, once with
// 2000 characters in one item and once with 1000 in each of two.
TEST_F(WirelessLab, ACommitThatCouldBreakOutOrNotFitIsNotSent) {
    const struct {
        const char* what;
        const char* camera;                                 // the camera's wifi settings
        std::vector<std::pair<int32_t, std::string>> added; // after the query
    } cases[] = {
        {"an answered network name with an ampersand", "{\"essid\": \"a&b\"}", {}},
        {"an answered key with a dollar", "{\"password\": \"pa$$\"}", {}},
        {"an answered address that closes its element", "{\"dns2\": \"1.1.1.1</dns2><mac>x</mac><dns2>\"}", {}},
        {"a network name over the datagram", "{}", {{13, std::string(2000, 'n')}}},
        {"name and key together over it", "{}", {{13, std::string(1000, 'n')}, {16, std::string(1000, 'k')}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cam = camera(std::string("\"wifi\": ") + c.camera);
        ASSERT_TRUE(cam);
        LocalConfigHandle h = wifi();
        // The query must succeed even with such values: they are stored, and only the commit
        // refuses them.
        ASSERT_EQ(execute(h, false), 0);
        // With the query's requests taken here, anything found after the commit would have been
        // sent by the commit.
        ASSERT_EQ(requests(*cam, 3, 2000).size(), 3u);
        // The Add accepts the long texts too, because the size is judged only when the whole
        // request is built.
        for (const auto& [f, value] : c.added)
            ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(3, f), value.c_str(), 0), 0);
        EXPECT_EQ(execute(h, true), 3);
        // That nothing was sent can only be shown by waiting, so this wait is spent in full on
        // each row and is kept short.
        EXPECT_TRUE(requests(*cam, 1, 300).empty());
        EXPECT_EQ(LocalConfigUninit(h), 0);
    }
}

// The camera answers both requests from its second address. A handle with the camera address set
// must ignore such answers and run into its time-out, while a broadcast accepts them.
TEST_F(WirelessLab, WithACameraAddressAnswersFromElsewhereAreIgnored) {
    const std::string script =
        "\"script\": {\"get/wifi\": [{\"from\": \"alt\"}], \"wlan scan\": [{\"from\": \"alt\", "
        "\"last\": \"1\"}]}, \"networks\": [{\"ID\": \"1\", \"essid\": \"home\", \"bEncryptionEnable\": \"1\", "
        "\"bWpaEnable\": \"1\", \"bWpa2Enable\": \"1\"}]";
    auto cam = camera(script);
    ASSERT_TRUE(cam);
    for (bool unicast : {true, false}) {
        SCOPED_TRACE(unicast ? "camera address set" : "broadcast");
        // With the address set the whole time-out passes, so it is short. A broadcast ends with
        // the answer, so its long limit costs nothing and helps on a loaded machine.
        const int32_t timeoutMs = unicast ? 400 : kAnsweredMs;
        LocalConfigHandle h = wifi(timeoutMs, unicast);
        // Error 4 stands for no accepted answer within the time-out. The survey below follows the
        // same rule and then has no record.
        EXPECT_EQ(execute(h, false), unicast ? 4 : 0);
        EXPECT_EQ(LocalConfigUninit(h), 0);
        LocalWirelessScanHandle s = survey(timeoutMs, unicast);
        EXPECT_EQ(execute(s), unicast ? 4 : 0);
        EXPECT_EQ(LocalWirelessScanQueryCount(s), unicast ? 0 : 1);
        EXPECT_EQ(LocalWirelessScanUninit(s), 0);
    }
}

// The camera sends five networks and three are recorded. The second one with ID 11 is dropped and
// the first keeps its name; ID 13 is dropped because it lacks bWpa2Enable.
TEST_F(WirelessLab, TheSurveyRecordsEachNetworkOnce) {
    // A network needs all three flags to be recorded, whatever their values; the one with ID 13
    // therefore spells out only two.
    const std::string flags = "\"bEncryptionEnable\": \"1\", \"bWpaEnable\": \"0\", \"bWpa2Enable\": \"1\"";
    auto cam = camera("\"networks\": [{\"ID\": \"11\", \"essid\": \"one\", " + flags +
                      ", \"keyManagementProtocol\": \"psk\", \"linkQuality\": \"80\"}, {\"ID\": \"12\", \"essid\": "
                      "\"two\", " +
                      flags + "}, {\"ID\": \"11\", \"essid\": \"one again\", " + flags +
                      "}, {\"ID\": \"13\", \"essid\": \"no wpa2\", \"bEncryptionEnable\": \"1\", \"bWpaEnable\": "
                      "\"1\"}, {\"ID\": \"14\", \"essid\": \"four\", " +
                      flags + "}]");
    ASSERT_TRUE(cam);
    // The second survey at the end of the test gets no answer and waits this time out in full, so
    // a larger value would lengthen each run.
    LocalWirelessScanHandle h = survey(2500); // the camera's last network ends the first survey early
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(execute(h), 0);
    EXPECT_EQ(essids(h), (std::vector<std::string>{"one", "two", "four"}));
    // essids() has left the cursor on the third network.
    ASSERT_EQ(LocalWirelessScanSeekToFirst(h), 0);
    // The first eight items describe the answering camera and the rest the network under the
    // cursor. The addresses are empty before a survey and are filled by the answer.
    const std::map<uint32_t, std::string> first = {
        {WIFI_SCAN_ITEM_CLIENT_IP, Lab::clientIp(0)},
        {WIFI_SCAN_ITEM_CLIENT_MAC, Lab::clientMac(0)},
        {WIFI_SCAN_ITEM_GATEWAY_IP, Lab::gatewayIp(0)},
        {WIFI_SCAN_ITEM_GATEWAY_MAC, Lab::gatewayMac(0)},
        {WIFI_SCAN_ITEM_DEV_VER, "2.1.0"},
        {WIFI_SCAN_ITEM_RESULT, "0"},
        {WIFI_SCAN_ITEM_REBOOT, "no"},
        {WIFI_SCAN_ITEM_CHARSET, "utf-8"},
        {WIFI_SCAN_ITEM_ESSID, "one"},
        {WIFI_SCAN_ITEM_ENCRYPTION, "1"},
        {WIFI_SCAN_ITEM_WPA, "0"},
        {WIFI_SCAN_ITEM_WPA2, "1"},
        {WIFI_SCAN_ITEM_KEY_MANAGEMENT, "psk"},
        {WIFI_SCAN_ITEM_LINK_QUALITY, "80"},
    };
    for (const auto& [item, text] : first)
        EXPECT_EQ(exported(h, item), text) << std::hex << item;
    // Positions count from 0, so 2 is the network named four. It was sent without a key
    // management, which exports as an empty text and not as an error.
    EXPECT_EQ(LocalWirelessScanSeekToItem(h, 2), 0);
    EXPECT_EQ(exported(h, WIFI_SCAN_ITEM_KEY_MANAGEMENT), "");

    // The request, as the simulator read it, and what it was sent with.
    const auto seen = requests(*cam, 3, 2000);
    ASSERT_EQ(seen.size(), 3u);
    for (const std::string& line : seen)
        EXPECT_TRUE(has(line, "\"ok\": true")) << line;
    const std::string path = goldenPath("wlan_scan");
    if (std::getenv("VQ_UPDATE_GOLDEN")) vq::test::writeFile(path, normalisedRequest(seen[0]));
    EXPECT_EQ(normalisedRequest(seen[0]), vq::test::readFile(path));

    // A second survey that gets no answer leaves nothing of the first.
    cam.reset();
    // Execute drops the earlier result even when it fails itself. The exports then give the same
    // empty text, error 3 and error 8 as on a new handle.
    EXPECT_EQ(execute(h), 4);
    EXPECT_EQ(LocalWirelessScanQueryCount(h), 0);
    EXPECT_EQ(exported(h, WIFI_SCAN_ITEM_CLIENT_IP), "");
    EXPECT_EQ(exported(h, WIFI_SCAN_ITEM_DEV_VER), "<error 3>");
    EXPECT_EQ(exported(h, WIFI_SCAN_ITEM_ESSID), "<error 8>");
    EXPECT_EQ(LocalWirelessScanUninit(h), 0);
}

// Covers the ways a survey can end: the camera's last network, a result other than 0, or the
// time-out with and without networks found. Each row checks the error, the networks and the time
// taken.
TEST_F(WirelessLab, HowTheSurveyEnds) {
    // Carries all three flags, without which the networks would not be recorded at all.
    const std::string network = "\"bEncryptionEnable\": \"1\", \"bWpaEnable\": \"1\", \"bWpa2Enable\": \"1\"";
    std::string five;
    // Builds the networks n1 to n5 with the IDs 1 to 5, separated by commas but without the
    // enclosing brackets, which the rows add.
    for (int i = 1; i <= 5; ++i)
        five += std::string(i > 1 ? ", " : "") + "{\"ID\": \"" + std::to_string(i) + "\", \"essid\": \"n" +
                std::to_string(i) + "\", " + network + "}";
    const int32_t kLongMs = 8000; // a wait that only the camera's last word ends early
    const int32_t kShortMs = 600;
    const int32_t kSendingMs = 1500; // the camera sends for 3 s, its first answer well within this
    const struct {
        const char* what;
        std::string description;
        int32_t timeoutMs;
        const char* password;
        int32_t error;
        std::vector<std::string> essids;
        // The lower bound is included, the upper one is not. For the rows that must end early the
        // upper bound is kLongMs / 2000.0 = 4 s, half of the 8 s time-out; silence must take from
        // 0.6 s to below 2.6 s.
        double atLeast, below; // seconds
    } cases[] = {
        {"last on the third answer",
         "\"networks\": [" + five + "], \"last_at\": 3",
         kLongMs,
         "secret",
         0,
         {"n1", "n2", "n3"},
         0.0,
         kLongMs / 2000.0},
        {"a first result 1",
         "\"networks\": [" + five +
             "], \"script\": {\"wlan scan\": [{\"result\": \"1\"}, "
             "{\"network\": 1}]}",
         kLongMs,
         "secret",
         1,
         {},
         0.0,
         kLongMs / 2000.0},
        {"a wrong password", "\"networks\": [" + five + "]", kLongMs, "wrong", 1, {}, 0.0, kLongMs / 2000.0},
        {"silence",
         "\"networks\": [" + five + "], \"script\": {\"wlan scan\": [{\"drop\": true}]}",
         kShortMs,
         "secret",
         4,
         {},
         kShortMs / 1000.0,
         kShortMs / 1000.0 + 2.0},
        {"a camera that never says last",
         "\"networks\": [" + five +
             "], \"script\": {\"wlan scan\": [{\"network\": 0, \"last\": \"0\", \"repeat\": "
             "300, \"interval\": 0.01}]}",
         kSendingMs,
         "secret",
         0,
         {"n1"},
         kSendingMs / 1000.0,
         kSendingMs / 1000.0 + 2.0},
    };
    // In the last row the camera repeats one network 300 times at 0.01 s, about 3 s in all, so the
    // time-out of 1.5 s ends the survey. As a network was found, that is a success, and the
    // repeats add no further record.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cam = camera(c.description);
        ASSERT_TRUE(cam);
        LocalWirelessScanHandle h = survey(c.timeoutMs, false, c.password);
        // Started after the handle is made, so that only Execute is measured.
        const auto start = Clock::now();
        EXPECT_EQ(execute(h), c.error);
        const double took = secondsSince(start);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        EXPECT_EQ(essids(h), c.essids);
        // Without an answer (error 4) there is no result to export. Error 1 covers two results: 2
        // for the wrong password, recognised by its first letter w, and the 1 that the script
        // sends. The other rows give 0.
        EXPECT_EQ(exported(h, WIFI_SCAN_ITEM_RESULT), c.error == 4   ? "<error 3>"
                                                      : c.error == 1 ? (c.password[0] == 'w' ? "2" : "1")
                                                                     : "0");
        EXPECT_EQ(LocalWirelessScanUninit(h), 0);
    }
}
