// The live view end to end on loopback: the real signalling adapter registers at kamailio, maps
// its media ports through stund and invites the camera, which sipp plays while the media sender
// streams its H.264; plain, with a stream password, a silent camera reopened through the relay,
// and a relayed stream's limit. Every peer runs on free ports and is
// stopped by its pid.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "CameraRoute.h"
#include "JpegRead.h"
#include "ListedCameraCloud.h"
#include "VideoRig.h"
#include "foundation/NetInterfaces.h"
#include "session/CamConnection.h"
#include "session/SipAdapter.h"
#include "session/SoapOperation.h"
#include "sound/AudioQueue.h"
#include "testmedia/MediaCheck.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"

namespace vq::app {
namespace {

using Strings = std::vector<std::string>;
using test::Clip;

class LiveViewPeers : public ::testing::Test {
protected:
    void SetUp() override {
        vq::net::setLanInterfaceNames("vq-none"); // the LAN probe's broadcasts belong in the lab
        ASSERT_TRUE(stund.start());
        ASSERT_TRUE(audioSink.bound());
    }
    void TearDown() override {
        rig.reset();
        adapter.reset();
        test::endCameraRoute(kamailio, camera, stund);
    }

    // The rig with the real adapter; sipp plays the scenario and answers with security, the media
    // from the rig's sender. virtualTime: the view's and the camera object's timers run on the
    // rig's virtual clock.
    void start(const std::string& security, const peers::SenderOptions& senderOptions,
               const std::string& scenario = "camera_media", bool virtualTime = false) {
        rig = std::make_unique<test::VideoRig>(senderOptions, false, virtualTime);
        vq::test::Sipp::Run run = test::cameraRun(audioSink, rig->sender->port(), security);
        run.values["@MFLIP@"] = "3"; // the pan/tilt camera's picture: mirrored and upside down
        test::logScenario(run, camera);
        ASSERT_TRUE(camera.startWith(scenario, run)) << camera.log();
        kamailio = test::kamailioTo(camera);
        ASSERT_TRUE(kamailio->start()) << kamailio->log();
        test::adapterOnLoopback();
        adapter = sdk::SipAdapter::adapter();
        ASSERT_TRUE(rig->pumpUntil([&] { return adapter->operation().localPort() != 0; }, 5000));

        auto& c = *rig->camera;
        c.sipAccount = "cam-live";
        c.sipServerIp = "127.0.0.1";
        c.sipServerDomain = "127.0.0.1";
        c.sipServerName = "sip";
        c.sipServerPort = kamailio->port(0);
        c.stunServerIp = stund.ip();
        c.stunServerPort = stund.port();
        c.username = "viewer";
        c.password = "secret";
    }
    void playAndStream(const Clip& clip) {
        rig->view->playVideo();
        ASSERT_TRUE(rig->pumpUntil([&] { return !rig->delegate.got.empty(); }, 15000)) << kamailio->log();
        ASSERT_EQ(rig->delegate.got, Strings{"openTermDeviceSuccess:"}) << camera.log();
        rig->sender->start(rig->sender->packetise(clip.frames));
    }
    void stopAndExpectBye() {
        const int before = adapter->stats().byesQueued;
        rig->view->stopVideo();
        EXPECT_FALSE(rig->view->frameThreadIsRunning());
        ASSERT_TRUE(rig->pumpUntil([&] { return rig->delegate.got.back() == "closeTermDeviceSuccess:"; }))
            << camera.log();
        EXPECT_EQ(adapter->stats().byesQueued, before + 1);
        rig->sender->stop();
    }

    // The INVITEs kamailio passed to the camera, in order: their NAT type and offered ports.
    struct Invite {
        std::string nattype, audio, video;
    };
    std::vector<Invite> invites() const {
        std::vector<Invite> out;
        for (const std::string& line : kamailio->logLines("VQ-INVITE ")) {
            if (line.find(" to=cam-live ") == std::string::npos) continue;
            auto field = [&](const std::string& key) {
                const size_t at = line.find(" " + key + "=");
                if (at == std::string::npos) return std::string();
                const size_t from = at + key.size() + 2;
                return line.substr(from, line.find(' ', from) - from);
            };
            out.push_back({field("nattype"), field("audio"), field("video")});
        }
        return out;
    }
    int count(const std::string& message) const {
        int n = 0;
        for (const auto& m : rig->delegate.got)
            n += m == message;
        return n;
    }

    vq::test::Stund stund;
    vq::test::Sipp camera;
    vq::test::UdpSocket audioSink;
    std::unique_ptr<vq::test::Kamailio> kamailio;
    std::shared_ptr<sdk::SipAdapter> adapter;
    std::unique_ptr<test::VideoRig> rig;
};

TEST_F(LiveViewPeers, APlainStreamPlaysTheSourcePicturesAndTheStopSendsBye) {
    Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    start("None", {}); // an unprotected stream
    playAndStream(clip);
    EXPECT_TRUE(rig->view->videoPasswordView->isHidden())
        << rig->camera->receiver->securityInfo().value_or("(none)") << "\n"
        << camera.log();
    EXPECT_EQ(rig->view->configureDict().at("Forward-Flags"), "False");
    EXPECT_EQ(rig->view->videoWidth(), 640); // what the camera answers, not the clip's size
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->view->videoPlayImageView->frameCounter() >= 20; }));
    const auto& p = rig->view->playVideoImage();
    EXPECT_GT(test::psnr(test::lastSourcePicture(clip.frames, p.width, p.height), *p.bytes), 40.0);
    stopAndExpectBye();
}

TEST_F(LiveViewPeers, AProtectedStreamPlaysOnceThePasswordIsAcceptedAndItPrefillsTheNextOpen) {
    const std::string password = "stream-pw";
    Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    peers::SenderOptions o;
    o.desKey = test::senderKeyFor(password);
    start(test::securityInfoFor(password), o);
    rig->view->playVideo();
    ASSERT_TRUE(rig->pumpUntil([&] { return !rig->delegate.got.empty(); }, 15000)) << kamailio->log();
    ASSERT_FALSE(rig->view->videoPasswordView->isHidden());
    EXPECT_EQ(rig->view->videoPasswordString->value(), "");
    rig->view->videoPasswordString->setValue(password);
    rig->view->videoPasswordDone(rig->view->videoPasswordString);
    EXPECT_TRUE(rig->view->videoPasswordView->isHidden());
    rig->sender->start(rig->sender->packetise(clip.frames));
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->view->videoPlayImageView->frameCounter() >= 20; }));
    const auto& p = rig->view->playVideoImage();
    EXPECT_GT(test::psnr(test::lastSourcePicture(clip.frames, p.width, p.height), *p.bytes), 40.0);
    stopAndExpectBye();

    // The next open: the password view comes pre-filled with the accepted password.
    rig->delegate.got.clear();
    rig->view->playVideo();
    ASSERT_TRUE(rig->pumpUntil([&] { return !rig->delegate.got.empty(); }, 15000)) << kamailio->log();
    EXPECT_FALSE(rig->view->videoPasswordView->isHidden());
    EXPECT_EQ(rig->view->videoPasswordString->value(), password);
    stopAndExpectBye();
}

// A camera that answers but sends nothing: after 15 s (of the view's clock) the view ends the call
// and invites the camera again through the relay; that INVITE reaches sipp through kamailio and
// offers the ports of the first call, the stream then comes and its pictures are shown; the answer
// marks no relay, so the stream runs on.
TEST_F(LiveViewPeers, ASilentCameraIsInvitedAgainThroughTheRelayAndThenPlays) {
    Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    start("None", {}, "camera_media", true);
    rig->view->playVideo();
    ASSERT_TRUE(rig->pumpUntil([&] { return !rig->delegate.got.empty(); }, 15000)) << kamailio->log();
    ASSERT_EQ(rig->delegate.got, Strings{"openTermDeviceSuccess:"}) << camera.log();
    ASSERT_EQ(invites().size(), 1u);
    EXPECT_NE(invites()[0].nattype, "4");

    rig->advance(14.9);
    EXPECT_EQ(adapter->stats().byesQueued, 0);
    rig->advance(0.2);
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->camera->inReconnect || count("openTermDeviceSuccess:") == 2; }))
        << camera.log();
    EXPECT_EQ(adapter->stats().byesQueued, 1);
    EXPECT_TRUE(rig->view->openVideoProgressIndicator->isAnimating()); // the spinner runs on through the reopen
    ASSERT_TRUE(rig->pumpUntil([&] { return count("openTermDeviceSuccess:") == 2; })) << kamailio->log();
    EXPECT_EQ(rig->delegate.got, (Strings{"openTermDeviceSuccess:", "openTermDeviceSuccess:"}));
    const auto inv = invites();
    ASSERT_EQ(inv.size(), 2u) << kamailio->log();
    EXPECT_EQ(inv[1].nattype, "4"); // the relay
    EXPECT_EQ(inv[1].audio, inv[0].audio);
    EXPECT_EQ(inv[1].video, inv[0].video);
    EXPECT_TRUE(rig->view->receiveVideoDataTimerArmed());

    rig->sender->start(rig->sender->packetise(clip.frames));
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->view->videoPlayImageView->frameCounter() >= 20; }));
    const auto& p = rig->view->playVideoImage();
    EXPECT_GT(test::psnr(test::lastSourcePicture(clip.frames, p.width, p.height), *p.bytes), 40.0);
    EXPECT_TRUE(rig->view->openVideoProgressIndicator->isHidden());
    EXPECT_FALSE(rig->view->receiveVideoDataTimerArmed());
    EXPECT_FALSE(rig->view->relayTimerArmed());
    rig->advance(200.0); // a stream not relayed has no limit
    EXPECT_TRUE(rig->view->isPlaying());
    EXPECT_EQ(adapter->stats().byesQueued, 1);
    EXPECT_TRUE(rig->prompts().empty());
    stopAndExpectBye();
}

// sipp's answer marks the stream relayed: its first picture brings the 10 s notice and the view
// ends the call at 180 s.
TEST_F(LiveViewPeers, ARelayedAnswerShowsTheNoticeAndTheCallEndsAt180s) {
    Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    start("None", {}, "camera_media_relayed", true);
    playAndStream(clip);
    EXPECT_EQ(rig->view->configureDict().at("Forward-Flags"), "True");
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->view->videoPlayImageView->frameCounter() >= 20; }));
    EXPECT_TRUE(rig->view->relayTimerArmed());
    EXPECT_EQ(rig->prompts(), Strings{"Through the relay server the video stops after 3 minutes."});
    rig->advance(10.3);
    EXPECT_TRUE(rig->prompts().empty());
    rig->advance(169.5);
    EXPECT_TRUE(rig->view->isPlaying());
    EXPECT_EQ(adapter->stats().byesQueued, 0);
    rig->advance(0.4);
    EXPECT_FALSE(rig->view->isPlaying());
    EXPECT_FALSE(rig->view->frameThreadIsRunning());
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->delegate.got.back() == "closeTermDeviceSuccess:"; })) << camera.log();
    EXPECT_EQ(adapter->stats().byesQueued, 1);
    EXPECT_EQ(rig->delegate.got, (Strings{"openTermDeviceSuccess:", "closeTermDeviceSuccess:"}));
    EXPECT_EQ(invites().size(), 1u); // ended, not reopened
    rig->sender->stop();
}

// The window's side of the audio switch, beside the rig's messages.
class AudioSwitchWindow : public test::RecordingWindow {
public:
    void enableAudioSpeakSuccess(View*) override { got.push_back("enableAudioSpeakSuccess:"); }
    void enableAudioSpeakFail(View*) override { got.push_back("enableAudioSpeakFail:"); }
    void disableAudioSpeakSuccess(View*) override { got.push_back("disableAudioSpeakSuccess:"); }
    void disableAudioSpeakFail(View*) override { got.push_back("disableAudioSpeakFail:"); }
};

// Listening and its end switch the camera's audio through kamailio: sipp checks each MESSAGE's
// body (the one "CONFIG_AUDIO_ENABLE" entry, "yes" then "no") and answers only a matching one, so
// the 200s reach the window as enableAudioSpeakSuccess: and disableAudioSpeakSuccess:.
TEST_F(LiveViewPeers, TheAudioSwitchReachesTheCameraAndItsAnswersTheWindow) {
    Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    start("None", {}, "camera_media_audio");
    playAndStream(clip);
    AudioSwitchWindow window;
    rig->view->setDelegate(&window);
    auto answered = [&](size_t n) { return rig->pumpUntil([&] { return window.got.size() >= n; }, 20000); };
    ASSERT_TRUE(rig->view->listen());
    ASSERT_TRUE(answered(1)) << camera.log();
    EXPECT_EQ(window.got, Strings{"enableAudioSpeakSuccess:"}) << camera.log();
    EXPECT_TRUE(rig->view->isAudioPlayInRuning());
    ASSERT_TRUE(rig->view->stopListen());
    EXPECT_FALSE(rig->view->isAudioPlayInRuning());
    ASSERT_TRUE(answered(2)) << camera.log();
    EXPECT_EQ(window.got, (Strings{"enableAudioSpeakSuccess:", "disableAudioSpeakSuccess:"})) << camera.log();

    // What the camera logged of the bodies it matched, in order.
    const std::string logged = vq::test::readFile(camera.dir() + "/camera.log");
    Strings values;
    for (size_t at = logged.find("audio enable "); at != std::string::npos; at = logged.find("audio enable ", at + 1)) {
        const size_t from = at + 13;
        values.push_back(logged.substr(from, logged.find_first_of("\r\n", from) - from));
    }
    EXPECT_EQ(values, (Strings{"yes", "no"})) << logged;
    int messages = 0;
    for (const std::string& line : kamailio->logLines("VQ-MESSAGE "))
        messages += line.find(" to=cam-live") != std::string::npos;
    EXPECT_GE(messages, 2) << kamailio->log(); // a request sent again is logged again
    rig->view->setDelegate(&rig->delegate);
    stopAndExpectBye();
}

// The window's side of the presets and the stream settings.
class ControlWindow : public test::RecordingWindow {
public:
    void onSetReservedPositionSuccess(int64_t n, View*) override { got.push_back("setPreset ok " + std::to_string(n)); }
    void onGotoReservedPositionSuccess(int64_t n, View*) override { got.push_back("goto ok " + std::to_string(n)); }
    void setFrameSizeSuccess() override { got.push_back("setFrameSizeSuccess"); }
    void setVideoQualitySuccess() override { got.push_back("setVideoQualitySuccess"); }
    void setVideoBitRateSuccess() override { got.push_back("setVideoBitRateSuccess"); }
};

// The pan/tilt head on the wire: sipp's camera matches each INFO body of the call (directions,
// centre, cruise start and stop, preset store and go-to, the visual effect) and answers the
// mirror/flip read, a MESSAGE through kamailio, with 3; from the next move on, the directions
// arrive swapped.
TEST_F(LiveViewPeers, PanTiltPresetsAndTheVisualEffectOnTheWire) {
    Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    start("None", {}, "camera_media_pan");
    rig->camera->platform = kNoFullPanePlatform; // presets need it
    playAndStream(clip);
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->view->isCanCaptureNow(); })) << camera.log();
    ControlWindow window;
    rig->view->setDelegate(&window);
    auto& v = *rig->view;
    // Each request waits for the camera's answer, as only one INFO is in flight at a time.
    auto answered = [&] { return rig->pumpUntil([&] { return !rig->camera->inInfo; }, 15000); };
    using Step = std::function<void()>;
    const Step steps[] = {
        [&] { v.moveVideoLeft(); },
        [&] { v.moveVideoRight(); },
        [&] { v.moveVideoUp(); },
        [&] { v.moveVideoDown(); }, // the fourth: the read goes out first, the move is not yet swapped
        [&] {
            ASSERT_TRUE(rig->pumpUntil([&] { return v.videoMflip() == 3; })) << kamailio->log();
            v.moveVideoLeft();
        },
        [&] { v.moveVideoUp(); },
        [&] { v.moveToCenter(); },
        [&] { v.horizontalCruise(); },
        [&] { v.horizontalCruise(); },
        [&] { v.setReservedPosition(2); },
        [&] { v.gotoReservedPosition(2); },
        [&] { v.setStandardDefinition(); },
    };
    for (const Step& step : steps) {
        step();
        ASSERT_TRUE(answered()) << camera.log();
    }
    ASSERT_TRUE(rig->pumpUntil([&] { return window.got.size() >= 5; })) << camera.log();
    EXPECT_EQ(window.got, (Strings{"setPreset ok 2", "goto ok 2", "setFrameSizeSuccess", "setVideoQualitySuccess",
                                   "setVideoBitRateSuccess"}));
    EXPECT_TRUE(vq::test::readFile(rig->services.folders->thumbnails() + "/VQ0001234-2.png").size() > 0);

    // What the camera matched, in order.
    const std::string logged = vq::test::readFile(camera.dir() + "/camera.log");
    Strings infos;
    for (size_t at = logged.find("info pan="); at != std::string::npos; at = logged.find("info pan=", at + 1))
        infos.push_back(logged.substr(at + 5, logged.find_first_of("\r\n", at) - at - 5));
    const std::string none = " effect=  "; // the three values of the form not matched are empty
    EXPECT_EQ(infos, (Strings{"pan=left 3 0" + none, "pan=right 3 0" + none, "pan=top 3 0" + none,
                              "pan=bottom 3 0" + none, "pan=right 3 0" + none, "pan=bottom 3 0" + none,
                              "pan=reset 3 0" + none, "pan=hscan 3 0" + none, "pan=stop 3 0" + none,
                              "pan=SetAsPreset 2 0" + none, "pan=GoToPreset 2 0" + none, "pan=   effect=1 3 256"}))
        << logged;
    EXPECT_NE(logged.find("mflip read"), std::string::npos) << logged;
    EXPECT_EQ(v.videoMflip(), 3);
    rig->view->setDelegate(&rig->delegate);
    stopAndExpectBye();
}

// The account's log-in outcome.
using test::LoginRecorder;

// The camera comes from the account's list, as the application gets it: the connection logs in
// to the gSOAP cloud service, whose answer lists the camera on kamailio with stund.
TEST_F(LiveViewPeers, TheListedCameraOfALoggedInAccountPlays) {
    Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    start("None", {});
    test::ListedCameraCloud world(kamailio->port(0), stund.ip(), stund.port());
    vq::test::CloudService& cloud = world.service;
    ASSERT_TRUE(cloud.running());
    auto connection = sdk::CamConnection::init();
    auto login = std::make_shared<LoginRecorder>();
    connection->setDelegate(login);
    sdk::SdkError err = 0;
    ASSERT_TRUE(connection->login(std::string("viewer"), std::string("secret"), 10, &err)) << err;
    ASSERT_TRUE(rig->pumpUntil([&] { return !login->outcome.empty(); }, 15000));
    ASSERT_EQ(login->outcome, "ok");
    ASSERT_EQ(connection->getDeviceArray().size(), 1u);
    const sdk::TermDeviceRef listed = connection->getDeviceArray()[0];
    EXPECT_EQ(listed->deviceNumber, std::optional<std::string>("VQ0009876"));

    rig->view->setTermDevice(listed);
    EXPECT_EQ(listed->delegate().get(), rig->view.get());
    EXPECT_EQ(rig->camera->delegate(), nullptr); // the camera given up reports here no more
    playAndStream(clip);
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->view->videoPlayImageView->frameCounter() >= 20; }));
    const auto& p = rig->view->playVideoImage();
    EXPECT_GT(test::psnr(test::lastSourcePicture(clip.frames, p.width, p.height), *p.bytes), 40.0);
    stopAndExpectBye();
    rig->view->setTermDevice(nullptr);
    connection.reset();
}

// A camera opened through the real adapter is recorded for three seconds and snapped: the movie
// has the stream's size in H.264 beside the A-law track, the snapshot is the picture shown.
TEST_F(LiveViewPeers, ARecordingAndASnapshotOfTheRealStream) {
    Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 60, 10));
    peers::SenderOptions o;
    o.gapUs = 40000; // about a picture each 40 ms, as a camera sends them
    start("None", o);
    auto& defaults = *rig->services.defaults;
    defaults.setText(kStoreFilePathKey, rig->dir.file("store"));
    rig->view->playVideo();
    ASSERT_TRUE(rig->pumpUntil([&] { return !rig->delegate.got.empty(); }, 15000)) << kamailio->log();
    ASSERT_EQ(rig->delegate.got, Strings{"openTermDeviceSuccess:"}) << camera.log();
    rig->sender->start(rig->sender->packetise(clip.frames));
    ASSERT_TRUE(rig->pumpUntil([&] { return rig->view->isCanRecordNow() && rig->view->isCanCaptureNow(); }));
    rig->view->record();
    ASSERT_TRUE(rig->view->isVideoRecordInRuning());
    const std::string movie = rig->view->moviePath();
    // Nobody listens: the recorder's silence keeps the audio track going.
    rig->view->recording().setSilenceFilling(true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    rig->pumpUntil([&] { return std::chrono::steady_clock::now() >= end; }, 4000);
    EXPECT_GT(rig->view->recording().picturesHooked.load(), 5u);
    rig->view->capture();
    const std::string snapshot = rig->view->captureImagePath();
    stopAndExpectBye();
    EXPECT_FALSE(rig->view->isVideoRecordInRuning());

    const auto streams = testmedia::probeStreams(movie);
    ASSERT_EQ(streams.size(), 2u) << movie;
    EXPECT_EQ(streams[0].at("codec_name"), "pcm_alaw");
    EXPECT_EQ(streams[1].at("codec_name"), "h264");
    EXPECT_EQ(streams[1].at("width"), std::to_string(rig->view->videoWidth()));
    EXPECT_EQ(streams[1].at("height"), std::to_string(rig->view->videoHeight()));
    EXPECT_NEAR(std::stod(streams[0].at("duration")), 3.0, 0.6);
    // Every picture decodes, at the times the stream gave them (a loaded machine delivers them
    // unevenly, so they are not forced onto a frame rate).
    std::vector<testmedia::Bytes> pictures;
    ASSERT_TRUE(testmedia::decodeVideoRgb(movie, rig->view->videoWidth(), rig->view->videoHeight(), pictures));
    EXPECT_EQ(std::to_string(pictures.size()), streams[1].at("nb_frames"));
    EXPECT_GT(pictures.size(), 5u);

    ASSERT_EQ(snapshot.rfind(rig->dir.file("store") + "/Ipcam/VQ0001234/VQ0001234-", 0), 0u) << snapshot;
    const auto& p = rig->view->playVideoImage();
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::vector<uint8_t> jpeg;
    if (FILE* f = std::fopen(snapshot.c_str(), "rb")) {
        uint8_t buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            jpeg.insert(jpeg.end(), buf, buf + n);
        std::fclose(f);
    }
    ASSERT_TRUE(test::decodeMjpeg(jpeg, w, h, rgb));
    EXPECT_EQ(w, p.width);
    EXPECT_EQ(h, p.height);
    EXPECT_GE(test::psnr(rgb, *p.bytes), 30.0);
}

// Talk on the wire: a tone captured while the stream plays goes to the camera's audio address
// from the SDP answer; tshark captures it on loopback and decodes it as RTP G.711 A-law (payload
// type 8), and ffmpeg turns the captured payloads back into the tone.
TEST_F(LiveViewPeers, TalkReachesTheCamerasAudioAddressAsALawThatTsharkAndFfmpegReadBack) {
    if (::geteuid() != 0) GTEST_SKIP() << "a capture on the loopback interface needs root";
    constexpr int kPackets = 8;
    constexpr int16_t kAmplitude = 8000;
    Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    start("None", {});
    playAndStream(clip);
    EXPECT_EQ(rig->camera->receiver->getAudioDstPort(), htons(audioSink.port()));

    vq::test::TempDir dir("talkwire");
    const std::string pcap = dir.file("talk.pcap"), log = dir.file("tshark.log");
    vq::test::ChildProcess capture;
    vq::test::ChildProcess::Options o;
    o.output = vq::test::ChildProcess::Output::File;
    o.logPath = log;
    ASSERT_TRUE(capture.start({"tshark", "-n", "-i", "lo", "-f", "udp dst port " + std::to_string(audioSink.port()),
                               "-c", std::to_string(kPackets), "-a", "duration:30", "-w", pcap},
                              o));
    ASSERT_TRUE(rig->pumpUntil([&] { return capture.output().find("Capturing on") != std::string::npos; }, 15000))
        << capture.output();

    vq::sound::SetCaptureSource(vq::sound::ToneSource(1000, kAmplitude, 8000));
    rig->view->speak();
    ASSERT_TRUE(rig->view->isAudioRecordInRuning());
    EXPECT_TRUE(rig->pumpUntil([&] { return !capture.running(); }, 20000)) << capture.output();
    rig->view->stopSpeak();
    vq::sound::SetCaptureSource(nullptr);
    ASSERT_EQ(capture.wait(5000), 0) << capture.output();

    std::string fields;
    ASSERT_EQ(vq::test::ChildProcess::run({"tshark", "-n", "-r", pcap, "-d",
                                           "udp.port==" + std::to_string(audioSink.port()) + ",rtp", "-T", "fields",
                                           "-E", "separator=,", "-e", "rtp.version", "-e", "rtp.p_type", "-e",
                                           "rtp.seq", "-e", "rtp.payload"},
                                          60000, &fields, false),
              0);
    // Every packet: RTP version 2, A-law, in sequence, a 1,024-byte block of talk.
    std::vector<uint8_t> alaw;
    std::istringstream lines(fields);
    std::string line;
    int n = 0, lastSeq = -1;
    while (std::getline(lines, line)) {
        std::vector<std::string> f;
        std::istringstream cells(line);
        for (std::string c; std::getline(cells, c, ',');)
            f.push_back(c);
        ASSERT_EQ(f.size(), 4u) << line;
        EXPECT_EQ(f[0], "2");
        EXPECT_EQ(f[1], "8");
        const int seq = std::stoi(f[2]);
        if (lastSeq >= 0) {
            EXPECT_EQ(seq, (lastSeq + 1) & 0xFFFF);
        }
        lastSeq = seq;
        std::string hex;
        for (char c : f[3])
            if (c != ':') hex += c;
        ASSERT_EQ(hex.size(), 2u * 1024u) << "packet " << n;
        for (size_t i = 0; i < hex.size(); i += 2)
            alaw.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        ++n;
    }
    ASSERT_EQ(n, kPackets) << fields;

    const std::string raw = dir.file("talk.alaw"), pcm = dir.file("talk.pcm");
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(alaw.data()), static_cast<std::streamsize>(alaw.size()));
    }
    ASSERT_EQ(vq::test::ChildProcess::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "alaw", "-ar", "8000",
                                           "-ac", "1", "-i", raw, "-f", "s16le", "-acodec", "pcm_s16le", pcm},
                                          60000),
              0);
    const std::string decoded = vq::test::readFile(pcm);
    ASSERT_EQ(decoded.size(), alaw.size() * 2);
    std::vector<int16_t> back(decoded.size() / 2);
    std::memcpy(back.data(), decoded.data(), decoded.size());
    // Fit a 1 kHz sine over all of it (the capture may start anywhere in the tone); what is left
    // is G.711's error.
    const size_t samples = back.size();
    double a = 0, b = 0;
    for (size_t i = 0; i < samples; ++i) {
        a += back[i] * std::sin(2 * M_PI * 1000 * double(i) / 8000);
        b += back[i] * std::cos(2 * M_PI * 1000 * double(i) / 8000);
    }
    a *= 2.0 / double(samples);
    b *= 2.0 / double(samples);
    double signal = 0, noise = 0;
    for (size_t i = 0; i < samples; ++i) {
        const double fit =
            a * std::sin(2 * M_PI * 1000 * double(i) / 8000) + b * std::cos(2 * M_PI * 1000 * double(i) / 8000);
        signal += fit * fit;
        noise += (back[i] - fit) * (back[i] - fit);
    }
    EXPECT_NEAR(std::hypot(a, b), kAmplitude, kAmplitude * 0.03);
    EXPECT_GT(10 * std::log10(signal / noise), 30.0); // A-law's own error is about 38 dB
    stopAndExpectBye();
}

} // namespace
} // namespace vq::app
