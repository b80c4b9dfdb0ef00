// The live view's pan/tilt head, presets and stream settings with the scripted adapter and the
// real camera object on the virtual clock: the action codes sent for each mirror/flip value, the
// value's read every fourth move, the cruises' flags, the presets' thumbnails and their strictly
// read tags, the stream settings' pending values and messages, and the property window's relays.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>

#include "JpegRead.h"
#include "VideoRig.h"
#include "app/image/ImageFile.h"
#include "app/prompt/VQPromptMessageWindowController.h"

namespace vq::app {
namespace {

using test::VideoRig;
using Strings = std::vector<std::string>;

// Every message of this part as a line with its arguments.
class ControlWindow : public test::RecordingWindow {
public:
    void setFrameSizeSuccess() override { got.push_back("setFrameSizeSuccess"); }
    void setFrameSizeFail() override { got.push_back("setFrameSizeFail"); }
    void setVideoQualitySuccess() override { got.push_back("setVideoQualitySuccess"); }
    void setVideoQualityFail() override { got.push_back("setVideoQualityFail"); }
    void setVideoBitRateSuccess() override { got.push_back("setVideoBitRateSuccess"); }
    void setVideoBitRateFail() override { got.push_back("setVideoBitRateFail"); }
    void onSetReservedPositionSuccess(int64_t n, View*) override { got.push_back("setPreset ok " + std::to_string(n)); }
    void onSetReservedPositionFail(int64_t n, View*) override { got.push_back("setPreset fail " + std::to_string(n)); }
    void onGotoReservedPositionSuccess(int64_t n, View*) override { got.push_back("goto ok " + std::to_string(n)); }
    void onGotoReservedPositionFail(int64_t n, View*) override { got.push_back("goto fail " + std::to_string(n)); }
    void onGetTermGeneralConfigureVideoSuccess(const Camera& c, const sdk::Dict& a) override {
        // Only the number of attributes is kept, not their values: two attributes give a line that
        // ends in " 2".
        got.push_back("getVideo ok " + name(c) + " " + std::to_string(a.size()));
    }
    void onGetTermGeneralConfigureVideoFail(const Camera& c, int64_t e) override {
        got.push_back("getVideo fail " + name(c) + " " + std::to_string(e));
    }
    void onGetTermGeneralConfigureAudioSuccess(const Camera& c, const sdk::Dict& a) override {
        got.push_back("getAudio ok " + name(c) + " " + std::to_string(a.size()));
    }
    void onGetTermGeneralConfigureAudioFail(const Camera& c, int64_t e) override {
        got.push_back("getAudio fail " + name(c) + " " + std::to_string(e));
    }
    void onSetTermGeneralConfigureVideoSuccess(const Camera& c) override { got.push_back("setVideo ok " + name(c)); }
    void onSetTermGeneralConfigureVideoFail(const Camera& c, int64_t e) override {
        got.push_back("setVideo fail " + name(c) + " " + std::to_string(e));
    }
    void onSetTermGeneralConfigureAudioSuccess(const Camera& c) override { got.push_back("setAudio ok " + name(c)); }
    void onSetTermGeneralConfigureAudioFail(const Camera& c, int64_t e) override {
        got.push_back("setAudio fail " + name(c) + " " + std::to_string(e));
    }

private:
    // A null camera reads "none" and a camera without a number reads "?", so a relay that passes
    // the wrong camera shows up in the compared line instead of crashing the test.
    static std::string name(const Camera& c) { return c ? c->deviceNumber.value_or("?") : "none"; }
};

// A view that is already open at 176 by 144, with the recording window as its delegate. Tests act
// on the view, answer through the camera object, then compare the adapter's calls and the window's
// lines.
struct ControlRig {
    // The default platform is one on which storing a preset and high definition are refused with a
    // prompt; tests that need either to go through pass kNoFullPanePlatform.
    explicit ControlRig(const char* platform = "A2000") {
        rig.camera->platform = platform;
        rig.view->setDelegate(&window);
        rig.open(sdk::Dict{{"width", std::string("176")}, {"height", std::string("144")}});
        // Whatever the opening reported is dropped, so that got holds just what the test itself
        // causes.
        window.got.clear();
    }
    // The calls the adapter got from `from` on.
    Strings callsFrom(size_t from) const {
        // `from` is the size of calls taken before the action, so it is never past the end; if
        // nothing was sent since, the result is empty.
        return Strings(rig.adapter->calls.begin() + static_cast<long>(from), rig.adapter->calls.end());
    }
    // The camera's answer to the INFO in flight, which the adapter ends (its tag from the adapter's parameter).
    void answerPTZ(bool ok = true) {
        rig.camera->inInfo = false; // as the adapter leaves it at an answer
        // The request's own parameter goes back with the answer, because the view learns which
        // operation ended from the tag in it. A success wraps it under "userinfo"; a failure takes
        // it as it is.
        const sdk::Dict param = rig.adapter->lastParam.value_or(sdk::Dict{});
        if (ok)
            rig.camera->onSetPtzSuccess(sdk::Dict{{"userinfo", sdk::Value(param)}});
        else
            rig.camera->onSetPtzFail(param, 486);
    }
    // Goes straight to the view, past the adapter and the camera object, so no read has to be in
    // flight and inInfo stays as it was.
    void mflipAnswer(const std::string& value) {
        rig.view->onGetTermGeneralConfigSuccess(rig.camera, sdk::Dict{{"CONFIG_VIDEO_MFLIP", sdk::Value(value)}},
                                                sdk::Value(kMflipTag));
    }
    // One move, answered, and what it sent.
    std::string move(void (VQVideoViewController::*m)()) {
        // The adapter records a call even when it refuses it, so a refused move still returns its
        // text here; "nothing" means that the view never asked.
        const size_t before = rig.adapter->calls.size();
        (rig.view.get()->*m)();
        if (rig.adapter->calls.size() == before) return "nothing";
        // Only the last call is returned: a move that first reads the mirror/flip value makes two
        // calls, and this gives the setPTZ one. It is copied before the answer, so calls added
        // during the answer cannot change it.
        const std::string sent = rig.adapter->calls.back();
        answerPTZ();
        return sent;
    }
    // Shows the clip's pictures, so that a picture is on screen.
    const std::vector<uint8_t>& showPictures(const test::Clip& clip) {
        rig.sender->start(rig.sender->packetise(clip.frames));
        // Waits until every frame of the clip has been counted, so the picture on screen is the
        // clip's last and stays put while a test compares it. EXPECT is used because ASSERT cannot
        // stand in a function that returns a value.
        EXPECT_TRUE(rig.pumpUntil([&] {
            return rig.view->isCanCaptureNow() && rig.view->videoPlayImageView->frameCounter() >= clip.frames.size();
        }));
        // This refers to the picture's own bytes and is not a copy; a caller that needs them
        // beyond the next picture has to copy them, as the thumbnail test does.
        return *rig.view->playVideoImage().bytes;
    }

    VideoRig rig;
    ControlWindow window;
};

using Move = void (VQVideoViewController::*)();
// The four directions as member pointers, so that tests can loop over them and hand them to
// ControlRig::move.
constexpr Move kLeft = &VQVideoViewController::moveVideoLeft;
constexpr Move kRight = &VQVideoViewController::moveVideoRight;
constexpr Move kUp = &VQVideoViewController::moveVideoUp;
constexpr Move kDown = &VQVideoViewController::moveVideoDown;

// ---- pan/tilt

TEST(VideoViewPanTilt, TheDirectionTableFollowsTheMirrorFlipValue) {
    // For one mirror/flip value, the action code expected on the wire for each direction the user
    // presses.
    struct Case {
        std::string mflip;
        int left, right, up, down;
    };
    // Value 1 swaps left and right, 2 swaps up and down, and 3 does both. Everything else acts as
    // 0: "7" is not cut down to its low bits, which would give 3, and "3x" is not read as 3.
    const Case cases[] = {
        {"0", 0, 1, 2, 3}, {"1", 1, 0, 2, 3}, {"2", 0, 1, 3, 2},  {"3", 1, 0, 3, 2},
        {"7", 0, 1, 2, 3}, {"x", 0, 1, 2, 3}, {"-1", 0, 1, 2, 3}, {"3x", 0, 1, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mflip " + c.mflip);
        // A new rig for each value, so that the count of moves starts at 0 and no earlier value
        // remains.
        ControlRig r;
        r.mflipAnswer(c.mflip);
        // The step is the holder speed "2" the open set, plus 1; the speed is 0.
        EXPECT_EQ(r.move(kLeft), "setPTZ " + std::to_string(c.left) + " 3 0");
        EXPECT_EQ(r.move(kRight), "setPTZ " + std::to_string(c.right) + " 3 0");
        EXPECT_EQ(r.move(kUp), "setPTZ " + std::to_string(c.up) + " 3 0");
        // This is the fourth move, so a read of the value goes out before it. That read is never
        // answered here, so the value given above still decides the code.
        EXPECT_EQ(r.move(kDown), "setPTZ " + std::to_string(c.down) + " 3 0");
        // The view keeps the code after the swap, not the direction pressed: with "3", down leaves
        // 2.
        EXPECT_EQ(r.rig.view->ptzOpType(), c.down);
    }
}

TEST(VideoViewPanTilt, TheHolderSpeedSetsTheStepAndSendsNothing) {
    ControlRig r;
    const size_t before = r.rig.adapter->calls.size();
    // The speed is a local setting, stored as text and used from the next move on: 4 gives a step
    // of 5, for the centre move (code 7) as well.
    r.rig.view->setHolderSpeed(4);
    EXPECT_EQ(r.rig.adapter->calls.size(), before);
    EXPECT_EQ(r.rig.view->configureDict().at("configureHolderSpeed"), "4");
    EXPECT_EQ(r.move(kUp), "setPTZ 2 5 0");
    EXPECT_EQ(r.move(&VQVideoViewController::moveToCenter), "setPTZ 7 5 0");
}

TEST(VideoViewPanTilt, TheFourthMoveReadsTheValueFirstAndTheAnswerCountsFromTheNextMove) {
    ControlRig r;
    const size_t start = r.rig.adapter->calls.size();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(r.move(kLeft), "setPTZ 0 3 0");
    // The count has reached 3, so the next move asks for the mirror/flip value before it sends its
    // own code.
    EXPECT_EQ(r.rig.view->yuntaiActionTime(), 3);
    EXPECT_EQ(r.move(kLeft), "setPTZ 0 3 0"); // still the old value
    // Four moves make five calls. The fourth does not wait for the answer to its read, so it goes
    // out with the value known before.
    EXPECT_EQ(r.callsFrom(start), (Strings{"setPTZ 0 3 0", "setPTZ 0 3 0", "setPTZ 0 3 0",
                                           "getGeneralConfig CONFIG_VIDEO_MFLIP", "setPTZ 0 3 0"}));
    // The read restarts the count at 0 and the move that caused it then counts as 1.
    EXPECT_EQ(r.rig.view->yuntaiActionTime(), 1);
    r.mflipAnswer("3");
    EXPECT_EQ(r.rig.view->videoMflip(), 3);
    EXPECT_EQ(r.move(kLeft), "setPTZ 1 3 0");
    // A move that cannot start is not counted.
    r.rig.adapter->accept = false;
    // The answer "3" left the count alone, so the move before this one made it 2. This one is
    // recorded but refused, and the count stays at 2; the next accepted move makes it 3.
    EXPECT_EQ(r.move(kLeft), "setPTZ 1 3 0");
    EXPECT_EQ(r.rig.view->yuntaiActionTime(), 2);
    r.rig.adapter->accept = true;
    EXPECT_EQ(r.move(kDown), "setPTZ 2 3 0");
    EXPECT_EQ(r.rig.view->yuntaiActionTime(), 3);

    // A new camera: the value and the count start again.
    auto other = sdk::TermDevice::create();
    other->deviceNumber = "VQ0005678";
    // The value 3 belonged to the former camera; kept, it would swap the directions of the new one
    // until the next read.
    r.rig.view->setTermDevice(other);
    EXPECT_EQ(r.rig.view->videoMflip(), 0);
    EXPECT_EQ(r.rig.view->yuntaiActionTime(), 0);
    r.rig.view->setTermDevice(r.rig.camera);
}

TEST(VideoViewPanTilt, NothingMovesWithoutAStream) {
    // A plain VideoRig, because ControlRig opens the stream in its constructor.
    VideoRig rig;
    const size_t before = rig.adapter->calls.size();
    for (Move m : {kLeft, kRight, kUp, kDown, &VQVideoViewController::moveToCenter,
                   &VQVideoViewController::horizontalCruise, &VQVideoViewController::verticalCruise})
        (rig.view.get()->*m)();
    rig.view->gotoReservedPosition(1);
    EXPECT_EQ(rig.adapter->calls.size(), before);
}

TEST(VideoViewPanTilt, CruisesStartAndStopAndARefusedStartLeavesTheFlag) {
    ControlRig r;
    // Each cruise is a toggle with its own start code, 5 for horizontal and 4 for vertical, while
    // 6 stops either one. The flag decides which of the two a press sends.
    EXPECT_EQ(r.move(&VQVideoViewController::horizontalCruise), "setPTZ 5 3 0");
    EXPECT_TRUE(r.rig.view->isHScanIsRuning());
    EXPECT_EQ(r.move(&VQVideoViewController::horizontalCruise), "setPTZ 6 3 0");
    EXPECT_FALSE(r.rig.view->isHScanIsRuning());
    r.rig.adapter->accept = false;
    // The flag follows whether the request could start, not the answer: move() still delivers a
    // success after the refusal, and the flag stays down. Were it set, the next press would send
    // the stop code 6 for a cruise that never began.
    EXPECT_EQ(r.move(&VQVideoViewController::verticalCruise), "setPTZ 4 3 0");
    EXPECT_FALSE(r.rig.view->isVScanIsRuning());
    r.rig.adapter->accept = true;
    EXPECT_EQ(r.move(&VQVideoViewController::verticalCruise), "setPTZ 4 3 0"); // starts again
    EXPECT_TRUE(r.rig.view->isVScanIsRuning());
    EXPECT_EQ(r.move(&VQVideoViewController::verticalCruise), "setPTZ 6 3 0");
    EXPECT_FALSE(r.rig.view->isVScanIsRuning());
    EXPECT_TRUE(r.window.got.empty()); // moves and cruises report nothing
}

// ---- presets

bool exists(const std::string& path) {
    // True for a folder as well as a file, which the check on the thumbnails folder relies on. Any
    // failure of stat counts as absent.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty vector, so the caller's decode has nothing to read.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
            out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

TEST(VideoViewPresets, AStoredPresetWritesItsThumbnailBeforeTheWindowHears) {
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 6, 6));
    // Storing a preset needs both this platform and a picture on screen, which showPictures
    // provides below.
    ControlRig r(kNoFullPanePlatform);
    // Used as it is, this number would put the file in the parent of the thumbnails folder. Each
    // of the two dots and the slash becomes an underscore, so "../VQ01" gives "___VQ01".
    r.rig.camera->deviceNumber = "../VQ01";
    const std::vector<uint8_t> shown = r.showPictures(clip);
    const std::string path = r.rig.services.folders->thumbnails() + "/___VQ01-2.png";
    EXPECT_EQ(presetThumbnailPath(r.rig.services.folders->thumbnails(), "../VQ01", 2), path);
    const size_t before = r.rig.adapter->calls.size();
    r.rig.view->setReservedPosition(2);
    // Code 9 stores a preset, and the preset's number takes the place of the step.
    EXPECT_EQ(r.callsFrom(before), Strings{"setPTZ 9 2 0"});
    EXPECT_FALSE(exists(path));
    bool writtenFirst = false;
    // Runs a check at the very moment the success message arrives; looking at the file after
    // answerPTZ could not tell whether it was written before or after the message.
    struct Probe : ControlWindow {
        std::function<void()> atSuccess;
        void onSetReservedPositionSuccess(int64_t n, View* v) override {
            if (atSuccess) atSuccess();
            ControlWindow::onSetReservedPositionSuccess(n, v);
        }
    } probe;
    probe.atSuccess = [&] { writtenFirst = exists(path); };
    r.rig.view->setDelegate(&probe);
    r.answerPTZ();
    EXPECT_EQ(probe.got, Strings{"setPreset ok 2"});
    EXPECT_TRUE(writtenFirst);
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // The thumbnail's name ends in .png, but its content is JPEG, hence this decoder.
    ASSERT_TRUE(test::decodeMjpeg(fileBytes(path), w, h, rgb));
    EXPECT_EQ(w, r.rig.view->playVideoImage().width);
    EXPECT_EQ(h, r.rig.view->playVideoImage().height);
    // JPEG loses detail, so the picture is compared by its signal-to-noise ratio in decibels, not
    // byte by byte.
    EXPECT_GE(test::psnr(rgb, shown), 30.0);
    EXPECT_FALSE(exists(r.rig.services.folders->data() + "/VQ01-2.png")); // never outside its folder
    // probe is destroyed before r, so the view must let go of it here or it would be left with a
    // dangling delegate.
    r.rig.view->setDelegate(&r.window);
}

TEST(VideoViewPresets, TagsAreReadStrictlyAndOnlyPresetsOneToFourAct) {
    // n is the preset read from the tag, with 0 for a tag that names none. One to four digits must
    // be followed by exactly the suffix: "0002" is 2, but a fifth digit, a sign, a space or a
    // trailing letter gives 0, as do numbers outside 1 to 4.
    const struct {
        const char* tag;
        int64_t n;
    } table[] = {
        {"2configureSetReservedPosition", 2},    {"4configureSetReservedPosition", 4},
        {"0002configureSetReservedPosition", 2}, {"5configureSetReservedPosition", 0},
        {"0configureSetReservedPosition", 0},    {"00002configureSetReservedPosition", 0},
        {"configureSetReservedPosition", 0},     {"2configureSetReservedPositionX", 0},
        {"x2configureSetReservedPosition", 0},   {"+2configureSetReservedPosition", 0},
        {"2configureGotoReservedPositon", 0},    {"2 configureSetReservedPosition", 0},
    };
    for (const auto& c : table)
        EXPECT_EQ(presetOfTag(c.tag, kSetPresetTagSuffix), c.n) << c.tag;

    ControlRig r(kNoFullPanePlatform);
    for (const char* tag :
         {"5configureSetReservedPosition", "configureMoveVideoLeft", "1configureSetReservedPositionX"}) {
        r.rig.view->onOperateTermPTZSuccess(r.rig.camera, sdk::Value(tag));
        r.rig.view->onOperateTermPTZFail(r.rig.camera, sdk::Value(tag), -50);
    }
    EXPECT_TRUE(r.window.got.empty());
    // Not even the folder is made for a tag that names no preset.
    EXPECT_FALSE(exists(r.rig.services.folders->thumbnails()));
    // A failure is reported by number alone; it needs no picture, and here there is none.
    r.rig.view->onOperateTermPTZFail(r.rig.camera, sdk::Value("3configureSetReservedPosition"), -50);
    EXPECT_EQ(r.window.got, Strings{"setPreset fail 3"});
}

TEST(VideoViewPresets, NoPictureOrAnotherPlatformSendsNothing) {
    {
        // Without a picture the request is dropped silently, while the unsupported platform below
        // shows a prompt.
        ControlRig r(kNoFullPanePlatform); // playing, but no picture yet
        const size_t before = r.rig.adapter->calls.size();
        r.rig.view->setReservedPosition(1);
        EXPECT_EQ(r.rig.adapter->calls.size(), before);
        EXPECT_TRUE(r.rig.prompts().empty());
    }
    test::Clip clip;
    ASSERT_TRUE(clip.make(peers::Codec::H264, 6, 6));
    ControlRig r("A2000");
    // A picture is on screen here, so the platform alone can be the reason for the refusal.
    r.showPictures(clip);
    const size_t before = r.rig.adapter->calls.size();
    r.rig.view->setReservedPosition(2);
    EXPECT_EQ(r.rig.adapter->calls.size(), before);
    EXPECT_EQ(r.rig.prompts(), Strings{"This camera's version does not support this function."});
    // The prompt is still there at 1.9 s. At 2.1 s its time is over, and it leaves the list once
    // the release time has passed too, with 0.05 s to spare.
    r.rig.advance(1.9);
    EXPECT_EQ(r.rig.prompts().size(), 1u);
    r.rig.advance(0.2 + kPromptReleaseSec + 0.05); // then its fade
    EXPECT_TRUE(r.rig.prompts().empty());
    r.rig.view->setHighDefinition(); // the same for high definition
    EXPECT_EQ(r.rig.adapter->calls.size(), before);
    EXPECT_EQ(r.rig.prompts().size(), 1u);
}

TEST(VideoViewPresets, GoToResultsByTag) {
    // The default platform is enough: going to a preset is not refused there, unlike storing one.
    ControlRig r;
    size_t before = r.rig.adapter->calls.size();
    r.rig.view->gotoReservedPosition(3);
    // Code 10 goes to a preset, again with the preset's number in the place of the step. The
    // number in the window's message comes back through the request's tag.
    EXPECT_EQ(r.callsFrom(before), Strings{"setPTZ 10 3 0"});
    r.answerPTZ(true);
    r.rig.view->gotoReservedPosition(4);
    r.answerPTZ(false);
    EXPECT_EQ(r.window.got, (Strings{"goto ok 3", "goto fail 4"}));
}

// ---- stream settings

TEST(VideoViewStreamSettings, AFrameSizeTheCameraObjectRefusesShowsInvalidParameter) {
    ControlRig r;
    const size_t before = r.rig.adapter->calls.size();
    // The camera object turns the size down before the adapter is asked, and the view then records
    // no pending width, as the last check shows.
    EXPECT_FALSE(r.rig.view->setFrameSize(4));
    EXPECT_EQ(r.rig.adapter->calls.size(), before);
    EXPECT_EQ(r.rig.prompts(), Strings{"Invalid parameter."});
    EXPECT_EQ(r.rig.view->configureBackDict().count("width"), 0u);
}

TEST(VideoViewStreamSettings, DefinitionsAndFluencyGiveTheThreeMessagesInOrder) {
    struct Case {
        void (VQVideoViewController::*op)();
        std::string call, width, quality, bitrate;
    };
    // The call carries the frame size code, the quality and the bit rate. Code 1 is stored as
    // width 640 and code 2 as 320, while the other two are stored as sent.
    const Case cases[] = {
        {&VQVideoViewController::setStandardDefinition, "setVisualEffect 1 3 256", "640", "3", "256"},
        {&VQVideoViewController::setFluency, "setVisualEffect 2 5 128", "320", "5", "128"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        ControlRig r;
        const auto dictBefore = r.rig.view->configureDict();
        size_t before = r.rig.adapter->calls.size();
        (r.rig.view.get()->*c.op)();
        EXPECT_EQ(r.callsFrom(before), Strings{c.call});
        // Kept to answer the second request as well, which repeats the same operation.
        const sdk::Dict param = r.rig.adapter->lastParam.value_or(sdk::Dict{});
        r.rig.camera->inInfo = false;
        r.rig.camera->onSetVisualEffectFail(param, 486);
        // One answer ends all three settings, so the window hears one message for each, in this
        // order.
        EXPECT_EQ(r.window.got, (Strings{"setFrameSizeFail", "setVideoQualityFail", "setVideoBitRateFail"}));
        // The failed values must leave no trace in what the view holds as applied.
        EXPECT_EQ(r.rig.view->configureDict(), dictBefore);
        r.window.got.clear();
        (r.rig.view.get()->*c.op)();
        r.rig.camera->inInfo = false;
        r.rig.camera->onSetVisualEffectSuccess(sdk::Dict{{"userinfo", sdk::Value(param)}});
        EXPECT_EQ(r.window.got, (Strings{"setFrameSizeSuccess", "setVideoQualitySuccess", "setVideoBitRateSuccess"}));
        EXPECT_EQ(r.rig.view->configureDict().at("width"), c.width);
        EXPECT_EQ(r.rig.view->configureDict().at("quality"), c.quality);
        EXPECT_EQ(r.rig.view->configureDict().at("bitrate"), c.bitrate);
    }
    // Another tag's success changes nothing and tells nothing.
    ControlRig r;
    const auto dictBefore = r.rig.view->configureDict();
    r.rig.view->onSetTermVisualEffectSuccess(r.rig.camera, sdk::Value("configureOther"));
    EXPECT_TRUE(r.window.got.empty());
    EXPECT_EQ(r.rig.view->configureDict(), dictBefore);
}

// configureBackDict holds what was asked for and configureDict what the camera has confirmed; a
// value moves from the first to the second only at a success.
TEST(VideoViewStreamSettings, PendingValuesReachConfigureDictOnlyOnSuccess) {
    ControlRig r;
    // A frame size that times out: message 28, the width unchanged.
    EXPECT_TRUE(r.rig.view->setFrameSize(1));
    EXPECT_EQ(r.rig.adapter->calls.back(), "setFramesize 1");
    EXPECT_EQ(r.rig.view->configureBackDict().at("width"), "640");
    EXPECT_EQ(r.rig.view->configureDict().at("width"), "176");
    // No answer is given, and the clock passes the request's 15 second time-out, which counts as a
    // failure.
    r.rig.advance(15.1);
    EXPECT_EQ(r.window.got, Strings{"setFrameSizeFail"});
    EXPECT_EQ(r.rig.view->configureDict().at("width"), "176");

    r.window.got.clear();
    EXPECT_TRUE(r.rig.view->setFrameSize(2));
    // The answers here go straight to the camera object, so the adapter's part, clearing the mark
    // of an INFO in flight, is done by hand before each one.
    r.rig.camera->inInfo = false;
    r.rig.camera->onSetFramesizeSuccess(sdk::Dict{{"userinfo", sdk::Value(*r.rig.adapter->lastParam)}});
    EXPECT_EQ(r.rig.view->configureDict().at("width"), "320");

    EXPECT_TRUE(r.rig.view->setVideoQuality(2));
    // The argument 2 is sent as quality 3, and the sent value is the one stored after the success.
    EXPECT_EQ(r.rig.adapter->calls.back(), "setImageQuality 1 3");
    const sdk::Dict qualityParam = *r.rig.adapter->lastParam;
    r.rig.camera->inInfo = false;
    r.rig.camera->onSetImageQualityFail(qualityParam, 486);
    // Opening set no quality, so after a failure the key is still missing instead of holding an
    // old value.
    EXPECT_EQ(r.rig.view->configureDict().count("quality"), 0u);
    EXPECT_TRUE(r.rig.view->setVideoQuality(2));
    r.rig.camera->inInfo = false;
    r.rig.camera->onSetImageQualitySuccess(sdk::Dict{{"userinfo", sdk::Value(qualityParam)}});
    EXPECT_EQ(r.rig.view->configureDict().at("quality"), "3");

    EXPECT_TRUE(r.rig.view->setvideoBitRate(512));
    EXPECT_EQ(r.rig.adapter->calls.back(), "setBitrate 512");
    const sdk::Dict bitrateParam = *r.rig.adapter->lastParam;
    r.rig.camera->inInfo = false;
    r.rig.camera->onSetBitrateFail(bitrateParam, 486);
    EXPECT_EQ(r.rig.view->configureDict().count("bitrate"), 0u);
    EXPECT_TRUE(r.rig.view->setvideoBitRate(512));
    r.rig.camera->inInfo = false;
    r.rig.camera->onSetBitrateSuccess(sdk::Dict{{"userinfo", sdk::Value(bitrateParam)}});
    EXPECT_EQ(r.rig.view->configureDict().at("bitrate"), "512");
    // The list was cleared after the time-out, so it starts with the second frame size request.
    EXPECT_EQ(r.window.got, (Strings{"setFrameSizeSuccess", "setVideoQualityFail", "setVideoQualitySuccess",
                                     "setVideoBitRateFail", "setVideoBitRateSuccess"}));

    // A request that cannot start: false, nothing pending changes.
    r.rig.adapter->accept = false;
    EXPECT_FALSE(r.rig.view->setvideoBitRate(64));
    // The refused 64 does not replace the 512 of the last request that started.
    EXPECT_EQ(r.rig.view->configureBackDict().at("bitrate"), "512");
}

TEST(VideoViewStreamSettings, HighDefinitionOnTheWidePlatformStoresItsWidthOnlyOnSuccess) {
    ControlRig r(kNoFullPanePlatform);
    r.rig.view->setHighDefinition();
    EXPECT_EQ(r.rig.adapter->calls.back(), "setFramesize 0");
    const sdk::Dict param = *r.rig.adapter->lastParam;
    r.rig.camera->inInfo = false;
    r.rig.camera->onSetFramesizeFail(param, 486);
    // The width is still the one from the opening, although 1280 was asked for.
    EXPECT_EQ(r.rig.view->configureDict().at("width"), "176");
    r.rig.view->setHighDefinition();
    r.rig.camera->inInfo = false;
    r.rig.camera->onSetFramesizeSuccess(sdk::Dict{{"userinfo", sdk::Value(param)}});
    EXPECT_EQ(r.rig.view->configureDict().at("width"), "1280");
    // High definition changes the frame size alone, so there is a single message per answer, not
    // the three of the other definitions.
    EXPECT_EQ(r.window.got, (Strings{"setFrameSizeFail", "setFrameSizeSuccess"}));
}

// ---- relays

TEST(VideoViewRelays, ThePropertyWindowsAnswersReachAWindowThatAnswersThem) {
    ControlRig r;
    auto& v = *r.rig.view;
    const auto& cam = r.rig.camera;
    const sdk::Dict attrs{{"CONFIG_VIDEO_FPS", sdk::Value("25")}, {"CONFIG_VIDEO_QUALITY", sdk::Value("3")}};
    // The two property tags each relay four messages, eight in all; the third tag belongs to
    // neither group and must add none.
    for (const char* tag : {kVideoPropertyTag, kAudioPropertyTag, "configureOther"}) {
        v.onGetTermGeneralConfigSuccess(cam, attrs, sdk::Value(tag));
        v.onGetTermGeneralConfigFail(cam, sdk::Value(tag), -1);
        v.onSetTermGeneralConfigSuccess(cam, sdk::Value(tag));
        v.onSetTermGeneralConfigFail(cam, sdk::Value(tag), -50);
    }
    EXPECT_EQ(r.window.got,
              (Strings{"getVideo ok VQ0001234 2", "getVideo fail VQ0001234 -1", "setVideo ok VQ0001234",
                       "setVideo fail VQ0001234 -50", "getAudio ok VQ0001234 2", "getAudio fail VQ0001234 -1",
                       "setAudio ok VQ0001234", "setAudio fail VQ0001234 -50"}));
    // A window that does not answer them hears none of them.
    r.window.got.clear();
    // The window's overrides would still record a call, so an empty list proves that the view asks
    // whether the window answers a message before sending it.
    r.window.answerAll = false;
    v.onGetTermGeneralConfigSuccess(cam, attrs, sdk::Value(kVideoPropertyTag));
    v.onSetTermGeneralConfigFail(cam, sdk::Value(kAudioPropertyTag), -50);
    EXPECT_TRUE(r.window.got.empty());
}

} // namespace
} // namespace vq::app
