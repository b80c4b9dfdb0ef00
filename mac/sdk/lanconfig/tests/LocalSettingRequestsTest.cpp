// Every command's request as sent on the wire, compared byte for byte with its golden file (the
// tag normalised), and every golden file checked by the camera simulator's own parser.
#include <fstream>
#include <set>
#include <sstream>

#include "LanTestSupport.h"
#include "testsupport/TempDir.h"

using namespace lantest;

namespace {

using Invoke = std::function<bool(LocalSetting&, const sdk::TermDeviceRef&, SdkError*)>;
// file is the bare name: the tests build goldenDir() + "/" + file + ".xml" from it. invoke sends
// one command and must return true; the error number it fills in is printed when it does not.
struct GoldenCase {
    const char* file;
    Invoke invoke;
};

// TheSimulatorsParserRejectsBrokenRequests searches set_video.xml for "<fps>25</fps>" and for the
// H264 format line followed by the size line. A new fps or format here therefore needs the
// mutation table there changed as well, or its ASSERT_NE stops that test.
const LanDict kVideo{
    {"enable", "yes"},          {"format", "H264"},  {"size", "640"},      {"fps", "25"},        {"quality", "3"},
    {"luminance", "128"},       {"contrast", "100"}, {"saturation", "90"}, {"nightvision", "2"}, {"bandwidth", "1024"},
    {"ratecontrol", "quality"}, {"showtime", "no"},  {"auheader", "yes"},  {"delayopt", "no"}};
const LanDict kEthernet{{"ipstatic", "yes"},
                        {"ipaddr", "192.168.1.20"},
                        {"netmask", "255.255.255.0"},
                        {"dnsstatic", "no"},
                        {"defaultgateway", "192.168.1.1"}};
const LanDict kWifi{{"enable", "yes"},         {"essid", "Home & Garden"}, {"securityoption", "WPA-PSK"},
                    {"wepauth", "OpenSystem"}, {"password", "k<e>y"},      {"ipstatic", "no"},
                    {"dnsstatic", "no"}};
// Name and password must stay equal to the --auth=admin:secret given to the simulator's checker in
// both GoldenRequests tests.
const Text kAdmin = std::string("admin");
const Text kSecret = std::string("secret");

// The one list behind both the byte comparison and the parser check, built on the first call and
// shared from then on. A new entry needs its golden file too, which a run with VQ_UPDATE_GOLDEN
// set writes.
const std::vector<GoldenCase>& cases() {
    static const std::vector<GoldenCase> all = {
        {"search_ipcam", [](LocalSetting& s, auto&, SdkError* e) { return s.searchIPCam(nullptr, 5, e); }},
        {"search_ipcam_filtered",
         [](LocalSetting& s, auto&, SdkError* e) {
             // The filter is a local passed by address, so it exists only until searchIPCam
             // returns. The unfiltered case above passes nullptr instead.
             LanDict f{{"sn", "123"}, {"mac", "0a:1b:2c:3d:4e:5f"}};
             return s.searchIPCam(&f, 5, e);
         }},
        {"get_name_status", [](LocalSetting& s, auto& d, SdkError* e) { return s.getNameStatus(d, 5, e); }},
        {"set_name",
         [](LocalSetting& s, auto& d, SdkError* e) { return s.setName(d, std::string("Tom & Jerry's"), 5, e); }},
        {"get_video", [](LocalSetting& s, auto& d, SdkError* e) { return s.getVideoConfig(d, 5, e); }},
        {"set_video", [](LocalSetting& s, auto& d, SdkError* e) { return s.setVideoConfig(d, kVideo, 5, e); }},
        {"get_audio", [](LocalSetting& s, auto& d, SdkError* e) { return s.getAudioConfig(d, 5, e); }},
        {"set_audio",
         [](LocalSetting& s, auto& d, SdkError* e) {
             return s.setAudioConfig(d, {{"enable", "yes"}, {"allavailable", "no"}}, 5, e);
         }},
        {"get_ethernet", [](LocalSetting& s, auto& d, SdkError* e) { return s.getEthernetConfig(d, 5, e); }},
        {"set_ethernet", [](LocalSetting& s, auto& d, SdkError* e) { return s.setEthernetConfig(d, kEthernet, 5, e); }},
        {"get_wifi", [](LocalSetting& s, auto& d, SdkError* e) { return s.getWifiConfig(d, 5, e); }},
        {"set_wifi", [](LocalSetting& s, auto& d, SdkError* e) { return s.setWifiConfig(d, kWifi, 5, e); }},
        {"restore_config", [](LocalSetting& s, auto& d, SdkError* e) { return s.restoreConfig(d, 5, e); }},
        {"restart_system", [](LocalSetting& s, auto& d, SdkError* e) { return s.restartSystem(d, 5, e); }},
        {"format_memory_card", [](LocalSetting& s, auto& d, SdkError* e) { return s.formatMemoryCard(d, 5, e); }},
        {"wlan_scan", [](LocalSetting& s, auto& d, SdkError* e) { return s.searchWifi(d, 5, e); }},
        {"get_video_rtpkey", [](LocalSetting& s, auto& d, SdkError* e) { return s.getVideoKey(d, 5, e); }},
        {"set_video_rtpkey",
         [](LocalSetting& s, auto& d, SdkError* e) {
             return s.setVideoKey(d, {{"rtpkey", "str3am"}}, 5, e);
         }},
        {"auth_admin",
         [](LocalSetting& s, auto& d, SdkError* e) { return s.authenAdminInfo(d, kAdmin, kSecret, 5, e); }},
        {"set_admin_info",
         [](LocalSetting& s, auto& d, SdkError* e) {
             return s.setAdminInfo(d, kAdmin, kSecret, {{"security", "1"}, {"adminname", "root"}, {"password", "n3w"}},
                                   5, e);
         }},
        {"auth_user", [](LocalSetting& s, auto& d, SdkError* e) { return s.authUserInfo(d, kAdmin, kSecret, 5, e); }},
        {"set_user_info",
         [](LocalSetting& s, auto& d, SdkError* e) {
             return s.setUserInfo(d, kAdmin, kSecret, {{"username", "guest"}, {"password", "g"}}, 5, e);
         }},
        {"get_config",
         [](LocalSetting& s, auto& d, SdkError* e) {
             return s.getGeneralConfig(d, kAdmin, kSecret, {"CONFIG_VIDEO_FPS", "CONFIG_AUDIO_ENABLE"}, 5, e);
         }},
        {"set_config",
         [](LocalSetting& s, auto& d, SdkError* e) {
             return s.setGeneralConfig(d, kAdmin, kSecret, {{"CONFIG_AUDIO_ENABLE", "1"}, {"CONFIG_VIDEO_FPS", "15"}},
                                       5, e);
         }},
        {"restart_http", [](LocalSetting& s, auto& d, SdkError* e) { return s.restartHttp(d, 5, e); }},
        {"restart_video", [](LocalSetting& s, auto& d, SdkError* e) { return s.restartVideoService(d, 5, e); }},
        {"restart_snapshot", [](LocalSetting& s, auto& d, SdkError* e) { return s.restartSnapshop(d, 5, e); }},
        {"get_mode", [](LocalSetting& s, auto& d, SdkError* e) { return s.getMode(d, 5, e); }},
        {"set_mode", [](LocalSetting& s, auto& d, SdkError* e) { return s.setMode(d, std::string("0"), 5, e); }},
        {"restore_firmware", [](LocalSetting& s, auto& d, SdkError* e) { return s.restoreFirmware(d, 5, e); }},
        {"get_time", [](LocalSetting& s, auto& d, SdkError* e) { return s.getTime(d, 5, e); }},
        {"set_time",
         [](LocalSetting& s, auto& d, SdkError* e) { return s.setTime(d, std::string("1700000000.250000"), 5, e); }},
        {"test_function", [](LocalSetting& s, auto& d, SdkError* e) { return s.testFunction(d, "ping", 5, e); }},
    };
    return all;
}

std::string goldenDir() {
    return vq::test::sourcePath("mac/sdk/lanconfig/tests/golden");
}

// The tag differs from run to run, so it is cut out and replaced by a fixed one: "<tag>317</tag>"
// becomes "<tag>4242</tag>" and *tag receives "317". Without a well-formed pair the text comes
// back unchanged and *tag is not touched, so a caller that starts with an empty string can tell
// that nothing was found. Only the first pair is looked at.
std::string normaliseTag(const std::string& dg, std::string* tag) {
    const size_t open = dg.find("<tag>");
    const size_t close = dg.find("</tag>");
    if (open == std::string::npos || close == std::string::npos || close < open) return dg;
    *tag = dg.substr(open + 5, close - open - 5);
    // substr(close) starts at "</tag>" itself, which is why only the opening tag is written out
    // here.
    return dg.substr(0, open) + "<tag>4242" + dg.substr(close);
}

class Requests : public LanFixture {};

// Commands run strictly one at a time: invoke, then receive. Request and golden file are matched
// by that order alone, so a command that sent two datagrams would shift the ones after it. A
// refused or unsent command ends the whole test, while a mere difference in bytes is recorded and
// the loop goes on.
TEST_F(Requests, EveryCommandWritesItsGoldenRequest) {
    CaptureSocket cam;
    // One interface only, because a search sends a request on each interface it is given and the
    // loop reads a single datagram per command.
    auto s = makeSetting({{"0a:1b:2c:3d:4e:01", "127.0.0.1"}}, cam.port());
    s->setTargetAddr("127.0.0.1"); // the search and the survey would go to the broadcast address
    auto dev = camera("127.0.0.1", "123", "127.0.0.1");
    // Only the presence of the variable counts; an empty value or "0" also rewrites the golden
    // files.
    const bool update = std::getenv("VQ_UPDATE_GOLDEN") != nullptr;
    std::set<std::string> tags;
    for (const auto& c : cases()) {
        SdkError err = 0;
        ASSERT_TRUE(c.invoke(*s, dev, &err)) << c.file << " refused with " << err;
        auto dg = cam.receive();
        ASSERT_TRUE(dg) << c.file << ": nothing sent";
        std::string tag;
        std::string got = normaliseTag(*dg, &tag);
        // Must come before std::stoul, which throws on an empty string.
        ASSERT_FALSE(tag.empty()) << c.file;
        EXPECT_LE(std::stoul(tag), 65534u);
        tags.insert(tag);
        const std::string path = goldenDir() + "/" + c.file + ".xml";
        // The unnamed stream is closed at the end of this statement, so the read below sees the
        // complete file. In update mode the comparison then still proves that the file could be
        // written.
        if (update) std::ofstream(path, std::ios::binary) << got;
        std::ifstream in(path, std::ios::binary);
        std::stringstream want;
        // A golden file that cannot be opened leaves want empty, so it shows up as a mismatch
        // below and not as a crash.
        want << in.rdbuf();
        EXPECT_EQ(got, want.str()) << c.file;
    }
    // Tags may repeat by chance, so two repeats are allowed: with 33 cases at least 31 different
    // tags are required. A tag that stayed the same would give a set of one and fail.
    EXPECT_GT(tags.size(), cases().size() - 3) << "tags are drawn anew for every request";
}

TEST(GoldenRequests, TheSimulatorsParserAcceptsEveryGoldenFile) {
    // All golden files go to a single run of the checker. std::system gives 0 only when the
    // command ran and exited with 0, so a missing python3 fails this test too.
    std::string cmd = "python3 " + vq::test::sourcePath("tests/peers/camsim/lanconf.py") + " check --auth=admin:secret";
    for (const auto& c : cases())
        cmd += " " + goldenDir() + "/" + c.file + ".xml";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

// A checker that could not start would also return non-zero. The rejections therefore mean
// something only while TheSimulatorsParserAcceptsEveryGoldenFile, which runs the same script,
// passes.
TEST(GoldenRequests, TheSimulatorsParserRejectsBrokenRequests) {
    // The checker is only worth something if it says no: a few mutations of a good request.
    std::ifstream in(goldenDir() + "/set_video.xml", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string good = ss.str();
    // Pairs of a text in set_video.xml and its broken replacement, one change per request. The
    // texts containing \n match only while the golden file ends its lines with a bare line feed.
    const std::vector<std::pair<std::string, std::string>> mutations = {
        {"<fps>25</fps>", "<fps>31</fps>"},
        {"<direct>0</direct>", "<direct>1</direct>"},
        {"encoding=\" utf-8\"", "encoding=\"utf-8\""},
        {"<client_version>1.0.0</client_version>\n<client_ipaddr>", "<client_ipaddr>"},
        {"<format>H264</format>\n<size>", "<size>"},
        {"<tag>4242</tag>", "<tag>070</tag>"},
    };
    vq::test::TempDir dir("lanconf-mut");
    ASSERT_FALSE(dir.path().empty());
    int i = 0;
    for (const auto& [from, to] : mutations) {
        // A fresh copy for each mutation, so that a rejection can be put down to this one change
        // and not to an earlier one.
        std::string bad = good;
        auto at = bad.find(from);
        // Without this check a text no longer in the golden file would reach replace() with npos,
        // which throws std::out_of_range.
        ASSERT_NE(at, std::string::npos) << from;
        bad.replace(at, from.size(), to);
        std::string path = dir.file("m" + std::to_string(i++) + ".xml");
        std::ofstream(path, std::ios::binary) << bad;
        std::string cmd = "python3 " + vq::test::sourcePath("tests/peers/camsim/lanconf.py") +
                          " check --auth=admin:secret " + path + " >/dev/null";
        EXPECT_NE(std::system(cmd.c_str()), 0) << "accepted: " << to;
    }
}

} // namespace
