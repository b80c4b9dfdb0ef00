// The main window's toolbar actions on the virtual clock with fake live views: what each action
// asks of the selected view, the menus going back when the view refuses, the push-to-talk button
// in both modes, the disk-full stop, the property windows' answers, the dialogs and the buttons.
#include <gtest/gtest.h>

#include "ToolbarRig.h"
#include "ui/services/Shell.h"

namespace vq::app {
namespace {

using test::ToolView;
using test::ToolWindow;
using Calls = std::vector<std::string>;
using C = VQMultiVideoWindowController;

// Chooses the item of tag in a menu, then runs its action.
void choose(ui::PopUpButton* menu, int tag) {
    // A failed ASSERT returns from this helper alone, so the test goes on and still runs its
    // action, with the failure already recorded.
    ASSERT_NE(menu, nullptr);
    // Changes the selection and nothing else, so callers follow it with the controller's own
    // method. A tag that no item has makes selectTag false.
    ASSERT_TRUE(menu->list().selectTag(tag));
}

// The rows share one view and run from top to bottom, and the toggles depend on that: the first
// record sets the fake's recording flag, so the second row of record sees it and asks for
// stopRecord. Listen and speak come in pairs for the same reason. Putting a row between the two of
// a pair is harmless, swapping them is not.
TEST(ToolbarActions, EachActionAsksTheSelectedViewForItsOperation) {
    ToolWindow w;
    C& c = *w.c;
    ToolView* v = w.selectPlaying();
    // act captures the controller by reference, so a row must not outlive the test's window.
    // expected is the whole log of one action, not a part of it.
    struct Row {
        std::function<void()> act;
        Calls expected;
    };
    const std::vector<Row> table = {
        {[&] { c.moveVideoUp(nullptr); }, {"moveVideoUp"}},
        {[&] { c.moveVideoRight(nullptr); }, {"moveVideoRight"}},
        {[&] { c.moveVideoDown(nullptr); }, {"moveVideoDown"}},
        {[&] { c.moveVideoLeft(nullptr); }, {"moveVideoLeft"}},
        {[&] { c.resetTermDevice(nullptr); }, {"moveToCenter"}},
        {[&] { c.zoomOut(nullptr); }, {"zoomOut"}},
        {[&] { c.zoomIn(nullptr); }, {"zoomIn"}},
        {[&] { c.HScan(nullptr); }, {"horizontalCruise"}},
        {[&] { c.VScan(nullptr); }, {"verticalCruise"}},
        {[&] { c.setHighDefinition(nullptr); }, {"setHighDefinition"}},
        {[&] { c.setStandardDefinition(nullptr); }, {"setStandardDefinition"}},
        {[&] { c.setfluency(nullptr); }, {"setFluency"}},
        {[&] { choose(c.yunTaiSpeedPopUpButton, 7), c.setCloudDeckSpeed(nullptr); }, {"setHolderSpeed:7"}},
        {[&] { choose(c.frameSizePupUpButton, 2), c.setFrameSize(nullptr); }, {"setFrameSize:2"}},
        {[&] { choose(c.videoQualityPopUpButton, 4), c.setVideoQuality(nullptr); }, {"setVideoQuality:4"}},
        {[&] { c.capture(nullptr); }, {"capture"}},
        {[&] { c.record(nullptr); }, {"record"}},
        {[&] { c.record(nullptr); }, {"stopRecord"}},
        {[&] { c.listen(nullptr); }, {"listen"}},
        {[&] { c.listen(nullptr); }, {"stopListen"}},
        {[&] { c.speak(nullptr); }, {"speak"}},
        {[&] { c.speak(nullptr); }, {"stopSpeak"}},
        {[&] { c.playVideo(nullptr); }, {"stopVideo"}},
    };
    for (size_t i = 0; i < table.size(); ++i) {
        SCOPED_TRACE(i);
        // Clearing before the action makes the comparison exact: an extra or repeated call fails
        // the row as surely as a missing one.
        v->calls.clear();
        table[i].act();
        EXPECT_EQ(v->calls, table[i].expected);
    }
}

// A tag is an index into the rates and not a rate itself: tag 3 must send 384 and tag 8 must send
// 2048. The loop also proves that the menu has an item for each tag from 0 to 9, since choose
// fails on a missing one.
TEST(ToolbarActions, TheBitRateMenuSendsTheRateOfItsTagAndZeroForTagNineOrAnyOther) {
    ToolWindow w;
    ToolView* v = w.selectPlaying();
    const int rates[10] = {128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 0};
    for (int tag = 0; tag < 10; ++tag) {
        SCOPED_TRACE(tag);
        v->calls.clear();
        choose(w.c->videoBitRatePopUpButton, tag);
        w.c->setVideoRate(nullptr);
        EXPECT_EQ(v->calls, Calls{"setvideoBitRate:" + std::to_string(rates[tag])});
    }
    // An item whose tag the table lacks.
    w.c->videoBitRatePopUpButton->list().add("Other", 12);
    // This has to be fatal. The loop leaves tag 9 selected, which sends 0 as well, so if tag 12
    // were not selected the last check would pass without having tried an unknown tag.
    ASSERT_TRUE(w.c->videoBitRatePopUpButton->list().selectTag(12));
    v->calls.clear();
    w.c->setVideoRate(nullptr);
    EXPECT_EQ(v->calls, Calls{"setvideoBitRate:0"});
}

// The view is selected but idle, so what holds the actions back is the missing playback and not a
// missing selection.
TEST(ToolbarActions, WithNoPlayingSelectedViewNoActionReachesTheView) {
    ToolWindow w;
    C& c = *w.c;
    ToolView* v = w.view(0); // idle, selected
    // View 0 is already the selected one here without the test selecting it. Without this check
    // the empty log below could merely mean that the actions went to another view or to none.
    ASSERT_EQ(c.seletedVideoViewController(), v);
    // The actions share one signature, which lets a braced list of member pointers hold them. A
    // new action of that form can be added as another entry.
    for (auto act : {&C::moveVideoUp,
                     &C::moveVideoRight,
                     &C::moveVideoDown,
                     &C::moveVideoLeft,
                     &C::resetTermDevice,
                     &C::zoomOut,
                     &C::zoomIn,
                     &C::HScan,
                     &C::VScan,
                     &C::setHighDefinition,
                     &C::setStandardDefinition,
                     &C::setfluency,
                     &C::setCloudDeckSpeed,
                     &C::setFrameSize,
                     &C::setVideoQuality,
                     &C::setVideoRate,
                     &C::capture,
                     &C::record,
                     &C::listen,
                     &C::speak,
                     &C::playVideo})
        (c.*act)(nullptr);
    // The streamed front() is evaluated when the check fails, and then the log has an entry. On
    // success it is skipped, so an empty vector is not read.
    EXPECT_TRUE(v->calls.empty()) << v->calls.front();
    // Play with nothing playing refreshes the toolbar only: the play button off.
    c.downBoxPlayButton->setState(ui::ButtonState::On);
    // The button was put On by hand, so finding it Off shows that the action did refresh the
    // toolbar even though no view was asked for anything.
    c.playVideo(nullptr);
    EXPECT_EQ(c.downBoxPlayButton->state(), ui::ButtonState::Off);
}

// First the view plays but can do nothing, then recording and listening become possible. The
// buttons are read after each action because they must follow the view's new state without a
// separate refresh from the test.
TEST(ToolbarActions, RecordListenAndTalkNeedTheViewToBeAbleToAndRefreshTheToolbar) {
    ToolWindow w;
    C& c = *w.c;
    ToolView* v = w.selectPlaying();
    // The view is still playing, so these three flags are the sole reason for the empty log that
    // follows.
    v->canRecord = v->canListen = v->canTalk = false;
    c.record(nullptr);
    c.listen(nullptr);
    c.speak(nullptr);
    EXPECT_TRUE(v->calls.empty());
    v->canRecord = v->canListen = true;
    c.record(nullptr);
    EXPECT_EQ(c.downBoxVideoRecordButton->state(), ui::ButtonState::On);
    c.listen(nullptr);
    EXPECT_EQ(c.downBoxlistenButton->state(), ui::ButtonState::On);
    // The same action now stops, because the fake has been recording since the first call.
    // Listening is left running, which is why the log has no stopListen.
    c.record(nullptr);
    EXPECT_EQ(c.downBoxVideoRecordButton->state(), ui::ButtonState::Off);
    EXPECT_EQ(v->calls, (Calls{"record", "listen", "stopRecord"}));
}

// Each row chooses an item, has the view refuse it and expects the menu to show the view's
// configuration again. Quality tags are the value less one, so "3" gives tag 2. Bit rate tags are
// places in the rate list, so "2048" gives 8 and "0" gives 9. A value that matches no item, such
// as width "800", quality "x3" or bit rate "100", leaves the chosen tag selected.
TEST(ToolbarActions, AMenuTheViewRefusesGoesBackToTheViewsCurrentValue) {
    struct Row {
        const char* menu;
        int chosen;
        const char* key;
        const char* current;
        int expected;
    };
    const Row table[] = {
        {"quality", 0, "quality", "3", 2},   {"bitrate", 0, "bitrate", "2048", 8}, {"bitrate", 3, "bitrate", "0", 9},
        {"width", 3, "width", "640", 1},     {"width", 3, "width", "800", 3},      {"quality", 1, "quality", "x3", 1},
        {"bitrate", 4, "bitrate", "100", 4}, {"quality", 4, "quality", "9", 4},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(std::string(r.key) + "=" + r.current);
        // A new window for each row keeps the menu selection and the configuration of one row from
        // deciding the result of the next.
        ToolWindow w;
        C& c = *w.c;
        ToolView* v = w.selectPlaying();
        // The fake still logs the request and then returns false, which is how the controller
        // learns of the refusal.
        v->accepts = false;
        v->config[r.key] = r.current;
        ui::PopUpButton* menu = std::string(r.menu) == "quality"   ? c.videoQualityPopUpButton
                                : std::string(r.menu) == "bitrate" ? c.videoBitRatePopUpButton
                                                                   : c.frameSizePupUpButton;
        choose(menu, r.chosen);
        // The pointer comparison picks the action that belongs to the chosen menu, so one of these
        // three lines runs for a row.
        if (menu == c.videoQualityPopUpButton) c.setVideoQuality(nullptr);
        if (menu == c.videoBitRatePopUpButton) c.setVideoRate(nullptr);
        if (menu == c.frameSizePupUpButton) c.setFrameSize(nullptr);
        // One request means that putting the menu back does not itself send the old value to the
        // view.
        EXPECT_EQ(v->calls.size(), 1u);
        EXPECT_EQ(menu->list().selectedTag(), r.expected);
    }
}

// The configuration is changed behind the controller's back, so a menu shows the new value only
// once some result has caused a refresh. That makes the menus a probe for which results refresh.
TEST(ToolbarActions, TheFrameSizeQualityAndRateResultsRefreshTheToolbarAndTheDefinitionOnesDoNothing) {
    ToolWindow w;
    C& c = *w.c;
    ToolView* v = w.selectPlaying();
    v->config["width"] = "320";
    c.setHighDefinitionSuccess();
    c.setStandardDefinitionFail();
    c.setFluencySuccess();
    // The width is already "320" here, so a refresh from one of the three definition results would
    // have selected tag 2.
    EXPECT_NE(c.frameSizePupUpButton->list().selectedTag(), 2);
    c.setFrameSizeSuccess();
    EXPECT_EQ(c.frameSizePupUpButton->list().selectedTag(), 2);
    v->config["quality"] = "5";
    // A failure refreshes just as a success does, and "5" becomes tag 4 by the same less-one rule.
    c.setVideoQualityFail();
    EXPECT_EQ(c.videoQualityPopUpButton->list().selectedTag(), 4);
    v->config["bitrate"] = "1536";
    // The result of a reserved position refreshes the toolbar too, and the rate menu shows it:
    // 1536 has tag 7.
    c.onSetReservedPositionSuccess(2, nullptr);
    EXPECT_EQ(c.videoBitRatePopUpButton->list().selectedTag(), 7);
    // Each of them is announced to the live views.
    for (const char* s : {"captureSuccess:", "onStopRecord:", "setFrameSizeFail", "setVideoBitRateSuccess",
                          "onSetReservedPositionFail:sender:", "onSetTermGeneralConfigureAudioFail:error:"})
        EXPECT_TRUE(c.respondsToSelector(ui::appkit::sel(s))) << s;
}

// The handlers are called directly, in place of mouse events. The fake's listening flag stays true
// throughout, so the listen button going Off and On again is the controller's doing and not read
// from that flag alone.
TEST(ToolbarActions, WalkieTalkiePressTalksWithListeningMutedAndReleaseListensAgain) {
    ToolWindow w;
    C& c = *w.c;
    w.rig.services.defaults->setText("qorv_ipcam_VoiceFormat", "Walkie-talkie");
    ToolView* v = w.selectPlaying();
    v->listening = true;
    // The flag was set on the fake without an action, so the toolbar has to be told to read the
    // view before the listen button can be On.
    c.setViewState(v);
    ASSERT_EQ(c.downBoxlistenButton->state(), ui::ButtonState::On);
    auto* talk = dynamic_cast<VQSpeakButton*>(c.downBoxSpeakButton);
    ASSERT_NE(talk, nullptr);
    // The button reports its press and release to its delegate, so the direct calls below stand
    // for real clicks only if that delegate is the controller.
    ASSERT_EQ(talk->delegate(), &c);

    c.onSpeakButtonMouseDown(talk);
    EXPECT_EQ(c.downBoxlistenButton->state(), ui::ButtonState::Off);
    EXPECT_EQ(c.downBoxSpeakButton->image(), "Speak_3.png");
    c.onSpeakButtonMouseUp(talk);
    EXPECT_EQ(c.downBoxlistenButton->state(), ui::ButtonState::On);
    EXPECT_EQ(c.downBoxSpeakButton->image(), "Speak_1.png");
    // Neither stopListen nor listen is in the log: muting is left to the walkie-talkie calls and
    // is not requested separately.
    EXPECT_EQ(v->calls, (Calls{"speakInWalkieTalkieFormat", "stopSpeakInWalkieTalkieFormat"}));

    // Without audio input the press only changes the picture.
    v->calls.clear();
    v->canTalk = false;
    c.onSpeakButtonMouseDown(talk);
    EXPECT_TRUE(v->calls.empty());
    // The listen button staying On shows that the muting, too, is skipped when the view cannot
    // record audio.
    EXPECT_EQ(c.downBoxlistenButton->state(), ui::ButtonState::On);
}

// The press shows Speak_3 whatever the state, and the release decides. The first release starts
// talking and keeps Speak_3, the second stops and shows Speak_1, the third starts again.
TEST(ToolbarActions, NormalModeEachReleaseTogglesTalkingWithThePictureFollowing) {
    ToolWindow w;
    C& c = *w.c;
    w.rig.services.defaults->setText("qorv_ipcam_VoiceFormat", "Normal");
    ToolView* v = w.selectPlaying();
    auto* talk = dynamic_cast<VQSpeakButton*>(c.downBoxSpeakButton);
    ASSERT_NE(talk, nullptr);
    const char* pictures[] = {"Speak_3.png", "Speak_1.png", "Speak_3.png"};
    for (const char* picture : pictures) {
        c.onSpeakButtonMouseDown(talk);
        EXPECT_EQ(c.downBoxSpeakButton->image(), "Speak_3.png");
        c.onSpeakButtonMouseUp(talk);
        EXPECT_EQ(c.downBoxSpeakButton->image(), picture);
    }
    // Three presses and three releases give three calls, so the press asks nothing of the view in
    // this mode.
    EXPECT_EQ(v->calls, (Calls{"speak", "stopSpeak", "speak"}));

    // Released with nothing playing: the released picture.
    v->playing = false;
    // The third release left the fake talking. The count staying at 3 shows that this release
    // neither stops nor starts talking, and the picture goes back all the same.
    c.onSpeakButtonMouseDown(talk);
    c.onSpeakButtonMouseUp(talk);
    EXPECT_EQ(c.downBoxSpeakButton->image(), "Speak_1.png");
    EXPECT_EQ(v->calls.size(), 3u);
}

TEST(ToolbarActions, ADiskFullStopShowsItsNoticeForTwoSecondsAndSelectsTheViewAgain) {
    ToolWindow w;
    C& c = *w.c;
    ToolView* v = w.selectPlaying();
    // selectPlaying has already raised the counter and does not reset it, so the test compares
    // with the value from before the stop.
    const int before = v->selections;
    c.onStopRecord(nullptr);
    EXPECT_EQ(v->selections, before + 1);
    EXPECT_EQ(w.prompts(), Calls{w.rig.services.strings->text("recordNoMoreHardDiskfreeSpace")});
    // The two checks bracket the notice's end: still up after 1.9 seconds of virtual time, gone
    // after 3.4.
    w.rig.loop->runForSec(1.9);
    EXPECT_EQ(w.prompts().size(), 1u);
    w.rig.loop->runForSec(1.5);
    EXPECT_TRUE(w.prompts().empty());
}

using test::RecordingPropertyWindow;

// The property window as the grid window holds it: a cloud property dialog around it.
class PropertyDialog : public CameraDialog {
public:
    // The dialog shares ownership of the window, so the raw pointer from cloudPropertyWindow stays
    // valid for as long as the dialog lives.
    explicit PropertyDialog(std::shared_ptr<RecordingPropertyWindow> w) : window(std::move(w)) {}
    CameraDialogKind kind() const override { return CameraDialogKind::CloudProperty; }
    // Asks the window each time instead of keeping a copy, so the dialog and its window cannot
    // disagree about the camera.
    sdk::TermDeviceRef termDevice() const override { return window->getTermDevice(); }
    void bringToFront() override {}
    VQInternetProtertySettingWindowController* cloudPropertyWindow() const override { return window.get(); }
    std::shared_ptr<RecordingPropertyWindow> window;
};

// Results are matched by the identity of the camera object, not by serial, and the search ends at
// the first match. The array holds the twin first, so a match by serial would show up in its log,
// and a search that went on would show up in second's.
TEST(ToolbarActions, PropertyResultsReachOnlyTheFirstWindowOfThatVeryCameraObject) {
    ToolWindow w;
    C& c = *w.c;
    ToolView* v = w.selectPlaying("VQ-000123-ABCDE");
    // The same serial in another object, then the camera itself twice.
    auto twin = sdk::TermDevice::create();
    twin->deviceNumber = "VQ-000123-ABCDE";
    auto other = std::make_shared<RecordingPropertyWindow>();
    other->setTermDevice(twin);
    auto first = std::make_shared<RecordingPropertyWindow>();
    first->setTermDevice(v->device);
    auto second = std::make_shared<RecordingPropertyWindow>();
    second->setTermDevice(v->device);
    c.internetProtertyWindowArray() = {std::make_shared<PropertyDialog>(other), std::make_shared<PropertyDialog>(first),
                                       std::make_shared<PropertyDialog>(second)};

    sdk::Dict attrs;
    // The recording window logs the "brightness" of a result, so this one entry is enough to prove
    // that the attributes arrive.
    attrs["brightness"] = sdk::Value("40");
    c.onGetTermGeneralConfigureVideoSuccess(v->device, attrs);
    // Every failure in this run has its own code, from -4 to -7, so a result sent to the wrong
    // handler cannot look right in the log.
    c.onGetTermGeneralConfigureVideoFail(v->device, -4);
    c.onGetTermGeneralConfigureAudioSuccess(v->device, attrs);
    c.onGetTermGeneralConfigureAudioFail(v->device, -5);
    c.onSetTermGeneralConfigureVideoSuccess(v->device);
    c.onSetTermGeneralConfigureVideoFail(v->device, -6);
    c.onSetTermGeneralConfigureAudioSuccess(v->device);
    c.onSetTermGeneralConfigureAudioFail(v->device, -7);
    EXPECT_EQ(first->calls, (Calls{"videoViewRefreshSuccess:40", "videoViewRefreshFail:-4",
                                   "audioViewRefreshSuccess:40", "audioViewRefreshFail:-5", "videoViewApplySuccess",
                                   "videoViewApplyFail:-6", "audioViewApplySuccess", "audioViewApplyFail:-7"}));
    EXPECT_TRUE(other->calls.empty());
    EXPECT_TRUE(second->calls.empty());

    // A camera with no window of its own: dropped.
    first->calls.clear();
    auto stranger = sdk::TermDevice::create();
    c.onSetTermGeneralConfigureVideoSuccess(stranger);
    // A null camera matches no window, as each of the three has a device set.
    c.onGetTermGeneralConfigureVideoFail(nullptr, -1);
    EXPECT_TRUE(first->calls.empty());
    EXPECT_TRUE(other->calls.empty());
}

// Each dialog is shown twice and compared by pointer, which tells reuse apart from a second dialog
// that merely looks the same.
TEST(ToolbarActions, TheDialogsAreMadeOnceTheHomeButtonOpensTheHomePageAndSplitAsksForTheSplit) {
    ToolWindow w;
    C& c = *w.c;
    int made = 0;
    // The maker must be in place before the first showing, because later ones reuse the window
    // made then. The counter catches a maker that is run again with its result thrown away.
    c.setSoftwareSettingMaker([&] {
        ++made;
        return std::make_shared<ui::appkit::WindowController>(
            std::make_unique<ui::Window>("settings", ui::Rect{100, 100, 400, 300}, 0));
    });
    c.showSoftSettingView(nullptr);
    auto settings = c.softwareSettingWindow();
    ASSERT_NE(settings, nullptr);
    c.showSoftSettingView(nullptr);
    EXPECT_EQ(c.softwareSettingWindow(), settings);
    EXPECT_EQ(made, 1);
    ASSERT_NE(settings->window(), nullptr);
    EXPECT_TRUE(settings->window()->isVisible());

    c.showHelpView(nullptr);
    auto guide = c.newGuideWindow();
    ASSERT_NE(guide, nullptr);
    EXPECT_EQ(guide->delegate(), &c);
    c.showHelpView(nullptr);
    EXPECT_EQ(c.newGuideWindow(), guide);

    c.upBoxGoHomePage(nullptr);
    // The rig's shell records what it is asked to open, so no browser starts. The cast fails the
    // test if another kind of shell is in place.
    auto* shell = dynamic_cast<ui::RecordingShell*>(w.rig.services.shell.get());
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->opened, Calls{"https://www.example.com/"});

    int splits = 0;
    c.setSeparateMultiWindow([&] { ++splits; });
    c.showVideoTypeChooseView(nullptr);
    EXPECT_EQ(splits, 1);
}

// No maker is set here, so the controller has to find the dialog's class by itself. The class name
// is a C string, which is why it is compared by content and not by pointer.
TEST(ToolbarActions, TheSoftwareSettingsDialogComesFromItsClassByDefault) {
    ToolWindow w;
    w.c->showSoftSettingView(nullptr);
    ASSERT_NE(w.c->softwareSettingWindow(), nullptr);
    EXPECT_STREQ(w.c->softwareSettingWindow()->className(), "VQSoftwareSettingWindowController");
}

} // namespace
} // namespace vq::app
