// A single window's own toolbar on the virtual clock with a fake live view, the main window as its
// hub: the actions on an idle and a playing view, the menus going back, the record, listen and
// talk buttons, push-to-talk, the presets, the results, the panel buttons, the hover and pad, the
// share strip and the buttons handed to the main window; and the grid's split into single windows
// with their placement, and the start in single-window mode.
#include <gtest/gtest.h>

#include <fstream>

#include "SettingsRig.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/single/VQSingleVideoWindowController.h"
#include "app/video/VideoRecording.h"
#include "ui/appkit/Coordinates.h"
#include "ui/services/Shell.h"

namespace vq::app {
namespace {

using test::MainLoopRig;
using ui::ButtonState;

// The fake live view each case reads its results from. Most commands append their name to `calls`,
// with an argument after a colon, as in "setHolderSpeed:7", so a case can compare the whole
// ordered list and notice an extra or repeated command. The public flags are set by the case to
// choose how the camera answers, and read back as the view's state.
class PadView : public GridVideoView {
public:
    PadView() : pane_(std::make_shared<ui::View>("padPane", ui::Rect{0, 0, 100, 100})) {}
    ui::View* view() override { return pane_.get(); }
    // stopVideo() logs but leaves `playing` set, so a stop sent by mistake shows up in `calls` and
    // not here.
    bool isPlaying() const override { return playing; }
    void stopVideo() override { log("stopVideo"); }
    void videoViewIsSelected() override {}
    void videoViewIsNotSelected() override {}
    // Counted instead of logged, so a layout pass does not upset the exact comparisons of `calls`.
    void layoutImageView() override { ++layouts; }
    float getLostRate() const override { return 0; }
    const std::map<std::string, std::string>& configureDict() const override { return config; }
    sdk::TermDeviceRef getTerDevice() const override { return device; }
    bool isAudioPlayInRuning() const override { return listening; }
    bool isAudioRecordInRuning() const override { return talking; }
    bool isVideoRecordInRuning() const override { return recording; }
    bool isFullScreenFlag() const override { return false; }
    void setFullScreen() override { log("setFullScreen"); }
    void setIsInSingleType(bool s) override { single = s; }
    void setDelegate(VQVideoViewControllerDelegate* d) override { delegate = d; }
    void moveVideoUp() override { log("moveVideoUp"); }
    void moveVideoRight() override { log("moveVideoRight"); }
    void moveVideoDown() override { log("moveVideoDown"); }
    void moveVideoLeft() override { log("moveVideoLeft"); }
    // Logged as "moveToCenter" and not under its own name; the rows for yunTaiReset and the pad's
    // middle area expect that text.
    void resetTermDevice() override { log("moveToCenter"); }
    void setTermDevice(const sdk::TermDeviceRef& d) override { device = d; }
    void playVideo() override { playing = true; }
    void zoomOut() override { log("zoomOut"); }
    void zoomIn() override { log("zoomIn"); }
    void horizontalCruise() override { log("horizontalCruise"); }
    void verticalCruise() override { log("verticalCruise"); }
    void setHighDefinition() override { log("setHighDefinition"); }
    void setStandardDefinition() override { log("setStandardDefinition"); }
    void setFluency() override { log("setFluency"); }
    void setHolderSpeed(int64_t n) override { log("setHolderSpeed:" + std::to_string(n)); }
    // The comma operator logs first and then yields `accepts`, so a refused request still leaves
    // its entry. The refusal cases need both: the call was made, and the answer was false.
    bool setFrameSize(int32_t i) override { return log("setFrameSize:" + std::to_string(i)), accepts; }
    bool setVideoQuality(int32_t q) override { return log("setVideoQuality:" + std::to_string(q)), accepts; }
    bool setvideoBitRate(int32_t k) override { return log("setvideoBitRate:" + std::to_string(k)), accepts; }
    void capture() override { log("capture"); }
    void record() override { log("record"), recording = true; }
    void stopRecord() override { log("stopRecord"), recording = false; }
    bool isCanAudioPlay() const override { return canListen; }
    bool isCanAudioRecord() const override { return canTalk; }
    // With cameraHears false the attempt is logged, `listening` stays false and the caller gets
    // false.
    bool startListening() override {
        log("listen");
        listening = cameraHears;
        return cameraHears;
    }
    // The flag and the return value differ when cameraHears is false: the view no longer listens,
    // yet the result is false. This lets a case tell a button that follows the result from one
    // that follows isAudioPlayInRuning().
    bool stopListening() override {
        log("stopListen");
        listening = false; // the output stops even when the camera is not told
        return cameraHears;
    }
    void speak() override { log("speak"), talking = true; }
    void stopSpeak() override { log("stopSpeak"), talking = false; }
    void speakInWalkieTalkieFormat() override { log("speakInWalkieTalkieFormat"), talking = true; }
    void stopSpeakInWalkieTalkieFormat() override { log("stopSpeakInWalkieTalkieFormat"), talking = false; }
    void setReservedPosition(int64_t n) override { log("setReservedPosition:" + std::to_string(n)); }
    void gotoReservedPosition(int64_t n) override { log("gotoReservedPosition:" + std::to_string(n)); }
    ui::Point videoViewWindowPoint() const override { return windowPoint; }
    void setVideoViewWindowPoint(ui::Point p) override { windowPoint = p; }

    // Puts the view into the playing state with a new device, without going through playVideo().
    // The log is cleared last, so a case starts from an empty list; the flags, `config` and
    // windowPoint keep what they had.
    void play(const std::string& serial, const std::string& platform = "ZEP6930") {
        playing = true;
        device = sdk::TermDevice::create();
        device->deviceNumber = serial;
        device->platform = platform;
        calls.clear();
    }
    void log(const std::string& call) { calls.push_back(call); }

    std::shared_ptr<ui::View> pane_;
    bool playing = false, accepts = true, single = false;
    bool canListen = true, canTalk = true, cameraHears = true;
    bool listening = false, talking = false, recording = false;
    int layouts = 0;
    std::map<std::string, std::string> config;
    sdk::TermDeviceRef device;
    VQVideoViewControllerDelegate* delegate = nullptr;
    // The remembered place of the view's single window; (0, 0) counts as no place remembered.
    ui::Point windowPoint{0, 0};
    std::vector<std::string> calls;
};

// A single window whose frame is the size a case asks for once loaded.
class SizedSingleWindow : public VQSingleVideoWindowController {
public:
    explicit SizedSingleWindow(ui::Size s) : size_(s) {}
    // The base load runs first, so the size asked for here replaces the frame the load left. A
    // zero width, the hub's default, keeps the loaded frame.
    void windowDidLoad() override {
        VQSingleVideoWindowController::windowDidLoad();
        if (size_.width > 0) window_->setFrame({0, 0, size_.width, size_.height});
    }

private:
    ui::Size size_;
};

// The main window with its makers replaced by fakes and counters. `rig` is declared first and
// therefore destroyed last, after the controller that runs on its loop. The makers capture `this`,
// so a hub must stay where it was built. `made` holds on to the views, which keeps raw PadView
// pointers valid until the hub goes, even when a window gives its view up.
struct Hub {
    MainLoopRig rig;
    std::shared_ptr<VQMultiVideoWindowController> c = std::make_shared<VQMultiVideoWindowController>();
    std::vector<std::shared_ptr<PadView>> made;
    int searches = 0;
    int softwareSettings = 0;
    ui::Size windowSize{0, 0};

    // The makers are set before window() is asked for, because loading fills the grid: a case that
    // asks for no layout already finds four views there, and they must be PadViews.
    Hub() {
        c->setVideoViewMaker([this] {
            made.push_back(std::make_shared<PadView>());
            return made.back();
        });
        // The size is read when a window is made, not here, so a case can set windowSize after
        // building the hub and before the split.
        c->setSingleWindowMaker([this] { return std::make_shared<SizedSingleWindow>(windowSize); });
        c->setLocalSearch([this] { ++searches; });
        c->setSoftwareSettingMaker([this] {
            ++softwareSettings;
            return std::make_shared<ui::appkit::WindowController>("VQSoftwareSettingWindowController");
        });
        c->setThumbnailFolder(rig.dir.file("thumbnail"));
        EXPECT_NE(c->window(), nullptr) << c->loadResult().failure;
        // Half a second of virtual time lets the work that loading queued run before the case
        // begins.
        rig.loop->runForSec(0.5);
    }
    ~Hub() {
        // Released while the controller and the rig are both alive; the loop then runs once more
        // so that what the release leaves queued still finds them.
        c->releaseWindow();
        rig.loop->runForSec(0.5);
    }
    // at() throws when there is no such window, so a wrong index stops the case. The pointer does
    // not own the controller: a case that looks at one after it leaves the array must hold the
    // shared pointer itself.
    VQSingleVideoWindowController* window(size_t i = 0) const { return c->videoViewWindowArray().at(i).get(); }
    // The unchecked cast holds because the view maker set in the constructor hands out PadViews
    // only.
    PadView* view(size_t i = 0) const { return static_cast<PadView*>(window(i)->getVideoViewController().get()); }
    // One single window (the start in single-window mode), its view playing a camera.
    VQSingleVideoWindowController* playing(const std::string& platform = "ZEP6930") {
        // The order matters: the start creates the window controller, window() loads it, play()
        // gives the view its camera, and only then does the window hear that the device opened.
        // Since play() empties the log before that, a case that compares `calls` without clearing
        // it also shows that the open result sends the view no logged command.
        c->startWithSingleType();
        VQSingleVideoWindowController* w = window();
        EXPECT_NE(w->window(), nullptr) << w->loadResult().failure;
        view()->play("VQ-000123-ABCDE", platform);
        w->openTermDeviceSuccess(nullptr);
        rig.loop->runForSec(0.5);
        return w;
    }
    // The texts of the message windows now on screen. A window counts if it is visible and has a
    // label called "message"; the dynamic_cast gives null for a missing view or one of another
    // type, which skips the window.
    std::vector<std::string> prompts() const {
        std::vector<std::string> out;
        for (ui::Window* w : rig.model->orderedWindows())
            if (auto* m = dynamic_cast<ui::Label*>(w->findView("message")); m && w->isVisible())
                out.push_back(m->text());
        return out;
    }
    ui::RecordingShell& shell() { return *dynamic_cast<ui::RecordingShell*>(rig.app->services().shell.get()); }
};

using Action = void (VQSingleVideoWindowController::*)(ui::View*);

TEST(SingleToolbar, OnAnIdleWindowNothingReachesTheViewAndTheAudioButtonsSwitchOff) {
    Hub h;
    h.c->startWithSingleType();
    VQSingleVideoWindowController* w = h.window();
    ASSERT_NE(w->window(), nullptr) << w->loadResult().failure;
    // The device is present but `playing` is false, so the actions have to check that the view
    // plays and not merely that it has a camera.
    h.view()->device = sdk::TermDevice::create(); // a camera, not playing
    // Switched on first, so that the Off states checked at the end must come from the actions.
    for (ui::Button* b : {static_cast<ui::Button*>(w->downBoxRecordButton), w->downBoxListenButton,
                          static_cast<ui::Button*>(w->downBoxSpeakButton)})
        b->setState(ButtonState::On);
    using C = VQSingleVideoWindowController;
    for (Action a : {&C::yunTaiMoveUp,
                     &C::yunTaiMoveRight,
                     &C::yunTaiMoveDown,
                     &C::yunTaiMoveLeft,
                     &C::yunTaiReset,
                     &C::yunTaiZoomOut,
                     &C::yunTaiZoomIn,
                     &C::yunTaiHScan,
                     &C::yunTaiVScan,
                     &C::setHighDefinition,
                     &C::setStandardDefinition,
                     &C::setFluency,
                     &C::setFullScreen,
                     &C::setCloudDeckSpeed,
                     &C::setFrameSize,
                     &C::setImageQuality,
                     &C::setVideoRate,
                     &C::yunTaiAddOnePosition,
                     &C::yunTaiAddFourPosition,
                     &C::yunTaiGotoTwoPosition,
                     &C::yunTaiGotoThreePosition,
                     &C::capture,
                     &C::record,
                     &C::listen,
                     &C::speak})
        (w->*a)(nullptr);
    // The talk button has its own press and release path besides speak(), so the idle rule is
    // tried on both.
    w->onSpeakButtonMouseDown(w->downBoxSpeakButton);
    w->onSpeakButtonMouseUp(w->downBoxSpeakButton);
    // The message after the macro is evaluated only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(h.view()->calls.empty()) << h.view()->calls.front();
    EXPECT_EQ(w->downBoxRecordButton->state(), ButtonState::Off);
    EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::Off);
    EXPECT_EQ(w->downBoxSpeakButton->state(), ButtonState::Off);
    // On an idle view the actions give up silently, without telling the user why.
    EXPECT_TRUE(h.prompts().empty());
}

TEST(SingleToolbar, ThePadButtonsAndPresetsActOnThePlayingView) {
    Hub h;
    VQSingleVideoWindowController* w = h.playing();
    using C = VQSingleVideoWindowController;
    // Each action is paired with the one log entry it must cause; the preset actions carry their
    // slot number, so yunTaiAddThreePosition gives "setReservedPosition:3".
    const std::vector<std::pair<Action, const char*>> table = {
        {&C::yunTaiMoveUp, "moveVideoUp"},
        {&C::yunTaiMoveRight, "moveVideoRight"},
        {&C::yunTaiMoveDown, "moveVideoDown"},
        {&C::yunTaiMoveLeft, "moveVideoLeft"},
        {&C::yunTaiReset, "moveToCenter"},
        {&C::yunTaiZoomOut, "zoomOut"},
        {&C::yunTaiZoomIn, "zoomIn"},
        {&C::yunTaiHScan, "horizontalCruise"},
        {&C::yunTaiVScan, "verticalCruise"},
        {&C::setHighDefinition, "setHighDefinition"},
        {&C::setStandardDefinition, "setStandardDefinition"},
        {&C::setFluency, "setFluency"},
        {&C::capture, "capture"},
        {&C::yunTaiAddOnePosition, "setReservedPosition:1"},
        {&C::yunTaiAddTwoPosition, "setReservedPosition:2"},
        {&C::yunTaiAddThreePosition, "setReservedPosition:3"},
        {&C::yunTaiAddFourPosition, "setReservedPosition:4"},
        {&C::yunTaiGotoOnePosition, "gotoReservedPosition:1"},
        {&C::yunTaiGotoTwoPosition, "gotoReservedPosition:2"},
        {&C::yunTaiGotoThreePosition, "gotoReservedPosition:3"},
        {&C::yunTaiGotoFourPosition, "gotoReservedPosition:4"},
    };
    // The log is emptied for each row and compared with a list of one, so an action that also sent
    // a second command would fail.
    for (const auto& [action, call] : table) {
        h.view()->calls.clear();
        (w->*action)(nullptr);
        EXPECT_EQ(h.view()->calls, std::vector<std::string>{call}) << call;
    }
    // The speed menu's tag; the full frame only off the wide platform.
    w->yunTaiPopupButton->list().selectTag(7);
    h.view()->calls.clear();
    // Both actions run before the check. On ZEP6930 setFullScreen() must add nothing, which leaves
    // "setHolderSpeed:7" alone in the list. The platform is then changed on the same device
    // object, and the next call goes through, so it is looked up at each call.
    w->setCloudDeckSpeed(nullptr);
    w->setFullScreen(nullptr);
    EXPECT_EQ(h.view()->calls, std::vector<std::string>{"setHolderSpeed:7"});
    h.view()->device->platform = "A2000";
    w->setFullScreen(nullptr);
    EXPECT_EQ(h.view()->calls.back(), "setFullScreen");

    // The pad's press areas: the pressed picture, then the move; the release and the hover.
    h.view()->calls.clear();
    // The picture steps through _2 for hover, _3 for pressed, back to _2 on release because the
    // pointer is still inside, and the plain background on leaving. The final list has one move
    // for the left press, so entering, releasing and leaving send nothing.
    w->onMouseEnteredTrackView(w->yunTaiLeftTrackView);
    EXPECT_EQ(w->yunTaiImageView->imageName(), "YuntaiLeft_2.png");
    w->onMouseDownTrackView(w->yunTaiLeftTrackView);
    EXPECT_EQ(w->yunTaiImageView->imageName(), "YuntaiLeft_3.png");
    w->onMouseUpTrackView(w->yunTaiLeftTrackView);
    EXPECT_EQ(w->yunTaiImageView->imageName(), "YuntaiLeft_2.png");
    w->onMouseExitedTrackView(w->yunTaiLeftTrackView);
    EXPECT_EQ(w->yunTaiImageView->imageName(), "YuntaiBackgroundImage.png");
    w->onMouseDownTrackView(w->yunTaiMiddleTrackView);
    EXPECT_EQ(h.view()->calls, (std::vector<std::string>{"moveVideoLeft", "moveToCenter"}));
}

TEST(SingleToolbar, RefusedMenusGoBackToTheViewsValueAndTheWidestSizeWantsTheWidePlatform) {
    // One menu choice: the item picked, whether the view accepts it, the settings the view
    // reports, and then the expected commands, the tag left selected and whether the message
    // appears.
    struct Case {
        const char* name;
        const char* platform;
        int menu; // 0 frame size, 1 quality, 2 bit rate
        int tag;
        bool accepts;
        std::map<std::string, std::string> config;
        std::vector<std::string> calls;
        int tagAfter;
        bool message;
    };
    // In the first row tag 3 sends 384; the view refuses and reports 2048, so the menu goes to tag
    // 8. A reported 0 belongs to tag 9, the item that also sends 0. An accepted choice stays put
    // even though the settings still say 256. In the last row nothing is sent: the menu falls back
    // to tag 1 for the reported 640 and the message appears.
    const std::vector<Case> cases = {
        {"bit rate refused at 2048", "ZEP6930", 2, 3, false, {{"bitrate", "2048"}}, {"setvideoBitRate:384"}, 8, false},
        {"bit rate refused at 0", "ZEP6930", 2, 3, false, {{"bitrate", "0"}}, {"setvideoBitRate:384"}, 9, false},
        {"bit rate tag 9 sends 0", "ZEP6930", 2, 9, true, {{"bitrate", "256"}}, {"setvideoBitRate:0"}, 9, false},
        {"quality refused at 3", "ZEP6930", 1, 4, false, {{"quality", "3"}}, {"setVideoQuality:4"}, 2, false},
        {"a value no item has keeps the menu",
         "ZEP6930",
         1,
         4,
         false,
         {{"quality", "9"}},
         {"setVideoQuality:4"},
         4,
         false},
        {"frame size refused at 320", "ZEP6930", 0, 1, false, {{"width", "320"}}, {"setFrameSize:1"}, 2, false},
        {"1280 on the wide platform", "ZEP6930", 0, 0, true, {{"width", "640"}}, {"setFrameSize:0"}, 0, false},
        {"1280 on another platform", "A2000", 0, 0, true, {{"width", "640"}}, {}, 1, true},
    };
    // A new hub for each row, so no menu state, log entry or open message carries over.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Hub h;
        VQSingleVideoWindowController* w = h.playing(k.platform);
        PadView* v = h.view();
        // The answer and the settings are given after the window has opened, so a menu that
        // returns to the right item must have read them when the choice was refused, not when the
        // camera was opened.
        v->accepts = k.accepts;
        v->config = k.config;
        // The order matches Case::menu.
        ui::PopUpButton* menus[3] = {w->frameScalePopupButton, w->frameQualityPopupButton, w->bitRatePopupButton};
        // Selecting the tag plays the user's choice, and the action is then called by hand. If
        // selecting also ran the action, the command would be in the list twice.
        menus[k.menu]->list().selectTag(k.tag);
        if (k.menu == 0) w->setFrameSize(nullptr);
        if (k.menu == 1) w->setImageQuality(nullptr);
        if (k.menu == 2) w->setVideoRate(nullptr);
        EXPECT_EQ(v->calls, k.calls);
        EXPECT_EQ(menus[k.menu]->list().selectedTag(), k.tagAfter);
        EXPECT_EQ(h.prompts(), k.message
                                   ? std::vector<std::string>{"This camera's version does not support this function."}
                                   : std::vector<std::string>{});
        if (k.message) {
            // The message closes by itself; three virtual seconds are enough for it to be gone.
            h.rig.loop->runForSec(3.0);
            EXPECT_TRUE(h.prompts().empty());
        }
    }
}

TEST(SingleToolbar, RecordListenAndTalkButtonsFollowTheirRules) {
    Hub h;
    VQSingleVideoWindowController* w = h.playing();
    PadView* v = h.view();
    // Recording follows the button's new state while the stream has audio, else the button goes off.
    w->downBoxRecordButton->setState(ButtonState::On);
    // record() takes the button's state as the wish and does not flip it, so the case sets On or
    // Off before each call, as a click would have done.
    w->record(nullptr);
    w->downBoxRecordButton->setState(ButtonState::Off);
    w->record(nullptr);
    EXPECT_EQ(v->calls, (std::vector<std::string>{"record", "stopRecord"}));
    // What permits recording here is isCanAudioRecord(), the same answer that permits talking.
    // Without it the button goes off and the log stays at two entries.
    v->canTalk = false;
    w->downBoxRecordButton->setState(ButtonState::On);
    w->record(nullptr);
    EXPECT_EQ(w->downBoxRecordButton->state(), ButtonState::Off);
    EXPECT_EQ(v->calls.size(), 2u);
    v->canTalk = true;

    // Listening: a start the camera refuses turns the button off; a stop it does not hear leaves it on.
    struct Row {
        bool listening, cameraHears;
        const char* call;
        ButtonState after;
    };
    // The button is not reset between rows, so each starts from the state the last one left. The
    // final row starts at Off and expects On: listen() itself must set it from the false result,
    // although the view has by then stopped listening.
    for (const Row& r :
         {Row{false, true, "listen", ButtonState::On}, Row{false, false, "listen", ButtonState::Off},
          Row{true, true, "stopListen", ButtonState::Off}, Row{true, false, "stopListen", ButtonState::On}}) {
        v->listening = r.listening;
        v->cameraHears = r.cameraHears;
        v->calls.clear();
        w->listen(nullptr);
        EXPECT_EQ(v->calls, std::vector<std::string>{r.call});
        EXPECT_EQ(w->downBoxListenButton->state(), r.after) << r.call << " " << r.cameraHears;
    }
    // A stream without sound refuses listening before any answer from the camera counts, and the
    // button the click had switched on goes off again.
    v->canListen = false;
    w->downBoxListenButton->setState(ButtonState::On);
    w->listen(nullptr);
    EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::Off);

    // Talking: the button is the new talking state.
    v->calls.clear();
    // Unlike record(), speak() does not need the button set first. It goes by whether the view is
    // talking, so the same call starts and then stops, and the button is written from the outcome.
    w->speak(nullptr);
    EXPECT_EQ(w->downBoxSpeakButton->state(), ButtonState::On);
    w->speak(nullptr);
    EXPECT_EQ(w->downBoxSpeakButton->state(), ButtonState::Off);
    EXPECT_EQ(v->calls, (std::vector<std::string>{"speak", "stopSpeak"}));

    // The camera's audio switch results.
    w->downBoxListenButton->setState(ButtonState::Off);
    // A failed change leaves the sound as it was, so a failed switch-off shows On and a failed
    // switch-on shows Off. All three results act on the listen button, not on the talk button.
    w->disableAudioSpeakFail(nullptr);
    EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::On);
    w->enableAudioSpeakFail(nullptr);
    EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::Off);
    w->downBoxListenButton->setState(ButtonState::On);
    w->enableAudioListenFail(nullptr);
    EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::Off);
}

TEST(SingleToolbar, PushToTalkSetsThePictureInTheNormalModeAndMutesListeningInTheWalkieTalkieMode) {
    Hub h;
    VQSingleVideoWindowController* w = h.playing();
    PadView* v = h.view();
    VQSpeakButton* b = w->downBoxSpeakButton;
    // No voice format is stored yet, which gives the normal mode. There a press and release
    // together make one toggle: the first pair starts talking and keeps the talking picture after
    // the release, the second pair stops it.
    w->onSpeakButtonMouseDown(b);
    EXPECT_EQ(b->image(), "Speak_3.png");
    w->onSpeakButtonMouseUp(b);
    EXPECT_EQ(b->image(), "Speak_3.png");
    EXPECT_TRUE(v->talking);
    w->onSpeakButtonMouseDown(b);
    w->onSpeakButtonMouseUp(b);
    EXPECT_EQ(b->image(), "Speak_1.png");
    EXPECT_FALSE(v->talking);
    v->canTalk = false;
    // When the camera cannot take sound, the pair sends nothing; the log compared below still
    // holds only the two entries from before.
    w->onSpeakButtonMouseDown(b);
    w->onSpeakButtonMouseUp(b);
    EXPECT_EQ(b->image(), "Speak_1.png");
    EXPECT_EQ(v->calls, (std::vector<std::string>{"speak", "stopSpeak"}));

    v->canTalk = true;
    v->listening = true;
    w->downBoxListenButton->setState(ButtonState::On);
    // Stored while the window is already open and in use, so the next press has to read the
    // setting afresh.
    h.rig.app->services().defaults->setText("qorv_ipcam_VoiceFormat", "Walkie-talkie");
    v->calls.clear();
    // In this mode talking lasts only as long as the press. The listen button goes off with it and
    // comes back on release, yet the log holds just the two talk commands, so the muting does not
    // use the view's startListening() or stopListening().
    w->onSpeakButtonMouseDown(b);
    EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::Off);
    w->onSpeakButtonMouseUp(b);
    EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::On);
    EXPECT_EQ(b->image(), "Speak_1.png");
    EXPECT_EQ(v->calls, (std::vector<std::string>{"speakInWalkieTalkieFormat", "stopSpeakInWalkieTalkieFormat"}));
}

TEST(SingleToolbar, ResultsReselectTheMenusRefreshPresetsAndStripAndADiskFullStopTurnsRecordingOff) {
    Hub h;
    VQSingleVideoWindowController* w = h.playing();
    PadView* v = h.view();
    // A failed result reselects the menu just as a successful one does, since both read the view's
    // settings: width 320 is tag 2, quality 4 is tag 3 and bit rate 1536 is tag 7.
    v->config = {{"width", "320"}, {"quality", "4"}, {"bitrate", "1536"}};
    w->setFrameSizeSuccess();
    w->setVideoQualityFail();
    w->setVideoBitRateSuccess();
    EXPECT_EQ(w->frameScalePopupButton->list().selectedTag(), 2);
    EXPECT_EQ(w->frameQualityPopupButton->list().selectedTag(), 3);
    EXPECT_EQ(w->bitRatePopupButton->list().selectedTag(), 7);

    // A stored preset's thumbnail shows after the store result.
    const std::string preset = h.rig.dir.file("thumbnail") + "/VQ-000123-ABCDE-2.png";
    ::mkdir(h.rig.dir.file("thumbnail").c_str(), 0755);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // result arrives. Its content is no real picture, which is enough because only the path set on
    // the button is compared. The check that follows shows that the file alone does not change the
    // button.
    std::ofstream(preset) << "png";
    EXPECT_EQ(w->yunTaiTwoPositionButton->image(), "YuntaiProset2.png");
    w->onSetReservedPositionSuccess(2, nullptr);
    EXPECT_EQ(w->yunTaiTwoPositionButton->image(), preset);
    EXPECT_TRUE(w->yunTaiAddTwoPositionButton->isEnabled());
    // The thumbnail is still on disk, but on this platform the refresh puts the built-in picture
    // back and disables the add button. It also shows that a failed store refreshes the presets.
    v->device->platform = "A2000"; // no presets
    w->onSetReservedPositionFail(2, nullptr);
    EXPECT_FALSE(w->yunTaiAddTwoPositionButton->isEnabled());
    EXPECT_EQ(w->yunTaiTwoPositionButton->image(), "YuntaiProset2.png");

    // A snapshot: the strip shows it, the folder button opens it.
    const std::string folder = cameraFolderOf(std::nullopt, h.rig.services.folders->home(), "VQ-000123-ABCDE");
    // Asserted because the snapshot below can only be written if the folder exists; the quotes
    // keep a path with spaces in one piece.
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    const std::string shot = folder + "/VQ-000123-ABCDE-2026-12-28-10-00-00.png";
    {
        // A real picture is copied this time, since the strip is to show it. The inner block
        // closes the input stream before the strip is asked for the file.
        std::ifstream in(resourceFolder() + "/Play_1.png", std::ios::binary);
        std::ofstream(shot, std::ios::binary) << in.rdbuf();
    }
    // Without a snapshot the folder button opens nothing, and the strip still has its one slot,
    // holding an empty path.
    w->showImageFolder(nullptr);
    EXPECT_TRUE(h.shell().opened.empty());
    ASSERT_EQ(w->shareImagePathArray().size(), 1u);
    EXPECT_EQ(w->shareImagePathArray()[0], "");
    // The new path takes the place of the empty one and does not join it. The folder button then
    // passes the shell the URI of the picture itself, not of its folder.
    w->captureSuccess(shot);
    EXPECT_EQ(w->shareImagePathArray(), std::vector<std::string>{shot});
    w->showImageFolder(nullptr);
    EXPECT_EQ(h.shell().opened, std::vector<std::string>{ui::FileUri(shot)});

    // The view did not ask for this stop, so the window must switch the button off itself and tell
    // the user with one message, which goes away again.
    w->downBoxRecordButton->setState(ButtonState::On);
    w->onStopRecord(nullptr);
    EXPECT_EQ(w->downBoxRecordButton->state(), ButtonState::Off);
    EXPECT_EQ(h.prompts().size(), 1u);
    h.rig.loop->runForSec(3.0);
    EXPECT_TRUE(h.prompts().empty());
}

TEST(SingleToolbar, TheStripSharesThroughTheMainWindowAndTheOtherButtonsAreHandedToIt) {
    Hub h;
    VQSingleVideoWindowController* w = h.playing();
    w->onShareTwitterWithImagePath("/tmp/a.jpg");
    // The same picture shared twice must leave one share window, not two.
    w->onShareTwitterWithImagePath("/tmp/a.jpg");
    ASSERT_EQ(h.c->shareTwitterWindowArray().size(), 1u);
    EXPECT_EQ(h.c->shareTwitterWindowArray()[0]->getImagePath(), "/tmp/a.jpg");

    w->showSoftwareSettingView(nullptr);
    // The second call reuses the window from the first, which the maker's count of one shows.
    w->showSoftwareSettingView(nullptr);
    EXPECT_EQ(h.softwareSettings, 1);
    EXPECT_EQ(h.c->newGuideWindow(), nullptr);
    w->showHelpView(nullptr);
    EXPECT_NE(h.c->newGuideWindow(), nullptr);
    w->openHomeWebPage(nullptr);
    EXPECT_EQ(h.shell().opened, std::vector<std::string>{VQMultiVideoWindowController::homePageAddress()});

    // Expanded, the strip holds as many slots as its frame; resizing lays it out again.
    w->expandShareTargetView(nullptr);
    // Expanding and collapsing are animated, so the slots are counted after half a second of
    // virtual time.
    h.rig.loop->runForSec(0.5);
    EXPECT_TRUE(w->isShareTargetViewExpand());
    EXPECT_EQ(w->shareImageViewArray().size(), 3u); // 360 units
    EXPECT_FALSE(w->shareTwitterRightButton->isHidden());
    EXPECT_TRUE(w->shareTwitterLeftButton->isHidden());
    // A slot takes 120 units: 360 hold three and 600 hold five. The frame is set directly here,
    // and windowDidResize() is what brings the slots into line with it.
    w->shareTwitterExpandTargetView->setFrame({0, 0, 600, 60});
    // Taken just before the resize, so the later check asks for exactly one more layout of the
    // video view.
    const int layouts = h.view()->layouts;
    w->windowDidResize(*w->window());
    EXPECT_EQ(w->shareImageViewArray().size(), 5u);
    EXPECT_EQ(h.view()->layouts, layouts + 1);
    w->collapseShareTargetView(nullptr);
    h.rig.loop->runForSec(0.5);
    EXPECT_EQ(w->shareImageViewArray().size(), 1u);
    EXPECT_FALSE(w->shareTwitterLeftButton->isHidden());

    // Back to the grid: the quality timer stops first.
    EXPECT_TRUE(w->networkQualityTimerArmed());
    // The shared pointer keeps the controller alive after the main window drops it, so its timer
    // can still be asked about. The view needs no such hold because the hub keeps it.
    auto held = h.c->videoViewWindowArray().front();
    GridVideoView* played = h.view();
    w->showVideoTypeChooseView(nullptr);
    EXPECT_FALSE(held->networkQualityTimerArmed());
    EXPECT_TRUE(h.c->videoViewWindowArray().empty());
    // The very same view object goes into the first cell, which is how the picture can go on
    // without opening the camera again.
    EXPECT_EQ(h.c->videoViewControllerArray().front().get(), played);
}

TEST(SingleToolbar, ThePanelButtonsAndAClickInTheViewAsInTheGrid) {
    Hub h;
    VQSingleVideoWindowController* w = h.playing();
    auto panel = w->userViewController();
    ui::View* face = panel->view();
    ASSERT_NE(face, nullptr);
    // Not logged in: the account forms show at load.
    ASSERT_EQ(face->superview(), w->userViewTargetView);
    // The panel's face is shared by the account forms and the device list, so the checks below
    // look at which of the two is showing and where the face sits.
    EXPECT_TRUE(panel->isUserViewShow());
    // Placed and showing the forms: the device list only changes the face.
    face->setFrame({5, 5, 100, 100});
    // The odd frame set above serves as a mark: if showing the list placed the face again, (5, 5,
    // 100, 100) would be lost.
    w->showDeviceView(nullptr);
    EXPECT_TRUE(panel->isDeviceViewShow());
    EXPECT_EQ(face->frame(), (ui::Rect{5, 5, 100, 100}));
    EXPECT_EQ(w->upBoxUserButton->state(), ButtonState::Off);
    // The user button brings the forms back, placed again.
    w->showUserView(nullptr);
    EXPECT_TRUE(panel->isUserViewShow());
    EXPECT_EQ(face->frame(), w->userViewTargetView->bounds());
    // The forms are already showing, so the same action now takes the face out of the window.
    w->showUserView(nullptr);
    EXPECT_EQ(face->superview(), nullptr);

    // A click in the view takes the device list away, the advanced settings too, and fades the bar.
    w->showDeviceView(nullptr);
    // The button states and the bar's alpha are set by hand, so that Off and 0 afterwards must be
    // the work of the click.
    w->upBoxDeviceButton->setState(ButtonState::On);
    w->showAdvanceSettingView(nullptr);
    EXPECT_FALSE(w->advanceSettingTargetView->isHidden());
    w->upBoxAdvancedButton->setState(ButtonState::On);
    w->upBox->setAlpha(1.0);
    w->onMouseDownOnVideoView(nullptr);
    // The bar fades over time and reaches 0 only after the loop has run.
    h.rig.loop->runForSec(0.5);
    EXPECT_EQ(face->superview(), nullptr);
    EXPECT_EQ(w->upBoxDeviceButton->state(), ButtonState::Off);
    EXPECT_TRUE(w->advanceSettingTargetView->isHidden());
    EXPECT_EQ(w->upBoxAdvancedButton->state(), ButtonState::Off);
    EXPECT_EQ(w->upBox->alpha(), 0.0);

    // Hover shows the toolbars and the pad; leaving fades them.
    w->onMouseEnteredTrackView(w->downTrackView);
    w->onMouseEnteredTrackView(w->yunTaiTrackView);
    // Full strength is expected at once, with no loop run in between; only the way out is a fade.
    EXPECT_EQ(w->downBox->alpha(), 1.0);
    EXPECT_EQ(w->yunTaiView->alpha(), 1.0);
    w->onMouseExitedTrackView(w->downTrackView);
    w->onMouseExitedTrackView(w->yunTaiTrackView);
    h.rig.loop->runForSec(0.5);
    EXPECT_EQ(w->downBox->alpha(), 0.0);
    EXPECT_EQ(w->yunTaiView->alpha(), 0.0);
}

// ---- the split

struct Split {
    const char* name;
    int layout;
    std::vector<int> playingCells;
    ui::Size window;
    std::vector<ui::Point> remembered; // per playing cell; (0, 0) none
    std::vector<ui::Point> expected;   // AppKit origins; empty: the cells' screen positions
};

TEST(SingleSplit, PlayingViewsMoveIntoWindowsPlacedByTheirCellsAndYesIsStored) {
    // Tiling centres each window in its quarter of 1440 by 1000. Across, (720 - 640) / 2 is 40, so
    // the columns start at 40 and 720 + 40 = 760. Upwards, (500 - 480) / 2 is 10, so the rows
    // start at 10 and 500 + 10 = 510, the upper row having the larger y. Two windows of 800 need
    // 1600, more than 1440, so those open where their cells were.
    const std::vector<Split> cases = {
        {"4-grid tiled", 4, {0, 3}, {640, 480}, {{0, 0}, {0, 0}}, {{40, 510}, {760, 10}}},
        {"4-grid all four tiled", 4, {0, 1, 2, 3}, {640, 480}, {}, {{40, 510}, {760, 510}, {40, 10}, {760, 10}}},
        {"4-grid too wide to tile", 4, {0, 3}, {800, 480}, {}, {}},
        {"a remembered point wins", 4, {0, 3}, {640, 480}, {{0, 0}, {300, 200}}, {{40, 510}, {-1, -1}}},
        {"9-grid at the cells", 9, {1, 5, 8}, {640, 480}, {}, {}},
    };
    for (const Split& k : cases) {
        SCOPED_TRACE(k.name);
        Hub h;
        // A visible frame of 1440 x 1000 above a 25-unit bar.
        h.rig.model->setScreens({ui::Screen{{0, 0, 1440, 1025}, {0, 0, 1440, 1000}, 1}});
        h.windowSize = k.window;
        h.c->setVideoLayoutType(k.layout);
        h.c->videoViewLayout();
        // A copy, so the views can still be reached by cell after the split has emptied the main
        // window's own array.
        const auto grid = h.c->videoViewControllerArray();
        ASSERT_EQ(grid.size(), size_t(k.layout));
        // Measured before the split, while the panes still sit in the grid; afterwards the same
        // conversion would give the place of the new windows.
        std::vector<ui::Point> cellOrigins;
        std::vector<PadView*> moved;
        for (size_t n = 0; n < k.playingCells.size(); ++n) {
            const int cell = k.playingCells[n];
            auto* v = static_cast<PadView*>(grid[cell].get());
            v->play("CAM" + std::to_string(cell));
            // Rows with no remembered points leave windowPoint at (0, 0).
            if (n < k.remembered.size()) v->windowPoint = k.remembered[n];
            ui::View* pane = v->view();
            cellOrigins.push_back(
                ui::appkit::convertPointToScreen(*pane->window(), ui::appkit::convertPointToWindow(*pane, {0, 0})));
            moved.push_back(v);
        }
        h.c->separateMultiWindow(nullptr);

        // The main window is only hidden, since it remains the hub of the single windows and can
        // take their views back.
        EXPECT_FALSE(h.c->window()->isVisible());
        EXPECT_TRUE(h.c->isInSingleVideoType());
        EXPECT_TRUE(h.c->videoViewControllerArray().empty());
        EXPECT_EQ(h.c->seletedVideoViewController(), nullptr);
        EXPECT_EQ(h.rig.app->services().defaults->text("qorv_ipcam_isSingleType").value_or(""), "YES");
        ASSERT_EQ(h.c->videoViewWindowArray().size(), moved.size());
        for (size_t n = 0; n < moved.size(); ++n) {
            VQSingleVideoWindowController* w = h.window(n);
            // The windows come in the order of the cells, and each holds the same view object the
            // grid had, now reporting to its window as delegate.
            EXPECT_EQ(h.view(n), moved[n]);
            EXPECT_TRUE(moved[n]->single);
            EXPECT_EQ(moved[n]->delegate, static_cast<VQVideoViewControllerDelegate*>(w));
            EXPECT_TRUE(moved[n]->calls.empty()) << "a moved view keeps playing";
            EXPECT_EQ(moved[n]->view()->superview(), &w->window()->contentView());
            EXPECT_TRUE(w->window()->isVisible());
            EXPECT_TRUE(w->networkQualityTimerArmed());
            const ui::Rect f = ui::appkit::frameOf(*w->window());
            EXPECT_EQ(f.width, k.window.width);
            // One coordinate other than 0 is enough to count as remembered. Such a point is
            // compared with the model's frame, whose y runs down from the top, while tiled and
            // cell places are compared with the AppKit frame, whose y runs up.
            if (n < k.remembered.size() && (k.remembered[n].x != 0 || k.remembered[n].y != 0)) {
                // The model's top left, as the way back to the grid keeps it.
                EXPECT_EQ(w->window()->frame().x, k.remembered[n].x);
                EXPECT_EQ(w->window()->frame().y, k.remembered[n].y);
                continue;
            }
            const ui::Point want = k.expected.empty() ? cellOrigins[n] : k.expected[n];
            EXPECT_EQ(f.x, want.x) << n;
            EXPECT_EQ(f.y, want.y) << n;
        }
    }
}

TEST(SingleSplit, AWindowMovedBeforeGoingBackToTheGridOpensThereAtTheNextSplit) {
    Hub h;
    h.rig.model->setScreens({ui::Screen{{0, 0, 1440, 1025}, {0, 0, 1440, 1000}, 1}});
    h.windowSize = {640, 480};
    const auto grid = h.c->videoViewControllerArray();
    ASSERT_EQ(grid.size(), 4u);
    auto* a = static_cast<PadView*>(grid[0].get());
    auto* b = static_cast<PadView*>(grid[3].get());
    a->play("A");
    b->play("B");
    h.c->separateMultiWindow(nullptr);
    ASSERT_EQ(h.c->videoViewWindowArray().size(), 2u);
    ui::Window* moved = h.window(1)->window();
    // Only the position changes; it is given in the model's top-left coordinates, the same ones
    // windowPoint keeps.
    moved->setFrame({333, 222, moved->frame().width, moved->frame().height});

    h.c->onSingleVideoWindowSetMultiWindowVideoView();
    ASSERT_TRUE(h.c->videoViewWindowArray().empty());
    EXPECT_TRUE(a->calls.empty() && b->calls.empty()) << "both kept playing";
    // The views fill the grid from the front, so this one, taken from cell 3, comes back in cell
    // 1. Tiled from there it would open at (760, 510), so the (333, 222) expected below can only
    // come from the remembered point.
    EXPECT_EQ(h.c->videoViewControllerArray().at(1).get(), b);
    h.c->separateMultiWindow(nullptr);
    ASSERT_EQ(h.c->videoViewWindowArray().size(), 2u);
    EXPECT_EQ(h.view(1), b);
    EXPECT_EQ(h.window(1)->window()->frame().x, 333);
    EXPECT_EQ(h.window(1)->window()->frame().y, 222);
    // The first went back from its tiled place, which it keeps.
    const ui::Rect f = ui::appkit::frameOf(*h.window(0)->window());
    EXPECT_EQ(f.x, 40);
    EXPECT_EQ(f.y, 510);
}

TEST(SingleSplit, AGridWithNothingPlayingEndsWithOneEmptyWindowAndASearchForTheLanList) {
    Hub h;
    h.c->setVideoLayoutType(9);
    h.c->videoViewLayout();
    // Counted from here because the start may already have searched; only the search caused by the
    // split matters.
    const int before = h.searches;
    h.c->separateMultiWindow(nullptr);
    // A split with nothing to move still has to leave the user a window, so one opens with a view
    // that has no camera.
    ASSERT_EQ(h.c->videoViewWindowArray().size(), 1u);
    EXPECT_EQ(h.view()->device, nullptr);
    EXPECT_TRUE(h.view()->single);
    EXPECT_TRUE(h.window()->window()->isVisible());
    EXPECT_EQ(h.searches, before + 1); // no LAN list yet
    EXPECT_EQ(h.rig.app->services().defaults->text("qorv_ipcam_isSingleType").value_or(""), "YES");
    EXPECT_TRUE(h.c->videoViewControllerArray().empty());
}

TEST(SingleSplit, StartingInSingleWindowModeHandsTheLanListToTheWindowWithoutASearch) {
    Hub g;
    auto lan = sdk::TermDevice::create();
    lan->isLocalDevice = true;
    lan->deviceNumber = "LAN1";
    lan->localIp = "127.0.0.2";
    // The list is changed in place through the returned reference, and before the start, because
    // the start decides by it: an empty list leads to a search, as in the case above, and a filled
    // one goes straight to the window's panel.
    g.c->localDeviceList() = {lan};
    const int searched = g.searches;
    g.c->startWithSingleType();
    ASSERT_EQ(g.c->videoViewWindowArray().size(), 1u);
    EXPECT_EQ(g.searches, searched);
    EXPECT_TRUE(g.c->isInSingleVideoType());
    EXPECT_EQ(g.window()->userViewController()->localDevices().size(), 1u);
}

} // namespace
} // namespace vq::app
