// Opening and closing cameras through the camera object against real peers on loopback: kamailio
// as registrar and proxy (it logs every REGISTER and INVITE with the media the INVITE offers),
// sipp as the camera (scenarios in tests/peers/sipp), stund as the STUN server, and the media
// sender playing the camera's video. Every peer runs on free ports and is stopped by its pid.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <map>
#include <sstream>

#include "DeviceTestUtil.h"
#include "foundation/Clock.h"
#include "foundation/NetInterfaces.h"
#include "foundation/RunLoop.h"
#include "mediasender/MediaSender.h"
#include "session/SipAdapter.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"
#include "testsupport/Wait.h"

using namespace vq::sdk;
using devicetest::Camera;
using devicetest::RecordingDelegate;

namespace {

using Fields = std::map<std::string, std::string>;

// The event thread's clock where a test moves call time. The fixture owns it, so it outlives the
// adapter TearDown destroys; once retired, every reading counts as one taken too late.
class CallClock final : public vq::Clock {
public:
    int64_t nowUs() const override {
        if (retired_.load()) late_.fetch_add(1);
        return clock_.nowUs();
    }
    void advanceSec(double sec) { clock_.advanceSec(sec); }
    void retire() { retired_.store(true); }
    int lateReadings() const { return late_.load(); }

private:
    vq::VirtualClock clock_;
    std::atomic<bool> retired_{false};
    mutable std::atomic<int> late_{0};
};

class CameraPeers : public ::testing::Test {
protected:
    void SetUp() override {
        // No interface the LAN probe may use: its broadcasts belong in the network lab.
        vq::net::setLanInterfaceNames("vq-none");
        ASSERT_TRUE(stund.start());
        ASSERT_TRUE(audioSink.bound());
    }
    void TearDown() override {
        adapter.reset();
        SipAdapter::destroyEverything();
        // Nothing reads the call clock once the adapter is gone, and no later adapter is given it.
        callClock.retire();
        SipAdapter::setOperationSettings({});
        EXPECT_EQ(callClock.lateReadings(), 0);
        if (kamailio) {
            ::kill(-kamailio->pid(), SIGCONT); // in case a test left it stopped
            kamailio->stop();
        }
        camera.stop();
        stund.stop();
        vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
    }

    // sipp plays the camera with one scenario for every call; kamailio routes INVITEs to it.
    // calls: how many calls sipp plays before it ends (0: until it is stopped).
    void startPeers(const std::string& scenario, vq::test::Substitutions values = {}, vq::Clock* callClock = nullptr,
                    int calls = 0) {
        vq::test::Sipp::Run run;
        run.calls = calls;
        run.timeoutSec = 0;
        values.emplace("@AUDIOPORT@", std::to_string(audioSink.port()));
        values.emplace("@VIDEOPORT@", "20002");
        values.emplace("@SECURITY@", "0&");
        run.values = values;
        ASSERT_TRUE(camera.startWith(scenario, run)) << camera.log();
        kamailio = std::make_unique<vq::test::Kamailio>(
            "mac/sdk/session/tests/adapter/kamailio.cfg.in", std::vector<std::string>{"@PORT1@", "@PORT2@"},
            vq::test::Substitutions{{"@CAMPORT@", std::to_string(camera.port())}});
        ASSERT_TRUE(kamailio->start()) << kamailio->log();

        SipOperation::Settings s;
        s.listenAddress = "127.0.0.1";
        s.clock = callClock;
        SipAdapter::setOperationSettings(s);
        adapter = SipAdapter::adapter();
        ASSERT_TRUE(vq::RunLoop::main().runUntil([&] { return adapter->operation().localPort() != 0; }, 5));
    }

    // A cloud camera, online, on the server's first (or second) port.
    Camera cloudCamera(const std::string& account, int serverPort = 0) {
        return devicetest::cloudCamera(account, kamailio->port(serverPort), stund.ip(), stund.port());
    }

    // kamailio's log lines of one kind ("VQ-REGISTER", "VQ-INVITE") as key=value maps.
    std::vector<Fields> logged(const std::string& kind) const {
        std::vector<Fields> out;
        for (const std::string& line : kamailio->logLines(kind + " ")) {
            Fields kv;
            std::istringstream words(line);
            std::string w;
            while (words >> w) {
                const size_t eq = w.find('=');
                if (eq != std::string::npos && eq > 0) kv[w.substr(0, eq)] = w.substr(eq + 1);
            }
            out.push_back(kv);
        }
        return out;
    }
    std::vector<Fields> invitesTo(const std::string& account) const {
        std::vector<Fields> out;
        for (auto& i : logged("VQ-INVITE"))
            if (i["to"] == account) out.push_back(i);
        return out;
    }
    size_t unregisters() const {
        size_t n = 0;
        for (auto& r : logged("VQ-REGISTER"))
            n += r["expires"] == "0";
        return n;
    }
    bool waitFor(const std::function<bool()>& pred, double sec = 15) {
        auto loop = vq::test::loopClock(vq::RunLoop::main());
        return vq::test::WaitUntil(loop, std::chrono::milliseconds(static_cast<int64_t>(sec * 1000)),
                                   std::chrono::milliseconds(5), pred);
    }
    // Opens and waits for the outcome.
    void openAndWait(const Camera& c, double timeoutSec = 10) {
        const size_t before = c.delegate->events.size();
        SdkError err = 0;
        ASSERT_TRUE(c.dev->open(timeoutSec, &err)) << err;
        ASSERT_TRUE(waitFor([&] { return c.delegate->events.size() > before; }, timeoutSec + 5)) << kamailio->log();
        ASSERT_EQ(c.delegate->events.back(), "open ok") << camera.log();
    }
    void closeAndWait(const Camera& c) {
        const size_t before = c.delegate->events.size();
        SdkError err = 0;
        ASSERT_TRUE(c.dev->close(10, &err)) << err;
        ASSERT_TRUE(waitFor([&] { return c.delegate->events.size() > before; })) << camera.log();
        ASSERT_EQ(c.delegate->events.back(), "close ok") << camera.log();
    }

    CallClock callClock; // given to the event thread by startPeers(..., &callClock)
    vq::test::Stund stund;
    vq::test::Sipp camera;         // scenarios of tests/peers/sipp
    vq::test::UdpSocket audioSink; // where the camera's audio is said to be
    std::unique_ptr<vq::test::Kamailio> kamailio;
    std::shared_ptr<SipAdapter> adapter;
};

} // namespace

// REGISTER, then INVITEs offering the STUN-mapped ports the receiver holds; the answer reaches the
// application and the receiver, which receives the camera's video. Each close sends a BYE, and the
// registration ends only with the second camera of the server.
TEST_F(CameraPeers, OpenThroughTheServerReceivesTheMediaAndClosesWithBye) {
    vq::peers::TempDir dir;
    const std::string clip = dir.file("clip.m4v");
    std::vector<vq::peers::EncodedFrame> frames;
    ASSERT_TRUE(vq::peers::makeClip(clip, vq::peers::Codec::Mpeg4, 12, 6));
    ASSERT_TRUE(vq::peers::readFrames(clip, frames));
    vq::peers::SenderOptions so;
    so.payloadType = 97;
    so.privateHeader = true;
    vq::peers::CameraMediaSender sender(so);
    ASSERT_TRUE(sender.open());
    startPeers("camera_media", {{"@VIDEOPORT@", std::to_string(sender.port())}});

    Camera a = cloudCamera("cam-a"), b = cloudCamera("cam-b");
    SdkError err = 0;
    ASSERT_TRUE(a.dev->open(10, &err)) << err;
    ASSERT_TRUE(b.dev->open(10, &err)) << err; // waits for a's REGISTER
    ASSERT_TRUE(waitFor([&] { return a.has("open ok") && b.has("open ok"); })) << kamailio->log() << camera.log();

    const auto regs = logged("VQ-REGISTER");
    ASSERT_EQ(regs.size(), 1u);
    EXPECT_EQ(regs[0].at("expires"), "3600");
    EXPECT_EQ(regs[0].at("nat"), "1"); // stund on loopback: open Internet
    for (const Camera* c : {&a, &b}) {
        SCOPED_TRACE(*c->dev->sipAccount);
        const auto inv = invitesTo(*c->dev->sipAccount);
        ASSERT_EQ(inv.size(), 1u);
        // The offer is the STUN-mapped address and ports, which on loopback are the ports the
        // receiver is bound to.
        const TransmissionOp& rx = *c->dev->receiver;
        EXPECT_EQ(inv[0].at("ip"), "127.0.0.1");
        EXPECT_EQ(inv[0].at("audio"), std::to_string(vq::test::boundPort(rx.audioOp.socketFd())));
        EXPECT_EQ(inv[0].at("video"), std::to_string(vq::test::boundPort(rx.videoOp.socketFd())));
        EXPECT_EQ(std::to_string(c->dev->externVideoPort), inv[0].at("video"));
        EXPECT_EQ(inv[0].at("nattype"), "1");
        EXPECT_EQ(inv[0].at("localmode"), "False");
        EXPECT_TRUE(c->dev->stunFlag);
        EXPECT_EQ(c->dev->state(), kTermOpen);
        EXPECT_EQ(c->dev->connectionState, 5);
        EXPECT_TRUE(c->dev->isConnected);
        EXPECT_EQ(c->delegate->receiver, c->dev->receiver);
        const Dict want{{"width", "640"},     {"height", "480"}, {"Forward-Flags", "False"}, {"framerate", "15"},
                        {"audioenable", "1"}, {"quality", "3"},  {"bitrate", "512"},         {"fres", "2"}};
        EXPECT_EQ(c->delegate->attributes, want);
        EXPECT_EQ(rx.getVideoDstPort(), htons(sender.port()));
        EXPECT_EQ(rx.getAudioDstPort(), htons(audioSink.port()));
        EXPECT_EQ(rx.securityInfo(), std::optional<std::string>("0&"));
    }

    // The live view starts the receiver: its probe tells the camera where to send.
    sender.start(sender.packetise(frames));
    a.dev->receiver->startReceiveVideo();
    EXPECT_TRUE(waitFor([&] { return a.dev->receiver->receiveFrameCount() >= frames.size(); }, 10))
        << a.dev->receiver->receiveFrameCount();
    a.dev->receiver->endReceiveVideo();
    sender.stop();
    EXPECT_GT(sender.traversalPackets.load(), 0);
    EXPECT_TRUE(a.dev->receiver->getVideoFrame());

    closeAndWait(a);
    EXPECT_EQ(a.dev->state(), kTermClosed);
    EXPECT_EQ(a.dev->connectionState, 0);
    EXPECT_EQ(unregisters(), 0u); // b still follows the registration
    closeAndWait(b);
    EXPECT_TRUE(waitFor([&] { return unregisters() == 1; }, 5)) << kamailio->log();
    EXPECT_TRUE(adapter->registerClientSet().empty());
    EXPECT_EQ(adapter->stats().byesQueued, 2);
}

// The forced relay: invited by the REGISTER answer, and at once once registered; it offers the
// ports the receiver holds from the camera's previous call.
TEST_F(CameraPeers, ForcedRelayAfterRegistrationAndAtOnce) {
    startPeers("camera_media");
    Camera r = cloudCamera("cam-r"), c = cloudCamera("cam-c");
    SdkError err = 0;
    ASSERT_TRUE(r.dev->openForceRelay(10, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return r.has("open ok"); })) << kamailio->log();
    auto inv = invitesTo("cam-r");
    ASSERT_EQ(inv.size(), 1u);
    EXPECT_EQ(inv[0].at("nattype"), "4");
    EXPECT_EQ(inv[0].at("localmode"), "False");
    EXPECT_EQ(inv[0].at("audio"), std::to_string(vq::test::boundPort(r.dev->receiver->audioOp.socketFd())));
    EXPECT_EQ(inv[0].at("video"), std::to_string(vq::test::boundPort(r.dev->receiver->videoOp.socketFd())));
    EXPECT_FALSE(r.dev->inReconnect);

    // c opens normally, closes (r keeps the registration), then relays at once.
    openAndWait(c);
    const std::string audio = invitesTo("cam-c").at(0).at("audio"), video = invitesTo("cam-c").at(0).at("video");
    closeAndWait(c);
    const size_t regs = logged("VQ-REGISTER").size();
    ASSERT_TRUE(c.dev->openForceRelay(10, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return c.delegate->count("open ok") == 2; })) << kamailio->log();
    EXPECT_EQ(logged("VQ-REGISTER").size(), regs); // no new registration
    inv = invitesTo("cam-c");
    ASSERT_EQ(inv.size(), 2u);
    EXPECT_EQ(inv[1].at("nattype"), "4");
    EXPECT_EQ(inv[1].at("audio"), audio);
    EXPECT_EQ(inv[1].at("video"), video);
}

// A close while the invite waits for STUN: no INVITE goes out, the close is done at once and
// nothing more is reported; the camera then opens as usual.
TEST_F(CameraPeers, CancelDuringTheStunWaitSendsNoInvite) {
    startPeers("camera_media");
    Camera x = cloudCamera("cam-x", 1);
    bool closedInside = false;
    int polls = 0;
    std::function<void(vq::Timer&)> poll = [&](vq::Timer&) {
        // Inside the wait: the invite has begun (state 4) and has no call-id yet.
        if (x.dev->connectionState == 4 && !x.dev->inviteCallID) {
            SdkError e = 0;
            closedInside = x.dev->close(5, &e);
        } else if (++polls < 400 && !x.dev->inviteCallID) {
            vq::RunLoop::main().scheduleTimer(0.02, poll);
        }
    };
    SdkError err = 0;
    ASSERT_TRUE(x.dev->open(10, &err)) << err; // REGISTER; its answer starts the invite
    vq::RunLoop::main().scheduleTimer(0.02, poll);
    ASSERT_TRUE(waitFor([&] { return closedInside && adapter->stats().invitesAbandoned == 1; }, 15));
    EXPECT_EQ(x.delegate->events, std::vector<std::string>{"close ok"});
    EXPECT_EQ(adapter->stats().invitesQueued, 0); // nothing was handed to the event thread
    EXPECT_TRUE(invitesTo("cam-x").empty()) << kamailio->log();
    EXPECT_EQ(x.dev->connectionState, 0);

    openAndWait(x);
    EXPECT_EQ(invitesTo("cam-x").size(), 1u);
    EXPECT_EQ(logged("VQ-REGISTER").size(), 1u); // the registration was kept
}

// No answer within the time-out: -1, and the INVITE is withdrawn (sipp passes only once it saw the
// CANCEL or the BYE); the camera can be opened again.
TEST_F(CameraPeers, OpenTimeOutWithdrawsTheInvite) {
    startPeers("camera_ringing_withdrawn", {}, nullptr, 1);
    Camera c = cloudCamera("cam-slow");
    SdkError err = 0;
    ASSERT_TRUE(c.dev->open(2, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return !c.delegate->events.empty(); }, 10));
    EXPECT_EQ(c.delegate->events, std::vector<std::string>{"open fail -1"});
    EXPECT_EQ(c.dev->state(), kTermClosed);
    EXPECT_FALSE(c.dev->inviteCallID);
    EXPECT_EQ(c.dev->connectionState, 2);
    EXPECT_EQ(invitesTo("cam-slow").size(), 1u);
    EXPECT_EQ(camera.wait(10), 0) << camera.log(); // its one call ended with the withdrawal
    EXPECT_TRUE(c.dev->open(2, &err)) << err;
}

// The REGISTER's answer is held back (the server is stopped): two cameras time out while waiting
// for it, and only the camera still waiting is invited when it comes.
TEST_F(CameraPeers, QueuedCameraWhoseOpenTimedOutIsNotInvited) {
    startPeers("camera_media");
    ASSERT_EQ(::kill(-kamailio->pid(), SIGSTOP), 0);
    Camera a = cloudCamera("cam-a"), b = cloudCamera("cam-b"), c = cloudCamera("cam-c");
    SdkError err = 0;
    ASSERT_TRUE(a.dev->open(2, &err)) << err; // sends the REGISTER
    ASSERT_TRUE(b.dev->open(2, &err)) << err;
    ASSERT_TRUE(c.dev->open(30, &err)) << err;
    ASSERT_TRUE(waitFor([&] { return a.has("open fail -1") && b.has("open fail -1"); }, 10));
    ASSERT_EQ(::kill(-kamailio->pid(), SIGCONT), 0);
    ASSERT_TRUE(waitFor([&] { return c.has("open ok"); }, 20)) << kamailio->log();
    EXPECT_EQ(invitesTo("cam-c").size(), 1u);
    EXPECT_TRUE(invitesTo("cam-a").empty());
    EXPECT_TRUE(invitesTo("cam-b").empty());
    EXPECT_EQ(a.delegate->events.size(), 1u);
    EXPECT_EQ(b.delegate->events.size(), 1u);
}

// The camera never answers the BYE: the close times out with -1, and the camera opens again.
TEST_F(CameraPeers, CloseTimeOut) {
    startPeers("camera_bye_unanswered");
    Camera c = cloudCamera("cam-c");
    openAndWait(c);
    SdkError err = 0;
    ASSERT_TRUE(c.dev->close(2, &err)) << err;
    EXPECT_EQ(c.dev->state(), kTermClosing);
    ASSERT_TRUE(waitFor([&] { return c.delegate->events.size() == 2; }, 10));
    EXPECT_EQ(c.delegate->events.back(), "close fail -1");
    EXPECT_EQ(c.dev->state(), kTermClosed);
    openAndWait(c);
}

// The call's periodic re-INVITE (its period passed on the event thread's clock) is answered with
// new stream security: the receiver takes it and the application is told.
TEST_F(CameraPeers, ReInviteWithNewSecurityInfo) {
    const std::string fresh = "1&1&7d3a9c0e&0123456789abcdef0123456789abcdef";
    startPeers("camera_security_change", {{"@NEWSECURITY@", fresh}}, &callClock);
    Camera c = cloudCamera("cam-s");
    openAndWait(c);
    EXPECT_EQ(c.dev->receiver->securityInfo(), std::optional<std::string>("0&"));
    callClock.advanceSec(InviteSession::kDefaultReInvitePeriodSec);
    ASSERT_TRUE(waitFor([&] { return c.has("password changed"); }, 10)) << camera.log();
    EXPECT_EQ(c.dev->receiver->securityInfo(), std::optional<std::string>(fresh));
    EXPECT_EQ(c.dev->state(), kTermOpen);
    closeAndWait(c);
}

// The adapter destroyed while a call's re-INVITE is out: once destroyEverything returns, no thread
// of it reads the clock it was given (whose owner may free it right after).
TEST_F(CameraPeers, DestroyWithACallInFlightLeavesNoThreadReadingTheClock) {
    startPeers("camera_media", {}, &callClock);
    Camera c = cloudCamera("cam-d");
    openAndWait(c);
    const std::string callId = *c.dev->inviteCallID;
    callClock.advanceSec(InviteSession::kDefaultReInvitePeriodSec);
    ASSERT_TRUE(waitFor([&] {
        const auto call = adapter->operation().callRecord(callId);
        return call && call->connectionState() == InviteSession::kReInviting;
    })) << camera.log();
    adapter.reset();
    SipAdapter::destroyEverything();
    callClock.retire();
    // Ten turns of the event thread's wait: a thread left running would read the clock each turn.
    vq::RunLoop::main().runForSec(10 * SipOperation::kEventWaitMs / 1000.0);
    EXPECT_EQ(callClock.lateReadings(), 0);
}
