// General configuration entries (LocalConfig type 12) inside the network lab, against the camera
// simulator's "get config" and "set config": entries cut into datagrams of at most 1400 bytes,
// answers merged by name, each datagram judged by its own reply, the camera name in UTF-8.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DevSetup/DevSetup.h"
#include "netlab/NetLab.h"
#include "testsupport/TestData.h"
#include "w32/windows.h"

using vq::netlab::Lab;
using vq::netlab::Process;
using Clock = std::chrono::steady_clock;

namespace {

// Sends type-12 configuration entries from a client namespace to a simulated camera and checks
// both ends: the datagrams the simulator logs, and the values and errors the handle gives back.
// The lab is built once for the suite, while the tests start their own cameras and open their own
// handles. A test adds entries, executes a commit or a query, then has the camera's log read into
// one record per datagram. The log is a stream that is consumed by reading, so the lines of one
// execution must be read before the next one is examined.
constexpr int32_t kType = 12;
// Given to both the simulator and the handle, so that the requests name the camera that is
// running.
const char* kSerial = "VQCAM0001";

// Forty entries whose values take 32 bytes at most, with a value each passes.
struct Entry {
    uint32_t id;
    // The name the entry has in the request document, by which logged datagrams are matched to
    // this table.
    const char* name;
    const char* value;
};
// The order matters: entries are added in this order and expected on the wire in the same order.
// Names must be unique, because sets and maps are keyed by them, and the list must stay long
// enough to need at least two datagrams.
const std::vector<Entry> kForty = {
    {0x0C00001E, "CONFIG_WIFI_MAC_ADDR", "0a:1b:2c:3d:4e:01"},
    {0x0C000031, "CONFIG_SOAP_ENABLE", "yes"},
    {0x0C00004B, "CONFIG_LOCALPORT_SIP", "5060"},
    {0x0C00004C, "CONFIG_LOCALPORT_RTP1", "20000"},
    {0x0C000051, "CONFIG_NET_HTTP_PORT", "80"},
    {0x0C00005B, "CONFIG_FTP_PORT", "21"},
    {0x0C000066, "CONFIG_VIDEO_FREQ", "50"},
    {0x0C000067, "CONFIG_VIDEO_ENABLE", "yes"},
    {0x0C000068, "CONFIG_VIDEO_FORMAT", "H264"},
    {0x0C000069, "CONFIG_VIDEO_WIDTH", "640"},
    {0x0C00006A, "CONFIG_VIDEO_HEIGHT", "480"},
    {0x0C00006B, "CONFIG_VIDEO_FPS", "25"},
    {0x0C00006C, "CONFIG_VIDEO_QUALITY", "3"},
    {0x0C00006E, "CONFIG_VIDEO_CONTRAST", "128"},
    {0x0C000076, "CONFIG_VIDEO2_ENABLE", "no"},
    {0x0C000077, "CONFIG_VIDEO2_FORMAT", "MPEG4"},
    {0x0C000078, "CONFIG_VIDEO2_WIDTH", "320"},
    {0x0C000079, "CONFIG_VIDEO2_HEIGHT", "240"},
    {0x0C00007A, "CONFIG_VIDEO2_FPS", "15"},
    {0x0C00007B, "CONFIG_VIDEO2_QUALITY", "2"},
    {0x0C000085, "CONFIG_AUDIO_ENABLE", "yes"},
    {0x0C000088, "CONFIG_ALARM_ENABLE", "no"},
    {0x0C00008B, "CONFIG_ALARM_BYDIDO", "no"},
    {0x0C00008E, "CONFIG_DIDO_BEGINHOUR", "8"},
    {0x0C00008F, "CONFIG_DIDO_BEGINMIN", "30"},
    {0x0C000090, "CONFIG_DIDO_ENDHOUR", "18"},
    {0x0C000091, "CONFIG_DIDO_ENDMIN", "45"},
    {0x0C000092, "CONFIG_ALARM_BYMOTION", "yes"},
    {0x0C000097, "CONFIG_MOTION_ENDHOUR", "23"},
    {0x0C000098, "CONFIG_MOTION_ENDMIN", "59"},
    {0x0C00009A, "CONFIG_MOTION_TOP_POS", "10"},
    {0x0C0000AC, "CONFIG_SNAPSHOT_ONSUN", "yes"},
    {0x0C0000AD, "CONFIG_SNAPSHOT_ONMON", "no"},
    {0x0C0000AE, "CONFIG_SNAPSHOT_ONTUE", "yes"},
    {0x0C0000AF, "CONFIG_SNAPSHOT_ONWED", "no"},
    {0x0C0000B0, "CONFIG_SNAPSHOT_ONTHU", "yes"},
    {0x0C0000DC, "CONFIG_AUDIO_OPTIONS", "3"},
    {0x0C0000DD, "CONFIG_DIDO_NOTIFY", "no"},
    {0x0C0000DF, "CONFIG_MOTION_NOTIFY", "yes"},
    {0x0C0000E6, "CONFIG_VIDEO_MFLIP", "2"},
};
constexpr uint32_t kCameraName = 0x0C00000C;

// The text of a string field of a simulator event line (tags, Base64 and booleans need no escapes).
std::string field(const std::string& line, const std::string& name) {
    // The key ends before the value's opening quote, so that unquoted values are found too.
    const std::string key = "\"" + name + "\": ";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    size_t start = at + key.size();
    // A bare value ends at the next comma or closing brace: from "ok": true, this returns the text
    // true, which datagrams() compares.
    if (line[start] != '"') return line.substr(start, line.find_first_of(",}", start) - start);
    ++start;
    return line.substr(start, line.find('"', start) - start);
}

std::string decodeBase64(const std::string& text) {
    // Base64 turns four characters into at most three bytes, so a buffer of the text's own size
    // plus 4 is large enough.
    std::vector<char> out(text.size() + 4, 0);
    const int n = Base64Decode(out.data(), text.c_str(), static_cast<int>(out.size()));
    // The length comes from the decoder and not from a terminator; a result of 0 or less gives an
    // empty string.
    return std::string(out.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

// One datagram the camera received (three copies share its tag).
struct Datagram {
    std::string tag, raw;
    int copies = 0;
    // Starts true and is lowered by the first copy that fails; later good copies do not raise it
    // again.
    bool ok = true;                            // every copy passed the simulator's check
    std::vector<std::string> ids;              // of its entry lines, in order
    std::vector<std::string> names;            // their texts
    // Stays empty for a query, whose request lists names without values.
    std::map<std::string, std::string> values; // by name, from the value lines
};

// The text between `open` and the next "<" after it.
std::string between(const std::string& line, const std::string& open) {
    // With the opening text "> a line such as <entry ID="1">CONFIG_VIDEO_FPS</entry> yields
    // CONFIG_VIDEO_FPS. A missing opening text yields an empty string.
    const size_t at = line.find(open);
    if (at == std::string::npos) return "";
    const size_t start = at + open.size();
    return line.substr(start, line.find('<', start) - start);
}

void readEntries(Datagram& d) {
    // A value line does not repeat the entry's name, so the value is credited to the entry line
    // read last. This relies on each value following its entry in the document.
    std::string lastName;
    // Walks the document by CRLF and steps over both characters; text after the last CRLF is not
    // looked at.
    for (size_t at = 0, end; (end = d.raw.find("\r\n", at)) != std::string::npos; at = end + 2) {
        const std::string line = d.raw.substr(at, end - at);
        if (line.rfind("\t\t<entry ID=\"", 0) == 0) {
            // 13 is the length of the matched prefix, two tabs and eleven characters, so the
            // number starts there and runs to the next quote.
            d.ids.push_back(line.substr(13, line.find('"', 13) - 13));
            lastName = between(line, "\">");
            d.names.push_back(lastName);
        } else if (line.rfind("\t\t<value ID=\"", 0) == 0) {
            d.values[lastName] = between(line, "\">");
        }
    }
}

// The datagrams of one execution in the order they came, read until every entry of `names` was
// in one of them and each datagram's three copies arrived, or the wait is over.
std::vector<Datagram> datagrams(Process& cam, const std::set<std::string>& names, int waitMs) {
    std::vector<Datagram> seen;
    std::set<std::string> covered;
    // One deadline for the whole read: each readLine gets only the time that is left, so a steady
    // flow of other log lines cannot prolong the wait.
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    auto complete = [&] {
        // The sets must be equal, not just contain each other. A datagram with an unexpected name
        // therefore keeps this false, and the read runs on to the deadline.
        if (covered != names) return false;
        for (const Datagram& d : seen)
            if (d.copies < 3) return false;
        return true;
    };
    std::string line;
    while (!complete()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || !cam.readLine(line, static_cast<int>(left))) break;
        if (line.find("lanconf request ") == std::string::npos) continue;
        const std::string tag = field(line, "tag");
        // Copies of one datagram are recognised by their tag; a tag not seen before opens a new
        // record, which keeps the records in order of arrival.
        auto it = std::find_if(seen.begin(), seen.end(), [&](const Datagram& d) { return d.tag == tag; });
        if (it == seen.end()) {
            seen.emplace_back();
            // Taken anew because emplace_back may move the vector's storage and invalidate the old
            // iterator.
            it = seen.end() - 1;
            it->tag = tag;
            it->raw = decodeBase64(field(line, "raw"));
            // Only the first copy is parsed; the later ones just raise the count, otherwise each
            // name would be listed three times.
            readEntries(*it);
            covered.insert(it->names.begin(), it->names.end());
        }
        ++it->copies;
        it->ok = it->ok && field(line, "ok") == "true";
    }
    return seen;
}

std::set<std::string> namesOf(const std::vector<Entry>& entries) {
    std::set<std::string> names;
    for (const Entry& e : entries)
        names.insert(e.name);
    return names;
}

std::string exported(LocalConfigHandle h, uint32_t item) {
    char buffer[256];
    // A failure becomes text as well, for example "<error 3>", so callers can compare values and
    // errors in the same way.
    if (LocalConfigExport(h, static_cast<int32_t>(item), buffer, sizeof buffer) != 0)
        return "<error " + std::to_string(LocalConfigQueryErrorCode(h)) + ">";
    return buffer;
}

std::string normaliseTag(const std::string& request) {
    // Different datagrams carry different tags, which would make every comparison with a stored
    // file fail. The text between the tag elements is replaced by 4242; a request without them is
    // returned unchanged.
    const size_t open = request.find("<tag>");
    const size_t close = request.find("</tag>");
    if (open == std::string::npos || close == std::string::npos) return request;
    return request.substr(0, open) + "<tag>4242" + request.substr(close);
}

class ConfigEntryLab : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string why;
        // Released into a raw static pointer, which TearDownTestSuite deletes. The option asks for
        // one camera namespace on each subnet.
        lab_ = Lab::create(vq::netlab::Options{1}, &why).release();
        if (!lab_) {
            // Set only on this path, so it stays null for as long as a lab exists.
            whyNoLab_ = new std::string(why);
            return;
        }
        ready_ = lab_->enterClient();
    }
    static void TearDownTestSuite() {
        delete lab_;
        lab_ = nullptr;
        delete whyNoLab_;
        whyNoLab_ = nullptr;
    }
    void SetUp() override {
        // The order separates two cases: a lab that could not be made is handled first with its
        // reason, then a lab whose client namespace could not be entered fails the test.
        VQ_REQUIRE_LAB(lab_, *whyNoLab_);
        ASSERT_TRUE(ready_);
    }

    // The camera, admin/secret, with further description.
    static std::unique_ptr<Process> camera(const std::string& extra = "") {
        // The description is assembled as JSON text, so extra must be complete members without the
        // outer braces, such as "config": {...}.
        std::string desc = "{\"user\": \"admin\", \"password\": \"secret\"";
        if (!extra.empty()) desc += ", " + extra;
        desc += "}";
        auto p = lab_->spawn(Lab::camera(0), {"python3", vq::test::sourcePath("tests/peers/camsim/camsim.py"),
                                              "--modules", "lanconf", "--serial", kSerial, "--lan-camera", desc});
        // Waits until the simulator reports ready, so that no request is sent before it listens. A
        // null result is left to the test to assert on.
        if (!p || !p->waitFor("ready", 10000)) return nullptr;
        return p;
    }

    // A type-12 handle on en0's subnet, to the camera's address.
    static LocalConfigHandle open(int32_t timeoutMs) {
        LocalConfigHandle h =
            LocalConfigInit(timeoutMs, kType, Lab::clientIp(0).c_str(), Lab::clientMac(0).c_str(),
                            Lab::gatewayIp(0).c_str(), Lab::gatewayMac(0).c_str(), kSerial, nullptr, "admin", "secret");
        if (h) {
            // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to
            // return the handle. The caller releases it with LocalConfigUninit.
            EXPECT_EQ(LocalConfigAdd(h, LOCAL_CONFIG_ITEM(kType, 7), Lab::cameraIp(0).c_str(), 0), 0);
        }
        return h;
    }

    // Folds the two-step error report into one number: 0 for success, otherwise the handle's code,
    // for example 4 when a reply stays out.
    static int32_t execute(LocalConfigHandle h, bool commit) {
        const int32_t rc = commit ? LocalConfigCommitExecute(h) : LocalConfigQueryExecute(h);
        return rc == 0 ? 0 : LocalConfigQueryErrorCode(h);
    }

    static Lab* lab_;
    static bool ready_;
    static std::string* whyNoLab_;
};

Lab* ConfigEntryLab::lab_ = nullptr;
bool ConfigEntryLab::ready_ = false;
std::string* ConfigEntryLab::whyNoLab_ = nullptr;

TEST_F(ConfigEntryLab, FortyEntriesGoOutInSeveralDatagramsAndComeBackByName) {
    auto cam = camera();
    ASSERT_TRUE(cam);
    LocalConfigHandle h = open(3000);
    ASSERT_NE(h, nullptr);
    for (const Entry& e : kForty)
        ASSERT_EQ(LocalConfigAdd(h, static_cast<int32_t>(e.id), e.value, 0), 0) << e.name;
    for (bool commit : {true, false}) { // the camera keeps what the commit sent; the query reads it back
        SCOPED_TRACE(commit ? "commit" : "query");
        ASSERT_EQ(execute(h, commit), 0);
        const auto seen = datagrams(*cam, namesOf(kForty), 5000);
        // Fewer than two would mean that the list was never split, and the checks on numbering and
        // order across datagrams would prove nothing.
        ASSERT_GE(seen.size(), 2u);
        std::vector<std::string> all;
        for (const Datagram& d : seen) {
            EXPECT_TRUE(d.ok) << d.raw;
            EXPECT_EQ(d.copies, 3);
            EXPECT_LE(d.raw.size(), 1400u);
            for (size_t k = 0; k < d.ids.size(); ++k)
                EXPECT_EQ(d.ids[k], std::to_string(k + 1)); // numbered from 1 in each datagram
            // A commit sends one value per name, a query sends names alone.
            EXPECT_EQ(d.values.size(), commit ? d.names.size() : 0u);
            for (const auto& [name, value] : d.values) {
                // The structured binding is captured through an alias, because before C++20 a
                // lambda cannot capture it by its own name.
                auto e =
                    std::find_if(kForty.begin(), kForty.end(), [&key = name](const Entry& x) { return key == x.name; });
                ASSERT_NE(e, kForty.end());
                EXPECT_EQ(value, e->value) << name;
            }
            // Joining the names in order of arrival lets the checks below find an entry that was
            // lost, sent twice or moved to another place.
            all.insert(all.end(), d.names.begin(), d.names.end());
        }
        ASSERT_EQ(all.size(), kForty.size()); // each entry once, in list order
        for (size_t i = 0; i < kForty.size(); ++i)
            EXPECT_EQ(all[i], kForty[i].name);
        for (const Entry& e : kForty)
            EXPECT_EQ(exported(h, e.id), e.value) << e.name;
    }
    EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(kType, 9)), "0");
    EXPECT_EQ(LocalConfigUninit(h), 0);
}

TEST_F(ConfigEntryLab, EachDatagramIsJudgedByItsOwnReply) {
    // Gives the camera a value for each entry beforehand, so that a query has something to bring
    // back. The comma goes before every member but the first, which is told by its address.
    std::string config = "\"config\": {";
    for (const Entry& e : kForty)
        config += std::string(&e == &kForty.front() ? "" : ", ") + "\"" + e.name + "\": \"" + e.value + "\"";
    config += "}";
    const struct {
        const char* what;
        const char* script;
        bool commit;
        int32_t timeoutMs;
        int32_t error;
        // In the case without a reply this is an error although the first datagram was answered:
        // the result of an earlier reply is not kept for the execution as a whole.
        const char* result;  // field 9 afterwards
        bool secondAnswered; // a refusing reply still carries the entries it answers
    } cases[] = {
        {"a query whose second datagram is refused", "{\"get/config#2\": [{\"result\": \"1\"}]}", false, 3000, 1, "1",
         true},
        {"a query whose second datagram gets no reply", "{\"get/config#2\": [{\"drop\": true}]}", false, 300, 4,
         "<error 3>", false},
        {"a commit whose second datagram is refused", "{\"set/config#2\": [{\"result\": \"1\"}]}", true, 3000, 1, "1",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A camera for each case, so that its script counts requests from the beginning and no log
        // lines remain from the case before.
        auto cam = camera(config + ", \"script\": " + c.script);
        ASSERT_TRUE(cam);
        LocalConfigHandle h = open(c.timeoutMs);
        // For a query the entries are added without values, so whatever is exported later must
        // have come in a reply. For a commit the values are the handle's own and stay there even
        // when the camera refuses them.
        for (const Entry& e : kForty)
            ASSERT_EQ(LocalConfigAdd(h, static_cast<int32_t>(e.id), c.commit ? e.value : nullptr, 0), 0);
        EXPECT_EQ(execute(h, c.commit), c.error);
        EXPECT_EQ(exported(h, LOCAL_CONFIG_ITEM(kType, 9)), c.result);
        // Two datagrams went out, no third: the execution ended at the one that failed.
        auto seen = datagrams(*cam, namesOf(kForty), 1000);
        // Has to stop the test on failure, as both elements are indexed below.
        ASSERT_EQ(seen.size(), 2u);
        std::set<std::string> answered(seen[0].names.begin(), seen[0].names.end());
        if (c.secondAnswered) answered.insert(seen[1].names.begin(), seen[1].names.end());
        // What the answered datagrams brought stays; the entries never sent have no value.
        for (const Entry& e : kForty)
            EXPECT_EQ(exported(h, e.id), c.commit || answered.count(e.name) ? e.value : "") << e.name;
        EXPECT_EQ(LocalConfigUninit(h), 0);
    }
}

TEST_F(ConfigEntryLab, GoldenRequestsAndAReplacedEntryKeepsItsPlace) {
    // The camera starts with 20, a value the test never adds, so the final 30 shows that the
    // commit reached it or the query would have brought 20 back.
    auto cam = camera("\"config\": {\"CONFIG_VIDEO_FPS\": \"20\"}");
    ASSERT_TRUE(cam);
    // With this variable set the stored files are rewritten from the current requests before they
    // are compared, so the comparison then passes by itself.
    const bool update = std::getenv("VQ_UPDATE_GOLDEN") != nullptr;
    const std::string dir = vq::test::sourcePath("win/config/DevSetup/tests/golden/");
    LocalConfigHandle h = open(3000);
    ASSERT_EQ(LocalConfigAdd(h, 0x0C00006B, "25", 0), 0);  // CONFIG_VIDEO_FPS
    ASSERT_EQ(LocalConfigAdd(h, 0x0C000067, "yes", 0), 0); // CONFIG_VIDEO_ENABLE
    // Without the replace flag the second add is refused and the 25 stays; only the add with 1
    // puts 30 in its place.
    ASSERT_EQ(LocalConfigAdd(h, 0x0C00006B, "30", 0), -1);
    EXPECT_EQ(LocalConfigQueryErrorCode(h), CONFIG_ERROR_EXISTS);
    ASSERT_EQ(LocalConfigAdd(h, 0x0C00006B, "30", 1), 0);
    const std::set<std::string> both = {"CONFIG_VIDEO_FPS", "CONFIG_VIDEO_ENABLE"};
    for (bool commit : {true, false}) {
        ASSERT_EQ(execute(h, commit), 0);
        const auto seen = datagrams(*cam, both, 3000);
        ASSERT_EQ(seen.size(), 1u);
        // The frame rate was replaced after the other entry had been added, yet it is still first:
        // a replacement keeps its position and does not move to the end.
        EXPECT_EQ(seen[0].names, (std::vector<std::string>{"CONFIG_VIDEO_FPS", "CONFIG_VIDEO_ENABLE"}));
        const std::string path = dir + (commit ? "set_config.xml" : "get_config.xml");
        if (update) vq::test::writeFile(path, normaliseTag(seen[0].raw));
        EXPECT_EQ(normaliseTag(seen[0].raw), vq::test::readFile(path));
    }
    EXPECT_EQ(exported(h, 0x0C00006B), "30");
    EXPECT_EQ(exported(h, 0x0C000067), "yes");
    EXPECT_EQ(LocalConfigUninit(h), 0);
    // Has the simulator's own script check both stored files with the handle's credentials, which
    // also covers files that were just rewritten.
    const std::string check = "python3 " + vq::test::sourcePath("tests/peers/camsim/lanconf.py") +
                              " check --auth=admin:secret " + dir + "set_config.xml " + dir +
                              "get_config.xml >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

TEST_F(ConfigEntryLab, TheCameraNameTravelsAsUtf8) {
    const UINT page = GetACP();
    const struct {
        UINT page;
        // The same name in the local page and in UTF-8: byte E9 becomes C3 A9, and the two
        // double-byte characters of page 936 become three bytes each.
        std::string local, utf8;
    } cases[] = {
        {1252, "Cam\xE9ra", "Cam\xC3\xA9ra"},
        {936, "\xD6\xD0\xCE\xC4", "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        ASSERT_TRUE(W32SetACP(c.page));
        auto cam = camera();
        ASSERT_TRUE(cam);
        LocalConfigHandle h = open(3000);
        ASSERT_EQ(LocalConfigAdd(h, kCameraName, c.local.c_str(), 0), 0);
        ASSERT_EQ(execute(h, true), 0);
        auto seen = datagrams(*cam, {"CONFIG_IPCAM_NAME"}, 3000);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].ok) << seen[0].raw; // the simulator reads it as UTF-8
        // The index operator creates missing keys, which is why seen is not const; an absent name
        // reads as empty text and fails the comparison.
        EXPECT_EQ(seen[0].values["CONFIG_IPCAM_NAME"], c.utf8);
        // The query drops it and takes the camera's UTF-8 back into the local page.
        ASSERT_EQ(execute(h, false), 0);
        EXPECT_EQ(exported(h, kCameraName), c.local);
        EXPECT_EQ(LocalConfigUninit(h), 0);
    }
    // Puts back the page saved at the start, since the loop leaves the last one it set.
    W32SetACP(page);
}

} // namespace
