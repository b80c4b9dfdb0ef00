// The main window opening and closing cameras, on the virtual clock with fake live views, a
// recording account panel and recording camera dialogs: where a camera opens in the grid, the LAN
// login parked before every LAN action and what runs after it, the camera's dialogs, the picture
// folder, and what the live views' open and close results do. The rename goes to the camera
// simulator on loopback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "SettingsRig.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "session/TermDeviceDelegate.h"

namespace vq::app {
namespace {

using test::MainLoopRig;

// Builds a Window per test, whose constructor installs the fakes before the first c->window() call
// loads the controller, then calls the controller directly and reads the outcome from the fakes. A
// camera travels as one shared object from request to view or dialog, so the tests compare device
// pointers. A dialog keeps the request it was made from, and its logIn() and end() go back through
// the request's owner, which resumes or drops the parked action. The fakes don't report open or
// close results by themselves: a test sets a view's playing flag and then hands the result to the
// controller.
class FakeView : public GridVideoView {
public:
    FakeView() : pane_(std::make_shared<ui::View>("fakePane", ui::Rect{0, 0, 100, 100})) {}
    ui::View* view() override { return pane_.get(); }
    bool isPlaying() const override { return playing; }
    // Drops the flag at once but sends no close result, so a test that needs the result calls
    // closeTermDeviceResultIn itself.
    void stopVideo() override { playing = false; }
    void videoViewIsSelected() override { selected = true; }
    void videoViewIsNotSelected() override { selected = false; }
    void layoutImageView() override { ++layouts; }
    float getLostRate() const override { return 0; }
    const std::map<std::string, std::string>& configureDict() const override { return config; }
    sdk::TermDeviceRef getTerDevice() const override { return device; }
    bool isAudioPlayInRuning() const override { return false; }
    bool isAudioRecordInRuning() const override { return false; }
    bool isVideoRecordInRuning() const override { return false; }
    bool isFullScreenFlag() const override { return false; }
    void setFullScreen() override {}
    void setIsInSingleType(bool) override {}
    void setDelegate(VQVideoViewControllerDelegate*) override {}
    void moveVideoUp() override {}
    void moveVideoRight() override {}
    void moveVideoDown() override {}
    void moveVideoLeft() override {}
    void resetTermDevice() override {}
    void setTermDevice(const sdk::TermDeviceRef& d) override { device = d; }
    // Counts the call, which is how a view started by the window (plays is 1) differs from one put
    // in the playing state by playCloud (plays stays 0).
    void playVideo() override {
        ++plays;
        playing = true;
    }

    // Sets up a view that already plays, without going through playVideo. The device is a new
    // object, so its pointer identifies this view's camera even when another object carries the
    // same serial.
    void playCloud(const std::string& serial) {
        device = sdk::TermDevice::create();
        device->deviceNumber = serial;
        playing = true;
    }

    // view() hands out a raw pointer to this pane, so the pane must live as long as the fake does.
    std::shared_ptr<ui::View> pane_;
    bool playing = false, selected = false;
    int layouts = 0, plays = 0;
    std::map<std::string, std::string> config;
    sdk::TermDeviceRef device;
};

// The overrides record without calling the base class, so the panel's own reactions don't run and
// the expected lists hold just what the window called.
class RecordingPanel : public VQUserViewController {
public:
    void openDeviceSuccess() override { calls.push_back("openDeviceSuccess"); }
    void closeDeviceSuccess() override { calls.push_back("closeDeviceSuccess"); }
    void logoutSuccess() override { calls.push_back("logoutSuccess"); }
    void willShowUserView() override { calls.push_back("willShowUserView"); }
    // Left out of the record, so a login notice cannot show up in the lists that the tests
    // compare.
    void loginSuccess() override {}
    std::vector<std::string> calls;
};

// logout() notes the timeout and answers with canLogout, but it leaves loggedIn alone and reports
// no logout result. What follows an accepted logout is therefore not played out here.
class FakeAccount : public AccountSession {
public:
    bool loggedIn = false, canLogout = true;
    std::vector<double> logouts;
    bool isLoggedIn() const override { return loggedIn; }
    bool logout(double sec, sdk::SdkError*) override {
        logouts.push_back(sec);
        return canLogout;
    }
};

// A dialog that records what the window asks of it.
class FakeDialog : public CameraDialog {
public:
    explicit FakeDialog(const CameraDialogRequest& r) : request(r) {}
    CameraDialogKind kind() const override { return request.kind; }
    sdk::TermDeviceRef termDevice() const override { return request.device; }
    void bringToFront() override { calls.push_back("front"); }
    void authentication() override { calls.push_back("authentication"); }
    std::shared_ptr<sdk::Dict> nextAction() const override { return request.nextAction; }
    // The login's camera took the credentials.
    void logIn(const std::string& password = "pw") {
        // The password has to be on the device before the owner hears of the login, because the
        // resumed action reads it: opening after the login does nothing for a camera without one.
        request.device->localPassword = password;
        // The owner is held weakly. Once the controller is gone, lock() gives null and the login
        // is dropped.
        if (auto owner = request.owner.lock()) owner->cameraDialogLoggedIn(*this, request.nextAction);
    }
    // Ends the dialog without a login. The controller lets it go, while Window::dialogs still
    // holds the fake, so its calls can be read afterwards.
    void end() {
        if (auto owner = request.owner.lock()) owner->cameraDialogEnded(*this);
    }
    // A copy of the request, so the device and the parked action stay available after the maker's
    // argument is gone.
    CameraDialogRequest request;
    std::vector<std::string> calls;
};

// Has no behavior; the tests compare its address with a device's delegate to see whether the
// camera was handed back to the idle delegate.
struct IdleEvents : sdk::TermDeviceDelegate {};

// Makes a new object on each call, so two calls with one serial give equal cameras that are not
// identical. Without a password localPassword stays untouched, and openLocalDevice then asks for a
// login.
sdk::TermDeviceRef lanCamera(const std::string& serial, const std::string& ip, const std::string& password = "") {
    auto d = sdk::TermDevice::create();
    d->isLocalDevice = true;
    d->deviceNumber = serial;
    d->localIp = ip;
    d->localUsername = std::string("admin");
    if (!password.empty()) d->localPassword = password;
    return d;
}

// Leaves isLocalDevice as create() set it, which is what makes the window treat the camera as a
// cloud one.
sdk::TermDeviceRef cloudCamera(const std::string& serial) {
    auto d = sdk::TermDevice::create();
    d->deviceNumber = serial;
    return d;
}

// The rig is declared first, so it is built before the controller and destroyed after it.
struct Window {
    MainLoopRig rig;
    std::shared_ptr<VQMultiVideoWindowController> c = std::make_shared<VQMultiVideoWindowController>();
    std::shared_ptr<RecordingPanel> panel = std::make_shared<RecordingPanel>();
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
    std::shared_ptr<IdleEvents> idle = std::make_shared<IdleEvents>();
    std::vector<std::shared_ptr<FakeDialog>> dialogs;

    Window() {
        // Must be set before the load, since loading already fills the first grid with views.
        // view() relies on this maker too, because it casts to FakeView.
        c->setVideoViewMaker([] { return std::make_shared<FakeView>(); });
        c->setUserViewController(panel);
        c->setAccountSession(account);
        // An empty search, so a search request from the window does nothing.
        c->setLocalSearch([] {});
        c->setIdleCameraDelegate(idle);
        // Keeps each dialog in the order it was made, even after the controller drops it. An index
        // into dialogs is thus the creation order, and a growing size means that a new window was
        // asked for.
        c->setCameraDialogMaker([this](const CameraDialogRequest& r) {
            dialogs.push_back(std::make_shared<FakeDialog>(r));
            return dialogs.back();
        });
        // The first window() call performs the load; on failure the load's own message is printed
        // with the expectation.
        EXPECT_NE(c->window(), nullptr) << c->loadResult().failure;
        c->videoTargetView->setFrame({0, 0, 1000, 700});
    }
    // Releases the window and then drains the run loop while the fakes and the rig still exist, so
    // queued work doesn't run against destroyed members.
    ~Window() {
        c->releaseWindow();
        rig.runLoop.runUntilIdle();
    }
    // at() throws when the index is outside the current grid. The pointer is good only while the
    // grid holds the view, because a layout may replace idle ones.
    FakeView* view(size_t i) { return static_cast<FakeView*>(c->videoViewControllerArray().at(i).get()); }
    // Returns the array's size when the view is not in the grid, a value that no valid cell index
    // can equal.
    size_t indexOf(GridVideoView* v) {
        const auto& a = c->videoViewControllerArray();
        for (size_t i = 0; i < a.size(); ++i)
            if (a[i].get() == v) return i;
        return a.size();
    }
    // The order matters. A layout moves playing views to the first cells, so marking views 1 to 4
    // of nine before it would leave them in cells 0 to 3. The selection comes last because the
    // layout makes one of its own.
    void grid(int size, const std::vector<size_t>& playing, size_t selected) {
        c->setVideoLayoutType(size);
        c->videoViewLayout();
        for (size_t i : playing)
            view(i)->playCloud(std::string("P").append(std::to_string(i)));
        c->videoViewHasSelected(view(selected));
    }
    // Collects the text of each ordered window that has a label named "message"; an empty result
    // means that no message is showing.
    std::vector<std::string> promptTexts() {
        std::vector<std::string> out;
        for (ui::Window* w : rig.model->orderedWindows())
            if (auto* l = dynamic_cast<ui::Label*>(w->findView("message"))) out.push_back(l->text());
        return out;
    }
};

// The selected view wins when idle, even with idle views before it. Otherwise the first idle cell
// is taken: with 1 to 4 of nine playing and 3 selected, that is cell 0.
TEST(MainWindowOpen, TheCameraGoesToTheSelectedIdleViewOrTheFirstIdleViewWhichBecomesSelected) {
    struct Case {
        const char* name;
        int size;
        std::vector<size_t> playing;
        size_t selected;
        size_t expected;
        int layoutAfter;
    };
    const Case cases[] = {
        {"selected idle, idle views before it", 4, {}, 2, 2, 4},
        {"selected plays", 4, {0, 1}, 0, 2, 4},
        {"selected plays, idle view before it", 9, {1, 2, 3, 4}, 3, 0, 9},
        {"four of four playing grows to nine", 4, {0, 1, 2, 3}, 1, 4, 9},
        {"24 of 25 playing",
         25,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24},
         5,
         23,
         25},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Window w;
        w.grid(k.size, k.playing, k.selected);
        auto camera = cloudCamera("NEW");
        w.c->OpenDevice(camera);
        // With four of four playing there is no idle view, so the grid has to grow before the
        // camera is placed. The old views keep cells 0 to 3 and the camera lands in cell 4 of
        // nine.
        EXPECT_EQ(w.c->videoLayoutType(), k.layoutAfter);
        ASSERT_NE(w.c->seletedVideoViewController(), nullptr);
        EXPECT_EQ(w.indexOf(w.c->seletedVideoViewController()), k.expected);
        FakeView* v = w.view(k.expected);
        EXPECT_EQ(v->device, camera);
        EXPECT_EQ(v->plays, 1);
        EXPECT_TRUE(v->selected);
        // Selecting the target has to deselect the previous view, so no other view may still be
        // marked.
        for (size_t i = 0; i < w.c->videoViewControllerArray().size(); ++i)
            if (i != k.expected) {
                EXPECT_FALSE(w.view(i)->selected) << i;
            }
        EXPECT_TRUE(w.promptTexts().empty());
    }
}

// Twenty-five is the largest grid, so a full one can neither grow nor give a view up: devices,
// play counts and selection must stay as they were.
TEST(MainWindowOpen, WithAllTwentyFiveViewsPlayingNothingOpensAndTheMessageShowsForTwoSeconds) {
    Window w;
    std::vector<size_t> all;
    for (size_t i = 0; i < 25; ++i)
        all.push_back(i);
    w.grid(25, all, 7);
    // Keeps the device objects themselves, so a replacement with an equal serial would still be
    // noticed.
    std::vector<sdk::TermDeviceRef> before;
    for (size_t i = 0; i < 25; ++i)
        before.push_back(w.view(i)->device);
    w.c->OpenDevice(cloudCamera("NEW"));
    for (size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(w.view(i)->device, before[i]);
        EXPECT_EQ(w.view(i)->plays, 0);
    }
    EXPECT_EQ(w.c->seletedVideoViewController(), w.view(7));
    EXPECT_EQ(w.promptTexts(),
              (std::vector<std::string>{"Every video view is in use: close a camera to open another."}));
    // Runs 0.3 seconds past the two that the message lasts, so the check doesn't fall on the
    // moment it goes.
    w.rig.loop->runForSec(2.3);
    EXPECT_TRUE(w.promptTexts().empty());
}

TEST(MainWindowOpen, ADoubleClickSelectsTheViewOfThatVeryCameraObject) {
    Window w;
    w.grid(4, {0, 2}, 0);
    auto same = w.view(2)->device;
    // The same serial in another object. It must not match, so the selection stays on view 0 until
    // the original object is passed.
    auto equal = cloudCamera(same->deviceNumber.value());
    w.c->localTermDeviceHasOpen(equal);
    EXPECT_EQ(w.c->seletedVideoViewController(), w.view(0));
    w.c->termDeviceHasOpen(same);
    EXPECT_EQ(w.c->seletedVideoViewController(), w.view(2));
    EXPECT_TRUE(w.view(2)->selected);
    EXPECT_FALSE(w.view(0)->selected);
}

// Cameras added by address share one serial, so it cannot tell them apart and their login windows
// are matched by localIp instead.
TEST(MainWindowLan, AnAddressCameraWithAPasswordOpensAtOnceWithoutOneALoginWindowAsksByAddress) {
    Window w;
    w.c->openLocalDevice(lanCamera(kAddedByAddressSerial, "127.0.0.9", "pw"));
    // The camera takes view 0, which is why the later login opens its camera in view 1.
    EXPECT_EQ(w.view(0)->plays, 1);
    EXPECT_TRUE(w.dialogs.empty());

    auto a = lanCamera(kAddedByAddressSerial, "127.0.0.10");
    w.c->openLocalDevice(a);
    ASSERT_EQ(w.dialogs.size(), 1u);
    EXPECT_EQ(w.dialogs[0]->request.kind, CameraDialogKind::Login);
    // Shown at once: no silent attempt with an entry remembered for "%20".
    EXPECT_EQ(w.dialogs[0]->calls, (std::vector<std::string>{"front"}));
    // The action waits as a dictionary on the login's request and comes back with
    // cameraDialogLoggedIn; opening the video needs no entry beyond the action itself.
    EXPECT_EQ(*w.dialogs[0]->nextAction(), (sdk::Dict{{kNextActionKey, kNextActionIsOpenVideo}}));
    EXPECT_EQ(w.c->localAuthenWindowArray().size(), 1u);
    // Another object with the same address brings that window forward; another address gets its own.
    w.c->openLocalDevice(lanCamera(kAddedByAddressSerial, "127.0.0.10"));
    EXPECT_EQ(w.dialogs.size(), 1u);
    EXPECT_EQ(w.dialogs[0]->calls, (std::vector<std::string>{"front", "front"}));
    w.c->openLocalDevice(lanCamera(kAddedByAddressSerial, "127.0.0.11"));
    EXPECT_EQ(w.dialogs.size(), 2u);
    // Asking for a login must not start any video; view 1 stays idle until the login is reported.
    EXPECT_EQ(w.view(1)->plays, 0);

    // The login succeeds: the window leaves the list and the camera opens in the next idle view.
    w.dialogs[0]->logIn();
    // Two logins were waiting, for the addresses ending in 10 and 11. The first succeeded, so one
    // remains.
    EXPECT_EQ(w.c->localAuthenWindowArray().size(), 1u);
    EXPECT_EQ(w.view(1)->device, a);
    EXPECT_EQ(w.view(1)->plays, 1);
}

TEST(MainWindowLan, ASearchedCameraGetsOneLoginWindowPerSerialWithItsSilentAttempt) {
    Window w;
    auto cam = lanCamera("SN1", "127.0.0.1");
    w.c->openLocalDevice(cam);
    ASSERT_EQ(w.dialogs.size(), 1u);
    EXPECT_EQ(w.dialogs[0]->calls, (std::vector<std::string>{"authentication"}));
    EXPECT_EQ(w.dialogs[0]->request.device, cam);
    // Any request for the same serial while it runs brings it forward, whatever the action.
    w.c->openLocalDevice(lanCamera("SN1", "127.0.0.1"));
    w.c->showLocalDeviceProtertyView(cam);
    w.c->showLocalUserProtertyView(lanCamera("SN1", "127.0.0.1"));
    w.c->changeLocalTermDeviceName(cam, "Porch");
    EXPECT_EQ(w.dialogs.size(), 1u);
    // One silent attempt when the window is made, then one "front" for each of the four further
    // requests, whatever they asked for.
    EXPECT_EQ(w.dialogs[0]->calls, (std::vector<std::string>{"authentication", "front", "front", "front", "front"}));
    w.c->openLocalDevice(lanCamera("SN2", "127.0.0.1"));
    EXPECT_EQ(w.dialogs.size(), 2u);
    // Refused or cancelled: the parked action never runs, and the next request asks again.
    w.dialogs[0]->end();
    // SN2's login is the one left; ending SN1's must not touch it.
    EXPECT_EQ(w.c->localAuthenWindowArray().size(), 1u);
    EXPECT_EQ(w.view(0)->plays, 0);
    w.c->openLocalDevice(cam);
    // The ended login is no longer in the list, so the same camera gets a third dialog and not the
    // old one brought forward.
    EXPECT_EQ(w.dialogs.size(), 3u);
}

// Runs the same steps for three actions: park, log in, open, ask again with the same object, ask
// with an equal one, end. The table supplies the call, the parked dictionary, the dialog kind and
// the list that must hold the window.
TEST(MainWindowLan, EachActionParksItsNextActionAndRunsItsWindowAfterTheLogin) {
    struct Case {
        const char* name;
        std::function<void(VQMultiVideoWindowController&, const sdk::TermDeviceRef&)> ask;
        sdk::Dict next;
        CameraDialogKind opens;
        // Reads the controller's list for this kind of window, so a dialog filed in another list
        // would fail the row.
        std::function<size_t(VQMultiVideoWindowController&)> listSize;
    };
    using C = VQMultiVideoWindowController;
    const Case cases[] = {
        {"settings",
         [](C& c, auto& d) { c.showLocalDeviceProtertyView(d); },
         {{kNextActionKey, kNextActionIsProterty}},
         CameraDialogKind::LanSettings,
         [](C& c) { return c.setTermDeviceProtertyArray().size(); }},
        {"administrator",
         [](C& c, auto& d) { c.showLocalUserProtertyView(d); },
         {{kNextActionKey, kNextActionIsUserInfo}},
         CameraDialogKind::AdminAccount,
         [](C& c) { return c.setTermDeviceAdminInfoArray().size(); }},
        {"video password",
         [](C& c, auto& d) { c.showLocalPasswordView(d); },
         {{kNextActionKey, kNextActionIsPassword}},
         CameraDialogKind::VideoPassword,
         [](C& c) { return c.setTermDeviceVideoPasswordArray().size(); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Window w;
        auto cam = lanCamera("SN1", "127.0.0.1");
        k.ask(*w.c, cam);
        ASSERT_EQ(w.dialogs.size(), 1u);
        EXPECT_EQ(*w.dialogs[0]->nextAction(), k.next);
        EXPECT_EQ(w.dialogs[0]->calls, (std::vector<std::string>{"authentication"}));
        // The window's own list stays empty while the login is pending; the request exists just as
        // the parked action.
        EXPECT_EQ(k.listSize(*w.c), 0u);
        w.dialogs[0]->logIn();
        EXPECT_TRUE(w.c->localAuthenWindowArray().empty());
        ASSERT_EQ(w.dialogs.size(), 2u);
        EXPECT_EQ(w.dialogs[1]->request.kind, k.opens);
        EXPECT_EQ(w.dialogs[1]->request.device, cam);
        EXPECT_EQ(w.dialogs[1]->calls, (std::vector<std::string>{"front"}));
        EXPECT_EQ(k.listSize(*w.c), 1u);
        // The login resumes the parked action alone and must not open the video as well.
        EXPECT_EQ(w.view(0)->plays, 0);
        // Open for this very object: asked again, it comes forward with no login.
        k.ask(*w.c, cam);
        EXPECT_EQ(w.dialogs.size(), 2u);
        EXPECT_EQ(w.dialogs[1]->calls, (std::vector<std::string>{"front", "front"}));
        // Another object of the same camera logs in for its own window.
        auto other = lanCamera("SN1", "127.0.0.1");
        // Open windows are matched by object, so an equal camera is not recognized and goes
        // through a login of its own.
        k.ask(*w.c, other);
        ASSERT_EQ(w.dialogs.size(), 3u);
        EXPECT_EQ(w.dialogs[2]->request.kind, CameraDialogKind::Login);
        w.dialogs[2]->logIn();
        ASSERT_EQ(w.dialogs.size(), 4u);
        EXPECT_EQ(k.listSize(*w.c), 2u);
        // Asked again for the first object: the settings bring every settings window forward,
        // the others only that object's.
        k.ask(*w.c, cam);
        const bool every = k.opens == CameraDialogKind::LanSettings;
        // The first window was brought forward on opening, on the second request and now, three
        // times. The second window has its opening call, plus one more in the settings row, where
        // all settings windows come forward.
        EXPECT_EQ(w.dialogs[1]->calls.size(), 3u);
        EXPECT_EQ(w.dialogs[3]->calls.size(), every ? 2u : 1u);
        // Its end lets it go.
        w.dialogs[1]->end();
        // Two windows were open and one ended, so the other object's window stays.
        EXPECT_EQ(k.listSize(*w.c), 1u);
    }
}

// Checks the password rule on both ways in: a direct call without a password, and a login that
// reports success but leaves an empty one.
TEST(MainWindowLan, OpeningAfterTheLoginNeedsTheCamerasPassword) {
    Window w;
    w.c->openLocalDeviceAfterAuthencation(lanCamera("SN1", "127.0.0.1"));
    EXPECT_EQ(w.view(0)->plays, 0);
    auto cam = lanCamera("SN1", "127.0.0.1");
    w.c->openLocalDevice(cam);
    // Sets an empty password, which counts as none, so the resumed open does nothing.
    w.dialogs[0]->logIn("");
    EXPECT_EQ(w.view(0)->plays, 0);
    w.c->openLocalDeviceAfterAuthencation(lanCamera("SN1", "127.0.0.1", "pw"));
    EXPECT_EQ(w.view(0)->plays, 1);
}

// Cloud property windows are matched by object, so two equal cameras get two windows. The add
// windows exist once per kind and are brought forward when asked for again.
TEST(MainWindowCloud, OnePropertyWindowPerCameraObjectAndTheAddWindowsMadeOnce) {
    Window w;
    sdk::CamConnection* connection = reinterpret_cast<sdk::CamConnection*>(&w); // only compared
    w.c->setCamConnection(connection);
    w.c->setAccountSession(w.account);
    auto a = cloudCamera("C1");
    w.c->setInternetDeviceProterty(a);
    w.c->setInternetDeviceProterty(a);
    w.c->setInternetDeviceProterty(cloudCamera("C1"));
    // Three requests for two objects make two dialogs; the repeated one shows as a second "front"
    // on the first.
    ASSERT_EQ(w.dialogs.size(), 2u);
    EXPECT_EQ(w.dialogs[0]->request.kind, CameraDialogKind::CloudProperty);
    EXPECT_EQ(w.dialogs[0]->request.connection, connection);
    EXPECT_EQ(w.dialogs[0]->calls, (std::vector<std::string>{"front", "front"}));
    EXPECT_EQ(w.c->internetProtertyWindowArray().size(), 2u);
    w.dialogs[0]->end();
    EXPECT_EQ(w.c->internetProtertyWindowArray().size(), 1u);

    // Empties the test's record so that indexes start at 0 again; the controller keeps its own
    // lists.
    w.dialogs.clear();
    w.c->addInternetDevice();
    w.c->addInternetDevice();
    w.c->addLocalDevice();
    w.c->addLocalDevice();
    ASSERT_EQ(w.dialogs.size(), 2u);
    EXPECT_EQ(w.dialogs[0]->request.kind, CameraDialogKind::AddCloudCamera);
    EXPECT_EQ(w.dialogs[0]->request.connection, connection);
    EXPECT_EQ(w.dialogs[1]->request.kind, CameraDialogKind::AddLanCamera);
    for (auto& d : w.dialogs)
        EXPECT_EQ(d->calls, (std::vector<std::string>{"front", "front"}));
    // Takes the made-up pointer back before the destructor releases the window, so the release
    // doesn't meet it.
    w.c->setCamConnection(nullptr);
}

// The camera's folder is looked for under the store when one is set, else under the home folder.
// When it is missing, the fallback is the base folder under home, even with a store set.
TEST(MainWindowFolder, TheCameraFolderUnderTheStoreOrHomeIsRevealedWhenItExistsElseTheBaseFolder) {
    struct Case {
        const char* name;
        const char* store; // null: no default
        bool cameraFolder;
        bool expectCamera;
    };
    const Case cases[] = {
        {"home, camera folder there", nullptr, true, true}, {"home, no camera folder", nullptr, false, false},
        {"empty store counts as absent", "", true, true},   {"store, camera folder there", "store", true, true},
        {"store, no camera folder", "store", false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Window w;
        auto shell = std::dynamic_pointer_cast<ui::RecordingShell>(w.rig.app->services().shell);
        ASSERT_NE(shell, nullptr);
        const std::string home = w.rig.services.folders->home();
        // Null and "" both leave the path empty, but below just the null case skips writing the
        // default, so "" tests a default that is present and empty.
        const std::string store = k.store && *k.store ? w.rig.dir.file("store") : std::string();
        if (k.store) w.rig.app->services().defaults->setText("qorv_ipcam_storeFilePath", store);
        const std::string base = home + "/Pictures/Ipcam";
        // The serial "A/B" becomes the single folder name "A_B"; left as it is, the slash would
        // make two levels.
        const std::string cameraFolder = (k.store && *k.store ? store + "/Ipcam" : base) + "/A_B";
        if (k.cameraFolder) {
            ASSERT_EQ(std::system(("mkdir -p '" + cameraFolder + "'").c_str()), 0);
        }
        w.c->openInternetDeviceFolder(cloudCamera("A/B")); // the serial's "/" cannot reach outside
        struct stat st {};
        // The base folder has to exist afterwards in each row. In the store rows the test doesn't
        // create it, so the window must have done so.
        EXPECT_EQ(::stat(base.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(shell->revealed, (std::vector<std::string>{k.expectCamera ? cameraFolder : base}));
    }
}

TEST(MainWindowResults, OpenResultsRefreshTheToolbarTheOutlineAndTheFailedCamerasDelegate) {
    Window w;
    w.grid(4, {0, 1}, 1);
    // A title that no camera has, so "P1" afterwards can come only from the open result.
    w.c->window()->setTitle("x");
    // Earlier layouts have already counted, so the check is for one more than this.
    const int layouts = w.view(1)->layouts;
    w.panel->calls.clear();
    w.c->openTermDeviceSuccessIn(w.view(1));
    EXPECT_EQ(w.panel->calls, (std::vector<std::string>{"openDeviceSuccess"}));
    EXPECT_EQ(w.view(1)->layouts, layouts + 1);
    EXPECT_EQ(w.c->window()->title(), "P1");

    // A failed open leaves the view idle but still holding its device. That device goes back to
    // the idle delegate, and the panel hears nothing new.
    w.view(0)->playing = false;
    w.c->openTermDeviceFailIn(w.view(0));
    EXPECT_EQ(w.view(0)->device->delegate(), w.idle);
    EXPECT_EQ(w.panel->calls.size(), 1u);
}

// The result handler takes different paths: while the window closes it logs out or quits once
// nothing plays, and otherwise the camera's kind, the login and the other playing cameras decide
// what the panel is told.
TEST(MainWindowResults, CloseResultsTable) {
    struct Case {
        const char* name;
        bool closing, loggedIn, canLogout, localCamera, otherCloudPlays;
        size_t logouts;
        bool quits;
        std::vector<std::string> panel;
        // Whether the closed camera's device ends up with the idle delegate. The two rows for a
        // cloud camera closed while logged out expect that it does not.
        bool delegateBack;
    };
    const Case cases[] = {
        {"closing, all closed, logged in: logout",
         true,
         true,
         true,
         false,
         false,
         1,
         false,
         {"closeDeviceSuccess"},
         true},
        {"closing, logout refused: quit", true, true, false, false, false, 1, true, {"closeDeviceSuccess"}, true},
        {"closing, logged out: quit", true, false, true, true, false, 0, true, {"closeDeviceSuccess"}, true},
        {"cloud camera closed logged out, no other cloud camera",
         false,
         false,
         true,
         false,
         false,
         0,
         false,
         {"logoutSuccess", "willShowUserView"},
         false},
        {"cloud camera closed logged out, another plays", false, false, true, false, true, 0, false, {}, false},
        {"cloud camera closed logged in", false, true, true, false, false, 0, false, {"closeDeviceSuccess"}, true},
        {"LAN camera closed logged out", false, false, true, true, true, 0, false, {"closeDeviceSuccess"}, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Window w;
        w.account->loggedIn = k.loggedIn;
        w.account->canLogout = k.canLogout;
        w.grid(4, {0, 1}, 1);
        w.view(0)->device->isLocalDevice = k.localCamera;
        if (!k.otherCloudPlays) w.view(1)->playing = false;
        if (k.closing) {
            // The logout is allowed during close() and set to the row's value just before the
            // result, so a refusal can take effect only in the result handler.
            w.account->canLogout = true;
            w.view(1)->playing = true; // its stop comes back as a result later
            // Both views play here, so close() stops them and waits. FakeView::stopVideo clears
            // their flags, so the result reported below finds nothing playing and goes on to log
            // out or quit.
            w.c->window()->close();
            EXPECT_TRUE(w.account->logouts.empty());
            w.account->canLogout = k.canLogout;
        }
        // Forgets what the set-up and close() told the panel, leaving the calls made by the result
        // itself.
        w.panel->calls.clear();
        w.view(0)->playing = false;
        w.c->closeTermDeviceResultIn(w.view(0));
        EXPECT_EQ(w.account->logouts.size(), k.logouts);
        if (k.logouts) {
            EXPECT_EQ(w.account->logouts[0], kCloseLogoutTimeoutSec);
        }
        EXPECT_EQ(w.rig.app->isTerminated(), k.quits);
        EXPECT_EQ(w.panel->calls, k.panel);
        EXPECT_EQ(w.view(0)->device->delegate() == w.idle, k.delegateBack);
    }
}

// The rename after the login: five seconds, the serial as tag, the name kept until the result.
TEST(MainWindowLan, ARenameRunsOnlyAfterTheLoginAndKeepsTheNameUnderTheSerial) {
    Window w;
    // Declared after the window, so it is destroyed first; the clients' workers must therefore
    // have ended before the test returns.
    test::CamSim sim;
    ASSERT_NE(sim.port(), 0);
    // Holds the clients beyond releaseWindow(), so their worker counts can still be read at the
    // end.
    std::vector<std::shared_ptr<lan::LocalSetting>> made;
    w.c->setRenameLocalSettingMaker([&] {
        auto s = lan::LocalSetting::create();
        // A fixed table with just the loopback address, so the client doesn't depend on the
        // machine's interfaces.
        s->setInterfaceSource([] { return lan::InterfaceTable{{"0a:1b:2c:3d:4e:01", "127.0.0.1"}}; });
        s->setCameraPort(sim.port());
        s->setTargetAddr("127.0.0.1");
        made.push_back(s);
        return s;
    });
    auto cam = lanCamera("SN1", "127.0.0.1");
    cam->localAttribute["sn"] = "SN1";
    cam->localAttribute["searchsourceip"] = "127.0.0.1";
    w.c->changeLocalTermDeviceName(cam, "Porch");
    ASSERT_EQ(w.dialogs.size(), 1u);
    EXPECT_EQ(*w.dialogs[0]->nextAction(),
              (sdk::Dict{{kNextActionKey, kNextActionIsDeviceName}, {kNextActionDeviceNameKey, "Porch"}}));
    // The client is made when the parked rename is resumed, not when it is asked for.
    EXPECT_TRUE(made.empty());
    w.dialogs[0]->logIn();
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(w.c->localSettingArray().size(), 1u);
    // The tag and the key of the kept name are the same serial, which lets a result that carries
    // the tag find its name.
    EXPECT_EQ(w.c->localSettingArray()[0]->tag(), std::optional<std::string>("SN1"));
    EXPECT_EQ(w.c->localSettingDict(), (std::map<std::string, std::string>{{"SN1", "Porch"}}));
    // The request is sent by a worker, so the test waits for it to arrive before reading the first
    // entry.
    EXPECT_TRUE(sim.waitRequests("set", "name", 1));
    EXPECT_NE(sim.requests("set", "name").at(0).find("Porch"), std::string::npos);

    // A camera the client refuses at call time (not a LAN camera): nothing kept, nothing shown.
    auto cloud = lanCamera("SN3", "127.0.0.1");
    cloud->isLocalDevice = false;
    w.c->changeLocalTermDeviceNameAfterAuthentication(cloud, "X");
    // The one client left is SN1's; the refused camera added none.
    EXPECT_EQ(w.c->localSettingArray().size(), 1u);
    EXPECT_TRUE(w.promptTexts().empty());

    w.c->releaseWindow();
    // Moves the virtual clock far ahead so that timed waits run out, then gives each client up to
    // 15 seconds for its started workers to end.
    w.rig.clock.advanceSec(600);
    for (auto& s : made)
        w.rig.runLoop.runUntil([&] { return s->stats().workersEnded == s->stats().workersStarted; }, 15.0);
}

} // namespace
} // namespace vq::app
