// The control's own recovery when no video arrives, against the rig's sipp cameras: the call is
// ended, and the camera is called again offering a symmetric NAT without asking STUN. The first
// camera takes the call and its BYE; the new INVITE goes to a second one, the server the control's
// configuration names by then. The STUN server is Debian's stund on free ports, which logs every
// binding request it takes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "CtlQORVIpcamCtrl.h"
#include "PostBox/PostBox.h"
#include "comhost/Host.h"
#include "ctl/CtlGuids.h"
#include "engine/Calls.h"
#include "engine/EngineMessages.h"
#include "engine/ReceiveThreads.h"
#include "engine/SipHandlers.h"
#include "engine/SipThread.h"
#include "enginerig/EngineRig.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"
#include "w32/winsock2.h"
#include "w32/winuser.h"

#include "LoopbackEngine.h" // last: its socket names are macros

using vq::com::ComPtr;
using vq::com::host::RecordingSink;
using vq::peers::CameraScript;
using vq::peers::SippCamera;

namespace {

using ctltest::g_services;

TEST(Recovery, NoVideoEndsTheCallAndCallsAgainOfferingSymmetricNatWithoutStun) {
    ctltest::LoopbackEngineScope engine;
    ASSERT_TRUE(engine.ok);
    vq::test::Stund stund("127.0.0.1", "127.0.0.2", {}, true);
    ASSERT_TRUE(stund.start());
    struct RealStun {
        RealStun() { g_services.realStun = true; }
        ~RealStun() { g_services.realStun = false; }
    } realStun;
    struct Case {
        int encrypted; // the new answer's flag
        std::vector<std::pair<int32_t, int32_t>> fired;
    } cases[] = {{0, {}}, {1, {{-4, 1}}}};
    for (const Case& c : cases) {
        CameraScript first;
        first.acks = 3;
        SippCamera a;
        ASSERT_TRUE(a.start("engine_camera_call", first));
        CameraScript second = first;
        if (c.encrypted) second.security = vq::peers::videoSecurityInfo("stream-pw", "nonce7");
        SippCamera b;
        ASSERT_TRUE(b.start("engine_camera_call", second));

        ctltest::Placed control;
        ASSERT_EQ(control.placed, S_OK);
        ComPtr<RecordingSink> sink(new RecordingSink(DIID__DCtlQORVIpcamEvents));
        DWORD cookie = 0;
        ASSERT_EQ(vq::com::host::Advise(control->Unknown(), DIID__DCtlQORVIpcamEvents, sink->Unknown(), &cookie), S_OK);
        ASSERT_EQ(control->SetDefaultConfigInfo(0, "127.0.0.1", a.port(), "127.0.0.1", "", stund.ip().c_str(),
                                                stund.port(), "client", "pw", ""),
                  0);
        ASSERT_EQ(control->Init(0, 0, 5000), 0);
        // The registrar is not what this is about: the account counts as registered, so that the
        // requests go to the configured server, here the camera itself.
        control->MutableState().registration.status = 1;
        ASSERT_EQ(control->Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << a.log();
        const int queriesBefore = g_services.queries;
        ASSERT_GT(queriesBefore, 0) << "the first INVITE asked STUN";
        // stund took them, from the call's video and audio ports.
        const auto asked = stund.bindingRequestsSinceMark();
        ASSERT_TRUE(asked.has_value());
        const std::set<std::string> sources(asked->begin(), asked->end());
        const auto fromPort = [](int32_t port) { return "127.0.0.1:" + std::to_string(port); };
        EXPECT_EQ(sources, (std::set<std::string>{fromPort(control->State().call.localVideoPort),
                                                  fromPort(control->State().call.localAudioPort)}));

        ASSERT_EQ(control->SetDefaultConfigInfo(0, "127.0.0.1", b.port(), "127.0.0.1", "", stund.ip().c_str(),
                                                stund.port(), "client", "pw", ""),
                  0);
        ASSERT_TRUE(LocalPostMessage(control->State().controlWindow, WM_CAM_EXCEPTION, static_cast<WPARAM>(-3), 0,
                                     nullptr, 0, 0, 0));
        EXPECT_EQ(control->DeliverEngineEvents(8), 1);
        EXPECT_EQ(a.wait(20), 0) << "the first camera took the BYE\n" << a.log();
        EXPECT_EQ(control->State().call.callState, CALL_CONNECTED) << b.log();
        EXPECT_EQ(b.captured()["nattype"], "4") << b.log();
        EXPECT_EQ(g_services.queries, queriesBefore) << "no STUN query for the new INVITE";
        EXPECT_EQ(stund.bindingRequestsSinceMark(), std::vector<std::string>{}) << "stund was not asked";
        std::vector<std::pair<int32_t, int32_t>> fired;
        for (const auto& e : sink->Events()) {
            EXPECT_EQ(e.dispid, 201);
            if (e.args.size() == 6u) fired.emplace_back(e.args[0].number, e.args[1].number);
        }
        EXPECT_EQ(fired, c.fired) << "encrypted " << c.encrypted;

        // A second no-video while the symmetric NAT is forced: reported, nothing sent.
        ASSERT_TRUE(LocalPostMessage(control->State().controlWindow, WM_CAM_EXCEPTION, static_cast<WPARAM>(-3), 0,
                                     nullptr, 0, 0, 0));
        EXPECT_EQ(control->DeliverEngineEvents(8), 1);
        ASSERT_EQ(sink->Events().size(), c.fired.size() + 1);
        EXPECT_EQ(sink->Events().back().args[0].number, -3);
        EXPECT_EQ(control->State().call.callState, CALL_CONNECTED) << "no second BYE";

        EXPECT_EQ(control->Bye("camera", 5000), 0);
        EXPECT_EQ(b.wait(20), 0) << b.log();
        vq::com::host::Unadvise(control->Unknown(), DIID__DCtlQORVIpcamEvents, cookie);
        EXPECT_EQ(control->UnInit(5000), 0);
    }
}

// One sipp camera, ready for two calls, is the server in both modes. Back-to-back, the no-video
// notice is only reported: the camera sees our INVITE and, at the end, our BYE alone. Outside it,
// the same camera takes the recovery's BYE and its new INVITE as its second call.
TEST(Recovery, InBackToBackModeTheCameraSeesNoSecondInvite) {
    ctltest::LoopbackEngineScope engine;
    ASSERT_TRUE(engine.ok);
    struct Case {
        int32_t b2b;
        std::vector<std::pair<int32_t, int32_t>> fired;
        int invites; // and BYEs, at the camera
    } cases[] = {{1, {{-3, 0}}, 1}, {0, {}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.b2b ? "back-to-back" : "normal");
        CameraScript script;
        script.acks = 3;
        SippCamera camera;
        ASSERT_TRUE(camera.start("engine_camera_call", script, {}, 2));
        ctltest::Placed control;
        ComPtr<RecordingSink> sink(new RecordingSink(DIID__DCtlQORVIpcamEvents));
        DWORD cookie = 0;
        ASSERT_EQ(vq::com::host::Advise(control->Unknown(), DIID__DCtlQORVIpcamEvents, sink->Unknown(), &cookie), S_OK);
        ASSERT_EQ(control->SetBack2BackMode(c.b2b), 0);
        ASSERT_EQ(
            control->SetDefaultConfigInfo(0, "127.0.0.1", camera.port(), "127.0.0.1", "", "", 0, "client", "pw", ""),
            0);
        ASSERT_EQ(control->Init(0, 0, 5000), 0);
        // Counted as registered: the requests go to the configured server, the camera.
        if (!c.b2b) control->MutableState().registration.status = 1;
        ASSERT_EQ(control->Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << camera.log();
        ASSERT_TRUE(LocalPostMessage(control->State().controlWindow, WM_CAM_EXCEPTION, static_cast<WPARAM>(-3), 0,
                                     nullptr, 0, 0, 0));
        EXPECT_EQ(control->DeliverEngineEvents(8), 1);
        std::vector<std::pair<int32_t, int32_t>> fired;
        for (const auto& e : sink->Events())
            if (e.dispid == 201 && e.args.size() == 6u) fired.emplace_back(e.args[0].number, e.args[1].number);
        EXPECT_EQ(fired, c.fired);
        EXPECT_EQ(control->State().call.callState, CALL_CONNECTED);
        // Answered, our BYE was taken after whatever the recovery sent before it on the same socket.
        EXPECT_EQ(control->Bye("camera", 5000), 0);
        EXPECT_EQ(camera.receivedRequests("INVITE"), c.invites) << camera.log();
        EXPECT_EQ(camera.receivedRequests("BYE"), c.invites);
        if (c.invites == 2) {
            EXPECT_EQ(camera.wait(20), 0) << camera.log();
        }
        vq::com::host::Unadvise(control->Unknown(), DIID__DCtlQORVIpcamEvents, cookie);
    }
}

// The control back-to-back with the camera at port and initialised, its events heard by sink.
void HeardBackToBack(ctltest::Placed& control, int32_t port, ComPtr<RecordingSink>& sink, DWORD* cookie) {
    ASSERT_EQ(control.placed, S_OK);
    sink = ComPtr<RecordingSink>(new RecordingSink(DIID__DCtlQORVIpcamEvents));
    ASSERT_EQ(vq::com::host::Advise(control->Unknown(), DIID__DCtlQORVIpcamEvents, sink->Unknown(), cookie), S_OK);
    ASSERT_EQ(control->SetBack2BackMode(1), 0);
    ASSERT_EQ(control->SetDefaultConfigInfo(0, "127.0.0.1", port, "127.0.0.1", "", "", 0, "client", "pw", ""), 0);
    ASSERT_EQ(control->Init(0, 0, 5000), 0);
}

TEST(HeldBack, AnExceptionDuringARunningMessageCallFiresAfterTheCallReturned) {
    ctltest::LoopbackEngineScope engine;
    ASSERT_TRUE(engine.ok);
    CameraScript script;
    script.replyBody = "<ipcam><operation><method>get</method><name>luminance</name></operation>"
                       "<value>25</value></ipcam>";
    SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_message", script));
    ctltest::Placed control;
    ComPtr<RecordingSink> sink;
    DWORD cookie = 0;
    ASSERT_NO_FATAL_FAILURE(HeardBackToBack(control, camera.port(), sink, &cookie));
    // The SIP thread's lost-call notice is already queued when the host's get starts: the call's
    // wait hands it on, and it goes back to the queue while the call holds the busy status.
    ASSERT_TRUE(LocalPostMessage(control->State().controlWindow, WM_CAM_EXCEPTION, static_cast<WPARAM>(-1), -8, nullptr,
                                 0, 0, 0));
    char text[64] = {};
    EXPECT_EQ(control->MessageCall(1, "camera", nullptr, text, sizeof text), 25) << camera.log();
    EXPECT_TRUE(sink->Events().empty()) << "nothing fired into the running call";
    EXPECT_EQ(control->DeliverEngineEvents(8), 1);
    const auto heard = sink->Events();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].dispid, 201);
    EXPECT_EQ(heard[0].args[0].number, -1);
    EXPECT_EQ(heard[0].args[1].number, -8) << "the status as the SIP thread gave it";
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    vq::com::host::Unadvise(control->Unknown(), DIID__DCtlQORVIpcamEvents, cookie);
    EXPECT_EQ(control->UnInit(5000), 0);
}

using ctltest::g_now;
using ctltest::movedSleep;
using ctltest::movedTick;

TEST(HeldBack, AnExceptionDuringAnUnansweredMessageCallFiresAfterItWhileNotificationsFireAtOnce) {
    ctltest::LoopbackEngineScope engine;
    ASSERT_TRUE(engine.ok);
    vq::test::UdpSocket silent; // a camera that never answers
    ASSERT_TRUE(silent.bound());
    ctltest::Placed control;
    ComPtr<RecordingSink> sink;
    DWORD cookie = 0;
    ASSERT_NO_FATAL_FAILURE(HeardBackToBack(control, silent.port(), sink, &cookie));
    const HWND window = control->State().controlWindow;
    ASSERT_TRUE(LocalPostMessage(window, WM_CAM_EXCEPTION, static_cast<WPARAM>(-1), -8, nullptr, 0, 0, 0));
    auto* notice = static_cast<NotificationRecord*>(calloc(1, sizeof(NotificationRecord)));
    CopyText(notice->kind, "Ad");
    ASSERT_TRUE(LocalPostMessage(window, WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(notice), 0, nullptr, 0, 0, 0));
    ctl::SetCallClock({movedTick, movedSleep});
    char text[64] = {};
    EXPECT_EQ(control->MessageCall(1, "camera", nullptr, text, sizeof text), -8);
    ctl::SetCallClock({});
    auto heard = sink->Events();
    ASSERT_EQ(heard.size(), 1u) << "the notification fired during the call's wait, the exception did not";
    EXPECT_EQ(heard[0].dispid, 204);
    EXPECT_EQ(LocalQueryMessageQueueLength(reinterpret_cast<uintptr_t>(window), POSTBOX_TARGET_WINDOW, WM_CAM_EXCEPTION,
                                           WM_CAM_EXCEPTION, 0, 0),
              1)
        << "held back, once";
    EXPECT_EQ(control->DeliverEngineEvents(8), 1);
    heard = sink->Events();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1].dispid, 201);
    EXPECT_EQ(heard[1].args[0].number, -1);
    EXPECT_EQ(heard[1].args[1].number, -8) << "the status as the SIP thread gave it";
    vq::com::host::Unadvise(control->Unknown(), DIID__DCtlQORVIpcamEvents, cookie);
    EXPECT_EQ(control->UnInit(5000), 0);
}

} // namespace
