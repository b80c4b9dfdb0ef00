// The plug-in's build of the control (the control's sources under the plug-in's build policy), in
// an instance of the plug-in on an element window, its engine on loopback: the rows in which it
// differs from the control module's build.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CtlQORVIpcamCtrl.h"
#include "ElementInstance.h"
#include "EngineRegistrar.h"
#include "MovedReceiveClock.h"
#include "NpHost.h"
#include "ctl/CtlResources.h"
#include "engine/ReceiveThreads.h"
#include "engine/RegistrationTable.h"
#include "enginerig/EngineRig.h"
#include "gdi/Framebuffer.h"
#include "media/BitParse.h"
#include "mediasender/WinCamera.h"

#include "LoopbackEngine.h" // last: its socket names are macros

namespace {

using vq::nphost::NpHost;

// Both checks work at compile time. The requires expression calls nothing: a build without the
// member simply does not compile, so the tests below cannot run by mistake against the other
// policy.
static_assert(std::is_same_v<ctl::Build, ctl::PluginBuild>, "compiled with the plug-in's build policy");
static_assert(
    requires(ctl::CCtlQORVIpcamCtrl & c) { c.SetRtpTimeout(0); }, "the plug-in's build has SetRtpTimeout");

class PluginControlBuild : public ::testing::Test {
protected:
    // Places the instance and stores the settings but does not call Init, so a test can change
    // settings before the first Init. Port 9 is a placeholder; the tests that need a server call
    // SetDefaultConfigInfo again with its real port.
    void SetUp() override {
        ASSERT_TRUE(engine.ok);
        ASSERT_EQ(np::TakeBrowserFuncs(&host.BrowserTable()), NPERR_NO_ERROR);
        ASSERT_TRUE(host.RunPageScript(NpHost::RecordingPage({"onExceptionEvent"})));
        ASSERT_NO_FATAL_FAILURE(placed.Place(host));
        ASSERT_EQ(control().SetDefaultConfigInfo(0, "127.0.0.1", 9, "127.0.0.1", "", "", 0, "client", "pw", ""), 0);
    }
    void TearDown() override {
        // The instance must be gone before the page it belongs to is closed.
        placed.End();
        host.ClosePage();
    }
    ctl::CCtlQORVIpcamCtrl& control() { return placed.control(); }
    // The session-state record holds a payload type of its own, apart from the control's
    // videoPayloadType, and is read under its own mutex. The two can differ, as they do after the
    // first Init.
    int32_t sessionPayloadType() {
        ctl::HeldMutex hold(control().State().sessionState.mutex);
        return control().State().sessionState.videoPayloadType;
    }

    ctltest::LoopbackEngineScope engine;
    NpHost host;
    plugintest::ElementInstance placed;
};

TEST_F(PluginControlBuild, SettingsOfTheRowsBeforeAndAfterTheFirstInit) {
    auto& c = control();
    const auto& s = c.State();
    // Each row makes one call and then looks at the state it should have left. The rows run in
    // order on one control, so the last value written for a setting is what Init finds: payload
    // type 98, time-out 15000, query time-out 5000 and back-to-back 1. In the border rows every
    // value but 0 is stored as 1.
    struct Row {
        const char* what;
        std::function<int32_t()> call;
        int32_t answer;
        std::function<bool()> holds;
    } rows[] = {
        {"payload type 96 gives 97", [&] { return c.SetPayloadType(96); }, 0,
         [&] { return s.videoPayloadType == 97 && sessionPayloadType() == 97; }},
        {"payload type 98 stays", [&] { return c.SetPayloadType(98); }, 0,
         [&] { return s.videoPayloadType == 98 && sessionPayloadType() == 98; }},
        {"border 2 is on", [&] { return c.SetBorder(2); }, 0, [&] { return s.borderMode == 1; }},
        {"border 0 is off", [&] { return c.SetBorder(0); }, 0, [&] { return s.borderMode == 0; }},
        {"border -7 is on, never -10", [&] { return c.SetBorder(-7); }, 0, [&] { return s.borderMode == 1; }},
        {"text colour", [&] { return c.SetTextColor(0x123456); }, 0, [&] { return s.textColor == 0x123456; }},
        {"RTP time-out 3000 gives 10000", [&] { return c.SetRtpTimeout(3000); }, 0,
         [&] { return s.sessionState.noVideoTimeoutMs == 10000; }},
        {"RTP time-out 15000 before Init", [&] { return c.SetRtpTimeout(15000); }, 0,
         [&] { return s.sessionState.noVideoTimeoutMs == 15000; }},
        {"fix mode before Init", [&] { return c.SetRtpFixMode(3); }, 0, [&] { return c.GetRtpFixMode() == 3; }},
        {"error concealment before Init", [&] { return c.SetRtpIntelliECMode(1); }, 0,
         [&] { return c.GetRtpIntelliECMode() == 1; }},
        {"video buffering before Init", [&] { return c.SetVideoBufferingMode(1, 500); }, 0,
         [&] { return s.sessionState.videoBufferingOn == 1; }},
        {"audio buffering before Init", [&] { return c.SetAudioBufferingMode(1, 500); }, 0,
         [&] { return s.sessionState.audioBufferingOn == 1; }},
        {"local query time-out before Init", [&] { return c.SetLocalQueryTimeout(5000); }, 0,
         [&] { return s.localQueryTimeoutMs == 5000; }},
        {"back-to-back before Init", [&] { return c.SetBack2BackMode(1); }, 0, [&] { return s.b2bMode == 1; }},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.call(), row.answer) << row.what;
        // The state is looked at only after the call, through a second function, because both
        // lambdas refer to the live control and not to a copy of its state.
        EXPECT_TRUE(row.holds()) << row.what;
    }
    EXPECT_EQ(c.GetClientVersion(), "2.2.0");
    const std::string path = c.GetPluginPath();
    ASSERT_FALSE(path.empty());
    // The trailing slash lets a file name be appended directly.
    EXPECT_EQ(path.back(), '/') << path;

    // The first Init overwrites some of what the rows set: the query time-out goes from 5000 to
    // 1500 and the control's payload type from 98 to 97. The session-state record, the
    // back-to-back mode, the fix mode and the RTP time-out keep their values.
    ASSERT_EQ(c.Init(0, 0, 5000), 0);
    EXPECT_EQ(s.localQueryTimeoutMs, 1500) << "the first Init applied the defaults";
    EXPECT_EQ(s.videoPayloadType, 97) << "the control's own payload type is a default";
    EXPECT_EQ(sessionPayloadType(), 98) << "the session-state record kept the page's";
    EXPECT_EQ(s.b2bMode, 1) << "the B2B mode is not a default";
    EXPECT_EQ(c.GetRtpFixMode(), 3);
    EXPECT_EQ(s.sessionState.noVideoTimeoutMs, 15000) << "not a default";
    // Set again after the defaults were applied, then carried through UnInit and a second Init. It
    // stays at 5000, so a setting that must survive has to be made after the first Init.
    EXPECT_EQ(c.SetLocalQueryTimeout(5000), 0);
    EXPECT_EQ(c.UnInit(5000), 0);
    ASSERT_EQ(c.Init(0, 0, 5000), 0);
    EXPECT_EQ(s.localQueryTimeoutMs, 5000) << "the defaults are applied once";
}

TEST_F(PluginControlBuild, BorderAndTextColourAreRefusedWhileTheBusyStatusIsTaken) {
    auto& c = control();
    // Takes the status that a running call would hold. While it is taken the setters must refuse
    // at once and change nothing, which the values read after the release confirm: a SetBorder(0)
    // that got through would have left 0.
    ASSERT_TRUE(c.AcquireIdleStatus(0));
    EXPECT_EQ(c.SetBorder(0), CTL_ERROR_BUSY);
    EXPECT_EQ(c.SetTextColor(7), CTL_ERROR_BUSY);
    EXPECT_EQ(c.SetRtpFixMode(2), CTL_ERROR_BUSY);
    EXPECT_EQ(c.SetRtpTimeout(20000), CTL_ERROR_BUSY);
    c.ReleaseIdleStatus(0);
    EXPECT_EQ(c.State().borderMode, 1) << "border on from construction";
    EXPECT_EQ(c.State().textColor, 0);
    EXPECT_EQ(c.State().sessionState.noVideoTimeoutMs, 10000);
}

// The element window is painted grey first: a paint draws the border rectangle (the pen's black
// edge, the brush's white inside) when the border is on, and leaves the window as it was when it
// is off. SetBorder itself repaints nothing.
TEST_F(PluginControlBuild, PaintingDrawsTheBorderWhenOnAndNothingWhenOff) {
    auto& c = control();
    const HWND window = static_cast<HWND>(placed.element.window.window);
    ShowWindow(window, SW_SHOW);
    // ValidateRect drops a pending paint first, so that no late WM_PAINT covers the grey. The fill
    // goes through GetDC, outside the control's own painting.
    const auto paintGrey = [&] {
        ValidateRect(window, nullptr);
        HBRUSH grey = CreateSolidBrush(RGB(0x40, 0x40, 0x40));
        HDC dc = GetDC(window);
        RECT all{0, 0, 320, 240};
        FillRect(dc, &all, grey);
        ReleaseDC(window, dc);
        DeleteObject(grey);
    };
    // FALSE asks for no background erase, so with the border off the grey can survive the paint.
    // UpdateWindow has the window painted before it returns, and the pixels can be read straight
    // away.
    const auto repaint = [&] {
        InvalidateRect(window, nullptr, FALSE);
        UpdateWindow(window);
    };
    // A failed copy or an unexpected width returns an empty list, which cannot equal the four or
    // three values expected, so the case fails instead of comparing pixels from the wrong places.
    const auto pixelsAt = [&](std::initializer_list<std::pair<int, int>> points) {
        vq::gdi::WindowPixels pixels;
        std::vector<uint32_t> out;
        if (!vq::gdi::CopyWindowPixels(window, &pixels) || pixels.width != 320) return out;
        for (auto [x, y] : points)
            out.push_back(pixels.At(x, y));
        return out;
    };
    // All three components are equal, so the value is the same whichever order the pixel format
    // puts them in.
    const uint32_t grey = 0x404040;
    // The window is 320 by 240. The edge points lie on the outermost pixels and the inside ones
    // include (1, 1) and (318, 238), directly next to them, so together they show a line exactly
    // one pixel wide.
    const auto edge = {std::pair{0, 0}, std::pair{319, 239}, std::pair{0, 120}, std::pair{160, 239}};
    const auto inside = {std::pair{1, 1}, std::pair{160, 120}, std::pair{318, 238}};
    // With mode 0 the inside is grey too: the white filling belongs to the border and must go with
    // it. Mode 5 has to paint just as mode 1 does.
    struct Case {
        int32_t mode;
        uint32_t edge, inside;
    } cases[] = {{1, 0x000000, 0xFFFFFF}, {0, grey, grey}, {5, 0x000000, 0xFFFFFF}};
    for (const Case& k : cases) {
        paintGrey();
        ASSERT_EQ(c.SetBorder(k.mode), 0) << k.mode;
        EXPECT_EQ(pixelsAt(edge), std::vector<uint32_t>(4, grey)) << k.mode << ": nothing drawn before the repaint";
        repaint();
        EXPECT_EQ(pixelsAt(edge), std::vector<uint32_t>(4, k.edge)) << k.mode;
        EXPECT_EQ(pixelsAt(inside), std::vector<uint32_t>(3, k.inside)) << k.mode;
    }
}

// The sipp camera's call carries no video; the receive threads' clock is moved by the test.
TEST_F(PluginControlBuild, ACallWithoutVideoReportsNoVideoAfterTheRtpTimeout) {
    // Created before Init and Invite, so that the receive threads run on the moved time from their
    // start, and destroyed after the locals declared below it.
    plugintest::MovedReceiveClock clock;
    vq::peers::CameraScript script;
    script.acks = 3;
    vq::peers::SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    auto& c = control();
    ASSERT_EQ(c.SetRtpTimeout(15000), 0);
    ASSERT_EQ(c.SetBack2BackMode(1), 0); // the camera is the server; no video is only reported
    ASSERT_EQ(c.SetDefaultConfigInfo(0, "127.0.0.1", camera.port(), "127.0.0.1", "", "", 0, "client", "pw", ""), 0);
    ASSERT_EQ(c.Init(0, 0, 5000), 0);
    ASSERT_EQ(c.Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << camera.log();
    // Counts the video thread's passes. With no statistics to be had it answers 0, so a wait for
    // more passes runs to its limit and fails.
    const auto passes = [&] {
        ReceiveStats stats{};
        return QueryReceiveStats(&c.State().sessionState, ReceiveStream::kVideo, &stats) ? stats.passes : 0;
    };
    // Runs the browser's main thread until the video thread made `more` passes (bounded).
    const auto pumpPasses = [&](uint64_t more) {
        const uint64_t until = passes() + more;
        for (int waited = 0; waited < 10000 && passes() < until; waited += 10) {
            host.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        host.Pump();
        return passes() >= until;
    };
    // 11000 ms is past the default time-out of 10000 but short of the 15000 set above, so a report
    // now would mean that the setting was ignored.
    clock.Move(11000);
    ASSERT_TRUE(pumpPasses(3));
    EXPECT_TRUE(host.PageCalls().empty()) << "10 s are not the call's time-out";
    // Now 15500 ms have gone by in all, 500 more than the time-out.
    clock.Move(4500);
    ASSERT_TRUE(pumpPasses(3));
    // The event is posted to the window and needs the main thread to deliver it, hence the
    // pumping; real time bounds the wait at about 5 s.
    for (int waited = 0; waited < 5000 && host.PageCalls().empty(); waited += 10) {
        host.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(host.PageCalls().size(), 1u);
    EXPECT_EQ(host.Evaluated().back(), "onExceptionEvent(-3, 0, \"\", \"\", \"\", \"\");");
    EXPECT_EQ(c.Bye("camera", 5000), 0);
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
}

// The rig's streamer sends H.264 whose frames open with three-byte start codes, the key frames with
// 00 00 01 67: the codec stays the MPEG-4 of the thread's start, no frame passes the key-frame test,
// so -5 comes once after the alarm interval; no traffic is measured.
TEST_F(PluginControlBuild, ThreeByteStartCodesKeepMpeg4AndGiveMinusFiveOnceWithoutTrafficFigures) {
    plugintest::MovedReceiveClock clock;
    vq::peers::WinCameraOptions options;
    vq::peers::WinCameraStreamer media(options);
    ASSERT_TRUE(media.open());
    vq::peers::CameraScript script;
    script.acks = 3;
    script.mediaFrom(media, options.sessionId);
    vq::peers::SippCamera camera;
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    std::vector<vq::peers::EncodedFrame> frames;
    // Thirty frames with a key frame at 0, 10 and 20, so a lack of key frames in the stream cannot
    // be the reason for the report.
    for (int i = 0; i < 30; ++i) {
        vq::peers::EncodedFrame f;
        f.key = i % 10 == 0;
        f.data = f.key ? std::vector<uint8_t>{0, 0, 1, 0x67, 0x42, 0x00, 0x1E, 0, 0, 1, 0x68, 0xCE, 0, 0, 1, 0x65, 0x88}
                       : std::vector<uint8_t>{0, 0, 1, 0x41, 0x9A, 0x02};
        // Adds 200 bytes to each frame, making the key frames 217 bytes and the others 206. The
        // filler is the frame's number.
        f.data.resize(f.data.size() + 200, uint8_t(i));
        frames.push_back(std::move(f));
    }
    media.start(media.packetiseVideo(frames));

    auto& c = control();
    ASSERT_EQ(c.SetBack2BackMode(1), 0);
    ASSERT_EQ(c.SetDefaultConfigInfo(0, "127.0.0.1", camera.port(), "127.0.0.1", "", "", 0, "client", "pw", ""), 0);
    ASSERT_EQ(c.Init(0, 0, 5000), 0);
    ASSERT_EQ(c.Invite("camera", 60, 15000), "s=0&f=2&q=3&b=512&v=1&a=1") << camera.log();
    // The record is zeroed first, so a query that fails reads as no passes and no accepted
    // packets.
    const auto stats = [&] {
        ReceiveStats st{};
        QueryReceiveStats(&c.State().sessionState, ReceiveStream::kVideo, &st);
        return st;
    };
    const auto pumpPasses = [&](uint64_t more) {
        const uint64_t until = stats().passes + more;
        for (int waited = 0; waited < 10000 && stats().passes < until; waited += 10) {
            host.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        host.Pump();
        return stats().passes >= until;
    };
    // Sending and accepting are waited for separately: packets already sent may not have been
    // taken by the receive thread yet. The clock must not move before they are, since the alarm
    // interval counts from the first packet.
    ASSERT_TRUE(media.waitVideoSent(10000));
    for (int waited = 0; waited < 5000 && stats().accepted < 30; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_GE(stats().accepted, 30u);
    {
        // The receive threads work on this record at the same time, so its fields are read under
        // its mutex, here and for the traffic figures below. The block ends before the next wait,
        // which needs the threads to go on.
        ctl::HeldMutex hold(c.State().sessionState.mutex);
        EXPECT_EQ(c.State().sessionState.videoCodec, WBS_CODEC_MPEG4) << "the control module's build reads H.264";
    }
    clock.Move(2500); // two traffic windows
    ASSERT_TRUE(pumpPasses(3));
    {
        ctl::HeldMutex hold(c.State().sessionState.mutex);
        EXPECT_EQ(c.State().sessionState.videoTraffic.totalBytes, 0);
        EXPECT_EQ(c.State().sessionState.videoTraffic.totalTimeMs, 0);
        EXPECT_EQ(c.State().sessionState.audioTraffic.totalTimeMs, 0);
    }
    // Only 2500 ms have passed on the moved clock, too little for the alarm.
    EXPECT_TRUE(host.PageCalls().empty());
    clock.Move(8000); // the interval since the first packet is over
    ASSERT_TRUE(pumpPasses(3));
    for (int waited = 0; waited < 5000 && host.PageCalls().empty(); waited += 10) {
        host.Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Another 11000 ms, longer than the interval that has just run out. A report that repeated
    // itself, or a late -3, would appear now and break the count of one.
    clock.Move(11000);
    ASSERT_TRUE(pumpPasses(3));
    host.Pump();
    ASSERT_EQ(host.PageCalls().size(), 1u) << "once, and no -3: video came";
    EXPECT_EQ(host.Evaluated().back(), "onExceptionEvent(-5, 0, \"\", \"\", \"\", \"\");");
    EXPECT_EQ(c.Bye("camera", 5000), 0);
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    media.stop();
}

// The offers as the camera sees them (sipp checks the last two lines of the INVITE and of the
// re-INVITE at the session's expiry, and that no media file is named): the first from the
// control's frame-size code 2 and rate 15, the re-INVITE from what the camera answered.
TEST_F(PluginControlBuild, OffersEndWithTheFrameLinesOfTheRequestAndOfTheLastAnswer) {
    plugintest::MovedReceiveClock clock; // the receive threads keep their own time
    // The first group is what the camera answers, under which attribute names; the last two fields
    // are what the re-INVITE must then offer. Width 704 comes back as 640-480, 176 as 160-128 and
    // 1408 as 1280-720, while the rate is repeated as it was. Under the x- names the answer counts
    // as absent, giving 1280-720 and rate 0.
    struct Case {
        const char* what;
        const char *sizeName, *size, *rateName, *rate;
        const char* ptime;
        bool protectedStream;
        const char *reSize, *reRate;
    } cases[] = {
        {"640-480 at 25", "framesize", "640-480", "framerate", "25", "40", false, "640-480", "25"},
        {"an answer without them", "x-framesize", "640-480", "x-framerate", "25", "40", false, "1280-720", "0"},
        {"width 704", "framesize", "704-576", "framerate", "25", "40", false, "640-480", "25"},
        {"width 176", "framesize", "176-144", "framerate", "10", "40", false, "160-128", "10"},
        {"width 1408", "framesize", "1408-1152", "framerate", "30", "40", false, "1280-720", "30"},
        {"PTime 30 and a protected stream", "framesize", "640-480", "framerate", "25", "30", true, "640-480", "25"},
    };
    auto& c = control();
    // One control serves all the cases, so a value left over from an earlier call would show: the
    // second case must not offer the 640-480 that the first one negotiated.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        vq::peers::CameraScript script;
        script.framesizeAttribute = k.sizeName;
        script.framesize = k.size;
        script.framerateAttribute = k.rateName;
        script.framerate = k.rate;
        script.ptime = k.ptime;
        if (k.protectedStream) script.security = vq::peers::videoSecurityInfo("stream-pw", "nonce7");
        // The expected values go into the camera's script as well, so sipp checks the re-INVITE
        // itself and a mismatch also shows in its exit status.
        script.reofferFramesize = k.reSize;
        script.reofferFramerate = k.reRate;
        vq::peers::SippCamera camera;
        ASSERT_TRUE(camera.start("engine_camera_offer", script));
        ASSERT_EQ(c.SetBack2BackMode(1), 0);
        ASSERT_EQ(c.SetDefaultConfigInfo(0, "127.0.0.1", camera.port(), "127.0.0.1", "", "", 0, "client", "pw", ""), 0);
        ASSERT_EQ(c.Init(0, 0, 5000), 0);
        EXPECT_FALSE(c.Invite("camera", 60, 15000).empty()) << camera.log();
        // Invite asked for a session of 60 s, and 61000 ms puts the tick count one second past it.
        // The receive threads are on their separate clock, so the jump does not look to them like
        // a minute without video.
        W32SetTickCountOffset(61000); // the session's expiry: the SIP thread's call timer re-invites
        // The re-INVITE comes from another thread, so the test polls what the camera captured for
        // about 10 s at most and keeps the main thread's messages moving.
        for (int waited = 0; waited < 10000 && camera.captured().count("reoffer_framesize") == 0; waited += 10) {
            host.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(c.Bye("camera", 5000), 0);
        // Put back before the next case, whose session would otherwise begin with the tick count
        // already moved.
        W32SetTickCountOffset(0);
        EXPECT_EQ(camera.wait(20), 0) << camera.log();
        // The first offer is the same in every case, whatever the previous call negotiated.
        // Looking up a name that was not captured gives an empty text, so the mfile entries hold
        // when no such line was seen, whereas a missing size or rate fails.
        const std::map<std::string, std::string> want = {
            {"offer_framesize", "320-240"},  {"offer_framerate", "15"},       {"offer_mfile", ""},
            {"reoffer_framesize", k.reSize}, {"reoffer_framerate", k.reRate}, {"reoffer_mfile", ""}};
        auto captured = camera.captured();
        for (const auto& [name, value] : want)
            EXPECT_EQ(captured[name], value) << name;
        // Ends the engine's run, so that the next case goes through Init again with the port of
        // its own camera.
        EXPECT_EQ(c.UnInit(5000), 0);
    }
}

// Two plug-in controls of one page registering one account with kamailio: the process holds one
// registration; the first control's UnRegister gives back only its share (nothing is sent, the
// second stays registered), and its later Register shares the registration again without a
// REGISTER.
TEST_F(PluginControlBuild, TwoControlsShareOneRegistrationAtKamailio) {
    ctltest::Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    plugintest::ElementInstance second;
    ASSERT_NO_FATAL_FAILURE(second.Place(host));
    auto& a = control();
    auto& b = second.control();
    // Both controls get the same server, port and user, which together with the same account in
    // Register makes their registrations one that can be shared.
    for (ctl::CCtlQORVIpcamCtrl* c : {&a, &b}) {
        ASSERT_EQ(c->SetDefaultConfigInfo(0, "127.0.0.1", server.kamailio.port(), "127.0.0.1", "", "", 0, "alice",
                                          "secret-a", ""),
                  0);
        ASSERT_EQ(c->Init(0, 0, 5000), 0);
    }
    ASSERT_EQ(a.Register("camera", 120, 15000), 0) << server.kamailio.log();
    // The messages seen so far are the mark for the rest of the test. A challenged REGISTER is
    // sent twice, so the number is not fixed and only "at least one" is required.
    const size_t sent = server.seen().size();
    ASSERT_GE(sent, 1u);
    ASSERT_EQ(b.Register("camera", 120, 15000), 0);
    EXPECT_EQ(server.seen().size(), sent) << "the second control shares the registration";
    EXPECT_EQ(a.UnRegister("camera", 0, 5000), 0);
    EXPECT_EQ(server.seen().size(), sent) << "no UNREGISTER while the second control holds it";
    // The second control's status must be unaffected by the first one's UnRegister, and the table
    // still holds one entry, now with a single share.
    EXPECT_EQ(b.State().registration.status, 1);
    EXPECT_EQ(RegistrationTableCount(1), 1);
    EXPECT_EQ(a.Register("camera", 120, 15000), 0);
    EXPECT_EQ(server.seen().size(), sent) << "the first control's later Register sends no REGISTER";
    EXPECT_EQ(a.State().registration.status, 1);
    // The order decides which call sends something: the first gives back one of two shares, the
    // second the last one, and only then does the server hear of it and the table become empty.
    EXPECT_EQ(a.UnRegister("camera", 0, 5000), 0);
    EXPECT_EQ(b.UnRegister("camera", 0, 5000), 0);
    const auto seen = server.seen();
    ASSERT_GT(seen.size(), sent) << "the last share's UNREGISTER (challenged like the REGISTER)";
    // In SIP a registration is ended by a REGISTER with an expiry of 0, so this marks the last
    // message as the removal and not another refresh.
    EXPECT_NE(seen.back().find("expires=0"), std::string::npos) << seen.back();
    EXPECT_EQ(RegistrationTableCount(1), 0);
    // Ended here because TearDown ends only the fixture's own instance and then closes the page
    // they both belong to.
    second.End();
}

// The plug-in's resources: the control's strings, bitmaps and page in English, no type library.
TEST(PluginControlResources, EnglishWithoutATypeLibrary) {
    // The lookups return null for an identifier the table lacks, so the strings are asserted
    // before they are dereferenced. The type library is checked both by its identifier and by the
    // empty list, so that one stored under another identifier would be noticed too.
    const vq::com::ResourceTable& r = ctl::Resources();
    EXPECT_EQ(ctl::ResourceLanguage(), 1033) << "the control module's are 2052";
    EXPECT_EQ(r.TypeLib(ctl::IDR_TYPELIB), nullptr);
    EXPECT_TRUE(r.typeLibs.empty());
    ASSERT_NE(r.String(ctl::IDS_CTLQORVIPCAM), nullptr);
    EXPECT_EQ(*r.String(ctl::IDS_CTLQORVIPCAM), "CtlQORVIpcam2 Control");
    ASSERT_NE(r.String(ctl::IDS_CTLQORVIPCAM_PPG_CAPTION), nullptr);
    EXPECT_NE(r.Bitmap(ctl::IDB_CTLQORVIPCAM), nullptr);
    EXPECT_NE(r.Bitmap(ctl::IDB_PANE_BACKGROUND), nullptr);
    EXPECT_NE(r.Dialog(ctl::IDD_PROPPAGE_CTLQORVIPCAM), nullptr);
}

} // namespace
