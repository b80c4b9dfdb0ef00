// The page events end to end: the real control class in an instance of the plug-in, on the test
// browser's element window and Duktape page, its engine on loopback (the address services of the
// control's peer tests: no probe leaves the host), kamailio as the registrar and the engine rig's
// sipp cameras and streamer. The page hears the camera's BYE, its alarm notification and, after a
// silent stream, the recovery's answer announcing a protected stream.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CtlQORVIpcamCtrl.h"
#include "ElementInstance.h"
#include "EngineRegistrar.h"
#include "MovedReceiveClock.h"
#include "NpHost.h"
#include "PageEvents.h"
#include "PluginInstance.h"
#include "engine/ReceiveThreads.h"
#include "engine/SipThread.h"
#include "enginerig/EngineRig.h"
#include "mediasender/WinCamera.h"

#include "LoopbackEngine.h" // last: its socket names are macros

namespace {

using vq::nphost::NpHost;
using vq::peers::CameraScript;
using vq::peers::SippCamera;

std::vector<std::string> Args(const NpHost::PageCall& call) {
    std::vector<std::string> out;
    for (const auto& a : call.args)
        out.push_back(a.number ? std::to_string(static_cast<long long>(a.value)) : a.text);
    return out;
}

class PageEventsPeer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.ok);
        ASSERT_EQ(np::TakeBrowserFuncs(&host.BrowserTable()), NPERR_NO_ERROR);
        ASSERT_TRUE(host.RunPageScript(
            NpHost::RecordingPage({"onExceptionEvent", "onAlarmEvent", "onOnlineChangeEvent", "OnAdEvent"})));
        ASSERT_TRUE(server.kamailio.start());
        ASSERT_NO_FATAL_FAILURE(placed.Place(host));
    }
    void TearDown() override {
        placed.End();
        host.ClosePage();
        EXPECT_EQ(host.LiveObjects(), 0u);
        EXPECT_EQ(host.SyntaxErrors(), 0u);
    }
    ctl::CCtlQORVIpcamCtrl& control() { return placed.control(); }
    // The account "camera" at kamailio, registered for alarm notifications.
    void Registered() {
        const int port = server.kamailio.port();
        ASSERT_EQ(control().SetDefaultConfigInfo(0, "127.0.0.1", port, "127.0.0.1", "", "", 0, "alice", "secret-a", ""),
                  0);
        ASSERT_EQ(control().AddDeviceServiceInfo(1, "camera", "SN0001", "127.0.0.1", port, "127.0.0.1", "", "", 0, ""),
                  0);
        ASSERT_EQ(control().Init(0, 0, 5000), 0);
        ASSERT_EQ(control().RegisterEx("camera", 120, 15000, kNotifyAlarms), 0) << server.kamailio.log();
    }
    // Runs the browser's main thread (bounded) until the page made a call of function.
    const NpHost::PageCall* PumpUntil(const std::string& function, int boundMs) {
        for (int waited = 0; waited < boundMs; waited += 10) {
            host.Pump();
            for (const auto& call : host.PageCalls())
                if (call.function == function) return &call;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return nullptr;
    }
    std::vector<std::vector<std::string>> Exceptions() {
        std::vector<std::vector<std::string>> out;
        for (const auto& call : host.PageCalls())
            if (call.function == "onExceptionEvent") out.push_back(Args(call));
        return out;
    }

    ctltest::LoopbackEngineScope engine;
    ctltest::Registrar server;
    NpHost host;
    plugintest::ElementInstance placed;
};

TEST_F(PageEventsPeer, TheCamerasAlarmAndItsByeReachThePage) {
    ASSERT_NO_FATAL_FAILURE(Registered());
    ASSERT_GT(SipThreadPort(), 0);

    CameraScript notice;
    notice.notifyHeader = "CType: Notify";
    notice.notifyBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ipcam><event><Notify>Alarm</Notify><Params>"
                        "<Netmode>Normal</Netmode><Reason>VMD</Reason><SN>SN0001</SN><OEMID>O</OEMID>"
                        "<UTC>1700000000</UTC><Zone>+8</Zone><Name>caf\xC3\xA9 \"1\"</Name></Params></event></ipcam>";
    SippCamera sender;
    ASSERT_TRUE(sender.start("engine_camera_notice", notice, "127.0.0.1:" + std::to_string(SipThreadPort())));
    EXPECT_EQ(sender.wait(10), 0) << sender.log();
    const NpHost::PageCall* alarm = PumpUntil("onAlarmEvent", 10000);
    ASSERT_NE(alarm, nullptr) << sender.log();
    const auto args = Args(*alarm);
    ASSERT_EQ(args.size(), 12u);
    EXPECT_EQ(args[1], "VMD");
    EXPECT_EQ(args[2], "SN0001");
    EXPECT_EQ(args[3], "caf\xC3\xA9 \"1\"") << "the name through the code page and the literal";
    EXPECT_EQ(args[5], "O");
    EXPECT_EQ(args[6], "1700000000");
    EXPECT_EQ(args[7], "+8");

    CameraScript script;
    script.acks = 3;
    script.hangup = "camera";
    script.hangupMs = 500;
    ASSERT_TRUE(server.camera.start("engine_camera_call", script));
    EXPECT_EQ(control().Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << server.camera.log();
    ASSERT_NE(PumpUntil("onExceptionEvent", 10000), nullptr) << server.camera.log();
    EXPECT_EQ(Exceptions(), (std::vector<std::vector<std::string>>{{"-2", "0", "", "", "", ""}}));
    EXPECT_EQ(server.camera.wait(20), 0) << server.camera.log();
    EXPECT_EQ(control().State().call.callState, CALL_IDLE);
}

TEST_F(PageEventsPeer, ASilentStreamIsCalledAgainAndAProtectedAnswerReachesThePageAsMinusFour) {
    plugintest::MovedReceiveClock clock;
    ASSERT_NO_FATAL_FAILURE(Registered());

    vq::peers::WinCameraOptions options;
    vq::peers::WinCameraStreamer media(options);
    ASSERT_TRUE(media.open());
    CameraScript first;
    first.acks = 3;
    first.mediaFrom(media, options.sessionId);
    ASSERT_TRUE(server.camera.start("engine_camera_call", first));
    // The camera that answers the recovery announces a protected stream.
    CameraScript second = first;
    second.security = vq::peers::videoSecurityInfo("stream-pw", "nonce7");
    SippCamera recovery;
    ASSERT_TRUE(recovery.start("engine_camera_call", second));
    media.start({}); // the streamer answers traversal and sends nothing: the stream is silent

    EXPECT_EQ(control().Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << server.camera.log();
    // The recovery's INVITE goes to the account's server of then.
    ASSERT_EQ(
        control().AddDeviceServiceInfo(1, "camera", "SN0001", "127.0.0.1", recovery.port(), "127.0.0.1", "", "", 0, ""),
        0);
    clock.Move(11000); // past the no-video interval
    ASSERT_NE(PumpUntil("onExceptionEvent", 20000), nullptr) << recovery.log();
    EXPECT_EQ(server.camera.wait(20), 0) << "the first camera took the recovery's BYE\n" << server.camera.log();
    EXPECT_EQ(recovery.captured()["nattype"], "4") << recovery.log();
    const auto heard = Exceptions();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], (std::vector<std::string>{"-4", "1", "", "", "", ""}));
    for (const auto& e : heard)
        EXPECT_NE(e[0], "-3") << "the call was restored";
    EXPECT_EQ(control().Bye("camera", 5000), 0);
    EXPECT_EQ(recovery.wait(20), 0) << recovery.log();
    media.stop();
}

} // namespace
