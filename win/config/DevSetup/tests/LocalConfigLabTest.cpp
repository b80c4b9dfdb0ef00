// The LocalConfig exchange inside the network lab: cameras played by the simulator on port 500
// in their own namespaces, the client's sockets and neighbour-table flushes in the client's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "CameraLab.h"
#include "DevSetup/DevSetup.h"
#include "testsupport/TempDir.h"
#include "w32/windows.h"

using namespace camera_lab;

namespace {

// Both sides use this serial: the default simulated camera carries it and open() gives it to each
// handle, so a reply under another serial such as VQCAM0002 is not taken. The golden files contain
// it as well, and one mutation below searches for it, so a new value has to be changed in all
// three places.
const char* kSerial = "VQCAM0001";
const std::string kAltAddress = "10.77.0.40"; // a second address of camera cam0-0

std::string goldenDir() {
    return vq::test::sourcePath("win/config/DevSetup/tests/golden");
}

// A failed export becomes the text "<error N>", with N read from the handle straight afterwards.
// That lets one string comparison tell an item that exists but is empty ("") from one that cannot
// be exported ("<error 3>").
std::string exported(LocalConfigHandle h, int32_t item) {
    char buffer[256];
    if (LocalConfigExport(h, item, buffer, sizeof buffer) != 0)
        return "<error " + std::to_string(LocalConfigQueryErrorCode(h)) + ">";
    return buffer;
}

using ItemTexts = std::vector<std::pair<int32_t, std::string>>;

// Every (field, text) of the table exported from the handle of that type.
void expectExports(LocalConfigHandle h, int32_t type, const ItemTexts& items) {
    for (const auto& [f, text] : items)
        EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(type, f)), text) << "field " << f;
}

// Each test starts its own simulated cameras through camera(), builds a handle with open() and
// drives it with execute(). The defaults of the helpers agree with each other (serial,
// admin/secret, subnet 0), so a test states only what it wants to differ.
class DevSetupLab : public LabSuite<DevSetupLab> {
public:
    // Two are needed on subnet 0, where the broadcast test runs a foreign camera and the handle's
    // own one side by side.
    static constexpr int kCamerasPerSubnet = 2;
    // The address has to exist in the camera's namespace before a simulator is started with it as
    // alt_bind; the scripted replies with "from": "alt" depend on it.
    static bool prepare(Lab& lab) {
        return lab.run(Lab::camera(0, 0), "ip addr add " + kAltAddress + "/24 dev eth0") == 0;
    }

protected:
    // One camera of the simulator: admin/secret, the given serial and further description.
    static std::unique_ptr<Process> camera(int subnet, int index, const std::string& sn,
                                           const std::string& extra = "") {
        // Only cam0-0 owns the second address, so every other camera gets an empty alt_bind.
        std::string desc = "\"user\": \"admin\", \"password\": \"secret\", \"alt_bind\": \"" +
                           (subnet == 0 && index == 0 ? kAltAddress : std::string()) + "\"";
        // The extra text is pasted in as further JSON members, so it must be a comma-separated
        // list of "key": value pairs without enclosing braces.
        if (!extra.empty()) desc += ", " + extra;
        return startCamera(*lab_, Lab::camera(subnet, index), sn, desc);
    }
    static std::unique_ptr<Process> camera(const std::string& extra = "") { return camera(0, 0, kSerial, extra); }

    // A handle on en0's subnet; with `unicast`, the camera address is cam0-0's.
    static LocalConfigHandle open(int32_t type, int32_t timeoutMs, bool unicast = true, const char* clientIp = nullptr,
                                  const char* deviceMac = nullptr) {
        LocalConfigHandle h = LocalConfigInit(timeoutMs, type, clientIp ? clientIp : Lab::clientIp(0).c_str(),
                                              Lab::clientMac(0).c_str(), Lab::gatewayIp(0).c_str(),
                                              Lab::gatewayMac(0).c_str(), kSerial, deviceMac, "admin", "secret");
        // Item 7 is the camera address. Left unset, it exports as "" and the request goes out by
        // broadcast. A null handle is passed back untouched for the caller to check.
        if (h && unicast) {
            EXPECT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(type, 7), Lab::cameraIp(0, 0).c_str(), 0), 0);
        }
        return h;
    }

    // Runs the exchange; 0 or the error code.
    static int32_t execute(LocalConfigHandle h, bool commit) {
        // The return value only tells success from failure, and the reason comes from the handle.
        // It has to be fetched before the next call on that handle: after a time-out this yields
        // 4, but a failed export then leaves 3 in its place.
        const int32_t rc = commit ? LocalConfigCommitExecute(h) : LocalConfigQueryExecute(h);
        return rc == 0 ? 0 : LocalConfigQueryErrorCode(h);
    }
};

// One request to provoke: the handle's type, commit or query, and the items that shape it. The
// file name is also the trace label and, with ".xml" added, the name of the golden file.
struct GoldenCase {
    const char* file;
    int32_t type;
    bool commit;
    std::vector<std::pair<int32_t, const char*>> items; // added first
    const char* deviceMac = nullptr;
};

// Two tests share this table: one compares live requests with the files, the other hands the same
// files to the simulator's checker. A new row therefore needs its golden file too. Rows of one
// type often differ only in item 12: a type 8 commit without it is restart_system, and with "1",
// "2" or "3" it is restart_http, restart_video or restart_snapshot.
const std::vector<GoldenCase>& goldenCases() {
    static const std::vector<GoldenCase> all = {
        {"auth_admin", 1, true, {}},
        {"auth_user", 1, false, {{12, "1"}}},
        {"get_ethernet", 2, false, {}},
        {"set_ethernet",
         2,
         true,
         {{12, "1"},
          {13, "192.168.1.30"},
          {14, "255.255.255.0"},
          {15, "192.168.1.1"},
          {16, "0"},
          {17, "192.168.1.1"},
          {19, "0a:1b:2c:3d:4e:60"}}},
        {"get_name_status", 4, false, {}},
        {"get_time", 5, false, {}},
        {"set_time_default", 5, true, {}},
        {"set_time", 5, true, {{12, "1700000000.250000"}}},
        {"restore_config", 6, true, {}},
        {"restore_firmware", 6, true, {{12, "1"}}},
        {"format_memory_card", 7, true, {}},
        {"restart_system", 8, true, {}},
        {"restart_http", 8, true, {{12, "1"}}},
        {"restart_video", 8, true, {{12, "2"}}},
        {"restart_snapshot", 8, true, {{12, "3"}}},
        {"set_admin_info", 9, true, {{13, "root"}, {14, "n3w"}}},
        {"get_mode", 11, false, {}},
        {"set_mode_default", 11, true, {}},
        {"get_mode_device_mac", 11, false, {}, "0a:1b:2c:3d:4e:5f"},
    };
    return all;
}

} // namespace

TEST_F(DevSetupLab, EveryTypeSendsItsGoldenRequestThreeTimes) {
    auto cam = camera("\"user_account\": [\"admin\", \"secret\"]");
    ASSERT_TRUE(cam);
    // Any value of the variable counts, even an empty one. In that mode each file is written just
    // before it is compared, so the comparison proves something only in a run without it.
    const bool update = std::getenv("VQ_UPDATE_GOLDEN") != nullptr;
    for (const auto& c : goldenCases()) {
        SCOPED_TRACE(c.file);
        LocalConfigHandle h = open(c.type, 3000, true, nullptr, c.deviceMac);
        ASSERT_NE(h, nullptr);
        for (const auto& [f, value] : c.items)
            ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(c.type, f), value, 0), 0);
        EXPECT_EQ(execute(h, c.commit), 0);
        auto seen = requests(*cam, 3, 2000);
        ASSERT_EQ(seen.size(), 3u);
        // The first copy is the reference, and all three must match it byte for byte, tag
        // included: a request is repeated, not built anew.
        const std::string raw = decodeBase64(field(seen[0], "raw"));
        for (const auto& line : seen) {
            EXPECT_TRUE(has(line, "\"ok\": true")) << line;
            EXPECT_EQ(decodeBase64(field(line, "raw")), raw);
            // Searching backwards from position 0 can only match at the start, so this is a prefix
            // test. The colon ends the address; without it a longer address beginning with the
            // same digits would pass.
            EXPECT_EQ(field(line, "from").rfind(Lab::clientIp(0) + ":", 0), 0u) << line;
        }
        const std::string path = goldenDir() + "/" + c.file + ".xml";
        // The tag is normalised both when the file is written and when it is compared, so the
        // stored text does not depend on the tag of one particular run.
        if (update) vq::test::writeFile(path, normaliseTag(raw));
        EXPECT_EQ(normaliseTag(raw), vq::test::readFile(path));
        // Item 9 is the result from the reply and cannot be exported after a time-out, so success
        // here shows that an answer was taken.
        char tag[16];
        ASSERT_EQ(LocalConfigExport(h, LOCAL_CONFIG_ITEM(c.type, 9), tag, sizeof tag), 0);
        EXPECT_EQ(LocalConfigUninit(h), 0);
    }
}

TEST_F(DevSetupLab, TheSimulatorAcceptsTheGoldenRequestsAndRefusesBrokenOnes) {
    const std::string checker =
        "python3 " + vq::test::sourcePath("tests/peers/camsim/lanconf.py") + " check --auth=admin:secret ";
    std::string all;
    for (const auto& c : goldenCases()) {
        all += ' ';
        all += goldenDir() + "/" + c.file + ".xml";
    }
    // All golden files go to the checker in one run, and a single refusal fails it. This run also
    // gives the mutations below their meaning: a checker that could not start would return
    // non-zero for them as well.
    EXPECT_EQ(std::system((checker + all + " >/dev/null").c_str()), 0);

    const std::string good = vq::test::readFile(goldenDir() + "/set_ethernet.xml");
    // Each pair spoils one detail of set_ethernet.xml, from line endings and indentation to the
    // version, the direct flag, a yes/no value and the serial. The search text must occur
    // literally in the golden file, and only its first occurrence is replaced.
    const std::vector<std::pair<std::string, std::string>> mutations = {
        {"<ipcam>\r\n", "<ipcam>\n"},
        {"<client_version>1.3.2</client_version>", "<client_version>1.0.0</client_version>"},
        {"\t\t<ipaddr>", "\t<ipaddr>"},
        {"\t<direct>0</direct>", "\t<direct>1</direct>"},
        {"<ipstatic>yes</ipstatic>", "<ipstatic>1</ipstatic>"},
        {"<sn>VQCAM0001</sn>", "<sn></sn>"},
        {"</ipcam>\r\n", "</ipcam>"},
    };
    vq::test::TempDir dir("devsetup-golden");
    ASSERT_FALSE(dir.path().empty());
    int i = 0;
    for (const auto& [from, to] : mutations) {
        std::string bad = good;
        const size_t at = bad.find(from);
        // Stops a pair that no longer fits the golden file. Without this check, replace() would be
        // called with npos and throw std::out_of_range.
        ASSERT_NE(at, std::string::npos) << from;
        bad.replace(at, from.size(), to);
        const std::string number = std::to_string(i++);
        const std::string path = dir.file("m" + number + ".xml");
        ASSERT_TRUE(vq::test::writeFile(path, bad));
        EXPECT_NE(std::system((checker + path + " >/dev/null").c_str()), 0) << "accepted: " << to;
    }
}

// Each script makes the camera answer with one property wrong. Error 4 means that the reply was
// passed over and the time ran out; 0 and 1 mean that it was taken. The alternative address is
// refused only when the handle names a camera address to compare with, so the broadcast case
// accepts the same reply.
TEST_F(DevSetupLab, RepliesThatDoNotAnswerTheRequestAreIgnored) {
    const int32_t kTimeoutMs = 300;   // where nothing is taken
    const int32_t kAnsweredMs = 3000; // where a reply is: it ends the wait
    const struct {
        const char* what;
        int32_t type; // queried
        const char* script;
        bool unicast;
        int32_t error;
    } cases[] = {
        {"a good reply", 11, "{}", true, 0},
        {"direct 0", 11, "{\"get/mode\": [{\"direct\": \"0\"}]}", true, 4},
        {"another tag", 11, "{\"get/mode\": [{\"tag\": \"other\"}]}", true, 4},
        {"another command", 11, "{\"get/mode\": [{\"cmd\": \"set\"}]}", true, 4},
        {"another name", 11, "{\"get/mode\": [{\"name\": \"time\"}]}", true, 4},
        {"another camera", 11, "{\"get/mode\": [{\"sn\": \"VQCAM0002\"}]}", true, 4},
        {"an empty dev_ver", 11, "{\"get/mode\": [{\"dev_ver\": \"\"}]}", true, 4},
        {"no params for ethernet", 2, "{\"get/ethernet\": [{\"params\": false}]}", true, 4},
        {"no params for name and status", 4, "{\"get/name status\": [{\"params\": false}]}", true, 4},
        {"under 40 bytes", 11, "{\"get/mode\": [{\"raw\": \"<ipcam><operation/></ipcam>\"}]}", true, 4},
        {"not XML", 11, "{\"get/mode\": [{\"raw\": \"<ipcam><operation><tag>1</tag></operation></broken>\"}]}", true,
         4},
        {"from another address of the camera", 11, "{\"get/mode\": [{\"from\": \"alt\"}]}", true, 4},
        {"from another address, broadcast", 11, "{\"get/mode\": [{\"from\": \"alt\"}]}", false, 0},
        {"no result", 11, "{\"get/mode\": [{\"result\": null}]}", true, 1},
        {"a wrong tag, then the answer", 11, "{\"get/mode\": [{\"tag\": \"other\"}, {\"delay\": 0.1}]}", true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cam = camera(std::string("\"script\": ") + c.script);
        ASSERT_TRUE(cam);
        // Cases expected to run out get the short limit to keep the test quick. The others get a
        // generous one, which costs nothing because the reply ends the wait.
        LocalConfigHandle h = open(c.type, c.error == 4 ? kTimeoutMs : kAnsweredMs, c.unicast);
        ASSERT_NE(h, nullptr);
        const auto start = Clock::now();
        EXPECT_EQ(execute(h, false), c.error);
        const double took = secondsSince(start);
        if (c.error == 4) {
            // The lower bound shows that the unsuitable reply did not cut the wait short, and the
            // upper one that it did not prolong it: with 300 ms, the call must take from 0.3 s to
            // under 0.8 s.
            EXPECT_GE(took, kTimeoutMs / 1000.0);
            EXPECT_LT(took, kTimeoutMs / 1000.0 + 0.5);
            EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(c.type, 8)), "<error 3>");
        } else {
            EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(c.type, 8)), "2.1.0");
            // A reply without a result is still taken: its version can be exported, its result
            // reads -1, and the exchange ends with error 1 instead of a time-out.
            EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(c.type, 9)), c.error == 1 ? "-1" : "0");
        }
        EXPECT_EQ(LocalConfigUninit(h), 0);
    }
}

TEST_F(DevSetupLab, ErrorsOfTheExchange) {
    // This address contains markup and matters only to the third block, where a query reads it and
    // a commit would have to send it back.
    auto cam = camera("\"ethernet\": {\"ipaddr\": \"10.1.1.1</ipaddr><mac>x</mac><ipaddr>\"}");
    ASSERT_TRUE(cam);
    // 1: the camera refuses a wrong password (its result 2 is kept).
    LocalConfigHandle h = open(1, 2000);
    // Item 2 replaces the password that open() gave to the handle.
    ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(1, 2), "wrong", 0), 0);
    EXPECT_EQ(execute(h, true), 1);
    EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(1, 9)), "2");
    // Reading the three copies takes them out of the camera's log, so the later checks for an
    // empty log see only what was sent after this point.
    EXPECT_EQ(requests(*cam, 3, 2000).size(), 3u);
    EXPECT_EQ(LocalConfigUninit(h), 0);

    // 3: a request over 2047 bytes, or credentials over 255, are not sent at all.
    h = open(5, 2000);
    // Adding the long value succeeds; it is refused only in execute, when the 2000 digits and the
    // rest of the request together pass 2047 bytes.
    ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(5, 12), std::string(2000, '7').c_str(), 0), 0);
    EXPECT_EQ(execute(h, true), 3);
    // A short time goes back in first, so that the next refusal can come only from the
    // credentials. The 250 letters and the five of "admin" make exactly 255, so the limit counts
    // more than the two bare strings.
    ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(5, 12), "1700000000", 0), 0);
    ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(5, 2), std::string(250, 'p').c_str(), 0), 0);
    EXPECT_EQ(execute(h, true), 3);
    EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(5, 8)), "<error 3>");
    EXPECT_EQ(LocalConfigUninit(h), 0);
    EXPECT_TRUE(requests(*cam, 1, 300).empty());

    // 3: a value a query took from the camera that would break out of its element in the commit.
    h = open(2, 2000);
    EXPECT_EQ(execute(h, false), 0);
    EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(2, 13)), "10.1.1.1</ipaddr><mac>x</mac><ipaddr>");
    EXPECT_EQ(requests(*cam, 3, 2000).size(), 3u);
    // The same handle still holds the address from the query. The commit is refused before
    // anything is sent, as the empty log shows.
    EXPECT_EQ(execute(h, true), 3);
    EXPECT_TRUE(requests(*cam, 1, 300).empty());
    EXPECT_EQ(LocalConfigUninit(h), 0);

    // 5: a client address that is not one of the client's own.
    h = open(11, 2000, true, "10.77.5.10");
    ASSERT_NE(h, nullptr);
    const auto start = Clock::now();
    EXPECT_EQ(execute(h, false), 5);
    // The handle allows 2 s, so returning within half a second shows that the call failed at once
    // and did not wait for a reply.
    EXPECT_LT(secondsSince(start), 0.5);
    EXPECT_EQ(LocalConfigUninit(h), 0);
}

// A successful query is followed by a commit that gets no answer. The items taken from the first
// reply must then be gone, or a caller would read old data as the outcome of the commit.
TEST_F(DevSetupLab, ReplyItemsDescribeOnlyTheLatestExchange) {
    auto cam = camera("\"script\": {\"set/mode\": [{\"drop\": true}]}");
    ASSERT_TRUE(cam);
    LocalConfigHandle h = open(11, 1000);
    EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(11, 3)), ""); // before any exchange
    ASSERT_EQ(execute(h, false), 0);
    const ItemTexts afterReply = {
        {3, Lab::clientIp(0)},
        {4, Lab::clientMac(0)},
        {5, Lab::gatewayIp(0)},
        {6, Lab::gatewayMac(0)},
        {8, "2.1.0"},
        {9, "0"},
        {10, "no"},
        {11, "utf-8"},
    };
    expectExports(h, 11, afterReply);
    EXPECT_EQ(execute(h, true), 4); // the camera keeps quiet
    // The two groups vanish differently: items 3 to 6 go back to the empty text they had before
    // any exchange, while 8 to 11 can no longer be exported.
    for (int32_t f : {3, 4, 5, 6})
        EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(11, f)), "") << f;
    for (int32_t f : {8, 9, 10, 11})
        EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(11, f)), "<error 3>") << f;
    EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(11, 7)), Lab::cameraIp(0, 0)); // the camera address stays
    EXPECT_EQ(LocalConfigUninit(h), 0);
}

TEST_F(DevSetupLab, ByBroadcastOnlyTheHandlesCameraIsTaken) {
    // The other camera answers at once, ours a little later; a camera on en1's subnet hears nothing.
    auto other = camera(0, 0, "VQCAM0002", "\"mode\": \"1\"");
    // The modes tell the cameras apart: "1" from the foreign one, which answers first, and "0"
    // from ours. Item 12 reading "0" therefore proves that the earlier reply was passed over.
    auto ours = camera(0, 1, kSerial, "\"mode\": \"0\", \"script\": {\"get/mode\": [{\"delay\": 0.1}]}");
    auto far = camera(1, 0, kSerial);
    ASSERT_TRUE(other && ours && far);
    LocalConfigHandle h = open(11, 2000, false);
    EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(11, 7)), "");
    EXPECT_EQ(execute(h, false), 0);
    EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(11, 12)), "0");
    EXPECT_EQ(LocalConfigUninit(h), 0);
    // Both cameras on the subnet hear all three copies, so the choice is made among the replies,
    // not by whom the request reaches.
    for (Process* cam : {other.get(), ours.get()}) {
        auto seen = requests(*cam, 3, 2000);
        ASSERT_EQ(seen.size(), 3u);
        EXPECT_TRUE(has(seen[0], "\"ok\": true")) << seen[0];
    }
    EXPECT_TRUE(requests(*far, 1, 200).empty());
}

TEST_F(DevSetupLab, QueriesFillTheItemTables) {
    auto cam =
        camera("\"ethernet\": {\"dnsstatic\": \"YES\", \"dns2\": null}, \"mode\": \"1\", \"time\": \"1712345678\", "
               "\"netstatus\": \"sip registration succeeded, server 2\", "
               "\"status\": {\"platform\": null, \"hwcaps\": \"\", \"custom\": \"c1\"}");
    ASSERT_TRUE(cam);
    LocalConfigHandle eth = open(2, 2000);
    ASSERT_EQ(LocalConfigAdd(eth, LOCAL_CONFIG_ITEM(2, 18), "9.9.9.9", 0), 0); // dropped by the query
    ASSERT_EQ(execute(eth, false), 0);
    const ItemTexts ethernet = {
        {12, "0"},
        {13, "192.168.1.20"},
        {14, "255.255.255.0"},
        {15, "192.168.1.1"},
        {16, "1"},
        {17, "192.168.1.1"},
        {18, ""},
        {19, "0a:1b:2c:3d:4e:5f"},
        {20, "3600"},
        {21, "1700000000"},
        {22, "0x3"},
    };
    expectExports(eth, 2, ethernet);
    // A commit sends what was read, with what was added since.
    ASSERT_EQ(LocalConfigAdd(eth, LOCAL_CONFIG_ITEM(2, 16), "0", 0), 0);
    ASSERT_EQ(execute(eth, true), 0);
    auto seen = requests(*cam, 6, 2000);
    ASSERT_EQ(seen.size(), 6u);
    // Entries 0 to 2 are the copies of the query, so entry 3 is the first copy of the commit.
    EXPECT_TRUE(has(seen[3], "[[\"ipstatic\", {}, \"no\"], [\"ipaddr\", {}, \"192.168.1.20\"], [\"netmask\", {}, "
                             "\"255.255.255.0\"], [\"defaultgateway\", {}, \"192.168.1.1\"], [\"dnsstatic\", {}, "
                             "\"no\"], [\"dns1\", {}, \"192.168.1.1\"], [\"dns2\", {}, \"\"], [\"mac\", {}, "
                             "\"0a:1b:2c:3d:4e:5f\"]]"))
        << seen[3];
    EXPECT_EQ(LocalConfigUninit(eth), 0);

    LocalConfigHandle status = open(4, 2000);
    ASSERT_EQ(execute(status, false), 0);
    const ItemTexts nameStatus = {
        {12, "Camera"}, {13, "1"},     {14, "M1"}, {15, "H1.0"}, {16, "2.1.0"},   {17, "2.0.0"},      {18, "2.1.0.7"},
        {19, "0"},      {20, "Maker"}, {21, "c1"}, {22, "0"},    {23, "ZEP6710"}, {24, "0xFFFFFFFF"},
    };
    expectExports(status, 4, nameStatus);
    EXPECT_EQ(exported(status, LOCAL_CONFIG_ITEM(4, 9)), "0"); // the result after params
    EXPECT_EQ(LocalConfigUninit(status), 0);

    for (const auto& [type, text] : std::vector<std::pair<int32_t, std::string>>{{5, "1712345678"}, {11, "1"}}) {
        LocalConfigHandle h = open(type, 2000);
        ASSERT_EQ(execute(h, false), 0);
        EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(type, 12)), text);
        EXPECT_EQ(LocalConfigUninit(h), 0);
    }
}

// Case is ignored and only the first 26 characters count, the length of "SIP Registration
// Succeeded". Text after them does no harm, but the third case, one letter short at 25, reads as
// "0".
TEST_F(DevSetupLab, NetstatusIsReadOverItsFirstCharactersOnly) {
    const struct {
        const char* netstatus;
        const char* exported;
    } cases[] = {
        {"SIP Registration Succeeded", "1"},
        {"SIP REGISTRATION SUCCEEDEDxyz", "1"},
        {"SIP Registration Succeede", "0"},
        {"SIP Registration Failed", "0"},
    };
    for (const auto& c : cases) {
        auto cam = camera(std::string("\"netstatus\": \"") + c.netstatus + "\"");
        ASSERT_TRUE(cam);
        LocalConfigHandle h = open(4, 2000);
        ASSERT_EQ(execute(h, false), 0);
        EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(4, 13)), c.exported) << c.netstatus;
        EXPECT_EQ(LocalConfigUninit(h), 0);
    }
}

TEST_F(DevSetupLab, NameAndStatusArriveInTheAnsiCodePage) {
    // "Caméra 中文" and a model in the same letters; hardversion is passed on as received.
    const std::string name = "Cam\xC3\xA9ra \xE4\xB8\xAD\xE6\x96\x87";
    auto cam = camera("\"name\": \"" + name + "\", \"status\": {\"model\": \"" + name + "\", \"hardversion\": \"" +
                      name + "\"}");
    ASSERT_TRUE(cam);
    const UINT page = GetACP();
    // Code page 1252 has é as the single byte E9 but neither Chinese character, so each of those
    // becomes one question mark. Page 936 can hold all three, as two bytes each.
    const struct {
        UINT page;
        std::string local;
    } cases[] = {
        {1252, "Cam\xE9ra ??"},
        {936, "Cam\xA8\xA6ra \xD6\xD0\xCE\xC4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ASSERT_TRUE(W32SetACP(c.page));
        LocalConfigHandle h = open(4, 2000);
        ASSERT_EQ(execute(h, false), 0);
        EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(4, 12)), c.local);
        EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(4, 14)), c.local);
        EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(4, 15)), name);
        EXPECT_EQ(LocalConfigUninit(h), 0);
    }
    // Puts back the page that was in force before, so that later tests in this process do not
    // convert with 936.
    W32SetACP(page);
}

// Result 3 extends the limit once, by the time in item 13: 300 ms + 1000 ms = 1.3 s. The answer
// after 0.6 s is accepted only because of that. The repeated 3s go on for about 2.5 s, yet the
// wait still ends after 1.3 s, so further 3s add nothing.
TEST_F(DevSetupLab, FormattingWaitsOnceLongerWhileTheCameraSaysThree) {
    const int32_t kTimeoutMs = 300;
    const int32_t kFormatMs = 1000; // the wait ends 1.3 s after it began
    const struct {
        const char* what;
        const char* script;
        int32_t error;
        double atLeast, below; // seconds
    } cases[] = {
        {"3, then 0 within the raised limit", "[{\"result\": \"3\"}, {\"result\": \"0\", \"delay\": 0.6}]", 0, 0.6,
         1.3},
        {"3, then 1", "[{\"result\": \"3\"}, {\"result\": \"1\", \"delay\": 0.1}]", 1, 0.1, 0.9},
        {"only 3", "[{\"result\": \"3\", \"repeat\": 25, \"interval\": 0.1}]", 4, 1.3, 1.9},
        {"3, then 0 too late", "[{\"result\": \"3\"}, {\"result\": \"0\", \"delay\": 2.0}]", 4, 1.3, 1.9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cam = camera(std::string("\"script\": {\"set/format memory card\": ") + c.script + "}");
        ASSERT_TRUE(cam);
        LocalConfigHandle h = open(7, kTimeoutMs);
        ASSERT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(7, 13), std::to_string(kFormatMs).c_str(), 0), 0);
        const auto start = Clock::now();
        EXPECT_EQ(execute(h, true), c.error);
        const double took = secondsSince(start);
        EXPECT_GE(took, c.atLeast);
        EXPECT_LT(took, c.below);
        // After a time-out even the 3s that did arrive leave no result behind.
        EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(7, 9)), c.error == 4 ? "<error 3>" : c.error == 0 ? "0" : "1");
        EXPECT_EQ(LocalConfigUninit(h), 0);
    }
}

TEST_F(DevSetupLab, TheWaitKeepsItsLengthAcrossTheTickWrapAndWithoutLimit) {
    auto cam = camera("\"script\": {\"get/mode\": [{\"drop\": true}], \"get/time\": [{\"delay\": 0.4}]}");
    ASSERT_TRUE(cam);
    // The tick count wraps 100 ms into the wait.
    W32SetTickCountOffset(0);
    // The offset was cleared first so that GetTickCount gives the plain count here. In unsigned
    // arithmetic the shifted count then starts at 2^32 - 100 and reaches 0 after 100 ms. The 400
    // ms wait thus ends near tick 300, a smaller number than it began with, and comparing plain
    // end times would stop it at once.
    W32SetTickCountOffset(0u - GetTickCount() - 100u);
    LocalConfigHandle h = open(11, 400);
    auto start = Clock::now();
    EXPECT_EQ(execute(h, false), 4);
    double took = secondsSince(start);
    W32SetTickCountOffset(0);
    EXPECT_GE(took, 0.4);
    EXPECT_LT(took, 0.9);
    EXPECT_EQ(LocalConfigUninit(h), 0);

    // A negative time-out waits for the reply however long it takes.
    h = open(5, -1);
    start = Clock::now();
    EXPECT_EQ(execute(h, false), 0);
    EXPECT_GE(secondsSince(start), 0.4);
    EXPECT_EQ(LocalConfigUninit(h), 0);
}

TEST_F(DevSetupLab, EveryExchangeFlushesTheNeighbourTablesOfAllAdapters) {
    auto cam = camera();
    ASSERT_TRUE(cam);
    // Learn both gateways, one per adapter.
    for (int subnet : {0, 1}) {
        // Sending one UDP datagram makes the system resolve the gateway's hardware address, which
        // creates the neighbour entry; nobody has to receive it.
        const std::string send =
            "python3 -c \"import socket; socket.socket(2, 2).sendto(b'x', ('" + Lab::gatewayIp(subnet) + "', 9))\"";
        ASSERT_EQ(lab_->run("client", send), 0);
    }
    std::string before, after;
    ASSERT_EQ(lab_->run("client", "ip -4 neigh show", &before), 0);
    // Without entries beforehand the check at the end would pass for no reason. The space after
    // the address keeps a longer one with the same beginning from matching.
    for (int subnet : {0, 1})
        ASSERT_TRUE(has(before, Lab::gatewayIp(subnet) + " ")) << before;
    // The handle belongs to subnet 0 only, yet the entry learned through the other adapter must
    // disappear as well.
    LocalConfigHandle h = open(11, 2000);
    ASSERT_EQ(execute(h, false), 0);
    EXPECT_EQ(LocalConfigUninit(h), 0);
    ASSERT_EQ(lab_->run("client", "ip -4 neigh show", &after), 0);
    for (int subnet : {0, 1})
        EXPECT_FALSE(has(after, Lab::gatewayIp(subnet) + " ")) << after;
}

TEST_F(DevSetupLab, UninitWaitsForTheExchangeRunningOnTheHandle) {
    auto cam = camera("\"script\": {\"get/mode\": [{\"delay\": 0.4}]}");
    ASSERT_TRUE(cam);
    LocalConfigHandle h = open(11, 2000);
    // Starts at -2, a value that neither thread is expected to store, so a result that was never
    // written cannot be mistaken for 0 or -1.
    std::atomic<int32_t> queryRc{-2}, waiterRc{-2};
    // The camera answers 0.4 s after the request, which is sent after this instant: an Uninit that
    // waits for the running query cannot return sooner, however slow the machine is.
    const auto started = std::chrono::steady_clock::now();
    std::thread query([&] { queryRc = LocalConfigQueryExecute(h); });
    // Seeing the request at the camera proves that the query is under way. Without this step
    // Uninit could run first, and there would be nothing to wait for.
    ASSERT_EQ(requests(*cam, 1, 2000).size(), 1u);                        // the query holds the handle now
    std::thread waiter([&] { waiterRc = LocalConfigQueryErrorCode(h); }); // waits for the handle's mutex
    EXPECT_EQ(LocalConfigUninit(h), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(400));
    query.join();
    waiter.join();
    EXPECT_EQ(queryRc, 0);
    EXPECT_EQ(waiterRc, -1); // turned away once the handle was released
    // A released handle is still recognised as such: further calls return -1, a second Uninit
    // included.
    EXPECT_EQ(LocalConfigQueryErrorCode(h), -1);
    EXPECT_EQ(LocalConfigUninit(h), -1);
}
