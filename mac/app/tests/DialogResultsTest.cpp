// The main window as every settings dialog's delegate, on the virtual clock with fake live views
// and recording dialogs: which list loses a dialog that ended and which one is ordered out, the
// single dialogs let go and made anew, the action after a camera login in both window modes, the
// property results of cameras that play nowhere, the talk mode's change and the preset buttons.
#include <gtest/gtest.h>

#include "ToolbarRig.h"
#include "session/TermDeviceDelegate.h"

namespace vq::app {
namespace {

using test::ToolView;
using test::ToolWindow;
using Calls = std::vector<std::string>;
using C = VQMultiVideoWindowController;
using E = CameraDialogEnd;
using K = CameraDialogKind;

using test::RecordingPropertyWindow;

// A dialog as the settings library would make it, reporting what the test makes it report.
class RecDialog : public CameraDialog {
public:
    // Keeps a copy of the request, so the device, the owner and the next action can be used later
    // on. Of the kinds, CloudProperty alone gets a recording window, with its camera set before
    // the main window receives the dialog; for the other kinds cloudPropertyWindow() returns null.
    explicit RecDialog(const CameraDialogRequest& r) : request(r) {
        if (r.kind == K::CloudProperty) {
            window = std::make_shared<RecordingPropertyWindow>();
            window->setTermDevice(r.device);
        }
    }
    CameraDialogKind kind() const override { return request.kind; }
    sdk::TermDeviceRef termDevice() const override { return request.device; }
    void bringToFront() override { ++fronts; }
    std::shared_ptr<sdk::Dict> nextAction() const override { return request.nextAction; }
    VQInternetProtertySettingWindowController* cloudPropertyWindow() const override { return window.get(); }
    void orderOut() override { ++orderOuts; }

    // The owner is locked for the length of the call, so it can't go away while it handles the
    // report, and a report after its end does nothing. The dialog passes itself by reference,
    // which is why the owner may drop it from a list at once but must not destroy it before this
    // call returns.
    void end(E how) {
        if (auto o = request.owner.lock()) o->cameraDialogFinished(*this, how);
    }
    // Stores the password on the shared device before reporting, so the owner finds it there when
    // it carries on with the opening. The action handed back is the request's own dictionary, not
    // a copy: a test that edits it before calling this changes what the owner gets.
    void logIn() {
        request.device->localPassword = std::string("pw");
        if (auto o = request.owner.lock()) o->cameraDialogLoggedIn(*this, request.nextAction);
    }
    void askDeviceInfo() {
        if (auto o = request.owner.lock()) o->cameraDialogSentDeviceInfoRequest(*this);
    }
    CameraDialogRequest request;
    std::shared_ptr<RecordingPropertyWindow> window;
    int fronts = 0, orderOuts = 0;
};

// Cameras made here differ by serial alone and share the loopback address. No password is set,
// which lets a test open the login dialog for them.
sdk::TermDeviceRef lanCamera(const std::string& serial) {
    auto d = sdk::TermDevice::create();
    d->isLocalDevice = true;
    d->deviceNumber = serial;
    d->localIp = "127.0.0.1";
    return d;
}

// Each call makes a new device object, so two calls with one serial give two cameras that are
// equal by number and different by identity. The property results test relies on that.
sdk::TermDeviceRef cloudCamera(const std::string& serial) {
    auto d = sdk::TermDevice::create();
    d->deviceNumber = serial;
    return d;
}

// A tool window whose dialogs are all recorded. The vector owns them beside the main window, so a
// test can still read a dialog's counters after the window let it go; a test of the release has to
// clear the vector first.
struct DialogWindow : ToolWindow {
    std::vector<std::shared_ptr<RecDialog>> dialogs;
    DialogWindow() {
        // The maker captures this, so the fixture has to stay at the address where it was built.
        // The same object is stored and returned, which lets raw pointers from last() be compared
        // with what the window holds.
        c->setCameraDialogMaker([this](const CameraDialogRequest& r) {
            dialogs.push_back(std::make_shared<RecDialog>(r));
            return dialogs.back();
        });
    }
    // The newest dialog of a kind.
    RecDialog* last(K kind) {
        // Walks from the back because dialogs are appended as they are made. The raw pointer stays
        // good as long as the vector keeps its entry.
        for (auto it = dialogs.rbegin(); it != dialogs.rend(); ++it)
            if ((*it)->kind() == kind) return it->get();
        return nullptr;
    }
    // A dialog of the kind for the camera, opened the way the window opens it.
    RecDialog* open(K kind, const sdk::TermDeviceRef& camera) {
        // Goes through the main window's own calls rather than making a dialog directly, so list
        // keeping is tested too. If a call makes no new dialog, last() gives back the earlier one
        // of that kind, which is why callers check that a second dialog differs from the first.
        switch (kind) {
        case K::Login:
            c->openLocalDevice(camera);
            break;
        case K::LanSettings:
            c->showLocalDeviceProtertyViewAfterAuthentication(camera);
            break;
        case K::AdminAccount:
            c->showLocalUserProtertyViewAfterAuthentication(camera);
            break;
        case K::VideoPassword:
            c->showLocalPasswordViewAfterAuthentication(camera);
            break;
        case K::CloudProperty:
            c->setInternetDeviceProterty(camera);
            break;
        default:
            // The two add-camera kinds take no camera and are asked for through their own calls,
            // so they can't be opened here.
            return nullptr;
        }
        return last(kind);
    }
    // The default stands for CloudProperty. A single-dialog kind would also land there and be
    // looked for in the wrong list, so pass just the five kinds that open() handles.
    const C::DialogList& listOf(K kind) const {
        switch (kind) {
        case K::Login:
            return c->localAuthenWindowArray();
        case K::LanSettings:
            return c->setTermDeviceProtertyArray();
        case K::AdminAccount:
            return c->setTermDeviceAdminInfoArray();
        case K::VideoPassword:
            return c->setTermDeviceVideoPasswordArray();
        default:
            return c->internetProtertyWindowArray();
        }
    }
};

// Compares addresses and never reads through d, so it can be asked about a dialog the list has
// already dropped.
bool holds(const C::DialogList& list, const RecDialog* d) {
    return std::any_of(list.begin(), list.end(), [&](const auto& w) { return w.get() == d; });
}

// Ends one of two dialogs of the same kind and checks three things: it leaves its list, its
// neighbour stays, and orderOut() is called exactly as the table says. A removal by kind instead
// of by identity would take the neighbour too.
TEST(DialogResults, EachEndLeavesItsListAndOrdersOutOnlyWhereTheTableSays) {
    struct Case {
        K kind;
        E how;
        bool orderedOut;
    };
    // Twelve pairs of kind and end, three of which order the dialog out: Done for the admin
    // account and the video password, and Cancel for the LAN settings. A Close never does in this
    // table.
    const Case cases[] = {
        {K::Login, E::Cancel, false},        {K::Login, E::Close, false},          {K::AdminAccount, E::Done, true},
        {K::AdminAccount, E::Close, false},  {K::VideoPassword, E::Done, true},    {K::VideoPassword, E::Cancel, false},
        {K::VideoPassword, E::Close, false}, {K::LanSettings, E::Cancel, true},    {K::LanSettings, E::Close, false},
        {K::CloudProperty, E::Done, false},  {K::CloudProperty, E::Cancel, false}, {K::CloudProperty, E::Close, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(nibOfCameraDialog(k.kind)) + " end " + std::to_string(int(k.how)));
        // A fresh window for each row, so a dialog left in a list by one case can't satisfy the
        // checks of the next.
        DialogWindow w;
        const bool cloud = k.kind == K::CloudProperty;
        RecDialog* mine = w.open(k.kind, cloud ? cloudCamera("C-1") : lanCamera("L-1"));
        RecDialog* other = w.open(k.kind, cloud ? cloudCamera("C-2") : lanCamera("L-2"));
        ASSERT_NE(mine, nullptr);
        ASSERT_NE(other, mine);
        ASSERT_TRUE(holds(w.listOf(k.kind), mine));
        mine->end(k.how);
        EXPECT_FALSE(holds(w.listOf(k.kind), mine));
        EXPECT_TRUE(holds(w.listOf(k.kind), other));
        EXPECT_EQ(mine->orderOuts, k.orderedOut ? 1 : 0);
        EXPECT_EQ(other->orderOuts, 0);
        // Let go once its own call has returned.
        std::weak_ptr<RecDialog> gone = w.dialogs.front();
        // Drops the fixture's references, after which the main window could be the last holder.
        // From here mine and other may dangle and must not be read; the weak pointer, taken from
        // the first dialog opened, is what remains to ask. The short run lets a release put off to
        // the loop take place.
        w.dialogs.clear();
        w.rig.loop->runForSec(0.1);
        EXPECT_TRUE(gone.expired());
    }
}

// The window that asked last replaces the one remembered before, and the memory is cleared by the
// end of that same window and no other. With two windows, the first's Close must leave the second
// remembered, and the second's Done must bring back null.
TEST(DialogResults, ThePropertyWindowAskingLastIsRememberedUntilItEnds) {
    DialogWindow w;
    C& c = *w.c;
    RecDialog* first = w.open(K::CloudProperty, cloudCamera("C-1"));
    RecDialog* second = w.open(K::CloudProperty, cloudCamera("C-2"));
    first->askDeviceInfo();
    EXPECT_EQ(c.canConnectionMSGSendWindow(), first->window.get());
    second->askDeviceInfo();
    EXPECT_EQ(c.canConnectionMSGSendWindow(), second->window.get());
    // Another window's end leaves the remembered one.
    first->end(E::Close);
    EXPECT_EQ(c.canConnectionMSGSendWindow(), second->window.get());
    second->end(E::Done);
    EXPECT_EQ(c.canConnectionMSGSendWindow(), nullptr);
    // A window the main window no longer holds names nothing.
    second->askDeviceInfo();
    // The dialog itself is still alive in the fixture's vector, so its report does reach the main
    // window. Null therefore shows that the sender was looked up among the held windows and not
    // simply believed.
    EXPECT_EQ(c.canConnectionMSGSendWindow(), nullptr);
}

TEST(DialogResults, TheSingleDialogsAreLetGoAndMadeAnewOnTheNextRequest) {
    DialogWindow w;
    C& c = *w.c;
    struct Case {
        K kind;
        E how;
        bool orderedOut;
    };
    // The four cases share one main window, so each has to leave its slot empty for the next; the
    // Close at the foot of the loop sees to that.
    for (const Case& k : {Case{K::AddCloudCamera, E::Cancel, true}, Case{K::AddCloudCamera, E::Close, false},
                          Case{K::AddLanCamera, E::Cancel, false}, Case{K::AddLanCamera, E::Close, false}}) {
        SCOPED_TRACE(std::string(nibOfCameraDialog(k.kind)) + " end " + std::to_string(int(k.how)));
        auto request = [&] { k.kind == K::AddCloudCamera ? c.addInternetDevice() : c.addLocalDevice(); };
        auto held = [&] { return k.kind == K::AddCloudCamera ? c.addDeviceWindow() : c.addLocalDeviceWindow(); };
        request();
        RecDialog* made = w.last(k.kind);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(held().get(), made);
        made->end(k.how);
        EXPECT_EQ(held(), nullptr);
        EXPECT_EQ(made->orderOuts, k.orderedOut ? 1 : 0);
        request();
        RecDialog* again = w.last(k.kind);
        // Comparing addresses is sound because the fixture still owns the first dialog: its memory
        // can't have been reused for the second.
        EXPECT_NE(again, made);
        EXPECT_EQ(held().get(), again);
        // The first one's late report reaches nobody: the new one stays.
        made->end(E::Close);
        EXPECT_EQ(held().get(), again);
        again->end(E::Close);
    }

    // The add-LAN-camera window's done adds the camera by its address.
    c.addLocalDevice();
    RecDialog* add = w.last(K::AddLanCamera);
    // The count is compared rather than the contents, so the check holds whatever the list had in
    // it before. The same report must also empty the dialog's slot.
    const size_t before = c.localDeviceList().size();
    if (auto o = add->request.owner.lock())
        o->cameraDialogAddsLocalDevice(*add, {{"ipAddr", "127.0.0.9"}, {"ipPort", "81"}});
    ASSERT_EQ(c.localDeviceList().size(), before + 1);
    EXPECT_EQ(c.addLocalDeviceWindow(), nullptr);

    // The software settings and the guide.
    int made = 0;
    // Counts how often the settings window is built. Four rounds of show and end must give four,
    // which would fail if an ended window were kept and shown again.
    c.setSoftwareSettingMaker([&] {
        ++made;
        return std::make_shared<ui::appkit::WindowController>(
            std::make_unique<ui::Window>("settings", ui::Rect{100, 100, 400, 300}, 0));
    });
    using Step = void (C::*)();
    // All four ends let the controller go, but they treat its window differently. Done, Cancel and
    // Done with a changed voice format hide it, while after Close it is still visible here,
    // because the test calls the handler directly and the handler leaves the window as it is.
    for (Step end : {&C::onSoftwareSettingWindowDone, &C::onSoftwareSettingWindowCancel,
                     &C::onSoftwareSettingWindowClose, &C::onSoftwareSettingWindowDoneWithVoiceFormatChanged}) {
        c.showSoftSettingView(nullptr);
        auto settings = c.softwareSettingWindow();
        ASSERT_NE(settings, nullptr);
        ASSERT_TRUE(settings->window()->isVisible());
        (c.*end)();
        EXPECT_EQ(c.softwareSettingWindow(), nullptr);
        EXPECT_EQ(settings->window()->isVisible(), end == &C::onSoftwareSettingWindowClose);
    }
    EXPECT_EQ(made, 4);
    // Apply with a new talk mode keeps the dialog.
    c.showSoftSettingView(nullptr);
    c.onSoftwareSettingWindowApplyWithVoiceFormatChanged();
    EXPECT_NE(c.softwareSettingWindow(), nullptr);

    c.showHelpView(nullptr);
    // Held weakly so that the test doesn't keep the guide alive and hide a missing release. The
    // strong reference is the main window's own.
    std::weak_ptr<VQNewGuideWindowController> guide = c.newGuideWindow();
    ASSERT_TRUE(c.newGuideWindow()->window()->isVisible());
    EXPECT_TRUE(c.respondsToSelector(ui::appkit::sel("newGuideWindowPlayOver")));
    c.newGuideWindowPlayOver();
    EXPECT_EQ(c.newGuideWindow(), nullptr);
    ASSERT_FALSE(guide.expired()); // until its own call has returned
    EXPECT_FALSE(guide.lock()->window()->isVisible());
    w.rig.loop->runForSec(0.1);
    EXPECT_TRUE(guide.expired());
    c.showHelpView(nullptr);
    EXPECT_NE(c.newGuideWindow(), nullptr);
}

// Single windows with views that play what they are given.
struct SingleHub : DialogWindow {
    // The base has already installed the dialog maker when this runs. The views go into the list
    // of made views as well as to the caller, so they outlast a window that is closed during a
    // test.
    SingleHub() {
        c->setVideoViewMaker([this] {
            made.push_back(std::make_shared<ToolView>());
            return made.back();
        });
        c->setIsInSingleVideoType(true); // the application's start mode
    }
    // The cast is sound because the maker above makes nothing but ToolViews. An index past the end
    // throws from at() instead of reading outside the array.
    ToolView* viewOf(size_t window) const {
        return static_cast<ToolView*>(c->videoViewWindowArray().at(window)->getVideoViewController().get());
    }
};

// The same login ends in five situations, set up before it and judged after it. Where the camera
// goes depends on the mode, on the window that asked, and on whether that window is still idle
// when the login comes back, not when it was asked for.
TEST(DialogResults, TheOpenActionAfterTheLoginGoesWhereTheModeAndTheWindowSay) {
    enum class Where { IdleWindow, WindowNowPlaying, NoWindow, Grid, Unknown };
    for (Where where : {Where::IdleWindow, Where::WindowNowPlaying, Where::NoWindow, Where::Grid, Where::Unknown}) {
        SCOPED_TRACE(int(where));
        SingleHub w;
        C& c = *w.c;
        auto camera = lanCamera("L-1");
        if (where == Where::Grid) {
            c.setIsInSingleVideoType(false);
            c.openLocalDevice(camera);
        } else if (where == Where::NoWindow || where == Where::Unknown) {
            c.onSingleVideoWindowOpenCameraInNewWindow(camera);
        } else {
            // An idle window of its own to ask from.
            c.onSingleVideoWindowOpenCameraInNewWindow(cloudCamera("C-1"));
            ASSERT_EQ(c.videoViewWindowArray().size(), 1u);
            // Turned idle by hand, since the view began to play when its window was opened. In the
            // idle case playing must be true again afterwards, which shows that the view really
            // was started with the new camera.
            w.viewOf(0)->playing = false;
            c.onSingleVideoWindowOpenCameraInOldWindow(camera, c.videoViewWindowArray()[0].get());
            // The window gets busy while the login is still up. The camera must then open in a
            // window of its own, leaving the first view's device alone.
            if (where == Where::WindowNowPlaying) w.viewOf(0)->playing = true;
        }
        RecDialog* login = w.last(K::Login);
        ASSERT_NE(login, nullptr);
        // Overwrites the action in the dictionary that logIn() will hand over, so the main window
        // meets a name it doesn't know. The login dialog must still leave its list, with no window
        // opened and no further dialog made.
        if (where == Where::Unknown) (*login->request.nextAction)[kNextActionKey] = sdk::Value("nextActionIsNothing");
        // Taken after the set-up and just before the login, so the window the set-up opened isn't
        // counted as a result of the action.
        const size_t windowsBefore = c.videoViewWindowArray().size();
        login->logIn();
        EXPECT_FALSE(holds(c.localAuthenWindowArray(), login));

        const auto& windows = c.videoViewWindowArray();
        switch (where) {
        case Where::IdleWindow:
            ASSERT_EQ(windows.size(), 1u);
            EXPECT_EQ(w.viewOf(0)->device, camera);
            EXPECT_TRUE(w.viewOf(0)->playing);
            break;
        case Where::WindowNowPlaying:
        case Where::NoWindow:
            ASSERT_EQ(windows.size(), windowsBefore + 1);
            EXPECT_EQ(w.viewOf(windows.size() - 1)->device, camera);
            if (where == Where::WindowNowPlaying) {
                EXPECT_NE(w.viewOf(0)->device, camera);
            }
            break;
        case Where::Grid:
            EXPECT_TRUE(windows.empty());
            ASSERT_NE(c.seletedVideoViewController(), nullptr);
            EXPECT_EQ(c.seletedVideoViewController()->getTerDevice(), camera);
            break;
        case Where::Unknown:
            // Only the login went.
            EXPECT_EQ(windows.size(), windowsBefore);
            EXPECT_EQ(w.dialogs.size(), 1u);
            break;
        }
    }
}

// The twin has the same serial but is another object, and its window was opened first. A search by
// number could stop at the twin, so its empty call list proves that results are matched to the
// very device they came for.
TEST(DialogResults, AnIdleCamerasPropertyResultsReachItsPropertyWindowThroughTheMainWindow) {
    DialogWindow w;
    C& c = *w.c;
    auto camera = cloudCamera("C-1");
    auto twin = cloudCamera("C-1");
    RecDialog* twinWindow = w.open(K::CloudProperty, twin);
    RecDialog* mine = w.open(K::CloudProperty, camera);
    // The window is every idle camera's delegate without being told.
    ASSERT_NE(c.idleCameraDelegate(), nullptr);
    camera->setDelegate(c.idleCameraDelegate());
    auto d = camera->delegate();
    ASSERT_NE(d, nullptr);
    // The tag decides which half of the property window hears a result: video, audio, or neither
    // for any other tag. The error codes all differ, so every recorded failure can be traced to
    // its call; -8 and -9 must not turn up.
    const sdk::Value video("configureVideoProterty"), audio("configureAudioProterty"), other("configureFrameSize");
    sdk::Dict attrs;
    attrs["brightness"] = sdk::Value("40");
    d->onGetTermGeneralConfigSuccess(camera, attrs, video);
    d->onGetTermGeneralConfigFail(camera, video, -4);
    d->onGetTermGeneralConfigSuccess(camera, attrs, audio);
    d->onGetTermGeneralConfigFail(camera, audio, -5);
    d->onSetTermGeneralConfigSuccess(camera, video);
    d->onSetTermGeneralConfigFail(camera, video, -6);
    d->onSetTermGeneralConfigSuccess(camera, audio);
    d->onSetTermGeneralConfigFail(camera, audio, -7);
    // Other tags are no property window's.
    d->onGetTermGeneralConfigSuccess(camera, attrs, other);
    d->onSetTermGeneralConfigFail(camera, other, -8);
    // A tag that holds a number instead of text must be passed over like an unknown name.
    d->onGetTermGeneralConfigFail(camera, sdk::Value(int64_t(3)), -9);
    EXPECT_EQ(mine->window->calls,
              (Calls{"videoViewRefreshSuccess:40", "videoViewRefreshFail:-4", "audioViewRefreshSuccess:40",
                     "audioViewRefreshFail:-5", "videoViewApplySuccess", "videoViewApplyFail:-6",
                     "audioViewApplySuccess", "audioViewApplyFail:-7"}));
    EXPECT_TRUE(twinWindow->window->calls.empty());

    // With its window closed the results are dropped.
    mine->end(E::Close);
    d->onSetTermGeneralConfigSuccess(camera, video);
    EXPECT_EQ(mine->window->calls.size(), 8u);
    EXPECT_TRUE(twinWindow->window->calls.empty());
}

// Grid mode: the views that are playing are told to stop talking and listening, each just for what
// it was doing. Single-window mode: the grid is left alone and a notification goes out instead.
TEST(DialogResults, ANewTalkModeStopsEveryPlayingViewsTalkAndListenInTheGridOrTellsTheSingleWindows) {
    ToolWindow w;
    C& c = *w.c;
    c.setIsInSingleVideoType(false);
    c.setVideoLayoutType(9);
    c.videoViewLayout();
    ASSERT_GE(c.videoViewControllerArray().size(), 4u);
    ToolView* talksAndListens = w.view(0);
    ToolView* listens = w.view(1);
    ToolView* idle = w.view(2);
    talksAndListens->play("A");
    talksAndListens->talking = talksAndListens->listening = true;
    listens->play("B");
    listens->listening = true;
    idle->listening = idle->talking = true; // not playing: left alone
    c.videoViewHasSelected(listens);
    // Set-up has recorded calls of its own, so the lists are emptied to leave only what the change
    // of voice format causes.
    for (ToolView* v : {talksAndListens, listens, idle})
        v->calls.clear();
    const int selections = listens->selections;
    c.onSoftwareSettingWindowApplyWithVoiceFormatChanged();
    // The order counts here: speaking stops before listening. The second view wasn't talking and
    // so gets stopListen alone.
    EXPECT_EQ(talksAndListens->calls, (Calls{"stopSpeak", "stopListen"}));
    EXPECT_EQ(listens->calls, (Calls{"stopListen"}));
    EXPECT_TRUE(idle->calls.empty());
    ASSERT_NE(c.downBoxlistenButton, nullptr);
    EXPECT_EQ(c.downBoxlistenButton->state(), ui::ButtonState::Off); // the toolbar shows the selection again
    // The button is refreshed without selecting the view a second time, so the selection count
    // must not move.
    EXPECT_EQ(listens->selections, selections);

    // Single-window mode: the windows hear it and do it themselves; the grid is left.
    c.setIsInSingleVideoType(true);
    talksAndListens->talking = true;
    talksAndListens->calls.clear();
    std::vector<std::string> heard;
    ui::appkit::Weakable token;
    ui::appkit::NotificationCenter::defaultCenter().addObserver(
        token, SingleWindowNote::VoiceFormatChanged, &c,
        [&](const ui::appkit::Notification& n) { heard.push_back(n.name); });
    c.onSoftwareSettingWindowApplyWithVoiceFormatChanged();
    EXPECT_EQ(heard, Calls{SingleWindowNote::VoiceFormatChanged});
    EXPECT_TRUE(talksAndListens->calls.empty());
    // The default centre outlives this test and the observer writes to a local vector by
    // reference, so it has to be removed before the vector goes.
    ui::appkit::NotificationCenter::defaultCenter().removeObserver(token);
}

TEST(DialogResults, ThePresetButtonsStoreAndGoToOneToFourOnTheSelectedView) {
    ToolWindow w;
    C& c = *w.c;
    using Action = void (C::*)(ui::View*);
    // Each action is paired with the call it must cause on the view, number included, so two
    // crossed handlers show up as a mismatch in the list below.
    const std::pair<Action, const char*> presets[] = {
        {&C::yunTaiAddOnePosition, "setReservedPosition:1"},     {&C::yunTaiAddTwoPosition, "setReservedPosition:2"},
        {&C::yunTaiAddThreePosition, "setReservedPosition:3"},   {&C::yunTaiAddFourPosition, "setReservedPosition:4"},
        {&C::yunTaiGotoOnePosition, "gotoReservedPosition:1"},   {&C::yunTaiGotoTwoPosition, "gotoReservedPosition:2"},
        {&C::yunTaiGotoThreePosition, "gotoReservedPosition:3"}, {&C::yunTaiGotoFourPosition, "gotoReservedPosition:4"},
    };
    // Nothing selected: nothing happens.
    c.videoViewHasSelected(nullptr);
    for (auto& p : presets)
        (c.*p.first)(nullptr);
    for (auto& v : c.videoViewControllerArray())
        EXPECT_TRUE(static_cast<ToolView*>(v.get())->calls.empty());

    ToolView* v = w.selectPlaying();
    Calls expected;
    for (auto& p : presets) {
        (c.*p.first)(nullptr);
        expected.push_back(p.second);
    }
    // Comparing whole lists also rules out extra calls: eight actions give exactly eight entries,
    // in order.
    EXPECT_EQ(v->calls, expected);

    // The interface file's buttons run them.
    v->calls.clear();
    // Different numbers for the two buttons, 3 to store and 2 to go to, so a mix-up of the rows or
    // of the tags can't pass.
    ASSERT_NE(c.storeButton(3), nullptr);
    c.storeButton(3)->performClick();
    c.goToButton(2)->performClick();
    EXPECT_EQ(v->calls, (Calls{"setReservedPosition:3", "gotoReservedPosition:2"}));
}

} // namespace
} // namespace vq::app
