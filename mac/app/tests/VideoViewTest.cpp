// The live view's stream: opens and their outcomes, the settings map, the stream password, the
// frame thread with its key-frame gate and decoders, the stop and the close outcomes; on the
// virtual clock with the real camera object and receiver, frames from the media sender.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <map>

#include "JpegRead.h"
#include "VideoRig.h"
#include "app/image/ImageFile.h"
#include "testsupport/Wait.h"
#include "ui/services/CredentialStore.h"

namespace vq::app {
namespace {

using test::VideoRig;
using Strings = std::vector<std::string>;

// Every value goes in as text, numbers and flags included, so width is "640" and not 640. The view
// has to parse sizes itself, and this lets a test hand over sizes that fit no int. A key given
// twice keeps its last value.
sdk::Dict attributes(std::initializer_list<std::pair<const char*, const char*>> items) {
    sdk::Dict d;
    for (const auto& [k, v] : items)
        d[k] = std::string(v);
    return d;
}

// ---- the vocabulary

TEST(VideoViewDelegate, FiftyFiveMessagesWithDistinctSelectors) {
    // insert().second is false when the selector is already in the set, so a repeated name fails
    // at its own entry and is printed.
    std::set<ui::appkit::Selector> seen;
    for (const char* name : kVideoViewDelegateSelectors)
        EXPECT_TRUE(seen.insert(ui::appkit::sel(name)).second) << name;
    // The loop alone would pass a list that is too short or too long; the size pins the count as
    // well.
    EXPECT_EQ(seen.size(), 55u);
}

// ---- opening

struct OpenCase {
    const char* name;
    // Runs after the rig is built and before playVideo, so it sets the state that the open will
    // meet.
    std::function<void(VideoRig&)> arrange;
    int64_t code;
    Strings prompts;
};

TEST(VideoViewOpen, AnOpenThatCannotStartPromptsOnlyForItsTwoCodesAndTellsTheWindow) {
    const std::vector<OpenCase> cases = {
        {"offline",
         [](VideoRig& r) { r.camera->isOnline = false; },
         sdk::kSdkErrUnreachable,
         {"The camera is not online."}},
        {"busy", [](VideoRig& r) { r.camera->connectionState = 4; }, sdk::kSdkErrWrongState, {}},
        {"refused", [](VideoRig& r) { r.adapter->accept = false; }, sdk::kSdkErrOther, {}},
    };
    // A fresh rig for each case keeps the prompts and messages of one refusal out of the next. The
    // table separates two things: all three refusals reach the window as a message, while the
    // offline one alone also puts up a prompt.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig;
        c.arrange(rig);
        rig.view->playVideo();
        // Work already queued on the loop is run before the checks, so an outcome that is posted
        // instead of delivered inside playVideo counts too.
        rig.loop->runReady();
        EXPECT_FALSE(rig.view->isPlaying());
        EXPECT_EQ(rig.delegate.got, Strings{"openTermDeviceFail:"});
        EXPECT_EQ(rig.prompts(), c.prompts);
        EXPECT_TRUE(rig.view->openVideoProgressIndicator->isHidden());
    }
    // The prompt table by code: -2 and -43 show, anything else nothing.
    const std::map<int64_t, Strings> byCode = {{sdk::kSdkErrInvalidArgument, {"Invalid parameter."}},
                                               {sdk::kSdkErrUnreachable, {"The camera is not online."}},
                                               {sdk::kSdkErrWrongState, {}},
                                               {sdk::kSdkErrTimeout, {}}};
    // The error handler is called directly, without an open, so the table is tested apart from the
    // paths that lead to each code. An expected empty list is a real check: that code must leave
    // no prompt.
    for (const auto& [code, prompts] : byCode) {
        VideoRig rig;
        rig.view->handleTermDeviceError(code);
        EXPECT_EQ(rig.prompts(), prompts) << code;
    }
}

// The view counts as playing from the moment the open command is accepted, before the camera has
// answered. The spinner runs through this time, and a later failure has to undo both.
TEST(VideoViewOpen, StartedOpenSpinsAndALaterFailureTellsTheWindow) {
    VideoRig rig;
    rig.view->playVideo();
    EXPECT_TRUE(rig.view->isPlaying());
    EXPECT_FALSE(rig.view->openVideoProgressIndicator->isHidden());
    EXPECT_TRUE(rig.view->openVideoProgressIndicator->isAnimating());
    EXPECT_EQ(rig.commands("openDevice"), 1);
    // Nobody answers the open, so 15 s of virtual time bring the failure in through the camera
    // object.
    rig.advance(15.0); // the camera object's own time-out
    EXPECT_FALSE(rig.view->isPlaying());
    EXPECT_TRUE(rig.view->openVideoProgressIndicator->isHidden());
    EXPECT_EQ(rig.delegate.got, Strings{"openTermDeviceFail:"});
    EXPECT_TRUE(rig.prompts().empty()); // the time-out's -1 shows nothing
}

TEST(VideoViewOpen, TheSettingsMapIsRebuiltAtEveryOpen) {
    VideoRig rig;
    rig.open(attributes({{"width", "640"},
                         {"height", "480"},
                         {"quality", "5"},
                         {"bitrate", "512"},
                         {"audioenable", "1"},
                         {"Forward-Flags", "True"}}));
    // Six entries are the camera's attributes unchanged. The seventh, "configureHolderSpeed", is
    // not among them: the view adds it itself, which is why it also turns up after the second
    // open.
    EXPECT_EQ(rig.view->configureDict(), (std::map<std::string, std::string>{{"width", "640"},
                                                                             {"height", "480"},
                                                                             {"quality", "5"},
                                                                             {"bitrate", "512"},
                                                                             {"audioenable", "1"},
                                                                             {"Forward-Flags", "True"},
                                                                             {"configureHolderSpeed", "2"}}));
    EXPECT_EQ(rig.view->videoWidth(), 640);
    EXPECT_EQ(rig.view->videoHeight(), 480);
    EXPECT_TRUE(rig.view->isCanAudioPlay());
    EXPECT_TRUE(rig.view->isCanAudioRecord());
    // The view works on the camera's own receiver and not on one of its making, so the tests can
    // read counters or change the protection through rig.camera->receiver.
    EXPECT_EQ(rig.view->transmissionOperation(), rig.camera->receiver);
    EXPECT_TRUE(rig.view->receiveVideoDataTimerArmed());
    EXPECT_TRUE(rig.view->refreshSignalTimerArmed());
    EXPECT_EQ(rig.delegate.got, Strings{"openTermDeviceSuccess:"});

    // The close has to be answered before the next open, as a stop by itself only sends the
    // command and leaves its outcome pending.
    rig.view->stopVideo();
    rig.answerClose();
    // No key of the previous stream survives; a missing "Forward-Flags" reads "False".
    rig.open(attributes({{"width", "320"}, {"height", "240"}}));
    // The first map had quality, bitrate and audioenable. An exact comparison catches any of them
    // left behind, where looking up single keys would not.
    EXPECT_EQ(rig.view->configureDict(),
              (std::map<std::string, std::string>{
                  {"width", "320"}, {"height", "240"}, {"Forward-Flags", "False"}, {"configureHolderSpeed", "2"}}));
}

TEST(VideoViewOpen, TheWidescreenPlatformIsAlways1280By720AndMissingSizesAreZero) {
    {
        VideoRig rig;
        rig.camera->platform = sdk::kWidescreenPlatform;
        // The attributes say 640 by 480 on purpose: the platform has to win over what the camera
        // reports.
        rig.open(attributes({{"width", "640"}, {"height", "480"}}));
        EXPECT_EQ(rig.view->videoWidth(), 1280);
        EXPECT_EQ(rig.view->videoHeight(), 720);
    }
    {
        VideoRig rig;
        // With no attributes at all the open still succeeds, and both sizes read 0. Such a stream
        // gets no decoder, as the test of sizes out of bounds shows for "0" by "0".
        rig.open({});
        EXPECT_EQ(rig.view->videoWidth(), 0);
        EXPECT_EQ(rig.view->videoHeight(), 0);
    }
}

TEST(VideoViewOpen, AWindowThatAnswersNoMessageGetsNoneAndTheViewActsTheSame) {
    VideoRig rig;
    rig.delegate.answerAll = false;
    // With answerAll off, the selectors listed here are the ones the window claims to answer. The
    // view must ask before each message: the open's success is left out of the list below, the
    // close's success arrives.
    rig.delegate.answers = {"closeTermDeviceSuccess:"};
    rig.open(attributes({{"width", "176"}, {"height", "144"}}));
    EXPECT_TRUE(rig.view->isPlaying());
    EXPECT_TRUE(rig.view->frameThreadIsRunning());
    rig.view->stopVideo();
    rig.answerClose();
    EXPECT_FALSE(rig.view->isPlaying());
    EXPECT_EQ(rig.delegate.got, Strings{"closeTermDeviceSuccess:"});
}

// ---- the frame thread

std::vector<std::vector<std::uint8_t>> datagramsOf(const peers::SenderOptions& o,
                                                   const std::vector<peers::EncodedFrame>& f) {
    // The options are copied, so the caller's stay as they were. The payload type is set here
    // whatever the caller chose, which gives every clip in these tests the type of the first
    // stream.
    peers::SenderOptions p = o;
    p.payloadType = sdk::kPayloadTypeFirstStream;
    return peers::CameraMediaSender(p).packetise(f);
}

// Bytes 4 to 7 of an RTP header are the timestamp, high byte first: 00 01 19 40 gives 72000. Each
// byte is widened before its shift, so a high bit cannot run into the sign of an int. The datagram
// must hold at least 8 bytes; no length is checked.
std::uint32_t timestampOf(const std::vector<std::uint8_t>& d) {
    return std::uint32_t(d[4]) << 24 | std::uint32_t(d[5]) << 16 | std::uint32_t(d[6]) << 8 | d[7];
}

TEST(VideoViewFrames, TheKeyFrameGateDropsADamagedFrameAndAllUpToTheNextWholeKeyFrame) {
    struct Step {
        bool key, damaged, admitted;
    };
    // One sequence through every state of the gate.
    const std::vector<Step> sequence = {
        {false, false, true},  // not waiting: a whole frame goes
        {false, false, true},  // and so does the next
        {false, true, false},  // damaged: dropped, waiting from now on
        {false, false, false}, // not a key frame
        {true, true, false},   // a damaged key frame
        {false, false, false}, // still waiting
        {true, false, true},   // a whole key frame ends the wait
        {false, false, true},  // a whole frame after a healthy one goes at once
        {true, true, false},   // a damaged key frame while not waiting
        {true, false, true},
    };
    // One gate serves the whole table, because each answer depends on the steps before it. Steps 0
    // and 3 have the same input, a whole frame that is no key frame, yet step 0 is admitted and
    // step 3 refused, since the damage at step 2 started the wait. Reordering the rows changes
    // their meaning.
    KeyFrameGate gate;
    for (size_t i = 0; i < sequence.size(); ++i)
        EXPECT_EQ(gate.admit(sequence[i].key, sequence[i].damaged), sequence[i].admitted) << "step " << i;
}

TEST(VideoViewFrames, PacketsLostForGoodDropTheFrameAndTheRestOfItsGroup) {
    test::Clip clip;
    // 30 frames in groups of 10 put key frames at 0, 10 and 20. Losing a frame in the second group
    // therefore costs pictures up to 19, and frame 20 brings the stream back.
    ASSERT_TRUE(clip.make(peers::Codec::H264, 30, 10));
    peers::SenderOptions o;
    // Small payloads split a frame over several packets, which the search below depends on.
    o.maxPayload = 120;
    const auto all = datagramsOf(o, clip.frames);
    // The second packet of a frame in the middle of the second group is never delivered.
    std::map<std::uint32_t, std::vector<std::uint16_t>> byTs;
    // Packets of one frame share a timestamp, so grouping by it gives each frame its sequence
    // numbers in sending order.
    for (const auto& d : all)
        byTs[timestampOf(d)].push_back(peers::rtpSeq(d));
    // Looks for the first of frames 13 to 17 that has three packets or more, so that the lost one,
    // at index 1, has a neighbour on both sides and the gap shows inside the frame. Frame i has
    // the timestamp i times the step. A timestamp not in the map yields an empty list and is
    // passed over.
    int damaged = -1;
    for (int i = 13; i < 18 && damaged < 0; ++i)
        if (byTs[static_cast<std::uint32_t>(i) * o.timestampStep].size() >= 3) damaged = i;
    // If the encoder made every candidate too small, the test stops here instead of going on
    // without a loss.
    ASSERT_GE(damaged, 0);
    o.neverDeliver = {byTs[static_cast<std::uint32_t>(damaged) * o.timestampStep][1]};

    VideoRig rig(o);
    rig.open(attributes({{"width", "176"}, {"height", "144"}}));
    rig.sender->start(all);
    // Frame d and those after it up to 19 are lost, which is 20 - d frames. With d = 13 that is 7,
    // so 23 of the 30 pictures are expected.
    const uint64_t expected = 30 - (20 - static_cast<uint64_t>(damaged)); // frames d..19 dropped
    const auto& s = rig.view->frameStream();
    // Dropped frames count as taken too: the gate works after the frame thread has taken a frame
    // from the buffer. All 30 must arrive here although fewer are decoded.
    ASSERT_TRUE(rig.pumpUntil([&] { return s->framesTaken.load() >= 30; }));
    // Taking a frame and showing it are two steps. The picture is posted to the main loop, so a
    // second wait is needed before the view's counter can be compared.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= expected; }));
    // A condition that never holds makes the pump run to its limit of 100. A picture too many
    // would get its chance to appear before the exact comparisons.
    rig.pumpUntil([] { return false; }, 100); // nothing more comes
    EXPECT_EQ(s->framesDecoded.load(), expected);
    EXPECT_EQ(s->picturesPosted.load(), expected);
    EXPECT_EQ(rig.view->videoPlayImageView->frameCounter(), expected);
    // The gap is bridged by waiting for a key frame, with the same decoder kept throughout.
    EXPECT_EQ(s->decodersMade.load(), 1u);
    // The first picture ended the opening: spinner gone, picture shown, the no-data guard off.
    EXPECT_TRUE(rig.view->openVideoProgressIndicator->isHidden());
    EXPECT_FALSE(rig.view->videoImageTargetView->isHidden());
    EXPECT_FALSE(rig.view->receiveVideoDataTimerArmed());
    EXPECT_TRUE(rig.view->isCanCaptureNow());
    EXPECT_TRUE(rig.view->isCanRecordNow());
    EXPECT_FALSE(rig.view->relayTimerArmed()); // a direct stream has no limit
    // The signal: the frames lost over those received in the last 5 s, then the counters start over.
    auto& rx = *rig.camera->receiver;
    // Read before the clock moves, because the 5 s timer computes the rate and then sets the
    // counters to zero. Taken afterwards, the expected value would be 0 divided by 0.
    const float want = float(rx.lostFrameCount()) / float(rx.receiveFrameCount());
    // Without a real loss, the comparison below would pass on two zeros and prove nothing.
    EXPECT_GT(want, 0.0f);
    rig.advance(5.0);
    EXPECT_FLOAT_EQ(rig.view->getLostRate(), want);
    EXPECT_EQ(rx.receiveFrameCount(), 0u);
    rig.advance(5.0); // nothing received: 0, not a division by zero
    EXPECT_EQ(rig.view->getLostRate(), 0.0f);
}

TEST(VideoViewFrames, ARelayedStreamIsToldOfItsLimitAtItsFirstPictureAndStoppedAtIt) {
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 10, 10));
    VideoRig rig;
    rig.open(attributes({{"width", "176"}, {"height", "144"}, {"Forward-Flags", "True"}}));
    // The stream must show a picture first: the limit starts there and not at the open.
    rig.sender->start(datagramsOf({}, clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 10; }));
    EXPECT_TRUE(rig.view->relayTimerArmed());
    EXPECT_EQ(rig.prompts(), Strings{"Through the relay server the video stops after 3 minutes."});
    rig.advance(10.3); // the notice stays 10 s
    EXPECT_TRUE(rig.prompts().empty());
    EXPECT_EQ(rig.commands("closeDevice"), 0);
    // 10.3 + 170 = 180.3 s since the pictures came, just past the 3 minutes. The close command
    // goes out without any call from the test.
    rig.advance(170.0);
    EXPECT_EQ(rig.commands("closeDevice"), 1);
    EXPECT_FALSE(rig.view->isPlaying());
    EXPECT_FALSE(rig.view->relayTimerArmed());
}

TEST(VideoViewFrames, ACodecSwitchMakesANewDecoderAtTheStreamSize) {
    test::Clip mpeg4, h264;
    ASSERT_TRUE(mpeg4.make(peers::Codec::Mpeg4, 10, 10));
    ASSERT_TRUE(h264.make(peers::Codec::H264, 10, 10));
    std::vector<peers::EncodedFrame> frames = mpeg4.frames;
    // The H.264 frames follow the MPEG-4 ones in one list and are packetised in one go, so the
    // codec changes in the middle of a running stream, with no close or open between.
    frames.insert(frames.end(), h264.frames.begin(), h264.frames.end());
    peers::SenderOptions o;
    o.maxPayload = 600;
    VideoRig rig(o);
    rig.open(attributes({{"width", "176"}, {"height", "144"}}));
    rig.sender->start(datagramsOf(o, frames));
    // All 20 pictures must come through, so the change of decoder may not cost a frame on either
    // side of it.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 20; }));
    EXPECT_EQ(rig.view->frameStream()->decodersMade.load(), 2u);
    const auto& p = rig.view->playVideoImage();
    EXPECT_EQ(p.width, 176);
    EXPECT_EQ(p.height, 144);
}

// The clip is a good one each time; the sizes in the attributes alone are wrong. The list has
// zero, a negative width, too great a height, a width just over the bound, and 99999999999, which
// is beyond 2147483647 and so does not fit a 32-bit int.
TEST(VideoViewFrames, APictureSizeOutOfBoundsMakesNoDecoderAndNoPicture) {
    for (const auto& [w, h] : std::vector<std::pair<const char*, const char*>>{
             {"0", "0"}, {"-176", "144"}, {"176", "5000"}, {"4097", "144"}, {"99999999999", "144"}}) {
        SCOPED_TRACE(std::string(w) + " x " + h);
        test::Clip clip;
        ASSERT_TRUE(clip.make(peers::Codec::H264, 10, 10));
        VideoRig rig;
        rig.open(attributes({{"width", w}, {"height", h}}));
        rig.sender->start(datagramsOf({}, clip.frames));
        const auto& s = rig.view->frameStream();
        // No picture will ever come, so the wait is on frames taken. That they are taken while no
        // decoder is made shows that the thread keeps emptying the buffer and refuses later, at
        // the decoder.
        ASSERT_TRUE(rig.pumpUntil([&] { return s->framesTaken.load() >= 10; }));
        EXPECT_EQ(s->decodersMade.load(), 0u);
        EXPECT_EQ(s->framesDecoded.load(), 0u);
        EXPECT_EQ(rig.view->videoPlayImageView->frameCounter(), 0u);
        EXPECT_FALSE(rig.view->isCanCaptureNow());
    }
}

TEST(VideoViewFrames, TheLastPictureIsTheSourcesLastFrame) {
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    VideoRig rig;
    rig.open(attributes({{"width", "176"}, {"height", "144"}}));
    rig.sender->start(datagramsOf({}, clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 20; }));
    const auto& p = rig.view->playVideoImage();
    ASSERT_TRUE(p.valid());
    // The picture kept for captures and the one on screen have to be the same, or a capture would
    // differ from what the user saw.
    EXPECT_EQ(rig.view->videoPlayImageView->pixels().bytes, p.bytes);
    // The codec is lossy, so the bytes cannot be compared exactly. For 8-bit samples 40 dB means a
    // mean squared error of about 6.5 (65025 / 10000), near enough to tell the last frame from a
    // different one in a moving clip.
    EXPECT_GT(test::psnr(test::lastSourcePicture(clip.frames, p.width, p.height), *p.bytes), 40.0);
}

// ---- the stream password

struct PasswordRig {
    // The one password feeds both ends: the info by which the receiver checks what is typed, and
    // the key the sender encrypts with. The options must be complete before the VideoRig is built,
    // as it takes them in its constructor; that is why rig is a pointer filled in the body.
    explicit PasswordRig(const std::string& password) : info(test::securityInfoFor(password)) {
        peers::SenderOptions o;
        o.desKey = test::senderKeyFor(password);
        o.maxPayload = 300;
        rig = std::make_unique<VideoRig>(o);
    }
    void open() { rig->open(attributes({{"width", "176"}, {"height", "144"}}), &info); }
    // Calls the field's action directly, as Return would. The test
    // ReturnInTheFieldHandsThePasswordIn covers the way from the key press to this action.
    void type(const std::string& text) {
        rig->view->videoPasswordString->setValue(text);
        rig->view->videoPasswordDone(rig->view->videoPasswordString);
    }
    ui::View& passwordView() { return *rig->view->videoPasswordView; }
    // open() passes the address of this string on. Members are destroyed in reverse order, so
    // standing before rig it outlives the receiver that was given the address.
    std::string info;
    std::unique_ptr<VideoRig> rig;
};

TEST(VideoViewPassword, ARememberedPasswordOnlyPrefillsAndNothingIsDrawnBeforeItIsAccepted) {
    const std::string password = "s3cret-stream";
    PasswordRig p(password);
    VideoRig& rig = *p.rig;
    // The entry's name is the device number, VQ0001234, followed by "videopasswordString". It must
    // be stored before the open, which is when the field is pre-filled.
    ASSERT_EQ(rig.services.credentials->store("VQ0001234videopasswordString", ui::Secret{password}),
              ui::CredentialError::Ok);
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 40, 10));
    peers::SenderOptions o;
    o.desKey = test::senderKeyFor(password);
    o.maxPayload = 300;
    const auto all = datagramsOf(o, clip.frames);
    // The first half before the password, the second (from a key frame) after it.
    size_t half = 0;
    // Frames are 3600 timestamp units apart, so the split is at 20 * 3600 = 72000, the first
    // packet of frame 20. With groups of 10 that is a key frame, and the second half can be
    // decoded without the first.
    while (half < all.size() && timestampOf(all[half]) < 20 * 3600)
        ++half;
    p.open();
    EXPECT_FALSE(p.passwordView().isHidden());
    EXPECT_EQ(rig.view->videoPasswordString->value(), password);
    EXPECT_TRUE(rig.view->errorPasswordLabel->isHidden());
    EXPECT_EQ(rig.model.keyWindow()->firstResponder(), rig.view->videoPasswordString);
    rig.sender->start({all.begin(), all.begin() + static_cast<std::ptrdiff_t>(half)});
    const auto& s = rig.view->frameStream();
    // First wait until everything is sent, then pump on for a while; otherwise the zero counts
    // below could simply mean that nothing had arrived yet.
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.sender->allSent(); }));
    rig.pumpUntil([] { return false; }, 300);
    // Not even posted: the pictures are held back before the main thread, and not merely hidden
    // behind the password view.
    EXPECT_EQ(s->picturesPosted.load(), 0u);
    EXPECT_EQ(rig.view->videoPlayImageView->frameCounter(), 0u);

    rig.view->videoPasswordDone(rig.view->videoPasswordString); // Return on the pre-filled field
    EXPECT_TRUE(p.passwordView().isHidden());
    EXPECT_EQ(rig.view->videoPassword(), password);
    rig.sender->stop();
    // Just the second half is sent, 20 frames, and 20 pictures are awaited. None of the frames
    // sent before the password was accepted is needed or drawn.
    rig.sender->start({all.begin() + static_cast<std::ptrdiff_t>(half), all.end()});
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 20; }));
    EXPECT_GT(test::psnr(test::lastSourcePicture(clip.frames, 176, 144), *rig.view->playVideoImage().bytes), 40.0);
}

TEST(VideoViewPassword, TwoRefusalsShowTheLabelTheThirdStopsAndCancelResets) {
    const std::string password = "right";
    {
        PasswordRig p(password);
        p.open();
        // After each of the first two refusals the view stays up, the label shows, the field is
        // emptied and the count goes up by one.
        for (int i = 1; i <= 2; ++i) {
            p.type("wrong");
            EXPECT_FALSE(p.passwordView().isHidden()) << i;
            EXPECT_FALSE(p.rig->view->errorPasswordLabel->isHidden()) << i;
            EXPECT_EQ(p.rig->view->videoPasswordString->value(), "") << i;
            EXPECT_EQ(p.rig->view->videoPasswordInputTime(), i);
        }
        // The count is at 2, so if an empty entry were taken as a refusal it would be the third
        // and would stop the stream.
        p.type(""); // an empty field does nothing
        EXPECT_EQ(p.rig->view->videoPasswordInputTime(), 2);
        p.type("wrong");
        // The third refusal resets the count as well as stopping, so the next open starts again
        // with all its tries.
        EXPECT_TRUE(p.passwordView().isHidden());
        EXPECT_EQ(p.rig->view->videoPasswordInputTime(), 0);
        EXPECT_FALSE(p.rig->view->isPlaying());
        EXPECT_FALSE(p.rig->view->frameThreadIsRunning());
        EXPECT_EQ(p.rig->commands("closeDevice"), 1);
        // Nothing was remembered.
        ui::Secret s;
        // A refused password must not reach the store, where it would be pre-filled at the next
        // open.
        EXPECT_NE(p.rig->services.credentials->load("VQ0001234videopasswordString", s), ui::CredentialError::Ok);
    }
    {
        PasswordRig p(password);
        p.open();
        p.type("wrong");
        EXPECT_EQ(p.rig->view->videoPasswordInputTime(), 1);
        // Cancelling after one refusal has to clear the count too, and it ends the stream like the
        // third refusal does: one close command, view hidden.
        p.rig->view->videoPasswordCancel(nullptr);
        EXPECT_EQ(p.rig->view->videoPasswordInputTime(), 0);
        EXPECT_TRUE(p.passwordView().isHidden());
        EXPECT_FALSE(p.rig->view->isPlaying());
        EXPECT_EQ(p.rig->commands("closeDevice"), 1);
    }
    {
        // Accepted: remembered under the camera's entry, replacing an earlier one.
        PasswordRig p(password);
        // An older entry is put in first, so the load further down tells replacing it from leaving
        // it alone.
        ASSERT_EQ(p.rig->services.credentials->store("VQ0001234videopasswordString", ui::Secret{std::string("old")}),
                  ui::CredentialError::Ok);
        p.open();
        EXPECT_EQ(p.rig->view->videoPasswordString->value(), "old");
        // One refusal before the right password shows that acceptance sets the count back from 1
        // to 0.
        p.type("wrong");
        p.type(password);
        EXPECT_TRUE(p.passwordView().isHidden());
        EXPECT_EQ(p.rig->view->videoPasswordInputTime(), 0);
        ui::Secret s;
        ASSERT_EQ(p.rig->services.credentials->load("VQ0001234videopasswordString", s), ui::CredentialError::Ok);
        EXPECT_EQ(std::get<std::string>(s), password);
        // The next open drops the accepted password of the stream before.
        p.rig->view->stopVideo();
        p.rig->answerClose();
        // The password is checked right after playVideo, before the camera has answered: it is
        // dropped at the start of an open and not when the open succeeds. The store still holds it
        // for the pre-fill.
        p.rig->view->playVideo();
        EXPECT_EQ(p.rig->view->videoPassword(), "");
    }
}

TEST(VideoViewPassword, AProtectionChangeDuringTheCallShowsOrDropsTheView) {
    PasswordRig p("right");
    p.rig->open(attributes({{"width", "176"}, {"height", "144"}})); // not protected at first
    EXPECT_TRUE(p.passwordView().isHidden());
    auto& rx = *p.rig->camera->receiver;
    // The receiver's state is changed first and the view told second, because the view decides
    // from what the receiver says at the time of the call.
    rx.setSecurityInfo(&p.info);
    p.rig->view->onVideoPasswordChanged();
    EXPECT_FALSE(p.passwordView().isHidden());
    EXPECT_EQ(p.rig->view->videoPasswordString->value(), ""); // no pre-fill here
    EXPECT_TRUE(p.rig->view->errorPasswordLabel->isHidden());
    // Already shown: nothing changes.
    p.type("wrong");
    p.rig->view->onVideoPasswordChanged();
    EXPECT_FALSE(p.rig->view->errorPasswordLabel->isHidden());
    EXPECT_EQ(p.rig->view->videoPasswordInputTime(), 1);
    // No longer protected: the view goes.
    rx.setSecurityInfo(nullptr);
    p.rig->view->onVideoPasswordChanged();
    EXPECT_TRUE(p.passwordView().isHidden());
    EXPECT_TRUE(p.rig->view->isPlaying());
}

// ---- stopping and the close outcomes

TEST(VideoViewStop, StopOnAnIdleViewClosesNothing) {
    VideoRig rig;
    rig.view->stopVideo();
    EXPECT_EQ(rig.commands("closeDevice"), 0);
    EXPECT_TRUE(rig.delegate.got.empty());
}

TEST(VideoViewStop, AStopThatCannotStartTellsOpenFailAndStillEndsTheThread) {
    VideoRig rig;
    rig.open(attributes({{"width", "176"}, {"height", "144"}}));
    // The open went through; from here on the adapter refuses commands, so it is the close that
    // cannot be sent.
    rig.adapter->accept = false;
    rig.view->stopVideo();
    EXPECT_EQ(rig.delegate.got, (Strings{"openTermDeviceSuccess:", "openTermDeviceFail:"}));
    // The thread has to end although no close answer will ever come, so its end may not depend on
    // that answer.
    EXPECT_FALSE(rig.view->frameThreadIsRunning());
    EXPECT_FALSE(rig.view->isPlaying());
}

struct CloseCase {
    const char* name;
    bool relay;                             // the no-data guard fired first
    std::function<void(VideoRig&)> outcome; // what the camera object reports
    Strings messages;                       // after "openTermDeviceSuccess:"
    Strings prompts;
    // Decides five expectations at the end of the loop: two open commands instead of one, still
    // playing, spinner visible, and the camera in reconnect.
    bool reopened;
};

TEST(VideoViewStop, CloseOutcomes) {
    const auto success = [](VideoRig& r) { r.answerClose(); };
    const auto fail = [](VideoRig& r) {
        r.camera->connectionState = 0;
        r.camera->onCloseFail(19);
    };
    const std::vector<CloseCase> cases = {
        {"success", false, success, {"closeTermDeviceSuccess:"}, {}, false},
        {"success after no data", true, success, {}, {}, true},
        {"failure", false, fail, {"closeTermDeviceFail:"}, {}, false},
        {"failure after no data", true, fail, {}, {"The camera could not be opened."}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig;
        rig.open(attributes({{"width", "176"}, {"height", "144"}}));
        if (c.relay) {
            // No frame is ever sent in this test, so the guard armed by the open fires. The test
            // does not call stopVideo here; the view stops itself and marks the stream for the
            // relay.
            rig.advance(15.0); // no frame: the guard stops the stream
            EXPECT_TRUE(rig.view->isInForceRelayType());
            EXPECT_FALSE(rig.view->openVideoProgressIndicator->isHidden()); // still spinning
        } else {
            rig.view->stopVideo();
        }
        EXPECT_EQ(rig.commands("closeDevice"), 1);
        EXPECT_FALSE(rig.view->frameThreadIsRunning());
        c.outcome(rig);
        rig.loop->runReady();
        // When the close was the first half of a reopen, nothing is added to this list: the window
        // must not hear of a stream ending that is about to come back.
        Strings expected{"openTermDeviceSuccess:"};
        expected.insert(expected.end(), c.messages.begin(), c.messages.end());
        EXPECT_EQ(rig.delegate.got, expected);
        EXPECT_EQ(rig.prompts(), c.prompts);
        EXPECT_FALSE(rig.view->refreshSignalTimerArmed());
        // The mark is cleared on every path, whether the close succeeded or failed. If it stayed,
        // the next ordinary close would reopen the stream.
        EXPECT_FALSE(rig.view->isInForceRelayType());
        EXPECT_EQ(rig.commands("openDevice"), c.reopened ? 2 : 1);
        EXPECT_EQ(rig.view->isPlaying(), c.reopened);
        EXPECT_EQ(rig.view->openVideoProgressIndicator->isHidden(), !c.reopened);
        EXPECT_EQ(rig.camera->inReconnect, c.reopened);
    }
}

TEST(VideoViewStop, TheCameraEndingTheCallEndsTheStream) {
    VideoRig rig;
    rig.open(attributes({{"width", "176"}, {"height", "144"}}));
    // The call ID is set to the one reported next, so that the camera object takes the report as
    // being about its current call.
    rig.camera->inviteCallID = "call-1";
    rig.camera->onCallClosed("call-1");
    EXPECT_FALSE(rig.view->isPlaying());
    EXPECT_FALSE(rig.view->frameThreadIsRunning());
    EXPECT_FALSE(rig.view->isCanAudioPlay());
    EXPECT_FALSE(rig.view->isCanRecordNow());
    EXPECT_FALSE(rig.camera->receiver->videoRtpReceiveThreadIsRunning());
    EXPECT_EQ(rig.delegate.got, (Strings{"openTermDeviceSuccess:", "closeTermDeviceSuccess:"}));
    // The camera has already ended the call, so no close command is sent, though the window gets
    // the same message as after a close of its own.
    EXPECT_EQ(rig.commands("closeDevice"), 0);
}

TEST(VideoViewStop, AHundredStartsAndStopsLeaveNoThread) {
    VideoRig rig;
    // Counted after the rig is built, so threads belonging to the rig itself are in both numbers
    // and cancel out.
    const int before = test::threadCount();
    for (int i = 0; i < 100; ++i) {
        rig.open(attributes({{"width", "176"}, {"height", "144"}}));
        // Asserting stops at the first bad round. Both threads are checked each time, since a
        // thread that never started would also leave none behind.
        ASSERT_TRUE(rig.view->frameThreadIsRunning());
        ASSERT_TRUE(rig.camera->receiver->videoRtpReceiveThreadIsRunning());
        rig.view->stopVideo();
        ASSERT_FALSE(rig.view->frameThreadIsRunning());
        rig.answerClose();
        // Leftovers of a round are run before the next open, so each of the hundred rounds starts
        // with nothing queued.
        rig.loop->runReady();
    }
    EXPECT_EQ(test::threadCount(), before);
    EXPECT_EQ(rig.commands("closeDevice"), 100);
}

TEST(VideoViewStop, WorkPostedForAnEndedStreamNeverReachesTheView) {
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 20, 10));
    VideoRig rig;
    rig.open(attributes({{"width", "176"}, {"height", "144"}}));
    rig.sender->start(datagramsOf({}, clip.frames));
    // A copy, not a reference, so the stream's record stays alive for the checks whatever the view
    // does with its own pointer.
    const auto first = rig.view->frameStream();
    // Pictures queued for the main thread but not run yet when the stream ends.
    vq::test::RealClock real;
    // Waits in real time and does not pump the loop. The frame thread goes on decoding while its
    // pictures pile up unrun, which is the state the test needs.
    ASSERT_TRUE(vq::test::WaitUntil(real, std::chrono::milliseconds(15000), std::chrono::milliseconds(2),
                                    [&] { return first->picturesPosted.load() >= 5; }));
    rig.view->stopVideo();
    // Now the queued pictures run, after their stream has ended. Each must find that out and do
    // nothing, or an old picture would appear on an idle view and allow captures.
    rig.loop->runReady();
    EXPECT_EQ(rig.view->videoPlayImageView->frameCounter(), 0u);
    EXPECT_EQ(rig.view->videoPlayImageView->source(), ui::ImageView::Source::Resource);
    EXPECT_TRUE(rig.view->videoImageTargetView->isHidden());
    EXPECT_FALSE(rig.view->isCanCaptureNow());
}

TEST(VideoViewStop, AThreadThatDoesNotStopInTimeIsLeftToEndWithItsOwnBufferAndDecoder) {
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 10, 10));
    // Declared before the rig, so the flags outlive it. The hook refers to them from a thread that
    // is still running after the rig is gone.
    std::atomic<bool> release{false}, held{false};
    auto rig = std::make_unique<VideoRig>();
    // The thread decodes the first frame, then is held at the second until the test lets go.
    rig->view->setFrameTakenHook([&] {
        // The counter belongs to the thread, so the first frame passes and the second is held. The
        // wait ends by itself after 1000 * 10 ms = 10 s, so a test that fails early does not leave
        // the thread hanging.
        static thread_local int taken = 0;
        if (++taken < 2) return;
        held = true;
        for (int i = 0; i < 1000 && !release.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    rig->open(attributes({{"width", "176"}, {"height", "144"}}));
    rig->sender->start(datagramsOf({}, clip.frames));
    // This copy keeps the stream's record alive past rig.reset(), so the thread's flag can still
    // be read at the end.
    const auto s = rig->view->frameStream();
    ASSERT_TRUE(rig->pumpUntil([&] { return held.load(); }));
    const uint64_t pictures = rig->view->videoPlayImageView->frameCounter();
    testing::internal::CaptureStderr();
    // Measured on the real clock, because the stop waits for a real thread and the virtual clock
    // does not move during it.
    const auto start = std::chrono::steady_clock::now();
    rig->view->stopVideo();
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string log = testing::internal::GetCapturedStderr();
    // The stop gives the thread about 2 s and then returns. The lower bound shows that it did
    // wait, the upper one that it did not wait for the held thread to finish.
    EXPECT_GE(waited, 1.9);
    EXPECT_LT(waited, 4.0);
    EXPECT_NE(log.find("did not stop"), std::string::npos) << log;
    EXPECT_TRUE(s->threadIsRunning.load()); // still its own
    EXPECT_FALSE(rig->view->isPlaying());
    EXPECT_TRUE(rig->view->videoImageTargetView->isHidden());
    // The view goes before the thread ends; the thread finishes with its own buffer and decoder
    // and nothing it posts reaches anything.
    rig->answerClose();
    // The order matters: the view is destroyed while the thread is still held, and the thread is
    // let go afterwards. It then works on with the view gone, so everything it touches must belong
    // to its own stream.
    rig.reset();
    release = true;
    vq::test::RealClock real;
    EXPECT_TRUE(vq::test::WaitUntil(real, std::chrono::milliseconds(5000), std::chrono::milliseconds(5),
                                    [&] { return !s->threadIsRunning.load(); }));
    EXPECT_GE(pictures, 1u);
}

// ---- silence and the relay

TEST(VideoViewRelay, SilenceReopensThroughTheRelayEvery15sWithTheSpinnerStillRunning) {
    VideoRig rig;
    rig.open(attributes({{"width", "176"}, {"height", "144"}}));
    // Each round adds one close and one open. After round 3 that makes 3 closes and 4 opens, the
    // first open being the test's own.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // 14.9 + 0.2 = 15.1 s, so the two close counts enclose the 15 s guard from both sides.
        rig.advance(14.9);
        EXPECT_EQ(rig.commands("closeDevice"), round - 1); // not before 15 s
        rig.advance(0.2);
        EXPECT_EQ(rig.commands("closeDevice"), round);
        rig.answerClose();
        rig.loop->runReady();
        EXPECT_EQ(rig.commands("openDevice"), round + 1);
        EXPECT_TRUE(rig.camera->inReconnect); // through the relay
        EXPECT_TRUE(rig.view->isPlaying());
        EXPECT_FALSE(rig.view->openVideoProgressIndicator->isHidden());
        EXPECT_TRUE(rig.view->openVideoProgressIndicator->isAnimating());
        // The view has already sent this open itself, so it is answered and not started again.
        // With "Forward-Flags" set the stream is relayed, yet no limit notice appears, as that
        // waits for a first picture.
        rig.answerOpen(attributes({{"width", "176"}, {"height", "144"}, {"Forward-Flags", "True"}}));
        EXPECT_TRUE(rig.view->receiveVideoDataTimerArmed()); // the reopened stream's own guard
    }
    EXPECT_TRUE(rig.prompts().empty());
    // One success for the first open and one for each of the three reopens, with no close message
    // between them.
    Strings expected(4, "openTermDeviceSuccess:");
    EXPECT_EQ(rig.delegate.got, expected);
}

TEST(VideoViewRelay, AReopenRefusedAtCallTimePromptsForItsCodeAndTellsTheWindow) {
    VideoRig rig;
    rig.open(attributes({{"width", "176"}, {"height", "144"}}));
    rig.advance(15.1);
    // Set after the guard has sent its close and before that close is answered, because the reopen
    // is tried when the answer comes in.
    rig.camera->isOnline = false; // the camera object refuses the reopen with -43
    rig.answerClose();
    rig.loop->runReady();
    // The refusal comes before any command is sent, so the count stays at the first open. The
    // spinner, kept running for the reopen, must be taken down here.
    EXPECT_EQ(rig.commands("openDevice"), 1);
    EXPECT_EQ(rig.prompts(), Strings{"The camera is not online."});
    EXPECT_EQ(rig.delegate.got, (Strings{"openTermDeviceSuccess:", "openTermDeviceFail:"}));
    EXPECT_FALSE(rig.view->isPlaying());
    EXPECT_TRUE(rig.view->openVideoProgressIndicator->isHidden());
    EXPECT_FALSE(rig.view->isInForceRelayType());
}

TEST(VideoViewRelay, AStreamStoppedBeforeItsFirstFrameNeverMarksALaterStreamForTheRelay) {
    struct Case {
        const char* name;
        std::function<void(VideoRig&)> end; // how the silent stream ends
    };
    const std::vector<Case> cases = {
        {"stop and close",
         [](VideoRig& r) {
             r.view->stopVideo();
             r.answerClose();
         }},
        {"close failure",
         [](VideoRig& r) {
             r.view->stopVideo();
             r.camera->connectionState = 0;
             r.camera->onCloseFail(19);
         }},
        {"camera ends the call",
         [](VideoRig& r) {
             r.camera->inviteCallID = "call-1";
             r.camera->onCallClosed("call-1");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig;
        rig.open(attributes({{"width", "176"}, {"height", "144"}}));
        // 5 s leaves the guard armed and not yet due, so the stream ends while the guard is
        // pending.
        rig.advance(5.0);
        c.end(rig);
        rig.loop->runReady();
        EXPECT_FALSE(rig.view->receiveVideoDataTimerArmed());
        // 5 + 15 = 20 s after the open. A guard left running would have fired by now and marked a
        // stream that no longer exists.
        rig.advance(15.0); // where the guard would have fired
        EXPECT_FALSE(rig.view->isInForceRelayType());
        // A later stream's close ends it: no reopen.
        rig.open(attributes({{"width", "176"}, {"height", "144"}}));
        rig.view->stopVideo();
        rig.answerClose();
        rig.loop->runReady();
        // Both opens are the test's own. A third would mean that the mark of the first stream had
        // turned the second one's close into a reopen.
        EXPECT_EQ(rig.commands("openDevice"), 2);
        EXPECT_FALSE(rig.view->isPlaying());
        EXPECT_EQ(rig.delegate.got.back(), "closeTermDeviceSuccess:");
    }
}

TEST(VideoViewRelay, ACloseFailureWhileTheReopenIsPendingShowsTheNoticeAndTellsNothing) {
    VideoRig rig;
    rig.open(attributes({{"width", "176"}, {"height", "144"}}));
    rig.advance(15.1);
    rig.camera->connectionState = 0;
    // The failure arrives between the guard's close and the reopen. The user gets a notice instead
    // of a message to the window, and the pending reopen is given up.
    rig.camera->onCloseFail(19);
    rig.loop->runReady();
    EXPECT_EQ(rig.prompts(), Strings{"The camera could not be opened."});
    EXPECT_EQ(rig.delegate.got, Strings{"openTermDeviceSuccess:"});
    EXPECT_EQ(rig.commands("openDevice"), 1);
}

// ---- the thumbnail

std::string thumbnailOf(VideoRig& rig) {
    // Uses the application's own path function, so this alone would not notice a change of name;
    // the thumbnail test below compares the result with a written-out path.
    return streamThumbnailPath(rig.services.folders->thumbnails(), *rig.camera->deviceNumber);
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty result, the same as an empty file. Just the n bytes
// read are added each time: 10000 bytes come as 4096, 4096 and 1808.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

TEST(VideoViewThumbnail, WrittenAtTheStopOnlyWhenAPictureWasShownAndItIsThatPicture) {
    {
        VideoRig rig; // no picture: nothing
        rig.open(attributes({{"width", "176"}, {"height", "144"}}));
        rig.view->stopVideo();
        EXPECT_FALSE(exists(thumbnailOf(rig)));
    }
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 12, 6));
    VideoRig rig;
    rig.open(attributes({{"width", "176"}, {"height", "144"}}));
    rig.sender->start(datagramsOf({}, clip.frames));
    ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 12; }));
    // The bytes are copied before the stop, as the view need not keep its picture after it.
    const auto last = *rig.view->playVideoImage().bytes;
    EXPECT_FALSE(exists(thumbnailOf(rig)));
    rig.view->stopVideo();
    const std::string path = thumbnailOf(rig);
    ASSERT_TRUE(exists(path));
    // Spelled out in full to pin the folder and file name, which thumbnailOf takes from the code
    // under test.
    EXPECT_EQ(path, rig.services.folders->data() + "/thumbnail/VQ0001234.png");
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // The content is decoded as JPEG, whatever the ending of the name says.
    ASSERT_TRUE(test::decodeMjpeg(fileBytes(path), w, h, rgb));
    EXPECT_EQ(w, 176);
    EXPECT_EQ(h, 144);
    // The bound is lower than for a decoded picture, 30 dB against 40, because the thumbnail has
    // been through a second lossy compression.
    EXPECT_GE(test::psnr(rgb, last), 30.0);
}

TEST(VideoViewThumbnail, TheCameraEndingTheCallWritesItTooAndAFolderThatCannotTakeItGetsNothing) {
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 6, 6));
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "blocked" : "free");
        VideoRig rig;
        // Each of the three characters "../" becomes an underscore, which gives "___VQ01.png".
        // Taken as it stands, the number would lead out of the thumbnail folder to VQ01.png in the
        // data folder, and that path is checked too.
        rig.camera->deviceNumber = "../VQ01";
        const std::string folder = rig.services.folders->thumbnails();
        if (blocked) { // a file where the folder should be
            // The parent folder has to exist before the blocking file can be made in it.
            ASSERT_TRUE(ensureFolder(rig.services.folders->data()));
            FILE* f = std::fopen(folder.c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        rig.open(attributes({{"width", "176"}, {"height", "144"}}));
        rig.sender->start(datagramsOf({}, clip.frames));
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= 6; }));
        rig.camera->inviteCallID = "call-1";
        rig.camera->onCallClosed("call-1");
        EXPECT_EQ(exists(folder + "/___VQ01.png"), !blocked);
        EXPECT_FALSE(exists(rig.services.folders->data() + "/VQ01.png")); // never outside its folder
        // The same messages in both rounds: a thumbnail that cannot be written must not change how
        // the end of the stream is reported.
        EXPECT_EQ(rig.delegate.got, (Strings{"openTermDeviceSuccess:", "closeTermDeviceSuccess:"}));
    }
}

// ---- layout and presentation

TEST(VideoViewLayout, PictureAndLogoByShapeModeAndWindowKind) {
    using ui::Rect;
    using ui::appkit::frameInSuperview;
    struct Case {
        const char* name;
        const char* width;
        const char* height;
        bool single, fullPane;
        Rect container;
        double frameWidth;
    };
    const Rect box{0, 0, 400, 304};
    // 300 * 4 / 3 = 400 wide. Centred in a width of 400 that leaves x = 0, and taking off the
    // frame's 2 gives -2.
    const Rect logoArea{-2, 0, 400, 300}; // 4:3 of height 300, centred less the frame
    const std::vector<Case> cases = {
        {"16:9 in the grid", "1280", "720", false, false, box, 2},
        {"4:3 in the grid", "640", "480", false, false, logoArea, 2},
        {"4:3 in full-pane mode", "640", "480", false, true, box, 2},
        {"16:9 in a single window", "1280", "720", true, false, box, 0},
        {"4:3 in a single window", "640", "480", true, false, logoArea, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VideoRig rig;
        rig.view->setIsInSingleType(c.single);
        rig.view->setIsFullScreenFlag(c.fullPane);
        // Checked before the open: the frame is there in every mode, and it is the picture that
        // takes it away, in the one case of 16:9 in a single window.
        EXPECT_EQ(rig.view->mouseDownSignBox->borderWidth(), 2); // idle: framed
        rig.open(attributes({{"width", c.width}, {"height", c.height}}));
        EXPECT_EQ(frameInSuperview(*rig.view->videoImageTargetView), c.container);
        EXPECT_EQ(rig.view->mouseDownSignBox->borderWidth(), c.frameWidth);
        const Rect logo = frameInSuperview(*rig.view->logoTargetImageView);
        EXPECT_EQ(logo.width, 400);
        EXPECT_EQ(logo.height, 300);
        // The logo loses its offset in just the case where the frame goes, 16:9 in a single
        // window; with no frame there is no 2 to take off.
        EXPECT_EQ(logo.x, c.single && c.container == box ? 0 : -2);
        EXPECT_EQ(rig.view->videoPlayImageView->frame(), rig.view->videoImageTargetView->bounds());
    }
}

TEST(VideoViewLayout, TheSelectionColoursOfTheFrameByWindowKind) {
    const ui::Colour grey{230 / 255.0, 230 / 255.0, 230 / 255.0, 1};
    const ui::Colour blue{0, 186 / 255.0, 238 / 255.0, 1};
    const ui::Colour systemGrey{0.5, 0.5, 0.5, 1};
    struct Case {
        const char* name;
        bool single, selected;
        ui::Colour colour;
    };
    const std::vector<Case> cases = {
        {"grid, selected", false, true, blue},
        {"grid, not selected", false, false, systemGrey},
        {"single window, selected", true, true, grey},
        {"single window, not selected", true, false, grey},
    };
    // One rig serves all four cases, since colours need no stream. The opposite call made first in
    // each case keeps a colour from the case before from passing by chance.
    VideoRig rig;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        rig.view->setIsInSingleType(c.single);
        // From the other state, so each call must set its own colour.
        if (c.selected) {
            rig.view->videoViewIsNotSelected();
            rig.view->videoViewIsSelected();
        } else {
            rig.view->videoViewIsSelected();
            rig.view->videoViewIsNotSelected();
        }
        EXPECT_EQ(rig.view->mouseDownSignBox->borderColour(), c.colour);
    }
}

TEST(VideoViewPassword, ReturnInTheFieldHandsThePasswordIn) {
    VideoRig rig;
    const std::string info = test::securityInfoFor("right");
    rig.open(attributes({{"width", "176"}, {"height", "144"}}), &info);
    ASSERT_FALSE(rig.view->videoPasswordView->isHidden());
    ui::TextField& field = *rig.view->videoPasswordString;
    field.setValue("wrong");
    // The key goes through the window model to whichever view has the focus, so the field must be
    // first responder.
    ASSERT_TRUE(field.window()->makeFirstResponder(&field));
    rig.model.key(ui::EventType::KeyDown, ui::Key::Return);
    EXPECT_FALSE(rig.view->errorPasswordLabel->isHidden()); // refused: the label, the field emptied
    EXPECT_EQ(field.value(), "");
    field.setValue("right");
    // The focus is not set again, so this also shows that a refusal leaves it in the field and the
    // user can simply type once more.
    rig.model.key(ui::EventType::KeyDown, ui::Key::Return);
    EXPECT_TRUE(rig.view->videoPasswordView->isHidden());
    EXPECT_EQ(rig.view->videoPassword(), "right");
}

TEST(VideoViewLayout, FullPaneSwitchesOnlyWhilePlayingAndNeverForTheWidescreenPlatform) {
    VideoRig rig;
    rig.view->setFullScreen(); // idle
    EXPECT_FALSE(rig.view->isFullScreenFlag());
    rig.open(attributes({{"width", "640"}, {"height", "480"}}));
    rig.view->setFullScreen();
    EXPECT_TRUE(rig.view->isFullScreenFlag());
    // A 4:3 picture, which normally keeps its shape, is stretched over the whole area in this
    // mode.
    EXPECT_EQ(ui::appkit::frameInSuperview(*rig.view->videoImageTargetView), (ui::Rect{0, 0, 400, 304}));
    rig.view->setFullScreen();
    EXPECT_FALSE(rig.view->isFullScreenFlag());
    // Changed while the mode is off, so the next call would switch it on if the platform were not
    // asked.
    rig.camera->platform = sdk::kWidescreenPlatform;
    rig.view->setFullScreen();
    EXPECT_FALSE(rig.view->isFullScreenFlag());
}

TEST(VideoViewLayout, ZoomDoublesAroundTheMiddleOnceAndGoesBackOnce) {
    VideoRig rig;
    // By the code, zoomOut enlarges the picture and zoomIn brings it back; the names read the
    // other way round.
    rig.view->zoomOut(); // idle: nothing
    EXPECT_EQ(rig.view->imageAmplifyType(), 0);
    rig.open(attributes({{"width", "1280"}, {"height", "720"}}));
    const ui::Rect normal = rig.view->videoPlayImageView->frame();
    rig.view->zoomIn(); // not zoomed: nothing
    EXPECT_EQ(rig.view->videoPlayImageView->frame(), normal);
    rig.view->zoomOut();
    EXPECT_EQ(rig.view->imageAmplifyType(), 1);
    // The size doubles and the origin moves back by half, so the middle stays put. For 400 by 304
    // that is x -200, y -152, 800 by 608, with the middle still at 200, 152.
    const ui::Rect zoomed{-normal.width / 2, -normal.height / 2, 2 * normal.width, 2 * normal.height};
    EXPECT_EQ(rig.view->videoPlayImageView->frame(), zoomed);
    rig.view->zoomOut(); // a second time: nothing
    EXPECT_EQ(rig.view->videoPlayImageView->frame(), zoomed);
    rig.view->zoomIn();
    EXPECT_EQ(rig.view->imageAmplifyType(), 0);
    EXPECT_EQ(rig.view->videoPlayImageView->frame(), rig.view->videoImageTargetView->bounds());
}

TEST(VideoViewLayout, TheAdvertisementAlternatesEvery10sAndTheFirstLoadRunsOnce) {
    VideoRig rig;
    auto shown = [&] { return rig.view->logoTargetImageView->imageName(); };
    EXPECT_EQ(shown(), "advertisement1");
    EXPECT_TRUE(rig.view->adTimerArmed());
    rig.advance(9.9);
    EXPECT_EQ(shown(), "advertisement1");
    rig.advance(0.2);
    EXPECT_EQ(shown(), "advertisement2");
    rig.advance(10.0);
    EXPECT_EQ(shown(), "advertisement1");
    // The target is shown by hand, so a first load that ran again and hid it would be noticed.
    rig.view->videoImageTargetView->setHidden(false);
    rig.view->awakeFromNib(); // a second first load changes nothing
    EXPECT_FALSE(rig.view->videoImageTargetView->isHidden());
    rig.advance(10.0);
    EXPECT_EQ(shown(), "advertisement2");
}

TEST(VideoViewLayout, APaneThatOutlivesItsViewReportsAPressToNoOne) {
    VideoRig rig;
    const ui::View& track = *rig.view->mouseDownTrackView;
    // Mouse events are given in screen coordinates, so the point goes from pane to window to
    // screen. It is worked out while the view still exists.
    const ui::Point p = track.window()->convertToScreen(track.convertToWindow({50, 50}));
    // The pane stays in the window and still gets the press, so its link back to the view must
    // have been cleared when the view went.
    rig.view.reset(); // the window keeps the pane
    rig.model.mouse(ui::EventType::MouseDown, p);
    rig.model.mouse(ui::EventType::MouseUp, p);
    EXPECT_TRUE(rig.delegate.got.empty());
}

TEST(VideoViewLayout, APressOnThePaneTellsAWindowThatAnswersIt) {
    VideoRig rig;
    ASSERT_EQ(rig.view->mouseDownTrackView->delegate(), rig.view.get());
    const ui::View& track = *rig.view->mouseDownTrackView;
    const ui::Point p = track.window()->convertToScreen(track.convertToWindow({50, 50}));
    rig.model.mouse(ui::EventType::MouseDown, p);
    rig.model.mouse(ui::EventType::MouseUp, p);
    EXPECT_EQ(rig.delegate.got, Strings{"onMouseDownOnVideoView:"});
    // Changed between two presses, so the view has to ask again at each press and cannot rely on
    // an earlier answer.
    rig.delegate.answerAll = false; // a window that does not answer it hears nothing
    rig.model.mouse(ui::EventType::MouseDown, p);
    rig.model.mouse(ui::EventType::MouseUp, p);
    EXPECT_EQ(rig.delegate.got.size(), 1u);
}

} // namespace
} // namespace vq::app
