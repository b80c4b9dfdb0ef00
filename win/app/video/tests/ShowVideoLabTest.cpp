// The live video window over the real camera control through the production host, in the lab's
// client namespace: kamailio as the registrar, stund for the STUN server, the engine rig's sipp
// camera and the Windows camera streamer, all on loopback with free ports and stopped by pid.
// A cloud window registers, invites and shows the streamer's pictures; a LAN window calls the
// camera back to back without registering; an encrypted stream asks for its key.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineRegistrar.h"
#include "LiveVideoLabRig.h"
#include "afx/WinApp.h"
#include "com/Registry.h"
#include "comhost/Host.h"
#include "enginerig/EngineRig.h"
#include "gdi/Framebuffer.h"
#include "lists/AuthVideoEncrypt.h"
#include "lists/MessageHint.h"
#include "mediaclips/MediaClips.h"
#include "mediasender/WinCamera.h"
#include "netlab/LabSuite.h"
#include "shell/CloudLogIn.h"
#include "shell/SkinWindows.h"
#include "shell/Texts.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/Stund.h"
#include "testsupport/TempDir.h"
#include "ui/services/Strings.h"
#include "video/ShowVideo.h"

using vq::com::host::UiThread;
using vq::peers::CameraScript;
using namespace videorig;

namespace {

// The rig below it supplies ui, entry, frames and the Open, Window, TypeKey and Await helpers that
// the tests use.
class LiveVideoLab : public LiveVideoLabRig {
protected:
    LiveVideoLab() : LiveVideoLabRig("vq_live_video_lab") {}
};

// The clip, the streamer, the STUN server, the registrar and the camera all have to be up before
// Open, because the window registers and invites while it opens.
TEST_F(LiveVideoLab, ACloudWindowRegistersInvitesAndShowsTheStreamersPictures) {
    ASSERT_TRUE(MakeClip());
    vq::peers::WinCameraOptions o;
    vq::peers::WinCameraStreamer media(o);
    ASSERT_TRUE(media.open());
    vq::test::Stund stun;
    ASSERT_TRUE(stun.start());
    ctltest::Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    CameraScript script;
    // The values in the script come back as the window's numbers further down: fres "1" becomes
    // m_nFrameSize 1, quality "4" becomes m_nQuality 4 and bitrate "256" becomes m_nBitrate 256.
    // Change them in pairs.
    script.acks = 3;
    script.fres = "1";
    script.quality = "4";
    script.bitrate = "256";
    script.framesize = "320-240";
    // The script takes its media details from the streamer, so media.open() has to come first.
    script.mediaFrom(media, o.sessionId);
    ASSERT_TRUE(server.camera.start("engine_camera_call", script));
    media.start(media.packetiseVideo(frames));

    UseCloudCamera(*entry, server.kamailio.port(), stun);
    // Counted just before Open, so that a higher count afterwards can be put down to this window's
    // REGISTER.
    const size_t registersBefore = server.seen().size();
    Open(true);
    // A fatal assertion inside Open returns from Open alone. Without this check the test would go
    // on to use a window that may not be there.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_GT(server.seen().size(), registersBefore) << "kamailio saw the REGISTER\n" << server.kamailio.log();
    CShowVideo* w = Window();
    // The window belongs to the UI thread, so its members are read there. Call comes back after
    // the lambda has run, which is why capturing by reference is fine.
    ui->Call([&] {
        EXPECT_EQ(w->m_nRegisterResult, 0);
        EXPECT_TRUE(w->IsConnected()) << server.camera.log();
        EXPECT_EQ(w->m_nFrameSize, 1);
        EXPECT_EQ(w->m_nQuality, 4);
        EXPECT_EQ(w->m_nBitrate, 256);
        // The net mode is the control's reading, and the icon follows it.
        EXPECT_TRUE(w->m_nNetMode == 1 || w->m_nNetMode == 2) << w->m_nNetMode;
        // The device entry has to carry the same mode as the window: with 1 both say 1 and the
        // icon is relay.png, with 2 the icon is P2P.png.
        EXPECT_EQ(entry->netMode, w->m_nNetMode);
        EXPECT_EQ(w->Control("CtlNetMode")->GetBkImage(), w->m_nNetMode == 1 ? "relay.png" : "P2P.png");
    });
    EXPECT_GE(server.camera.receivedRequests("INVITE"), 1);
    EXPECT_TRUE(PaneShowsPictures({})) << "the pane never showed a picture";
    EXPECT_TRUE(media.waitVideoSent(10000));
    // BtnStop ends the call with BYE.
    ui->Call([&] {
        // This ends the call but leaves the window open. IsConnected is read in the same Call, so
        // the state has to change before OnCloseVideo returns.
        w->OnCloseVideo();
        EXPECT_FALSE(w->IsConnected());
    });
    // The wait stays on the test's own thread, outside ui->Call, so the UI thread is free to run
    // while sipp finishes. Exit code 0 means that the scenario ran to its end.
    EXPECT_EQ(server.camera.wait(20), 0) << "sipp saw our BYE\n" << server.camera.log();
    EXPECT_GE(server.camera.receivedRequests("BYE"), 1);
    media.stop();
    // SendMessage returns after the close has been handled, so the entry's pointer can be checked
    // straight away. w must not be used after this.
    ui->Call([&] { w->SendMessage(WM_CLOSE); });
    EXPECT_EQ(entry->videoWindow, nullptr);
}

// No registrar and no STUN server are started here: the entry holds the camera's own address and
// port, and Open(false) asks for the LAN kind of window.
TEST_F(LiveVideoLab, ALanWindowCallsTheCameraBackToBackWithoutRegistering) {
    ASSERT_TRUE(MakeClip());
    vq::peers::WinCameraOptions o;
    vq::peers::WinCameraStreamer media(o);
    ASSERT_TRUE(media.open());
    vq::peers::SippCamera camera;
    CameraScript script;
    script.acks = 3;
    script.framesize = "320-240";
    script.mediaFrom(media, o.sessionId);
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    media.start(media.packetiseVideo(frames));
    VQ_ENTRY_TEXT(*entry, serial, "camera");
    VQ_ENTRY_TEXT(*entry, name, "Yard");
    VQ_ENTRY_TEXT(*entry, address, "127.0.0.1");
    // The port is known once the camera has started, so the entry is filled in after camera.start.
    entry->port = camera.port();
    // Level 2 goes with the admin credentials here; the encrypted stream's test pairs level 1 with
    // the user credentials.
    entry->loginLevel = 2;
    VQ_ENTRY_TEXT(entry->adminCredentials, user, "admin");
    VQ_ENTRY_TEXT(entry->adminCredentials, password, "admin-pw");
    Open(false);
    ASSERT_FALSE(HasFatalFailure());
    ui->Call([&] {
        EXPECT_TRUE(Window()->IsConnected()) << camera.log();
        EXPECT_EQ(Window()->m_nInitResult, 0);
        // The caption is a space, the entry's name and its serial in brackets, so "Yard" and
        // "camera" give " Yard(camera)".
        EXPECT_EQ(Window()->Control("TextCaption")->GetText(), " Yard(camera)");
    });
    EXPECT_TRUE(PaneShowsPictures({})) << "the pane never showed a picture";
    // Exactly one INVITE also shows that the call went through without a second attempt.
    EXPECT_EQ(camera.receivedRequests("INVITE"), 1);
    EXPECT_EQ(camera.receivedRequests("REGISTER"), 0);
    ui->Call([&] { Window()->OnCloseVideo(); });
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    media.stop();
}

// Two calls run in one window. The first gets a wrong key and then the right one, the second gets
// three wrong ones, and the counter of wrong keys has to start again in between.
TEST_F(LiveVideoLab, AnEncryptedStreamAsksForTheKeyTheRightOneDecodesThreeWrongOnesSayBye) {
    ASSERT_TRUE(MakeClip());
    vq::peers::WinCameraOptions o;
    // The streamer encrypts with this key and script.security below is built from the same one. If
    // the two differed, the right key could not be told from a wrong one.
    o.password = "stream-pw";
    vq::peers::WinCameraStreamer media(o);
    ASSERT_TRUE(media.open());
    vq::peers::SippCamera camera;
    CameraScript script;
    script.acks = 3;
    script.framesize = "320-240";
    script.mediaFrom(media, o.sessionId);
    script.security = vq::peers::videoSecurityInfo("stream-pw", "nonce7");
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    VQ_ENTRY_TEXT(*entry, serial, "camera");
    VQ_ENTRY_TEXT(*entry, address, "127.0.0.1");
    entry->port = camera.port();
    entry->loginLevel = 1;
    VQ_ENTRY_TEXT(entry->userCredentials, user, "viewer");
    VQ_ENTRY_TEXT(entry->userCredentials, password, "viewer-pw");
    Open(false);
    ASSERT_FALSE(HasFatalFailure());
    // A wrong key is asked again; the right one lets the pictures through.
    TypeKey("not-it");
    ASSERT_FALSE(HasFatalFailure());
    // Both conditions are needed: the counter shows that the first key was judged, and the single
    // prompt shows that the window is asking again, ready for the next TypeKey.
    ASSERT_TRUE(Await([&] { return Window()->m_nWrongKeys == 1 && KeyPrompts().size() == 1; }, 5000));
    // The rig's texts are "t" and the resource id, so this is string 704.
    ui->Call([&] { EXPECT_EQ(KeyPrompts()[0]->m_strMessage, "t704"); });
    TypeKey("stream-pw");
    ASSERT_TRUE(Await([&] { return Window()->m_bKeyAccepted; }, 5000));
    // Accepting a key clears the count, so the earlier wrong key does not count against the next
    // call.
    ui->Call([&] { EXPECT_EQ(Window()->m_nWrongKeys, 0); });
    // The pane is captured before the streamer starts, so PaneShowsPictures compares with what was
    // there while no video was flowing.
    const vq::gdi::WindowPixels before = PaneNow();
    media.start(media.packetiseVideo(frames));
    EXPECT_TRUE(PaneShowsPictures(before)) << "the pane never decoded a picture";
    EXPECT_TRUE(media.waitVideoSent(10000));
    ui->Call([&] { Window()->OnCloseVideo(); });
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    media.stop();

    // The next call: three wrong keys end it with BYE.
    camera.stop();
    // The same script runs again for the second call. entry->port is not set again, so the camera
    // has to be reachable on the port it had the first time.
    ASSERT_TRUE(camera.start("engine_camera_call", script)) << camera.log();
    // The window from the first call is still open and places the second call itself.
    ui->Call([&] { Window()->OnOpenVideo(); });
    // The keys go in one at a time, and a fatal failure in TypeKey stops the loop. The short pause
    // gives the window a moment to deal with one key before the next is typed.
    for (const char* wrong : {"a", "b", "c"}) {
        TypeKey(wrong);
        ASSERT_FALSE(HasFatalFailure()) << wrong;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(Await([&] { return !Window()->IsConnected(); }, 5000));
    EXPECT_EQ(camera.wait(20), 0) << "sipp saw our BYE\n" << camera.log();
    EXPECT_GE(camera.receivedRequests("BYE"), 1);
    // The third wrong key must end the asking as well as the call, so no prompt may be left over.
    ui->Call([&] { EXPECT_TRUE(KeyPrompts().empty()); });
}

} // namespace

// ---- The control's events ---------------------------------------------------------------------------------------
namespace {

std::vector<CMessageHint*> OpenBoxes() {
    // The search covers the windows of the calling thread, so it has to run on the thread that
    // owns the boxes, inside ui->Call or an Await condition. The pointers are good until their
    // boxes close.
    std::vector<CMessageHint*> found;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            // FromHandlePermanent gives null for a window that has no lasting CWnd, and
            // dynamic_cast passes null through, so foreign windows and other dialogs drop out
            // here.
            if (auto* b = dynamic_cast<CMessageHint*>(CWnd::FromHandlePermanent(hwnd)))
                if (::IsWindowVisible(hwnd)) reinterpret_cast<std::vector<CMessageHint*>*>(out)->push_back(b);
            // TRUE keeps the enumeration going, so a second box is found too and tests can check
            // that there is exactly one.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The client's SIP port as its INVITE's Contact named it (sipp's message trace); 0 when not found.
int ContactPort(const std::string& trace) {
    const std::string invite = "INVITE sip:";
    const size_t at = trace.find(invite);
    if (at == std::string::npos) return 0;
    // The search starts at the INVITE, so a Contact header earlier in the trace is not taken by
    // mistake.
    const size_t contact = trace.find("Contact: <sip:", at);
    if (contact == std::string::npos) return 0;
    const size_t host = trace.find("@127.0.0.1:", contact);
    const size_t end = trace.find('>', contact);
    // The address has to stand before the closing bracket; otherwise it belongs to some later
    // header.
    if (host == std::string::npos || host > end) return 0;
    return std::atoi(trace.c_str() + host + std::strlen("@127.0.0.1:"));
}

} // namespace

TEST_F(LiveVideoLab, TheCamerasAlarmIsShownAndItsByeClosesTheVideo) {
    auto strings = std::make_shared<vq::ui::FixedStrings>();
    // Ids 100 to 799 read as "t100" to "t799". Text 340 is then replaced by a pattern with four
    // places, so that the alarm's values can be seen in the box.
    for (uint32_t id = 100; id < 800; ++id)
        strings->table.byId[id] = std::string("t").append(std::to_string(id));
    strings->table.byId[340] = "t340 time=%s sn=%s name=%s account=%s";
    SetResourceStrings(strings);
    vq::peers::SippCamera camera;
    CameraScript script;
    script.acks = 3;
    // The camera ends this call, after a delay long enough for the alarm to be sent and shown
    // while the window is still connected. No streamer runs, as the test needs no pictures.
    script.hangup = "camera";
    script.hangupMs = 4000;
    ASSERT_TRUE(camera.start("engine_camera_call", script));
    VQ_ENTRY_TEXT(*entry, serial, "camera");
    VQ_ENTRY_TEXT(*entry, name, "Yard");
    VQ_ENTRY_TEXT(*entry, address, "127.0.0.1");
    entry->port = camera.port();
    entry->loginLevel = 2;
    VQ_ENTRY_TEXT(entry->adminCredentials, user, "admin");
    VQ_ENTRY_TEXT(entry->adminCredentials, password, "admin-pw");
    Open(false);
    ASSERT_FALSE(HasFatalFailure());
    ui->Call([&] { ASSERT_TRUE(Window()->IsConnected()) << camera.log(); });
    // The second sipp below has to send to the port the client really uses, which is read from the
    // INVITE that the first one received.
    const int clientPort = ContactPort(camera.log());
    ASSERT_GT(clientPort, 0) << camera.log();

    // The camera's own alarm, relayed to the one window of that camera.
    CameraScript notice;
    notice.notifyHeader = "CType: Notify";
    // SN matches the entry's serial, which ties the alarm to this window. The "%s" inside Name is
    // deliberate: it has to come out as plain text and not be filled in as a format.
    notice.notifyBody = "<?xml version=\"1.0\" encoding=\"utf-8\"?><ipcam><event><Notify>Alarm</Notify><Params>"
                        "<Netmode>B2B</Netmode><Reason>VMD</Reason><SN>camera</SN><OEMID>O</OEMID>"
                        "<UTC>1700000000</UTC><Zone>8</Zone><Name>Yard 50%s</Name></Params></event></ipcam>";
    vq::peers::SippCamera sender;
    ASSERT_TRUE(sender.start("engine_camera_notice", notice, "127.0.0.1:" + std::to_string(clientPort)));
    EXPECT_EQ(sender.wait(10), 0) << sender.log();
    std::string shown;
    ASSERT_TRUE(Await(
        [&] {
            const auto boxes = OpenBoxes();
            if (!boxes.empty()) shown = boxes[0]->Text();
            return !boxes.empty();
        },
        5000))
        << "no alarm box\n"
        << sender.log();
    // rfind with position 0 tests for a prefix, so whatever follows "account=" is left open. UTC
    // 1700000000 is 2023-11-14 22:13:20, and zone 8 adds eight hours, giving 06:13:20 on the 15th.
    EXPECT_EQ(shown.rfind("t340 time=2023-11-15 06:13:20 sn=camera name=Yard 50%s account=", 0), 0u) << shown;

    // The camera hangs up: the window closes the video without a BYE of its own.
    EXPECT_TRUE(Await([&] { return !Window()->IsConnected(); }, 10000)) << camera.log();
    // A hang-up from the far side has to reset the same things as a local one: the mode goes to -1
    // in both the window and the entry, and the signal icon falls to its lowest picture.
    ui->Call([&] {
        EXPECT_EQ(Window()->m_nNetMode, -1);
        EXPECT_EQ(entry->netMode, -1);
        EXPECT_EQ(Window()->Control("CtlSignal")->GetBkImage(), "video-signal-0.png");
        // OpenBoxes returns a finished list, so closing the boxes does not disturb the
        // enumeration.
        for (CMessageHint* b : OpenBoxes())
            b->SendMessage(WM_CLOSE);
    });
    EXPECT_EQ(camera.wait(20), 0) << camera.log();
    EXPECT_EQ(camera.receivedRequests("BYE"), 0);
}

TEST_F(LiveVideoLab, TheRepairQuestionsYesSendsTheConfigurationUpdateToTheCamera) {
    ASSERT_TRUE(MakeClip());
    vq::peers::WinCameraOptions o;
    vq::peers::WinCameraStreamer media(o);
    ASSERT_TRUE(media.open());
    vq::test::Stund stun;
    ASSERT_TRUE(stun.start());
    ctltest::Registrar server;
    ASSERT_TRUE(server.kamailio.start());
    CameraScript script;
    script.acks = 3;
    script.mediaFrom(media, o.sessionId);
    ASSERT_TRUE(server.camera.start("engine_camera_call", script));
    UseCloudCamera(*entry, server.kamailio.port(), stun);
    Open(true);
    ASSERT_FALSE(HasFatalFailure());
    CShowVideo* w = Window();
    ui->Call([&] { ASSERT_TRUE(w->IsConnected()) << server.camera.log(); });
    // No video in time, as the control reports it: the call ends with BYE and the question is asked.
    ui->Call([&] { w->OnExceptionNotify(-3, 0, nullptr, nullptr, nullptr, nullptr); });
    EXPECT_EQ(server.camera.wait(20), 0) << "sipp saw our BYE\n" << server.camera.log();
    EXPECT_GE(server.camera.receivedRequests("BYE"), 1);
    // The call scenario has to be gone before the same camera object can start the message
    // scenario.
    server.camera.stop();
    ui->Call([&] {
        EXPECT_FALSE(w->IsConnected());
        const auto boxes = OpenBoxes();
        // ASSERT here leaves the lambda and not the test, but it does keep boxes[0] from being
        // read when the list is empty.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0]->Text(), "t336");
        EXPECT_EQ(boxes[0]->Style(), static_cast<UINT>(MB_YESNO));
    });
    // The camera has to be listening before Yes is clicked, because the click is what sends the
    // update.
    ASSERT_TRUE(server.camera.start("engine_camera_message", CameraScript{}));
    ui->Call([&] {
        // The click is delivered as the skin's own notification with the Yes button as its sender,
        // so the box handles it as it would a real one.
        DuiLib::TNotifyUI msg;
        msg.sType = "click";
        msg.pSender = OpenBoxes()[0]->Control("BtnOKYes");
        OpenBoxes()[0]->GetSkinWindow()->Notify(msg);
    });
    EXPECT_EQ(server.camera.wait(10), 0) << server.camera.log();
    const std::string body = server.camera.captured()["message_body"];
    // The parts are looked for one by one, so their order and the text around them may change.
    for (const char* part : {"<name>SoapConfig</name>", "<value>1</value>", "<flags>1</flags>"})
        EXPECT_NE(body.find(part), std::string::npos) << part << " in " << body;
    // Waiting for a single box with text 348 also shows that the question itself has closed.
    EXPECT_TRUE(Await(
        [&] {
            const auto boxes = OpenBoxes();
            return boxes.size() == 1 && boxes[0]->Text() == "t348";
        },
        5000));
    ui->Call([&] {
        for (CMessageHint* b : OpenBoxes())
            b->SendMessage(WM_CLOSE);
    });
    media.stop();
}
