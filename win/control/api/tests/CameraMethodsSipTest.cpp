// The camera methods end to end: controls made directly on the test's thread, the real SIP thread,
// kamailio as the registrar that relays the MESSAGEs, and the engine rig's sipp camera (its
// MESSAGE scenario, its call scenario for the INFO members, and DevSetup's remote configuration
// camera), all on free loopback ports. What the camera received is read from sipp's log; what the
// control and the SIP thread logged, from the debug log's datagrams.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CtlQORVIpcamCtrl.h"
#include "DevSetup/RemoteConfig.h"
#include "engine/Calls.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/ReceiveThreads.h"
#include "engine/SipHandlers.h"
#include "engine/SipThread.h"
#include "enginerig/EngineRig.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"
#include "w32/winsock2.h"
#include "w32/winuser.h"

#include "EngineRegistrar.h"
#include "LoopbackEngine.h" // last: its socket names are macros

using ctl::CCtlQORVIpcamCtrl;
using vq::com::ComPtr;
using vq::peers::CameraScript;
using vq::peers::SippCamera;

namespace {

// The passwords these tests hand to the control: the account password given to
// SetDefaultConfigInfo and the one given to UpdateFirmware. TearDown fails the test if either
// shows up in a captured debug line, so a test that uses another password has to add it here to
// have it checked.
constexpr const char* kSecrets[] = {"secret-a", "fw-secret"};

using ctltest::g_services;
using ctltest::Placed;

using ctltest::g_now;
using ctltest::movedSleep;
using ctltest::movedTick;

// Builds the camera's answer body. inner goes in as it stands, without escaping, so the caller
// passes finished elements: reply("luminance", "<value>25</value>") names the operation luminance
// with method get and puts the value after the operation element. Answers to queries and lists
// pass "Query" or "List" as the method instead.
std::string reply(const std::string& name, const std::string& inner, const std::string& method = "get") {
    return "<ipcam><operation><method>" + method + "</method><name>" + name + "</name></operation>" + inner +
           "</ipcam>";
}

using ctltest::Registrar;

// Fixture shared by the tests: it holds the engine scope, a UDP socket that receives the debug
// log, and every line read from it. Members are destroyed in reverse order, so the engine,
// declared first, outlives the socket and the collected lines. The controls are locals of the test
// bodies and are gone before TearDown runs.
class CameraMethodsSip : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can take a working engine
    // and a bound log socket for granted. TearDown still runs.
    void SetUp() override {
        ASSERT_TRUE(engine.ok);
        ASSERT_TRUE(log.bound());
    }
    // The real clock comes back first, because a failed ASSERT may have left a test while the
    // moved clock was set. The last Drain has to precede the scan: it adds the lines that no test
    // has read yet, including those logged while the test's controls were destroyed.
    void TearDown() override {
        ctl::SetCallClock({});
        Drain();
        CloseDebugLog();
        for (const std::string& line : lines)
            for (const char* secret : kSecrets)
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    // The debug lines that came so far (each wait bounded), kept for the secret check.
    std::vector<std::string> Drain() {
        // Reads until one wait passes with no datagram, so each call costs at least one quiet
        // wait. A line that arrives later than that lands in the next Drain. Tests also call this
        // and ignore the result, to drop earlier lines before they check what a single step
        // logged.
        std::vector<std::string> fresh;
        while (auto line = log.receive(60))
            fresh.push_back(*line);
        // fresh is what the caller checks; lines keeps the whole history, so draining in the
        // middle of a test takes nothing away from the secret check.
        lines.insert(lines.end(), fresh.begin(), fresh.end());
        return fresh;
    }
    // Plain, case-sensitive substring search: part may stand anywhere in a line and nothing is
    // treated as a pattern.
    static bool Any(const std::vector<std::string>& got, const std::string& part) {
        for (const std::string& l : got)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    // An ASSERT in a helper returns only from the helper. A caller that must not go on after a
    // failure wraps the call in ASSERT_NO_FATAL_FAILURE, as the registrar tests do around
    // ThroughRegistrar.
    void LogToTest(Placed& p) { ASSERT_EQ(p->SetDebugMessage("127.0.0.1", log.port(), 1), 0); }
    // Back-to-back: the camera at port is the server, no registration.
    void Direct(Placed& p, uint16_t port) {
        ASSERT_EQ(p->SetBack2BackMode(1), 0);
        ASSERT_EQ(p->SetDefaultConfigInfo(0, "127.0.0.1", port, "127.0.0.1", "", "", 0, "client", "secret-a", ""), 0);
        // Init runs only on a control that is not initialised, so the helper serves a new control
        // as well as one that went through UnInit, which the remote configuration test relies on
        // at its end.
        if (!p->State().initialised) {
            ASSERT_EQ(p->Init(0, 0, 5000), 0);
        }
    }
    // Through the registrar (started by the caller): alice's account, logging to the test.
    void ThroughRegistrar(Placed& p, Registrar& server) {
        // Logging is switched on before the password is handed over, so whatever the configuration
        // and Init log is captured too and goes through the secret check.
        LogToTest(p);
        ASSERT_EQ(p->SetDefaultConfigInfo(0, "127.0.0.1", server.kamailio.port(), "127.0.0.1", "", "", 0, "alice",
                                          "secret-a", ""),
                  0);
        ASSERT_EQ(p->Init(0, 0, 5000), 0);
    }

    ctltest::LoopbackEngineScope engine; // undone after TearDown
    // Its port is what LogToTest gives to SetDebugMessage. A test that never calls LogToTest gets
    // no control lines here, so it can't check for debug lines.
    vq::test::UdpSocket log;
    std::vector<std::string> lines;
};

// ---- Settings over MESSAGE -------------------------------------------------------------------

TEST_F(CameraMethodsSip, SettingsChecksAndBodiesAtTheCamera) {
    Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    // Declared after the server and therefore destroyed before it: if an ASSERT ends the test
    // early, the control still goes away while the registrar object exists. The other tests keep
    // the same order with their camera or socket.
    Placed a;
    ASSERT_NO_FATAL_FAILURE(ThroughRegistrar(a, server));

    // Not registered yet: the storage list gives an empty text, the firmware query "<NULL>".
    EXPECT_EQ(a->ListMediaStorage("camera", "", 0, 0, "", 0), "");
    EXPECT_EQ(a->QueryMediaStorageInfo("camera", ""), "");
    EXPECT_EQ(a->QueryFirmware("camera", "Acme", "C1", "1.0"), "<NULL>");
    // Without a registration the integer methods give -4, both for a setting sent by MESSAGE and
    // for one sent by INFO.
    EXPECT_EQ(a->SetBrightness("camera", 10), -4);
    EXPECT_EQ(a->GetFrameRate("camera"), -4);
    ASSERT_EQ(a->Register("camera", 120, 15000), 0) << server.kamailio.log();
    // Registration alone is not enough for the methods that use INFO: with no call open the
    // integer form now gives -9 instead of -4, and the text form gives "<NULL>".
    EXPECT_EQ(a->GetFrameRate("camera"), -9) << "no call";
    EXPECT_EQ(a->GetVisualEffect("camera"), "<NULL>");
    // Drops the lines of the registration, so that the first case below sees only its own.
    Drain();

    // Longer than the 63 characters the start time keeps: the case that uses it expects success
    // and exactly 63 of the 70 characters in the body, so this text is cut rather than refused.
    const std::string seventy(70, 't');
    using Call = std::function<int32_t(CCtlQORVIpcamCtrl&)>;
    // One call with its result and the parts its body must hold. The values sit on both sides of
    // each limit: brightness 255 is sent while 256 and -1 give -10, and expiry 60 is sent while 59
    // is not. Some arguments are changed instead of refused: the digital line -3 goes out as 0,
    // and the cloud setting 5 goes out as the switch value 1.
    struct Case {
        const char* what;
        Call call;
        int32_t result;
        std::vector<std::string> sent; // empty: nothing is sent
    } cases[] = {
        {"brightness 255",
         [](auto& c) { return c.SetBrightness("camera", 255); },
         0,
         {"<name>luminance</name>", "<value>255</value>"}},
        {"brightness 256", [](auto& c) { return c.SetBrightness("camera", 256); }, -10, {}},
        {"brightness -1", [](auto& c) { return c.SetBrightness("camera", -1); }, -10, {}},
        {"contrast 0",
         [](auto& c) { return c.SetContrast("camera", 0); },
         0,
         {"<name>contrast</name>", "<value>0</value>"}},
        {"expiry 59", [](auto& c) { return c.SetRegisterExpiry("camera", 59); }, -10, {}},
        {"expiry 60",
         [](auto& c) { return c.SetRegisterExpiry("camera", 60); },
         0,
         {"<name>register expiry</name>", "<value>60</value>"}},
        {"reboot 2 0", [](auto& c) { return c.SetReboot("camera", 2, 0); }, -10, {}},
        {"reboot 1 -5",
         [](auto& c) { return c.SetReboot("camera", 1, -5); },
         0,
         {"<name>reboot time</name>", "<value>1</value>", "<time>-5</time>"}},
        {"vmd right 101", [](auto& c) { return c.SetVmdAlert("camera", 1, "a", "b", 0, 0, 0, 101, 100, 0); }, -10, {}},
        {"vmd sensitivity 11",
         [](auto& c) { return c.SetVmdAlert("camera", 1, "a", "b", 0, 0, 0, 100, 100, 11); },
         -10,
         {}},
        {"vmd edges",
         [](auto& c) { return c.SetVmdAlert("camera", 1, "a", "b", 3, 0, 0, 100, 100, 0); },
         0,
         {"<left>0</left>", "<right>100</right>", "<interval>3</interval>", "<sensitivity>"}},
        {"dido line -3",
         [](auto& c) { return c.SetDido("camera", -3, 1, "08:00", "09:00", 0); },
         0,
         {"<line>0</line>", "<value>1</value>", "<start_time>08:00</start_time>"}},
        {"dido empty stop", [](auto& c) { return c.SetDido("camera", 0, 1, "08:00", "", 0); }, -10, {}},
        {"total alert of 70 characters",
         [&](auto& c) { return c.SetTotalAlert("camera", 1, seventy.c_str(), "x"); },
         0,
         {"<start_time>" + std::string(63, 't') + "</start_time>"}},
        {"night vision 3", [](auto& c) { return c.SetNightSion("camera", 3); }, -10, {}},
        {"cloud settings as switches",
         [](auto& c) { return c.RemoteUpdateConfigInfo("camera", 5, 0); },
         0,
         {"<name>SoapConfig</name>", "<value>1</value>", "<flags>0</flags>"}},
        {"firmware transport 3",
         [](auto& c) { return c.UpdateFirmware("camera", 3, "srv", "u", "fw-secret", "m", "o", "v", "f.bin"); },
         -10,
         {}},
        {"firmware without file",
         [](auto& c) { return c.UpdateFirmware("camera", 1, "srv", "u", "fw-secret", "m", "o", "v", ""); },
         -10,
         {}},
        {"firmware order",
         [](auto& c) { return c.UpdateFirmware("camera", 1, "srv", "u", "fw-secret", "Acme", "C1", "2.0", "f.bin"); },
         0,
         {"<name>UpdateFirmware</name>", "<password>fw-secret</password>", "<filename>f.bin</filename>"}},
        {"brightness step through the trim",
         [](auto& c) { return c.CamInfoTrim("camera", 2, 10); },
         0,
         {"<name>luminance</name>", "<step>10</step>"}},
    };
    // The cases share one registered control and run in order. Only the camera scenario is started
    // anew for each case that sends.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The camera has to listen before the call, which waits for its answer. A refused case
        // starts no scenario, as sipp would then wait for a MESSAGE that never comes.
        if (!c.sent.empty()) {
            CameraScript script;
            ASSERT_TRUE(server.camera.start("engine_camera_message", script));
        }
        EXPECT_EQ(c.call(*a), c.result);
        const std::vector<std::string> got = Drain();
        // A value check has to fail before the transport is reached, so neither the method's
        // [MESSAGE] line nor the trace of an outgoing request may appear.
        if (c.sent.empty()) {
            EXPECT_FALSE(Any(got, "[MESSAGE]")) << "no debug line for a value check";
            EXPECT_FALSE(Any(got, ">>> MESSAGE")) << "nothing sent";
            continue;
        }
        // The scenario's end is awaited before its log is read, so the captured body is complete.
        // A result other than 0 means that the scenario failed or did not end in time.
        ASSERT_EQ(server.camera.wait(10), 0) << server.camera.log();
        server.camera.stop(); // ended: ready for the next start
        const std::string body = server.camera.captured()["message_body"];
        // Each part is looked for by itself: the order of the elements and anything else in the
        // body are left unchecked.
        for (const std::string& part : c.sent)
            EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    }
    EXPECT_EQ(a->UnInit(5000), 0);
}

TEST_F(CameraMethodsSip, AnswersBecomeResults) {
    Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    Placed a;
    ASSERT_NO_FATAL_FAILURE(ThroughRegistrar(a, server));
    ASSERT_EQ(a->Register("camera", 120, 15000), 0) << server.kamailio.log();

    // The areas and times all have different values, so a mix-up shows in the result: value,
    // start, stop, interval, left, top, right, bottom and sensitivity become
    // "1#08:00#18:00#5#1#2#3#4#6#". The same text without the sensitivity has to give "<NULL>",
    // not a shorter list.
    const std::string vmd = "<value>1</value><start_time>08:00</start_time><stop_time>18:00</stop_time>"
                            "<interval>5</interval><area><left>1</left><top>2</top><right>3</right>"
                            "<bottom>4</bottom></area>";
    // Ten items of 204-character lines fit 2047 characters; the eleventh does not.
    const std::string name(200, 'n');
    // The types alternate 0, 1, 0, 1, so a result that drops or reorders an item no longer matches
    // the expected lines.
    std::string items;
    for (int i = 0; i < 11; ++i)
        items += "<ITEM Type=\"" + std::to_string(i % 2) + "\">" + name + "</ITEM>";
    // The expected lines: one digit, "&", 200 characters and CR LF make 204, so ten take 2040 and
    // an eleventh would need 2244. The header "0", "16", "2" with its line ends adds 10, which
    // makes the whole result 2050 characters: the limit of 2047 counts the item lines alone. The
    // eleventh item is left out whole, not cut.
    std::string lines;
    for (int i = 0; i < 10; ++i)
        lines += std::to_string(i % 2) + "&" + name + "\r\n";
    using Call = std::function<std::string(CCtlQORVIpcamCtrl&)>;
    // One answer from the camera and the text the method must make of it. Methods that return a
    // number are turned into text, so one table covers both kinds.
    struct Case {
        const char* what;
        // reply selects how the scenario answers: "xml" sends body back, while "404" refuses the
        // request, which the method reports as the negated status, -404.
        std::string reply, body;
        Call call;
        std::string result;
        // The default only proves that a request body arrived. The list case replaces it with
        // "<DIR></DIR>", to show that an empty directory is still sent as an element.
        std::string sent = "<ipcam>"; // a part of the body the camera received
    } cases[] = {
        {"a value", "xml", reply("luminance", "<value>25</value>"),
         [](auto& c) { return std::to_string(c.GetBrightness("camera")); }, "25"},
        {"a refusal", "404", "", [](auto& c) { return std::to_string(c.GetBrightness("camera")); }, "-404"},
        {"the motion alert", "xml", reply("vmd alert", vmd + "<sensitivity><value>6</value></sensitivity>"),
         [](auto& c) { return c.GetVmdAlert("camera"); }, "1#08:00#18:00#5#1#2#3#4#6#"},
        {"the motion alert without sensitivity", "xml", reply("vmd alert", vmd),
         [](auto& c) { return c.GetVmdAlert("camera"); }, "<NULL>"},
        {"the reboot time", "xml", reply("reboot time", "<value>1</value><time>30</time>"),
         [](auto& c) { return c.GetReboot("camera"); }, "1#30#"},
        {"the digital line", "xml",
         reply("dido", "<tuple line=\"1\"><value>1</value><start_time>a</start_time><stop_time>b</stop_time>"
                       "<interval>9</interval></tuple>"),
         [](auto& c) { return c.GetDido("camera"); }, "1#1#a#b#9#"},
        {"the RTP links", "xml", reply("NumOfRtpLinks", "<video1>2</video1><video2>1</video2>", "Query"),
         [](auto& c) { return c.QueryNumOfRtpLinks("camera"); }, "2#1#"},
        {"the firmware", "xml",
         reply("QueryFirmware", "<value>2</value><manufacturer>Acme</manufacturer><model>C1</model>"
                                "<currentversion>1.0</currentversion>"),
         [](auto& c) { return c.QueryFirmware("camera", "Acme", "C1", "2.0"); }, "2#Acme#C1#1.0#"},
        {"a list at its limit", "xml",
         reply("MediaStorage", "<CODE>0</CODE><FLAGS>0x10</FLAGS><ENC>2</ENC>" + items, "List"),
         [](auto& c) { return c.ListMediaStorage("camera", "", 7, 1, "avi", 1); }, "0\r\n16\r\n2\r\n" + lines,
         "<DIR></DIR>"}, // an empty directory is sent empty
        {"the storage", "xml",
         reply("QueryMediaStorageInfo", "<Unit>1</Unit><UsedSpace>20</UsedSpace><AvailSpace>30</AvailSpace>"),
         [](auto& c) { return c.QueryMediaStorageInfo("camera", nullptr); }, "1\r\n20\r\n30\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CameraScript script;
        // The answer is fixed when the scenario starts, so it has to be set before start and the
        // camera started once for each case.
        script.reply = c.reply;
        script.replyBody = c.body;
        ASSERT_TRUE(server.camera.start("engine_camera_message", script));
        EXPECT_EQ(c.call(*a), c.result);
        ASSERT_EQ(server.camera.wait(10), 0) << server.camera.log();
        server.camera.stop(); // ended: ready for the next start
        EXPECT_NE(server.camera.captured()["message_body"].find(c.sent), std::string::npos) << c.sent;
    }

    // Refused before anything is sent.
    Drain();
    // The refused texts hold XML markup characters ("&", ">") or a byte outside ASCII (\xe9). The
    // other calls fail on a number out of range, an unaccepted storage name and an empty version.
    // All give "<NULL>", unlike the empty text ListMediaStorage gave before registration.
    EXPECT_EQ(a->ListMediaStorage("camera", "a&b", 0, 0, "", 0), "<NULL>");
    EXPECT_EQ(a->ListMediaStorage("camera", "caf\xe9", 0, 0, "", 0), "<NULL>");
    EXPECT_EQ(a->ListMediaStorage("camera", "", 0, 0, "x>y", 0), "<NULL>");
    EXPECT_EQ(a->ListMediaStorage("camera", "", 0, 0, "", 2), "<NULL>");
    EXPECT_EQ(a->QueryMediaStorageInfo("camera", "dummy"), "<NULL>");
    EXPECT_EQ(a->QueryFirmware("camera", "Acme", "C1", ""), "<NULL>");
    const std::vector<std::string> got = Drain();
    EXPECT_FALSE(Any(got, ">>> MESSAGE")) << "nothing sent";
    EXPECT_FALSE(Any(got, "invalid parameters")) << "no debug line for a value check";
    EXPECT_EQ(a->UnInit(5000), 0);
}

TEST_F(CameraMethodsSip, ASilentCameraIsMinus8) {
    // A bound socket that never answers: the MESSAGE has somewhere to arrive, so the failure comes
    // from the missing answer and not from a closed port.
    vq::test::UdpSocket silent;
    Placed a;
    Direct(a, silent.port());
    // The waits now run on g_now, so the test need not sit through the timeout in real time. The
    // difference from start shows that the control did wait past 5000 ticks before giving -8.
    ctl::SetCallClock({movedTick, movedSleep});
    const DWORD start = g_now;
    EXPECT_EQ(a->SetBrightness("camera", 1), -8);
    EXPECT_GT(g_now - start, 5000u);
    EXPECT_EQ(a->GetVmdAlert("camera"), "<NULL>");
    // Back to the real clock before the socket is read. The datagram was queued there while the
    // control waited.
    ctl::SetCallClock({});
    EXPECT_TRUE(silent.receive(1000).has_value()) << "the MESSAGE went out";
    EXPECT_EQ(a->RemoteUpdateConfigInfo("camera", 1, 1), -12) << "not in back-to-back mode";
    EXPECT_EQ(a->UnInit(5000), 0);
}

// ---- Controls over INFO in a call ------------------------------------------------------------

TEST_F(CameraMethodsSip, ControlsChecksAndBodiesInACall) {
    CameraScript script;
    script.acks = 3;
    SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    Placed a;
    LogToTest(a);
    Direct(a, camera.port());
    // Back-to-back mode needs no registration, so the missing call is the first thing to fail: -9,
    // not -4.
    EXPECT_EQ(a->SetFrameRate("camera", 10), -9) << "no call";
    ASSERT_EQ(a->Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << camera.log();
    Drain();

    // What the camera logged as the last INFO's body, once it holds every part (bounded).
    auto lastInfoHas = [&](const std::vector<std::string>& parts) {
        // sipp may write its log after the control's call has returned, so the log is read again
        // on each turn: at most 200 turns with 25 ms between them, about five seconds.
        std::string body;
        for (int turn = 0; turn < 200; ++turn) {
            body = camera.captured()["info_body"];
            bool all = true;
            for (const std::string& p : parts)
                all = all && body.find(p) != std::string::npos;
            if (all) return std::string();
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return body;
    };
    using Call = std::function<int32_t(CCtlQORVIpcamCtrl&)>;
    // As in the MESSAGE tests, an empty sent means that nothing may go out. The direction must
    // match exactly ("Left" and "left " are refused), and the limits differ by method: PanControl
    // refuses the value 0, while PanControlEx sends it.
    struct Case {
        const char* what;
        Call call;
        int32_t result;
        std::vector<std::string> sent;
    } cases[] = {
        {"pan Left", [](auto& c) { return c.PanControl("camera", "Left", 1); }, -10, {}},
        {"pan with a blank", [](auto& c) { return c.PanControl("camera", "left ", 1); }, -10, {}},
        {"pan value 0", [](auto& c) { return c.PanControl("camera", "left", 0); }, -10, {}},
        {"pan",
         [](auto& c) { return c.PanControl("camera", "left", 3); },
         0,
         {"<action>left</action>", "<value>3</value>"}},
        {"pan ex value 0",
         [](auto& c) { return c.PanControlEx("camera", "left", 0, 0); },
         0,
         {"<action>left</action>", "<speed>0</speed>", "<value>0</value>"}},
        {"preset 129", [](auto& c) { return c.PanControlEx("camera", "GoToPreset", 1, 129); }, -10, {}},
        {"clear preset 0",
         [](auto& c) { return c.PanControlEx("camera", "ClearPreset", 2, 0); },
         0,
         {"<action>ClearPreset</action>", "<speed>2</speed>", "<value>0</value>"}},
        {"frame rate",
         [](auto& c) { return c.SetFrameRate("camera", 30); },
         0,
         {"<name>framerate</name>", "<value>30</value>"}},
        {"frame rate 31", [](auto& c) { return c.SetFrameRate("camera", 31); }, -10, {}},
        {"bit rate 300 under 97", [](auto& c) { return c.SetBitrate("camera", 300); }, -10, {}},
        {"bit rate 300 under 96",
         [](auto& c) {
             // The permitted bit rates depend on the payload type: 300 is refused under 97 and
             // sent under 96. The type is put back to 97 before returning, because the later cases
             // use the same control.
             c.SetPayloadType(96);
             const int32_t r = c.SetBitrate("camera", 300);
             c.SetPayloadType(97);
             return r;
         },
         0,
         {"<name>bitrate</name>", "<value>300</value>"}},
        {"visual effect",
         [](auto& c) { return c.SetVisualEffect("camera", 2, 5, 512); },
         0,
         {"<name>visual effect</name>", "<value>R=2#Q=5#B=512#</value>"}},
        {"trim type 1", [](auto& c) { return c.CamInfoTrim("camera", 1, 1); }, -10, {}},
        {"trim step 5", [](auto& c) { return c.CamInfoTrim("camera", 2, 5); }, -10, {}},
        {"trim quality",
         [](auto& c) { return c.CamInfoTrim("camera", 5, -1); },
         0,
         {"<name>image quality</name>", "<step>-1</step>"}},
        {"zoom by the control's message",
         [](auto& c) { return static_cast<int32_t>(SendMessageA(c.m_hWnd, WM_CAM_ZOOM_IN, 0, 0)); },
         0,
         {"<name>zoom in</name>"}},
        {"zoom reset", [](auto& c) { return c.ZoomReset("camera"); }, 0, {"<name>zoom restore</name>"}},
    };
    {
        // Cleared under the session's lock, so the 2 read after the loop can only have been stored
        // by the cases, where the visual effect passes 2 as its first value.
        ctl::HeldMutex hold(a->State().sessionState.mutex);
        a->MutableState().sessionState.frameSizeIndex = 0;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(*a), c.result);
        const std::vector<std::string> got = Drain();
        // A prefix test on the case's name: a case that starts with "trim" must log the trim's own
        // line, even when its step or type is then refused. Renaming such a case drops this check.
        if (std::string(c.what).rfind("trim", 0) == 0) {
            EXPECT_TRUE(Any(got, "IEProc: [CamInfoTrim]--")) << "the trim's line comes first";
        }
        if (c.sent.empty()) {
            EXPECT_FALSE(Any(got, "[INFO]")) << "no debug line for a value check";
            EXPECT_FALSE(Any(got, ">>> INFO")) << "nothing sent";
            continue;
        }
        // The camera's log gives the body of the last INFO so far. A case that sends therefore
        // needs parts which the INFO before it did not hold, or the older body would satisfy it.
        EXPECT_EQ(lastInfoHas(c.sent), "") << c.sent.front();
    }
    {
        ctl::HeldMutex hold(a->State().sessionState.mutex);
        EXPECT_EQ(a->State().sessionState.frameSizeIndex, 2) << "the visual effect's frame size code";
    }
    // An INFO behind a queued re-INVITE polls every 250 ms and goes once the flag is cleared.
    SessionStateRecord& session = a->MutableState().sessionState;
    {
        // The flag is set by hand, so the control sees a queued re-INVITE although none was
        // posted, and the test decides when it ends.
        ctl::HeldMutex hold(session.mutex);
        session.reinvitePosted = 1;
    }
    ctl::SetCallClock({movedTick, movedSleep});
    const DWORD start = g_now;
    // SetFrameRate blocks this thread, so another one clears the flag after the moved clock has
    // gained 750, which is three polls of 250. The limit of 5000 turns clears it in the end even
    // if the clock never moves, so the test fails instead of hanging.
    std::thread answered([&] {
        for (int i = 0; i < 5000 && g_now - start < 750; ++i)
            Sleep(1);
        ctl::HeldMutex hold(session.mutex);
        session.reinvitePosted = 0;
    });
    EXPECT_EQ(a->SetFrameRate("camera", 12), 0);
    // Joined before the clock is put back and before the dialog is used again, so the flag is
    // certainly cleared by then.
    answered.join();
    ctl::SetCallClock({});
    EXPECT_GE(g_now - start, 750u);
    EXPECT_EQ(lastInfoHas({"<value>12</value>"}), "");
    EXPECT_EQ(a->GetFrameRate("camera"), 25) << "the camera's answer";
    // The value fetched from the camera is also kept by the control: the last setting sent was 12,
    // yet the held value is the 25 of the answer.
    EXPECT_EQ(a->GetFrameRateHeld("camera"), 25);
    EXPECT_EQ(a->GetVisualEffect("camera"), "<NULL>") << "an answer for another name is rejected";
    EXPECT_EQ(a->ReportRtpLinkStatus("camera", "", 1, 1, "", "", "", ""), -12) << "back-to-back mode";
    // In the same mode the argument "x" gives -10 rather than -12, so the values are checked
    // before the mode.
    EXPECT_EQ(a->ReportRtpLinkStatus("camera", "", 1, 1, "", "x", "", ""), -10);
    EXPECT_EQ(a->Bye("camera", 5000), 0);
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    EXPECT_EQ(a->UnInit(5000), 0);
}

// The call timer's own re-INVITE, due once the tick moved past the session's expiry, with the
// camera taking a second to answer it: an INFO asked for meanwhile waits for that answer (the SIP
// thread would refuse it with -5 while the re-INVITE is open) and then reaches the camera.
TEST_F(CameraMethodsSip, AnInfoWaitsForTheCallTimersReinviteToBeAnswered) {
    CameraScript script;
    script.acks = 3;
    // The delay holds the re-INVITE open long enough for the test to notice it and to ask for the
    // INFO in between.
    script.reinviteDelayMs = 1000;
    SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    Placed a;
    Direct(a, camera.port());
    ASSERT_EQ(a->Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << camera.log();
    struct MovedTick {
        // One second past the 60 seconds asked for in Invite, so the call timer finds its
        // re-INVITE due at once. The destructor takes the offset back on every way out of the
        // test, a failed ASSERT included, and runs before the control is destroyed.
        MovedTick() { W32SetTickCountOffset(61000); }
        ~MovedTick() { W32SetTickCountOffset(0); }
    } moved;
    // The re-INVITE reached the camera, and the SIP thread marked the dialog busy once it sent it.
    const auto out = [&] {
        int32_t busy = 0;
        {
            // The lock covers only the read of the flag. It is released before the camera's log is
            // parsed, so the SIP thread is not held up by file access.
            ctl::HeldMutex hold(a->State().sessionState.mutex);
            busy = a->State().sessionState.dialogBusy;
        }
        return busy == 1 && camera.captured().count("reinvite_session") == 1;
    };
    // Polls every 5 ms, for at least ten seconds in all if the re-INVITE never shows. The short
    // step matters: the state has to be seen well within the camera's one-second delay.
    bool sent = false;
    for (int turn = 0; turn < 2000 && !(sent = out()); ++turn)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(sent) << camera.log();
    // Guards the test's own premise: had the camera begun to answer already, the INFO below would
    // succeed without having waited for anything.
    ASSERT_EQ(camera.captured().count("reinvite_answering"), 0u) << "still unanswered as the INFO is asked for";
    EXPECT_EQ(a->SetFrameRate("camera", 12), 0);
    EXPECT_EQ(a->Bye("camera", 5000), 0);
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    EXPECT_NE(camera.captured()["info_body"].find("<value>12</value>"), std::string::npos);
    // At the camera: the re-INVITE (its CSeq number also on its answer and ACK), its answer and the
    // ACK, and only then the INFO; retransmissions counted once.
    const auto trace = camera.trace();
    // The number part of a CSeq: "2 INVITE" gives "2". An INVITE, its answers and the ACK share
    // that number, so it picks out a whole exchange.
    const auto number = [](const std::string& cseq) { return cseq.substr(0, cseq.find(' ')); };
    // The re-INVITE is the first INVITE whose number differs from that of the first one. A
    // retransmission repeats its number, so a repeated opening INVITE is not taken for it.
    std::string first, reinvite;
    for (const auto& m : trace)
        if (m.received && m.method == "INVITE") {
            if (first.empty()) first = number(m.cseq);
            if (reinvite.empty() && number(m.cseq) != first) reinvite = number(m.cseq);
        }
    ASSERT_FALSE(reinvite.empty()) << camera.log();
    std::vector<std::string> seen;
    // Keeps the re-INVITE's exchange, requests by method and answers by status, plus every INFO
    // received. The answer to the INFO carries another number and stays out of the list.
    for (const auto& m : trace) {
        if (number(m.cseq) == reinvite)
            seen.push_back(m.received ? m.method : std::to_string(m.status));
        else if (m.received && m.method == "INFO")
            seen.push_back("INFO");
    }
    // unique merges only neighbours: INVITE, INVITE, 200 becomes INVITE, 200, but an INFO that
    // came between the INVITE and its answer would stay in its place and fail the comparison.
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"INVITE", "200", "ACK", "INFO"})) << camera.log();
}

TEST_F(CameraMethodsSip, RtpLinkStatusInACallThroughTheRegistrar) {
    Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    CameraScript script;
    script.acks = 3;
    // Started before the registration, so the camera is already listening when Invite reaches it
    // through the registrar.
    ASSERT_TRUE(server.camera.start("engine_camera_call", script));
    Placed a;
    ASSERT_NO_FATAL_FAILURE(ThroughRegistrar(a, server));
    ASSERT_EQ(a->Register("camera", 120, 15000), 0) << server.kamailio.log();
    ASSERT_EQ(a->Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << server.camera.log();
    // Waits up to about five seconds for an INFO that holds part and returns its whole body, or an
    // empty text if none came. Each report below has its own time or id, so the body of an earlier
    // report cannot match.
    auto lastInfo = [&](const std::string& part) {
        for (int turn = 0; turn < 200; ++turn) {
            const std::string body = server.camera.captured()["info_body"];
            if (body.find(part) != std::string::npos) return body;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return std::string();
    };
    // An empty message id is a fresh one of 32 hex digits; an empty OEM id is "0".
    EXPECT_EQ(a->ReportRtpLinkStatus("camera", "", 1700000000, 1, "", "", "", ""), 0);
    const std::string first = lastInfo("<UTC>1700000000</UTC>");
    ASSERT_FALSE(first.empty()) << server.camera.log();
    const size_t at = first.find("<MsgID>");
    ASSERT_NE(at, std::string::npos) << first;
    // "<MsgID>" is 7 characters long, so the id starts at at + 7. With 32 digits it ends at at +
    // 39, where the 8 characters of "</MsgID>" must follow: a longer or shorter id fails there.
    const std::string id = first.substr(at + 7, 32);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(first.substr(at + 39, 8), "</MsgID>") << first;
    for (const char* part : {"<Notify>RtpStatus</Notify>", "<Status>1</Status>", "<OEMID>0</OEMID>"})
        EXPECT_NE(first.find(part), std::string::npos) << part << " in " << first;
    EXPECT_EQ(a->ReportRtpLinkStatus("camera", "", 1700000001, 2, "7", "", "", ""), 0);
    const std::string second = lastInfo("<UTC>1700000001</UTC>");
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.find(id), std::string::npos) << "each report draws a fresh id";
    EXPECT_NE(second.find("<OEMID>7</OEMID>"), std::string::npos) << second;
    // An id given by the caller is sent as it is, where the empty one above was replaced.
    EXPECT_EQ(a->ReportRtpLinkStatus("camera", "mine", 1700000002, 0, "", "", "", ""), 0);
    EXPECT_NE(lastInfo("<MsgID>mine</MsgID>"), "");
    EXPECT_EQ(a->Bye("camera", 5000), 0);
    EXPECT_EQ(server.camera.wait(20), 0) << server.camera.log();
    EXPECT_EQ(a->UnInit(5000), 0);
}

// ---- Remote configuration ---------------------------------------------------------------------

constexpr uint32_t kEntries[] = {0xFD00000B, 0xFD00001A, 0xFD000029, 0xFD000032, 0xFD000033, 0xFD000034};

TEST_F(CameraMethodsSip, RemoteConfigurationThroughTheControl) {
    vq::test::Sipp camera;
    Placed a, b;
    // Both controls are pointed at the camera's port before any scenario runs. That is enough to
    // open sessions and add entries; only the query and the commit need a camera that answers.
    Direct(a, camera.port());
    Direct(b, camera.port());
    // 0 means that no session was opened; these two are refused for the last argument and for the
    // empty name. Neither failure uses up the control's single session, as the next call succeeds.
    EXPECT_EQ(a->RemoteConfigInit("camera", 5000, 2), 0) << "only configuration entries";
    EXPECT_EQ(a->RemoteConfigInit("", 5000, 1), 0);
    const int32_t slot = a->RemoteConfigInit("camera", 100, 1);
    ASSERT_NE(slot, 0);
    EXPECT_EQ(a->RemoteConfigInit("camera", 5000, 1), 0) << "one session per control";
    const int32_t other = b->RemoteConfigInit("camera", 5000, 1);
    ASSERT_NE(other, 0);
    EXPECT_NE(other, slot);
    for (uint32_t id : kEntries)
        ASSERT_EQ(a->RemoteConfigAdd(slot, static_cast<int32_t>(id), "no", 0), 0) << std::hex << id;

    // Slots that are not this control's live one.
    for (int32_t bad : {0, slot + 1000, other, -slot}) {
        // The bad slots are zero, a number not handed out, the live slot of the other control and
        // the negated own slot. The third shows that a slot must belong to the control asked, not
        // merely be open.
        EXPECT_EQ(a->RemoteConfigAdd(bad, static_cast<int32_t>(kEntries[0]), "yes", 1), -1) << bad;
        EXPECT_EQ(a->RemoteConfigQuery(bad), -1) << bad;
        EXPECT_EQ(a->RemoteConfigExport(bad, static_cast<int32_t>(kEntries[0])), "<NULL>") << bad;
        EXPECT_EQ(a->RemoteConfigQueryErrorCode(bad), -1) << bad;
    }
    // The callback items are DevSetup's typed calls' alone; the word item would keep the address of
    // the control's copy of a script's text, and the reserved number is no item.
    for (uint32_t id : {0xFD000001u, 0xFD000002u, 0xFD000003u, 0xFD000004u, 0xFD000005u}) {
        // The slot is live here, so the refusal is due to the item alone. Export refuses the same
        // items, which leaves no way to read them either.
        EXPECT_EQ(a->RemoteConfigAdd(slot, static_cast<int32_t>(id), "4198400", 1), -1) << std::hex << id;
        EXPECT_EQ(a->RemoteConfigExport(slot, static_cast<int32_t>(id)), "<NULL>") << std::hex << id;
    }
    EXPECT_EQ(a->RemoteConfigExport(slot, static_cast<int32_t>(0xFD000020u)), "<NULL>") << "an item not held";

    // A query fills the entries with the camera's values.
    vq::test::Sipp::Run run;
    // The answers carry "yes" in place of @VALUE@. The same run, with its two calls and its log
    // file, serves the set scenario further down.
    run.values = {{"@VALUE@", "yes"}};
    run.calls = 2;
    run.extra = {"-trace_logs", "-log_file", camera.dir() + "/camera.log"};
    ASSERT_TRUE(camera.startWith("uas_remote_config_get", run)) << camera.log();
    ASSERT_EQ(a->RemoteConfigQuery(slot), 0) << a->RemoteConfigQueryErrorCode(slot) << camera.log();
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    camera.stop();
    for (uint32_t id : kEntries)
        EXPECT_EQ(a->RemoteConfigExport(slot, static_cast<int32_t>(id)), "yes") << std::hex << id;

    // A commit sends the set messages.
    ASSERT_EQ(a->RemoteConfigAdd(slot, static_cast<int32_t>(kEntries[1]), "no", 1), 0);
    ASSERT_TRUE(camera.startWith("uas_remote_config_set", run)) << camera.log();
    ASSERT_EQ(a->RemoteConfigCommit(slot), 0) << a->RemoteConfigQueryErrorCode(slot) << camera.log();
    ASSERT_EQ(camera.wait(10), 0) << camera.log();
    const std::string sets = vq::test::readFile(camera.dir() + "/camera.log");
    EXPECT_NE(sets.find("CONFIG_VIDEO2_ENABLE=no"), std::string::npos) << sets;

    // A silent camera: the transport's -8 reaches DevSetup as a failed send (error 1).
    vq::test::UdpSocket silent;
    // Only the control's target changes: the session stays open, and the next query on the same
    // slot goes to the silent socket.
    ASSERT_EQ(a->SetDefaultConfigInfo(0, "127.0.0.1", silent.port(), "127.0.0.1", "", "", 0, "client", "secret-a", ""),
              0);
    // The moved clock again spares the real wait for the missing answer.
    ctl::SetCallClock({movedTick, movedSleep});
    EXPECT_EQ(a->RemoteConfigQuery(slot), -1);
    ctl::SetCallClock({});
    EXPECT_EQ(a->RemoteConfigQueryErrorCode(slot), 1);
    EXPECT_TRUE(silent.receive(1000).has_value()) << "the message went out";

    // A text the MESSAGE cannot carry whole is refused, not cut.
    const std::string long1500(1500, 'c');
    char answer[16] = {};
    EXPECT_EQ(a->SendRemoteConfigMessage(1, "camera", long1500.c_str(), 1500, answer, sizeof answer), -10);

    // The refused attempt comes first and must leave both sessions alone: the control's own slot
    // still closes with 0 right after it.
    EXPECT_EQ(a->RemoteConfigUninit(other), -1) << "another control's slot";
    EXPECT_EQ(a->RemoteConfigUninit(slot), 0);
    EXPECT_EQ(a->RemoteConfigAdd(slot, static_cast<int32_t>(kEntries[0]), "yes", 1), -1) << "a closed slot";
    EXPECT_EQ(a->RemoteConfigUninit(slot), -1);
    const int32_t next = a->RemoteConfigInit("camera", 5000, 1);
    EXPECT_NE(next, 0) << "closed: a new session may open";
    // A new session gets a new number, so a script that kept the closed slot cannot reach the new
    // session by accident.
    EXPECT_NE(next, slot);
    EXPECT_EQ(a->RemoteConfigUninit(next), 0);
    EXPECT_EQ(a->UnInit(5000), 0);
    // A session the script left open goes with UnInit: initialised again, the control opens a new
    // one and the old slot is dead.
    EXPECT_EQ(b->UnInit(5000), 0);
    // b is no longer initialised, so Direct runs Init again. Its old slot was never closed by
    // RemoteConfigUninit, yet a new session opens and the old number gives -1.
    Direct(b, camera.port());
    const int32_t again = b->RemoteConfigInit("camera", 5000, 1);
    EXPECT_NE(again, 0);
    EXPECT_EQ(b->RemoteConfigQueryErrorCode(other), -1);
    EXPECT_EQ(b->RemoteConfigUninit(again), 0);
    EXPECT_EQ(b->UnInit(5000), 0);
}

} // namespace
