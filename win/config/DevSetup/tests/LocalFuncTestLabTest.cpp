// DoLocalFuncTest inside the network lab: the camera simulator answers "test" requests on port 500
// (and 600) in a camera namespace; the client's socket and neighbour-table flushes stay in the
// client's namespace.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "DevSetup/LocalFuncTest.h"
#include "netlab/LabSuite.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

using vq::netlab::Lab;
using vq::netlab::Process;
using Clock = std::chrono::steady_clock;

namespace {

const char* kSerial = "VQCAM0001";
constexpr int32_t kAnsweredMs = 3000; // an answer ends the wait long before
constexpr int32_t kSilentMs = 300;    // where no answer is taken

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The "lanconf request" lines a camera logged within waitMs (stopping early once `count` came).
std::vector<std::string> requestsSeen(Process& cam, size_t count, int waitMs) {
    // The list may be shorter than count when the wait runs out, so callers compare its size
    // themselves.
    return cam.linesWith("lanconf request ", count, waitMs);
}

// The request datagram of a logged line, its tag replaced by a fixed one.
std::string rawRequest(const std::string& line) {
    const std::string key = "\"raw\": \"";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const std::string b64 = line.substr(at + key.size(), line.find('"', at + key.size()) - at - key.size());
    // Base64 text decodes to fewer bytes than it has characters, so this size is enough, and the
    // extra four keep the buffer non-empty even for an empty text.
    std::vector<char> bytes(b64.size() + 4, 0);
    const int n = Base64Decode(bytes.data(), b64.c_str(), static_cast<int>(bytes.size()));
    // A failed decode with a negative count becomes an empty string here; cast directly, it would
    // turn into a huge length.
    std::string raw(bytes.data(), n > 0 ? static_cast<size_t>(n) : 0);
    const size_t open = raw.find("<tag>"), close = raw.find("</tag>");
    // The tag changes from call to call and would spoil a byte comparison. The 5 is the length of
    // "<tag>", so only the text between the marks is replaced: with open at 0 and close at 7, two
    // characters give way to "4242".
    if (open != std::string::npos && close != std::string::npos) raw.replace(open + 5, close - open - 5, "4242");
    return raw;
}

// What a call returned and gave.
struct Outcome {
    int32_t rc;
    int32_t result;
    int32_t reboot;
    std::string charset;
    double seconds;
};

// The defaults describe a call that succeeds against the default camera, so a test changes just
// the fields it is about. The pointer members only borrow their text, which has to live until
// run() returns.
struct Call {
    int32_t function = LOCAL_FUNC_TEST_PTZ;
    const char* args = "";
    const char* reserved = nullptr;
    std::string clientIp = Lab::clientIp(0);
    const char* clientMac = nullptr; // the lab's own when null
    std::string deviceSn = kSerial;
    const char* user = "admin";
    const char* password = "secret";
    std::string cameraAddress = Lab::cameraIp(0, 0);
    // With 0 the called function picks the port itself; ThePortAndTheBroadcastDefaults expects 500
    // for it.
    int32_t port = 0;
    int32_t timeoutMs = kAnsweredMs;
    int32_t charsetSize = 32;

    Outcome run() const {
        // Outputs hold other values first, so that each is seen written.
        Outcome out{0, 77, 77, "", 0};
        // The array must stay larger than charsetSize, because the byte just behind the given size
        // is inspected below. The largest size used here is 64, and charsetSize must be at least
        // 1.
        char charset[80];
        std::memset(charset, 'x', sizeof charset);
        const std::string mac = Lab::clientMac(0), gwIp = Lab::gatewayIp(0), gwMac = Lab::gatewayMac(0);
        const auto start = Clock::now();
        out.rc =
            DoLocalFuncTest(function, timeoutMs, args, reserved, clientIp.c_str(), clientMac ? clientMac : mac.c_str(),
                            gwIp.c_str(), gwMac.c_str(), deviceSn.c_str(), nullptr, user, password,
                            cameraAddress.c_str(), port, &out.result, &out.reboot, charset, charsetSize);
        out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        // The fill makes this strict: for "utf-8" in 32 bytes, byte 31 held 'x' before, so the
        // call must have written beyond the text's own terminator at byte 5.
        EXPECT_EQ(charset[charsetSize - 1], '\0');
        EXPECT_EQ(charset[charsetSize], 'x'); // nothing beyond the size given
        // strnlen keeps the read inside the given size even when the terminator is missing.
        out.charset.assign(charset, strnlen(charset, static_cast<size_t>(charsetSize)));
        return out;
    }
};

class LocalFuncTestLab : public vq::netlab::LabSuite<2> {
protected:
    void SetUp() override {
        LabSuite::SetUp();
        // The variable belongs to the whole process, so a value from the environment or from an
        // earlier test would change what an empty ping target means.
        unsetenv("VQ_PING_TARGET");
    }
    void TearDown() override { unsetenv("VQ_PING_TARGET"); }

    // The simulator as camera cam0-<index> with serial kSerial, on its LAN port.
    static std::unique_ptr<Process> camera(const std::string& script = "{}", int port = 500, int index = 0) {
        // The script is pasted in as raw JSON, not as a quoted string, so it must be a complete
        // JSON value; "{}" names no special actions.
        const std::string desc = "{\"user\": \"admin\", \"password\": \"secret\", \"script\": " + script + "}";
        auto p = lab().spawn(Lab::camera(0, index),
                             {"python3", vq::test::sourcePath("tests/peers/camsim/camsim.py"), "--modules", "lanconf",
                              "--serial", kSerial, "--lan-port", std::to_string(port), "--lan-camera", desc});
        // Null stands for a failed start as well as for a missing "ready" within ten seconds.
        // Tests must assert on the pointer before sending, or a request could go out with no
        // simulator to hear it.
        if (!p || !p->waitFor("ready", 10000)) return nullptr;
        return p;
    }
};

} // namespace

TEST_F(LocalFuncTestLab, EachFunctionSendsItsNameAndArgsOnce) {
    auto cam = camera();
    ASSERT_TRUE(cam);
    const struct {
        int32_t function;
        const char* args;
        const char* pingSetting; // VQ_PING_TARGET, when not null
        const char* name;
        const char* sentArgs;
    } cases[] = {
        {LOCAL_FUNC_TEST_SMTP, "", nullptr, "smtp", ""},
        {LOCAL_FUNC_TEST_SMTP, "mail.lab", nullptr, "smtp", ""},
        {LOCAL_FUNC_TEST_FTP, "ftp.lab", nullptr, "ftp", ""},
        {LOCAL_FUNC_TEST_PING, "10.77.0.1", nullptr, "ping", "10.77.0.1"},
        {LOCAL_FUNC_TEST_PING, "fe80::1", nullptr, "ping", "fe80::1"},
        {LOCAL_FUNC_TEST_PING, "", nullptr, "ping", "www.example.com"},
        {LOCAL_FUNC_TEST_PING, "", "gateway-0.lab", "ping", "gateway-0.lab"},
        {LOCAL_FUNC_TEST_PTZ, "", nullptr, "ptz", "stop"},
        {LOCAL_FUNC_TEST_PTZ, "left", nullptr, "ptz", "left"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " '" + c.args + "'");
        // Set or cleared for each row, since a value left by one row would reach the next.
        if (c.pingSetting)
            setenv("VQ_PING_TARGET", c.pingSetting, 1);
        else
            unsetenv("VQ_PING_TARGET");
        Call call;
        call.function = c.function;
        call.args = c.args;
        const Outcome out = call.run();
        EXPECT_EQ(out.rc, 0);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.reboot, 0); // "no" reads as 0
        EXPECT_EQ(out.charset, "utf-8");
        // Asking for two lines makes the wait last the full 300 ms unless a repeat arrives; asking
        // for one would return at once and miss it. The camera is shared by the rows, so the count
        // of one also relies on linesWith not returning lines it has already given.
        const auto seen = requestsSeen(*cam, 2, 300);
        ASSERT_EQ(seen.size(), 1u); // sent once
        EXPECT_TRUE(has(seen[0], "\"ok\": true")) << seen[0];
        EXPECT_TRUE(has(seen[0], "\"cmd\": \"test\", ")) << seen[0];
        EXPECT_TRUE(has(seen[0], std::string("\"name\": \"") + c.name + "\"")) << seen[0];
        EXPECT_TRUE(has(seen[0], std::string("\"params\": [[\"args\", {}, \"") + c.sentArgs + "\"]]")) << seen[0];
        // The colon ends the address, so a longer address with the same beginning does not match.
        // The source port after it is left open.
        EXPECT_TRUE(has(seen[0], "\"from\": \"" + Lab::clientIp(0) + ":")) << seen[0];
    }
}

TEST_F(LocalFuncTestLab, TheRequestIsTheGoldenOneAndTheSimulatorAcceptsIt) {
    auto cam = camera();
    ASSERT_TRUE(cam);
    Call call;
    ASSERT_EQ(call.run().rc, 0);
    const auto seen = requestsSeen(*cam, 1, 2000);
    ASSERT_EQ(seen.size(), 1u);
    const std::string path = vq::test::sourcePath("win/config/DevSetup/tests/golden/test_ptz.xml");
    // In update mode the expected text is rewritten from this very run, so the comparison below
    // then holds by itself and only the simulator's check still judges the request.
    if (std::getenv("VQ_UPDATE_GOLDEN")) vq::test::writeFile(path, rawRequest(seen[0]));
    EXPECT_EQ(rawRequest(seen[0]), vq::test::readFile(path));
    // The checker reads the stored file, not the datagram, so the fixed tag must be acceptable to
    // it too. Its output is discarded and the exit status alone decides.
    const std::string check = "python3 " + vq::test::sourcePath("tests/peers/camsim/lanconf.py") +
                              " check --auth=admin:secret " + path + " >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0);
}

// Both cameras carry the same serial number, so the port and the address are what decide who hears
// a request. The row with -5 shows that a negative port is treated like 0.
TEST_F(LocalFuncTestLab, ThePortAndTheBroadcastDefaults) {
    auto at500 = camera("{}", 500, 0);
    auto at600 = camera("{}", 600, 1);
    ASSERT_TRUE(at500 && at600);
    const struct {
        int32_t port;
        bool broadcast;
        Process* hears;
        Process* quiet;
    } cases[] = {
        {0, false, at500.get(), at600.get()},   {-5, false, at500.get(), at600.get()},
        {600, false, at600.get(), at500.get()}, {0, true, at500.get(), at600.get()},
        {600, true, at600.get(), at500.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("port " + std::to_string(c.port) + (c.broadcast ? " broadcast" : ""));
        Call call;
        call.port = c.port;
        // An empty address asks for the broadcast. Otherwise the address is that of the camera
        // expected to hear, so a request to the wrong port would reach neither.
        call.cameraAddress = c.broadcast ? "" : (c.hears == at500.get() ? Lab::cameraIp(0, 0) : Lab::cameraIp(0, 1));
        EXPECT_EQ(call.run().rc, 0);
        EXPECT_EQ(requestsSeen(*c.hears, 2, 300).size(), 1u);
        EXPECT_TRUE(requestsSeen(*c.quiet, 1, 100).empty());
    }
}

TEST_F(LocalFuncTestLab, WhatTheAnswerGives) {
    // Numbers are read by their prefix: "012 ok" is octal, 1 * 8 + 2 = 10, and the text behind it
    // is ignored. 4294967296 is 2^32 and is held at INT_MAX; wrapped to 32 bits it would be 0 and
    // look like success. A missing or empty result gives -1, while a missing reboot or charset
    // does not fail the call.
    const struct {
        const char* what;
        // In the last row the first answer has a foreign tag and is passed over with its result 5;
        // the second one, sent after a delay, is the one that counts.
        const char* script; // the camera's actions for "test"
        // Two limits apply to the charset. With room for 64 bytes the 36 characters are still cut
        // to 31, and with room for 4 only "gb2" and the terminator fit.
        int32_t charsetSize;
        Outcome want; // seconds: unused
    } cases[] = {
        {"result 0 in hexadecimal", "[{\"result\": \"0x0\"}]", 32, {0, 0, 0, "utf-8", 0}},
        {"no result", "[{\"result\": null}]", 32, {-1, -1, 0, "utf-8", 0}},
        {"an empty result", "[{\"result\": \"\"}]", 32, {-1, -1, 0, "utf-8", 0}},
        {"a refusal", "[{\"result\": \"3\"}]", 32, {-1, 3, 0, "utf-8", 0}},
        {"a leading number", "[{\"result\": \"012 ok\"}]", 32, {-1, 10, 0, "utf-8", 0}},
        {"a result beyond 32 bits", "[{\"result\": \"4294967296\"}]", 32, {-1, INT_MAX, 0, "utf-8", 0}},
        {"reboot and charset", "[{\"reboot\": \"0x1\", \"charset\": \"gb2312\"}]", 32, {0, 0, 1, "gb2312", 0}},
        {"no reboot nor charset", "[{\"reboot\": null, \"charset\": null}]", 32, {0, 0, -1, "", 0}},
        {"a long charset",
         "[{\"charset\": \"abcdefghijklmnopqrstuvwxyz0123456789\"}]",
         64,
         {0, 0, 0, "abcdefghijklmnopqrstuvwxyz01234", 0}},
        {"a small buffer", "[{\"charset\": \"gb2312\"}]", 4, {0, 0, 0, "gb2", 0}},
        {"another tag first", "[{\"tag\": \"other\", \"result\": \"5\"}, {\"delay\": 0.1}]", 32, {0, 0, 0, "utf-8", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The script is fixed when the simulator starts, so each row needs its own. The pointer is
        // local to the loop body and is released before the next camera is started at the same
        // address.
        auto cam = camera(std::string("{\"test\": ") + c.script + "}");
        ASSERT_TRUE(cam);
        Call call;
        call.charsetSize = c.charsetSize;
        const Outcome out = call.run();
        EXPECT_EQ(out.rc, c.want.rc);
        EXPECT_EQ(out.result, c.want.result);
        EXPECT_EQ(out.reboot, c.want.reboot);
        EXPECT_EQ(out.charset, c.want.charset);
        EXPECT_LT(out.seconds, kAnsweredMs / 1000.0); // a valid answer ends the wait
    }
}

// Each script changes one thing that ties an answer to its request, or sends nothing. The outcome
// must equal that of plain silence.
TEST_F(LocalFuncTestLab, AnswersOfAnotherCameraOrTestAreIgnored) {
    const struct {
        const char* what;
        const char* script;
    } cases[] = {
        {"another serial number", "[{\"sn\": \"VQCAM0002\"}]"},
        {"another test", "[{\"name\": \"ftp\"}]"},
        {"another command", "[{\"cmd\": \"get\"}]"},
        {"another tag", "[{\"tag\": \"other\"}]"},
        {"direct 0", "[{\"direct\": \"0\"}]"},
        {"no dev_ver", "[{\"dev_ver\": \"\"}]"},
        {"silence", "[{\"drop\": true}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto cam = camera(std::string("{\"test\": ") + c.script + "}");
        ASSERT_TRUE(cam);
        Call call;
        call.timeoutMs = kSilentMs;
        const Outcome out = call.run();
        EXPECT_EQ(out.rc, -1);
        EXPECT_EQ(out.result, -1);
        EXPECT_EQ(out.reboot, -1);
        EXPECT_EQ(out.charset, "");
        // The lower bound shows that an unfit answer does not end the wait early; the upper one
        // leaves five seconds for a slow machine.
        EXPECT_GE(out.seconds, kSilentMs / 1000.0);
        EXPECT_LT(out.seconds, kSilentMs / 1000.0 + 5.0);
        // A second request would show up here: the call does not repeat itself while it waits.
        EXPECT_EQ(requestsSeen(*cam, 2, 200).size(), 1u);
    }
}

// One camera serves all the refused calls, so a single look at its log afterwards covers them
// together.
TEST_F(LocalFuncTestLab, ArgumentsThatBreakTheirRulesSendNothing) {
    auto cam = camera();
    ASSERT_TRUE(cam);
    // 250 characters plus the six of "secret" make 256, one more than allowed. The string must
    // outlive the stored calls, which keep only a pointer to it.
    const std::string longUser(250, 'u');
    std::vector<std::pair<const char*, Call>> cases;
    // Starting from a call that would succeed ties the refusal to the change made.
    auto add = [&](const char* what, auto change) {
        Call c;
        change(c);
        cases.emplace_back(what, c);
    };
    add("a reserved text", [](Call& c) { c.reserved = "x"; });
    add("code 252", [](Call& c) { c.function = 252; });
    add("code 257", [](Call& c) { c.function = 257; });
    add("no client address", [](Call& c) { c.clientIp = ""; });
    add("no serial number", [](Call& c) { c.deviceSn = ""; });
    add("a serial number with a quote", [](Call& c) { c.deviceSn = "VQ'CAM"; });
    add("a client MAC with a dollar", [](Call& c) { c.clientMac = "02:51:00:00:00:0$"; });
    add("args with a less-than", [](Call& c) { c.args = "left<"; });
    // The literal is split because 'f' is a hexadecimal digit and would otherwise be read as part
    // of the escape.
    add("args beyond ASCII", [](Call& c) {
        c.args = "l\xE9"
                 "ft";
    });
    add("a ping target with a semicolon", [](Call& c) {
        c.function = LOCAL_FUNC_TEST_PING;
        c.args = "10.77.0.1;reboot";
    });
    add("a ping target with a blank", [](Call& c) {
        c.function = LOCAL_FUNC_TEST_PING;
        c.args = "-c 1000 10.77.0.1";
    });
    // Cut to 16 bits this would be 500, the very port the camera listens on, so a missing range
    // check would show up as a logged request.
    add("a port above 65535", [](Call& c) { c.port = 65536 + 500; });
    add("credentials over 255 bytes", [&](Call& c) { c.user = longUser.c_str(); });
    for (const auto& [what, call] : cases) {
        SCOPED_TRACE(what);
        const Outcome out = call.run();
        EXPECT_EQ(out.rc, -1);
        EXPECT_EQ(out.result, -1);
        EXPECT_EQ(out.reboot, -1);
        EXPECT_EQ(out.charset, "");
        // Far below the three-second time-out: the refusal comes before any waiting.
        EXPECT_LT(out.seconds, 1.0);
    }
    // A bad ping target setting is refused like a bad argument.
    setenv("VQ_PING_TARGET", "www.example.com;reboot", 1);
    Call ping;
    // The arguments stay empty, which is what makes the call turn to the setting.
    ping.function = LOCAL_FUNC_TEST_PING;
    EXPECT_EQ(ping.run().rc, -1);
    EXPECT_TRUE(requestsSeen(*cam, 1, 500).empty());
    // The same camera answers a good call at once.
    Call good;
    // This gives the silence above its meaning: the camera was listening all along and would have
    // logged a request.
    EXPECT_EQ(good.run().rc, 0);
    EXPECT_EQ(requestsSeen(*cam, 1, 2000).size(), 1u);
}

// The -1 comes from the camera's result "2", not from the null pointers, as the logged request
// proves. Null arguments, client MAC and gateway values are accepted as well.
TEST_F(LocalFuncTestLab, NullOutputsAreLeftAlone) {
    auto cam = camera("{\"test\": [{\"result\": \"2\"}]}");
    ASSERT_TRUE(cam);
    const std::string ip = Lab::clientIp(0), camIp = Lab::cameraIp(0, 0);
    EXPECT_EQ(DoLocalFuncTest(LOCAL_FUNC_TEST_FTP, kAnsweredMs, nullptr, nullptr, ip.c_str(), nullptr, nullptr, nullptr,
                              kSerial, nullptr, "admin", "secret", camIp.c_str(), 0, nullptr, nullptr, nullptr, 0),
              -1);
    EXPECT_EQ(requestsSeen(*cam, 1, 2000).size(), 1u);
}

TEST_F(LocalFuncTestLab, TagsDifferFromCallToCall) {
    auto cam = camera();
    ASSERT_TRUE(cam);
    std::set<std::string> tags;
    for (int i = 0; i < 3; ++i) {
        Call call;
        ASSERT_EQ(call.run().rc, 0);
        const auto seen = requestsSeen(*cam, 1, 2000);
        ASSERT_EQ(seen.size(), 1u);
        // The 8 is the length of the key with its opening quote, so at points to the first
        // character of the tag.
        const size_t at = seen[0].find("\"tag\": \"") + 8;
        const std::string tag = seen[0].substr(at, seen[0].find('"', at) - at);
        EXPECT_NE(tag, "0");
        tags.insert(tag);
    }
    // Only two of the three need to differ, so a single chance repeat does not fail the test.
    EXPECT_GT(tags.size(), 1u); // within one second too
}
