// The single-camera windows and the main window as their hub, on the virtual clock with fake live
// views, recording camera dialogs and a recording account: making a window and starting its
// camera, the window limit, busy cameras, the LAN login before a LAN camera opens, the
// notifications and their single-mode-only rule, closing (the last window's logout or quit),
// going back to the grid, the window's title, start, play button, open and close results and its
// quality timer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "SettingsRig.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/single/VQSingleVideoWindowController.h"
#include "devicetest/RecordingAdapter.h"
#include "session/TermDeviceDelegate.h"

namespace vq::app {
namespace {

using test::MainLoopRig;
using ui::ButtonState;

// Live view without a stream. Its playing state is a plain flag that playVideo, stopVideo or a
// test flips, and it sends no open or close results. A test that needs the window to go on must
// therefore call openTermDeviceSuccess, closeTermDeviceSuccess or their failure twins on the
// window itself.
class FakeView : public GridVideoView {
public:
    // The pane starts with a size of its own, so a frame that later equals the content view's
    // bounds shows that the window laid it out.
    FakeView() : pane_(std::make_shared<ui::View>("fakePane", ui::Rect{0, 0, 100, 100})) {}
    ui::View* view() override { return pane_.get(); }
    bool isPlaying() const override { return playing; }
    // Counts a stop even when the view is already idle, so an exact check on stops also catches a
    // second, needless one.
    void stopVideo() override {
        ++stops;
        playing = false;
    }
    void videoViewIsSelected() override {}
    void videoViewIsNotSelected() override { ++notSelected; }
    void layoutImageView() override {}
    float getLostRate() const override { return lostRate; }
    const std::map<std::string, std::string>& configureDict() const override { return config; }
    sdk::TermDeviceRef getTerDevice() const override { return device; }
    bool isAudioPlayInRuning() const override { return false; }
    bool isAudioRecordInRuning() const override { return false; }
    bool isVideoRecordInRuning() const override { return false; }
    bool isFullScreenFlag() const override { return false; }
    void setFullScreen() override {}
    void setIsInSingleType(bool s) override { single = s; }
    void setDelegate(VQVideoViewControllerDelegate* d) override { delegate = d; }
    void moveVideoUp() override {}
    void moveVideoRight() override {}
    void moveVideoDown() override {}
    void moveVideoLeft() override {}
    void resetTermDevice() override {}
    void setTermDevice(const sdk::TermDeviceRef& d) override { device = d; }
    void playVideo() override {
        ++plays;
        playing = true;
    }
    // Kept as an optional so that a test can tell "no origin was handed over" from an origin at
    // 0,0.
    void setVideoViewWindowPoint(ui::Point p) override { origin = p; }

    std::shared_ptr<ui::View> pane_;
    bool playing = false, single = false;
    int plays = 0, stops = 0, notSelected = 0;
    // Read by the window's quality timer as a fraction: 0.025 stands for 2.5 percent lost and
    // moves the quality image from Five to Three.
    float lostRate = 0;
    std::map<std::string, std::string> config;
    // Tests also write this field directly, which puts a camera into a window without passing the
    // hub's busy check or the LAN login.
    sdk::TermDeviceRef device;
    VQVideoViewControllerDelegate* delegate = nullptr;
    std::optional<ui::Point> origin;
};

// A single window that records the main window's notifications it hears.
class RecordingSingleWindow : public VQSingleVideoWindowController {
public:
    // Does not call the base class, so the window's own reaction to a notification is left out.
    // The lists prove delivery and order, not what a window does with the news.
    void onMainWindowNotification(const ui::appkit::Notification& n) override {
        heard.push_back(n.name);
        objects.push_back(n.object);
        // Only a notification that carries the device list adds an entry here. The any_cast
        // demands exactly a vector of TermDeviceRef and throws on another type, so a changed
        // payload type fails the test.
        if (auto it = n.userInfo.find(SingleWindowNote::DeviceListKey); it != n.userInfo.end())
            lists.push_back(std::any_cast<std::vector<sdk::TermDeviceRef>>(it->second).size());
    }
    std::vector<std::string> heard;
    std::vector<const void*> objects;
    std::vector<size_t> lists;
};

// Each override only notes its call and leaves the base class's work undone. All of them share one
// list, so the order between different calls stays visible.
class RecordingPanel : public VQUserViewController {
public:
    void openDeviceSuccess() override { calls.push_back("openDeviceSuccess"); }
    void closeDeviceSuccess() override { calls.push_back("closeDeviceSuccess"); }
    void loginSuccess() override { calls.push_back("loginSuccess"); }
    // Stores the number of cameras in the entry itself: a list of two is recorded as "lan:2".
    void onLocalSearchIpcamSuccess(const std::vector<sdk::TermDeviceRef>& d) override {
        calls.push_back("lan:" + std::to_string(d.size()));
    }
    std::vector<std::string> calls;
};

// Account whose answers a test sets beforehand through loggedIn and canLogout.
class FakeAccount : public AccountSession {
public:
    bool loggedIn = false, canLogout = true;
    std::vector<double> logouts;
    bool isLoggedIn() const override { return loggedIn; }
    // Notes the timeout before answering, so a refused logout is recorded too. An accepted one
    // neither clears loggedIn nor delivers a result, which leaves the hub waiting for as long as
    // the test wants to look at it.
    bool logout(double sec, sdk::SdkError*) override {
        logouts.push_back(sec);
        return canLogout;
    }
};

// Answers from the request it was made with and records how it was brought up. The hub's dialogs
// list shares ownership, so a test can still read a dialog after the main window has dropped it.
class FakeDialog : public CameraDialog {
public:
    explicit FakeDialog(const CameraDialogRequest& r) : request(r) {}
    CameraDialogKind kind() const override { return request.kind; }
    sdk::TermDeviceRef termDevice() const override { return request.device; }
    void bringToFront() override { calls.push_back("front"); }
    void authentication() override { calls.push_back("authentication"); }
    std::shared_ptr<sdk::Dict> nextAction() const override { return request.nextAction; }
    // The password must be set before the owner is told, because the owner goes on to open the
    // camera and a LAN camera without a password would need its login again. The owner is held
    // weakly: if it is gone, only the password changes.
    void logIn() {
        request.device->localPassword = std::string("pw");
        if (auto owner = request.owner.lock()) owner->cameraDialogLoggedIn(*this, request.nextAction);
    }
    CameraDialogRequest request;
    std::vector<std::string> calls;
};

// Adds nothing to the delegate interface. It serves by identity: a camera whose delegate() equals
// this object has been handed back by its window.
struct IdleEvents : sdk::TermDeviceDelegate {};

// An empty name leaves deviceName unset instead of storing an empty text, so that the title's
// fallback to the serial number can be tested.
sdk::TermDeviceRef cloudCamera(const std::string& serial, const std::string& name = {},
                               const std::string& platform = "A2000") {
    auto d = sdk::TermDevice::create();
    d->deviceNumber = serial;
    if (!name.empty()) d->deviceName = name;
    d->platform = platform;
    return d;
}

// Empty password and name stay unset, which matters because a missing password is what leads to
// the login. The serial "%20" marks a camera added by its address: without a name its window is
// titled with the IP, while serial "LSER" gives the title "LSER".
sdk::TermDeviceRef lanCamera(const std::string& serial, const std::string& ip, const std::string& password = {},
                             const std::string& name = {}) {
    auto d = sdk::TermDevice::create();
    d->isLocalDevice = true;
    d->deviceNumber = serial;
    d->localIp = ip;
    if (!password.empty()) d->localPassword = password;
    if (!name.empty()) d->localDeviceName = name;
    return d;
}

// Main window wired to fakes. The rig is declared first and so destroyed last, which keeps the
// application and run loop alive while the controller, panel and dialogs go. The dialog maker
// captures this, so a Hub has to stay where it was constructed.
struct Hub {
    MainLoopRig rig;
    std::shared_ptr<VQMultiVideoWindowController> c = std::make_shared<VQMultiVideoWindowController>();
    std::shared_ptr<RecordingPanel> panel = std::make_shared<RecordingPanel>();
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
    std::shared_ptr<IdleEvents> idle = std::make_shared<IdleEvents>();
    std::vector<std::shared_ptr<FakeDialog>> dialogs;

    // The makers are set before window() loads the page, since the grid's views come from the view
    // maker and tests cast them to FakeView. Setting them later would make those casts invalid.
    explicit Hub(bool loadMainWindow = true) {
        c->setVideoViewMaker([] { return std::make_shared<FakeView>(); });
        c->setSingleWindowMaker([] { return std::make_shared<RecordingSingleWindow>(); });
        c->setUserViewController(panel);
        c->setAccountSession(account);
        c->setLocalSearch([] {});
        c->setIdleCameraDelegate(idle);
        c->setCameraDialogMaker([this](const CameraDialogRequest& r) {
            dialogs.push_back(std::make_shared<FakeDialog>(r));
            return dialogs.back();
        });
        if (loadMainWindow) {
            // An EXPECT, because gtest's ASSERT macros return from the enclosing function and
            // cannot be used in a constructor. On failure the loader's own message is printed.
            EXPECT_NE(c->window(), nullptr) << c->loadResult().failure;
            c->videoTargetView->setFrame({0, 0, 1000, 700});
        }
        c->setIsInSingleVideoType(true); // the application's start mode
    }
    // Runs the work that releasing the windows may have queued while the fakes and the rig still
    // exist, since members are destroyed only after this body ends.
    ~Hub() {
        c->releaseWindow();
        rig.runLoop.runUntilIdle();
    }
    size_t count() const { return c->videoViewWindowArray().size(); }
    // The cast holds because the constructor's maker produces nothing but RecordingSingleWindow.
    // An index past the end throws from at() instead of reading stray memory.
    RecordingSingleWindow* window(size_t i) const {
        return static_cast<RecordingSingleWindow*>(c->videoViewWindowArray().at(i).get());
    }
    // Returns a borrowed pointer that belongs to the window. A test that reads the view after the
    // window has closed must first take a shared_ptr from getVideoViewController().
    FakeView* view(size_t i) const { return static_cast<FakeView*>(window(i)->getVideoViewController().get()); }
    // Compares the count before and after, so null means that no window was added: the limit was
    // reached, the camera is busy or a LAN login is pending. With 25 windows open, a refused
    // request leaves the count at 25 and gives null.
    RecordingSingleWindow* open(const sdk::TermDeviceRef& camera) {
        const size_t before = count();
        c->onSingleVideoWindowOpenCameraInNewWindow(camera);
        return count() > before ? window(count() - 1) : nullptr;
    }
    // Finds messages by looking in the model's windows for a label with the identifier "message".
    // Windows without one are skipped, so an empty result means that no message is up.
    std::vector<std::string> promptTexts() {
        std::vector<std::string> out;
        for (ui::Window* w : rig.model->orderedWindows())
            if (auto* l = dynamic_cast<ui::Label*>(w->findView("message"))) out.push_back(l->text());
        return out;
    }
};

// A camera whose stream is being opened (the recording adapter takes the open and answers nothing).
struct BusyCamera {
    std::shared_ptr<vq::test::RecordingAdapter> adapter = std::make_shared<vq::test::RecordingAdapter>();
    sdk::TermDeviceRef camera = cloudCamera("BUSY");
    // The adapter source has to be in place before open(), which then reaches the recording
    // adapter. With no answer coming, the camera stays between closed and open, and the last check
    // makes sure of that state before a test relies on it.
    BusyCamera() {
        sdk::TermDevice::setAdapterSource([a = adapter] { return a; });
        camera->isOnline = true;
        sdk::SdkError err = 0;
        EXPECT_TRUE(camera->open(5, &err)) << err;
        EXPECT_NE(camera->state(), sdk::kTermClosed);
    }
    // The adapter source is static and shared by the whole process, so it is cleared here to keep
    // later tests from opening cameras on this adapter.
    ~BusyCamera() { sdk::TermDevice::setAdapterSource(nullptr); }
};

TEST(SingleHub, ANewWindowIsSetUpInOrderShownGivenTheLanListAndStartsItsCamera) {
    Hub h;
    h.c->localDeviceList() = {lanCamera("L1", "127.0.0.2"), lanCamera("L2", "127.0.0.3")};
    auto camera = cloudCamera("VQ1", "Hall");
    RecordingSingleWindow* w = h.open(camera);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->delegate(), h.c.get());
    FakeView* v = h.view(0);
    EXPECT_EQ(v->device, camera);
    EXPECT_EQ(v->plays, 1);
    EXPECT_TRUE(v->single);
    // The window has several bases, and a pointer to one of them may differ from the window's own
    // address. Casting to the delegate type first makes both sides the same base pointer.
    EXPECT_EQ(v->delegate, static_cast<VQVideoViewControllerDelegate*>(w));
    ASSERT_NE(w->window(), nullptr) << w->loadResult().failure;
    EXPECT_TRUE(w->window()->isVisible());
    EXPECT_EQ(w->window()->title(), "Hall");
    EXPECT_EQ(w->downBoxPlayButton->state(), ButtonState::On);
    // The live view fills the content view, the page over it.
    const auto& subs = w->window()->contentView().subviews();
    ASSERT_EQ(subs.size(), 2u);
    EXPECT_EQ(subs[0].get(), v->view());
    EXPECT_EQ(subs[1].get(), w->targetView);
    EXPECT_EQ(v->view()->frame(), w->window()->contentView().bounds());
}

TEST(SingleHub, TheTwentySixthNewWindowShowsTheLimitAnIdleWindowStillTakesOneAndBusyCamerasAreIgnored) {
    Hub h;
    // Serials C0 to C24 fill the limit of 25, so C25 below is the first request that must be
    // turned down.
    for (int i = 0; i < 25; ++i)
        ASSERT_NE(h.open(cloudCamera(std::string("C").append(std::to_string(i)))), nullptr);
    EXPECT_TRUE(h.promptTexts().empty());
    EXPECT_EQ(h.open(cloudCamera("C25")), nullptr);
    EXPECT_EQ(h.count(), 25u);
    EXPECT_EQ(h.promptTexts(), std::vector<std::string>{"Every video view is in use: close a camera to open another."});
    // Moves the loop on by 2.3 seconds of virtual time, after which the message has to be gone by
    // itself.
    h.rig.loop->runForSec(2.3);
    EXPECT_TRUE(h.promptTexts().empty());

    // Window 3 is idle: it takes a camera even with 25 open.
    h.view(3)->playing = false;
    auto other = cloudCamera("OTHER");
    h.c->onSingleVideoWindowOpenCameraInOldWindow(other, h.window(3));
    EXPECT_EQ(h.view(3)->device, other);
    // Two plays: the first when the window was opened in the loop, the second for OTHER. The
    // window is reused, so the count stays at 25.
    EXPECT_EQ(h.view(3)->plays, 2);
    EXPECT_EQ(h.count(), 25u);

    BusyCamera busy;
    // The window is made idle so that the refusal can only come from the camera being busy, not
    // from a playing window.
    h.view(4)->playing = false;
    h.c->onSingleVideoWindowOpenCameraInOldWindow(busy.camera, h.window(4));
    EXPECT_NE(h.view(4)->device, busy.camera);
    // A busy camera is ignored before the limit is looked at: no message.
    EXPECT_EQ(h.open(busy.camera), nullptr);
    EXPECT_TRUE(h.promptTexts().empty());
}

TEST(SingleHub, LanCamerasPassTheirLoginFirstOnePerCameraAndOpenWhereTheNextActionSays) {
    struct Case {
        const char* name;
        sdk::TermDeviceRef camera;
        bool intoIdleWindow;
        std::vector<std::string> loginCalls; // empty with no login window
    };
    // Without a password, a searched camera's new login is told to authenticate, while one given
    // by address only has its login brought forward. With a password there is no login, and the
    // window opens straight away. An empty loginCalls list selects that last path below.
    const Case cases[] = {
        {"searched camera, new window", lanCamera("LAN1", "127.0.0.5"), false, {"authentication"}},
        {"searched camera, idle window", lanCamera("LAN1", "127.0.0.5"), true, {"authentication"}},
        {"by address without password", lanCamera("%20", "127.0.0.6"), false, {"front"}},
        {"by address without password, idle window", lanCamera("%20", "127.0.0.6"), true, {"front"}},
        {"by address with password", lanCamera("%20", "127.0.0.7", "pw"), false, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Hub h;
        RecordingSingleWindow* idle = nullptr;
        if (k.intoIdleWindow) {
            idle = h.open(cloudCamera("FIRST"));
            ASSERT_NE(idle, nullptr);
            h.view(0)->playing = false;
            h.c->onSingleVideoWindowOpenCameraInOldWindow(k.camera, idle);
        } else {
            h.c->onSingleVideoWindowOpenCameraInNewWindow(k.camera);
        }
        // The idle window already counts as one, so "nothing opened yet" means 1 in those cases
        // and 0 in the others.
        const size_t before = k.intoIdleWindow ? 1 : 0;
        if (k.loginCalls.empty()) {
            EXPECT_TRUE(h.dialogs.empty());
            ASSERT_EQ(h.count(), 1u);
            EXPECT_EQ(h.view(0)->device, k.camera);
            continue;
        }
        ASSERT_EQ(h.dialogs.size(), 1u);
        FakeDialog& login = *h.dialogs[0];
        EXPECT_EQ(login.request.kind, CameraDialogKind::Login);
        EXPECT_EQ(login.calls, k.loginCalls);
        EXPECT_EQ(h.count(), before); // nothing opens before the login
        // The pending request travels inside the dialog as a dictionary: what to do after the
        // login and, for an idle window only, the number of the window to do it in.
        ASSERT_NE(login.request.nextAction, nullptr);
        EXPECT_EQ(*sdk::textFor(*login.request.nextAction, "action"), "nextActionIsOpenVideo");
        const auto number = sdk::hasKey(*login.request.nextAction, "window")
                                ? login.request.nextAction->at("window").integer()
                                : std::nullopt;
        EXPECT_EQ(number.has_value(), k.intoIdleWindow);
        if (idle) {
            EXPECT_EQ(number.value_or(-1), idle->windowNumber());
        }
        EXPECT_EQ(h.c->localAuthenWindowArray().size(), 1u);

        // A second request brings the pending login forward.
        h.c->onSingleVideoWindowOpenCameraInNewWindow(k.camera);
        // This repeated request asked for a new window even where the first one named an idle
        // window. The pending login keeps its first target, as the count after logIn() shows.
        EXPECT_EQ(h.dialogs.size(), 1u);
        EXPECT_EQ(login.calls.back(), "front");

        login.logIn();
        EXPECT_TRUE(h.c->localAuthenWindowArray().empty());
        // A new window takes the count from 0 to 1. An idle window is reused, so its count stays
        // at 1.
        ASSERT_EQ(h.count(), before + (k.intoIdleWindow ? 0 : 1));
        // The last window is the right one in both cases: either the one just made or the idle
        // window, which is the only one there.
        FakeView* target = h.view(h.count() - 1);
        EXPECT_EQ(target->device, k.camera);
        EXPECT_TRUE(target->playing);
    }
}

TEST(SingleHub, AnIdleWindowThatPlaysAgainByTheLoginsEndGivesTheCameraANewWindow) {
    Hub h;
    RecordingSingleWindow* w = h.open(cloudCamera("FIRST"));
    ASSERT_NE(w, nullptr);
    h.view(0)->playing = false;
    auto lan = lanCamera("LAN9", "127.0.0.9");
    h.c->onSingleVideoWindowOpenCameraInOldWindow(lan, w);
    ASSERT_EQ(h.dialogs.size(), 1u);
    h.view(0)->playing = true; // it took another camera meanwhile
    // The login still carries the number of the first window, but by now that window plays. The
    // hub must look at its state again at this point, or the stream running there would be
    // replaced.
    h.dialogs[0]->logIn();
    ASSERT_EQ(h.count(), 2u);
    EXPECT_EQ(h.view(1)->device, lan);
    EXPECT_NE(h.view(0)->device, lan);
}

TEST(SingleHub, EachNotificationGoesOutWithTheMainWindowAsObjectSingleModeOnlyOnesOnlyInSingleMode) {
    // The notifications that reach the windows in either mode; the remaining ones are held back in
    // grid mode.
    const std::vector<std::string> anyMode = {"openTermDeviceSuccessNotification", "openTermDeviceFailNotification",
                                              "closeTermDeviceSuccessNotification",
                                              "OnSearchLocalDeviceSucessNotification"};
    for (bool single : {true, false}) {
        SCOPED_TRACE(single ? "single-window mode" : "grid mode");
        Hub h;
        RecordingSingleWindow* a = h.open(cloudCamera("A"));
        RecordingSingleWindow* b = h.open(cloudCamera("B"));
        ASSERT_TRUE(a && b);
        // Switched only after both windows are open, so the two runs differ in nothing but the
        // mode at the time of posting.
        h.c->setIsInSingleVideoType(single);
        std::vector<std::string> expected;
        for (const auto& kind : SingleWindowNote::kAll) {
            std::map<std::string, std::any> info;
            // Three null cameras are enough, as the recording window looks only at the length of
            // the list.
            if (std::string(kind.name) == SingleWindowNote::SearchLocalDeviceSuccess)
                info[SingleWindowNote::DeviceListKey] = std::vector<sdk::TermDeviceRef>(3);
            h.c->postToSingleWindows(kind.name, info);
            // The expected names are collected in posting order, so the comparison below also
            // fails on a swapped or doubled delivery.
            if (single || std::find(anyMode.begin(), anyMode.end(), kind.name) != anyMode.end())
                expected.push_back(kind.name);
        }
        EXPECT_EQ(a->heard, expected);
        EXPECT_EQ(b->heard, expected);
        for (const void* o : a->objects)
            EXPECT_EQ(o, static_cast<const void*>(h.c.get()));
        EXPECT_EQ(a->lists, std::vector<size_t>{3});
        // Pins the size of the table: 15 kinds in single mode, 4 of them in grid mode. A
        // notification added to kAll has to be counted here, and in anyMode if grid mode lets it
        // through.
        EXPECT_EQ(expected.size(), single ? 15u : 4u);
        // Another object's notification of the same name reaches no window.
        const size_t heard = a->heard.size();
        // The address of a local variable serves as a foreign sender. The windows observe with the
        // main window as the object, so the matching name alone must not be enough.
        ui::appkit::NotificationCenter::defaultCenter().post(SingleWindowNote::OpenTermDeviceSuccess, &heard);
        EXPECT_EQ(a->heard.size(), heard);
    }
}

TEST(SingleHub, TheRelayedResultsTellThePanelAndEveryWindowAndAClosedWindowHearsNothingMore) {
    Hub h;
    RecordingSingleWindow* a = h.open(cloudCamera("A"));
    RecordingSingleWindow* b = h.open(cloudCamera("B"));
    ASSERT_TRUE(a && b);
    // The result is given to one window only. It passes through the delegate to the main window,
    // which tells the panel and then posts to the windows, and so it reaches b.
    a->openTermDeviceSuccess(nullptr);
    EXPECT_EQ(h.panel->calls.back(), "openDeviceSuccess");
    EXPECT_EQ(b->heard, std::vector<std::string>{"openTermDeviceSuccessNotification"});
    b->openTermDeviceFail(nullptr);
    EXPECT_EQ(a->heard.back(), "openTermDeviceFailNotification");

    // a closes idle: forgotten, b hears the close, a hears nothing more.
    h.view(0)->playing = false;
    auto held = h.c->videoViewWindowArray()[0];
    // The view is idle, so the main window forgets a at once, without waiting for a camera's close
    // result. The shared pointer taken just before keeps a alive for the reads of a->heard that
    // follow.
    a->window()->close();
    ASSERT_EQ(h.count(), 1u);
    EXPECT_EQ(h.window(0), b);
    EXPECT_EQ(b->heard.back(), "closeTermDeviceSuccessNotification");
    EXPECT_EQ(h.panel->calls.back(), "closeDeviceSuccess");
    const size_t aHeard = a->heard.size();
    h.c->postToSingleWindows(SingleWindowNote::LoginSuccess);
    EXPECT_EQ(a->heard.size(), aHeard);
    EXPECT_EQ(b->heard.back(), "LoginSuccessNotification");
    EXPECT_FALSE(h.rig.app->isTerminated());
}

TEST(SingleHub, TheLastWindowClosingLogsOutWithFiveSecondsOrQuitsAtOnce) {
    struct Case {
        const char* name;
        bool loggedIn, canLogout, single;
        bool quits, waitsForLogout;
    };
    // Traced for the first row: logout(5.0) is accepted, so the application keeps running and
    // allSingleVideoWindowIsClose() turns true until the result comes. In the second row the same
    // call returns false, so the application terminates at once and the flag stays false.
    const Case cases[] = {
        {"logged in: the logout's result quits", true, true, true, false, true},
        {"logout refused: quit at once", true, false, true, true, false},
        {"logged out: quit at once", false, true, true, true, false},
        {"grid mode: nothing", true, true, false, false, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Hub h;
        h.account->loggedIn = k.loggedIn;
        h.account->canLogout = k.canLogout;
        RecordingSingleWindow* w = h.open(cloudCamera("ONLY"));
        ASSERT_NE(w, nullptr);
        // The window is opened in single mode and the mode is changed afterwards, as it is the
        // mode at closing time that decides between logging out, quitting and doing nothing.
        h.c->setIsInSingleVideoType(k.single);
        h.view(0)->playing = false;
        w->window()->close();
        EXPECT_EQ(h.count(), 0u);
        EXPECT_EQ(h.rig.app->isTerminated(), k.quits);
        EXPECT_EQ(h.c->allSingleVideoWindowIsClose(), k.waitsForLogout);
        // A refused logout is expected here as well, because the fake account records the attempt
        // before it answers. In grid mode, and when logged out, no attempt may be made.
        EXPECT_EQ(h.account->logouts, (k.single && k.loggedIn ? std::vector<double>{5.0} : std::vector<double>{}));
    }
}

TEST(SingleWindow, ClosingWhilePlayingStopsFirstAndTheMainWindowForgetsItOnlyAfterTheCloseResult) {
    for (bool closeFails : {false, true}) {
        SCOPED_TRACE(closeFails ? "close result: failure" : "close result: success");
        Hub h;
        auto camera = cloudCamera("PLAYING");
        RecordingSingleWindow* w = h.open(camera);
        RecordingSingleWindow* other = h.open(cloudCamera("OTHER"));
        ASSERT_TRUE(w && other);
        auto held = w->getVideoViewController(); // the window lets its view go
        auto* v = static_cast<FakeView*>(held.get());
        w->window()->close();
        EXPECT_EQ(v->stops, 1);
        EXPECT_TRUE(w->windowWillReleaseFlag());
        // The window must stay in the list while its camera is closing, since the close result is
        // still to be delivered to it.
        EXPECT_EQ(h.count(), 2u); // waiting for the camera's close result
        EXPECT_TRUE(other->heard.empty());
        if (closeFails)
            w->closeTermDeviceFail(nullptr);
        else
            w->closeTermDeviceSuccess(nullptr);
        // The main window has now let the closed window go, so w is not used from here on; only
        // other, the camera and the separately held view are read.
        ASSERT_EQ(h.count(), 1u);
        EXPECT_EQ(h.window(0), other);
        EXPECT_EQ(other->heard, std::vector<std::string>{"closeTermDeviceSuccessNotification"});
        EXPECT_EQ(camera->delegate(), h.idle);
        // The outcomes differ in one point: a failed close clears the camera from the view, while
        // a successful one leaves it there.
        EXPECT_EQ(v->device == nullptr, closeFails);
        h.rig.runLoop.runUntilIdle();
    }
}

TEST(SingleWindow, ACloseResultWithoutClosingResetsTheWindowAndTellsTheMainWindow) {
    Hub h;
    RecordingSingleWindow* w = h.open(cloudCamera("CAM", "", "ZEP6930"));
    RecordingSingleWindow* other = h.open(cloudCamera("OTHER"));
    ASSERT_TRUE(w && other);
    w->openTermDeviceSuccess(nullptr);
    EXPECT_TRUE(w->networkQualityTimerArmed());
    // The close result arrives without the window having been closed, so this is a camera that
    // stopped by itself: the window stays in the list and is only reset.
    h.view(0)->playing = false;
    w->closeTermDeviceSuccess(nullptr);
    EXPECT_EQ(h.count(), 2u);
    EXPECT_FALSE(w->networkQualityTimerArmed());
    EXPECT_EQ(w->networkQualityImageView->imageName(), "");
    EXPECT_EQ(w->downBoxPlayButton->state(), ButtonState::Off);
    EXPECT_EQ(w->downBoxSpeakButton->image(), "Speak_1.png");
    EXPECT_TRUE(w->upBoxHighDefinitionButton->isEnabled());
    // Opening a ZEP6930 camera disables this button, so finding it enabled shows that the reset
    // ran.
    EXPECT_TRUE(w->yunTaiMAXButton->isEnabled());
    EXPECT_FALSE(w->frameScalePopupButton->list().item(0).hidden);
    EXPECT_EQ(other->heard.back(), "closeTermDeviceSuccessNotification");
}

TEST(SingleWindow, TheTitleFollowsTheCameraKind) {
    struct Case {
        const char* name;
        sdk::TermDeviceRef camera;
        const char* title;
    };
    const Case cases[] = {
        {"LAN name", lanCamera("LSER", "127.0.0.10", "pw", "Porch"), "Porch"},
        {"by address, no name", lanCamera("%20", "127.0.0.11", "pw"), "127.0.0.11"},
        {"searched, no name", lanCamera("LSER", "127.0.0.12", "pw"), "LSER"},
        {"cloud name", cloudCamera("VQ5", "Garden"), "Garden"},
        {"cloud, no name", cloudCamera("VQ6"), "VQ6"},
        {"a name is text, not a format", cloudCamera("VQ7", "%s%n"), "%s%n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Hub h;
        // Past any login: the window comes at once.
        h.c->openLocalCameraInNewWindowAfterAuthentication(k.camera);
        ASSERT_EQ(h.count(), 1u);
        EXPECT_EQ(h.window(0)->window()->title(), k.title);
    }
}

TEST(SingleWindow, OpenVideoSetsTheButtonsByPlatform) {
    // One flag covers three controls that move together: on ZEP6930 the high-definition button and
    // the first frame size are available and yunTaiMAXButton is not; on another platform it is the
    // other way round.
    for (bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "ZEP6930" : "other platform");
        Hub h;
        RecordingSingleWindow* w = h.open(cloudCamera("P", "", wide ? "ZEP6930" : "A2000"));
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->downBoxPlayButton->state(), ButtonState::On);
        EXPECT_EQ(w->upBoxHighDefinitionButton->isEnabled(), wide);
        EXPECT_EQ(w->frameScalePopupButton->list().item(0).hidden, !wide);
        EXPECT_EQ(w->yunTaiMAXButton->isEnabled(), !wide);
        EXPECT_EQ(w->yunTaiMAXButton->state(), ButtonState::Off);
    }
}

TEST(SingleWindow, ThePlayButtonStopsStartsAgainOrBringsTheWindowShowingTheCameraForward) {
    Hub h;
    auto camera = cloudCamera("PB");
    RecordingSingleWindow* w = h.open(camera);
    ASSERT_NE(w, nullptr);
    FakeView* v = h.view(0);

    // Playing: stopped, the buttons off.
    w->downBoxListenButton->setState(ButtonState::On);
    w->playVideo(w->downBoxPlayButton);
    EXPECT_EQ(v->stops, 1);
    EXPECT_EQ(w->downBoxPlayButton->state(), ButtonState::Off);
    // The listen button was switched on by hand before the stop, so that Off is a result here and
    // not its starting state.
    EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::Off);
    EXPECT_EQ(w->downBoxSpeakButton->image(), "Speak_1.png");

    // Idle, its camera closed: opened again in this very window.
    w->playVideo(w->downBoxPlayButton);
    EXPECT_EQ(h.count(), 1u);
    EXPECT_EQ(v->plays, 2);
    EXPECT_EQ(w->downBoxPlayButton->state(), ButtonState::On);

    // Idle, its camera busy elsewhere: the message and the other window forward.
    BusyCamera busy;
    // Opened with an ordinary camera first, because a request to open the busy one would be
    // ignored. The busy camera is then put into both fake views directly.
    RecordingSingleWindow* showing = h.open(cloudCamera("SHOWS"));
    ASSERT_NE(showing, nullptr);
    h.view(1)->device = busy.camera;
    v->playing = false;
    v->device = busy.camera;
    w->window()->makeKeyAndOrderFront();
    // The clicked window was made key just before, so the key window found below must have been
    // changed by this call.
    w->playVideo(w->downBoxPlayButton);
    EXPECT_EQ(w->downBoxPlayButton->state(), ButtonState::Off);
    EXPECT_EQ(h.rig.model->keyWindow(), showing->window()) << h.rig.model->keyWindow()->title();
    EXPECT_EQ(h.promptTexts(), std::vector<std::string>{"This camera is playing in another window."});
    // Still the two plays from before: the busy camera was not started a second time.
    EXPECT_EQ(v->plays, 2);

    // No camera: the button goes off.
    v->device = nullptr;
    w->downBoxPlayButton->setState(ButtonState::On);
    w->playVideo(w->downBoxPlayButton);
    EXPECT_EQ(w->downBoxPlayButton->state(), ButtonState::Off);
}

TEST(SingleWindow, TheOpenResultSetsTheMenusAndImagesAndItsQualityTimerRunsUntilAFailure) {
    Hub h;
    auto camera = cloudCamera("Q");
    RecordingSingleWindow* w = h.open(camera);
    ASSERT_NE(w, nullptr);
    FakeView* v = h.view(0);
    // The stream reports values, the menus select by tag: width 320 becomes tag 2, quality 4 tag 3
    // and bitrate 768 tag 5, while the holder speed 7 is used as it is. Forward-Flags "True"
    // selects the relay image, "False" the P2P one.
    v->config = {{"width", "320"},
                 {"quality", "4"},
                 {"bitrate", "768"},
                 {"configureHolderSpeed", "7"},
                 {"Forward-Flags", "True"}};
    w->openTermDeviceSuccess(nullptr);
    EXPECT_EQ(w->frameScalePopupButton->list().selectedTag(), 2);
    EXPECT_EQ(w->frameQualityPopupButton->list().selectedTag(), 3);
    EXPECT_EQ(w->bitRatePopupButton->list().selectedTag(), 5);
    EXPECT_EQ(w->yunTaiPopupButton->list().selectedTag(), 7);
    EXPECT_EQ(w->p2pImageView->imageName(), "NetworkStyle-Relay.png");
    EXPECT_EQ(w->networkQualityImageView->imageName(), "NetworkQuality-Five.png");
    ASSERT_TRUE(w->networkQualityTimerArmed());
    v->lostRate = 0.025f;
    // The first image, Five, was set by the open result. The new loss rate shows only once the
    // timer fires, so the clock is moved on and the loop is then run to deliver it.
    h.rig.clock.advanceSec(2.0);
    h.rig.runLoop.runUntilIdle();
    EXPECT_EQ(w->networkQualityImageView->imageName(), "NetworkQuality-Three.png");

    w->openTermDeviceFail(nullptr);
    EXPECT_FALSE(w->networkQualityTimerArmed());
    EXPECT_EQ(w->networkQualityImageView->imageName(), "");
    EXPECT_EQ(w->p2pImageView->imageName(), "");
    EXPECT_EQ(w->downBoxPlayButton->state(), ButtonState::Off);
    // After a failed open the camera's events go back to the idle delegate, so the camera no
    // longer reports to this window.
    EXPECT_EQ(camera->delegate(), h.idle);
}

TEST(SingleHub, BackToTheGridCarriesThePlayingViewsWithTheirOriginsAndHidesEveryWindow) {
    struct Case {
        const char* name;
        int playingWindows, idleWindows;
        bool gridViewPlays; // one playing grid view, selected before
        int layout;
    };
    // Five playing windows and the grid's four views make 9. Three and four make 7, which is
    // rounded up to the 9 layout; twelve and four make 16. Idle windows add nothing, so the third
    // row stays at 4.
    const Case cases[] = {
        // The layout counts the grid's views as they stand, its four idle ones too.
        {"five playing windows, empty grid", 5, 2, false, 9},
        {"three windows and a playing grid view", 3, 1, true, 9},
        {"nothing plays", 0, 2, false, 4},
        {"twelve playing windows", 12, 0, false, 16},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Hub h;
        GridVideoView* previous = nullptr;
        if (k.gridViewPlays) {
            auto* g = static_cast<FakeView*>(h.c->videoViewControllerArray().at(2).get());
            g->device = cloudCamera("GRID");
            g->playing = true;
            h.c->videoViewHasSelected(g);
            previous = g;
        }
        h.c->setIsInSingleVideoType(true);
        std::vector<std::shared_ptr<GridVideoView>> playing, idle;
        for (int i = 0; i < k.playingWindows + k.idleWindows; ++i) {
            RecordingSingleWindow* w = h.open(cloudCamera(std::string("W").append(std::to_string(i))));
            ASSERT_NE(w, nullptr);
            // Every window gets a different origin, so that a mixed-up hand-over shows: window 2
            // sits at 120,60.
            w->window()->setFrame({100.0 + 10 * i, 50.0 + 5 * i, 800, 622});
            FakeView* v = h.view(size_t(i));
            if (i >= k.playingWindows) {
                v->playing = false;
                // The shared pointers keep the views alive after their windows are dropped. The
                // playing windows come first in the loop, so index i in the playing list is also
                // the number of the window, which the origin checks below rely on.
                idle.push_back(w->getVideoViewController());
            } else {
                playing.push_back(w->getVideoViewController());
            }
        }
        // Copied by value, because the main window empties its own list on the way back to the
        // grid. The copy keeps the windows alive for the visibility and notification checks.
        std::vector<std::shared_ptr<VQSingleVideoWindowController>> windows = h.c->videoViewWindowArray();
        // Hidden beforehand, so that the main window being visible afterwards is the work of the
        // switch.
        h.c->window()->orderOut();
        h.c->onSingleVideoWindowSetMultiWindowVideoView();

        EXPECT_EQ(h.count(), 0u);
        EXPECT_FALSE(h.c->isInSingleVideoType());
        EXPECT_EQ(h.c->videoLayoutType(), k.layout);
        // The choice of mode is also written to the defaults, as the text "NO".
        EXPECT_EQ(h.rig.app->services().defaults->text("qorv_ipcam_isSingleType").value_or(""), "NO");
        EXPECT_TRUE(h.c->window()->isVisible());
        for (auto& w : windows)
            EXPECT_FALSE(w->window()->isVisible());
        const auto& grid = h.c->videoViewControllerArray();
        for (size_t i = 0; i < playing.size(); ++i) {
            auto* v = static_cast<FakeView*>(playing[i].get());
            EXPECT_NE(std::find(grid.begin(), grid.end(), playing[i]), grid.end());
            EXPECT_FALSE(v->single);
            EXPECT_EQ(v->delegate, static_cast<VQVideoViewControllerDelegate*>(h.c.get()));
            ASSERT_TRUE(v->origin.has_value());
            EXPECT_EQ(v->origin->x, 100.0 + 10 * double(i));
            EXPECT_EQ(v->origin->y, 50.0 + 5 * double(i));
            EXPECT_EQ(v->view()->superview(), h.c->videoTargetView);
        }
        for (auto& v : idle)
            EXPECT_EQ(std::find(grid.begin(), grid.end(), v), grid.end());
        if (previous) {
            EXPECT_EQ(h.c->seletedVideoViewController(), previous);
        }
        // No window hears the main window any more.
        h.c->postToSingleWindows(SingleWindowNote::CloseTermDeviceSuccess);
        // This notification is one that grid mode lets through, so silence means that the windows
        // stopped observing, not that the mode held it back. An empty list also shows that nothing
        // reached them during the switch itself.
        for (auto& w : windows)
            EXPECT_TRUE(static_cast<RecordingSingleWindow*>(w.get())->heard.empty());
    }
}

TEST(SingleHub, TheRelaysRunTheMainWindowsOwnActions) {
    Hub h;
    auto camera = cloudCamera("REL");
    RecordingSingleWindow* w = h.open(camera);
    RecordingSingleWindow* other = h.open(cloudCamera("REL2"));
    ASSERT_TRUE(w && other);
    // The panel's requests of a playing window open in a new one, of an idle one in itself.
    auto next = cloudCamera("NEXT");
    w->OpenDevice(next);
    ASSERT_EQ(h.count(), 3u);
    EXPECT_EQ(h.view(2)->device, next);
    h.view(0)->playing = false;
    auto again = cloudCamera("AGAIN");
    // The same call as before, but the window's view is idle now, so the camera goes into this
    // window and the count stays at 3.
    w->OpenDevice(again);
    EXPECT_EQ(h.count(), 3u);
    EXPECT_EQ(h.view(0)->device, again);

    // The camera shown elsewhere comes forward; a removed camera leaves its window's view.
    w->window()->makeKeyAndOrderFront();
    w->termDeviceHasOpen(h.view(1)->device);
    EXPECT_EQ(h.rig.model->keyWindow(), other->window());
    w->willDeleteInternetDevice(again);
    EXPECT_EQ(h.view(0)->device, nullptr);

    // The dialogs: made once, one cloud property window per camera.
    w->addLocalDevice();
    w->addInternetDevice();
    w->addInternetDevice();
    w->setInternetDeviceProterty(camera);
    w->setInternetDeviceProterty(camera);
    // Five calls, three dialogs: the second request for the cloud camera dialog and for the same
    // camera's property window reuse what is already there.
    ASSERT_EQ(h.dialogs.size(), 3u);
    EXPECT_EQ(h.dialogs[0]->request.kind, CameraDialogKind::AddLanCamera);
    EXPECT_EQ(h.dialogs[1]->request.kind, CameraDialogKind::AddCloudCamera);
    EXPECT_EQ(h.dialogs[2]->request.kind, CameraDialogKind::CloudProperty);
    EXPECT_EQ(h.dialogs[2]->calls, (std::vector<std::string>{"front", "front"}));
    // A LAN action waits in the camera's login.
    auto lan = lanCamera("LSET", "127.0.0.20");
    w->showLocalDeviceProtertyView(lan);
    ASSERT_EQ(h.dialogs.size(), 4u);
    // The text is compared exactly, spelling included, since it is the key by which the action is
    // found again after the login.
    EXPECT_EQ(*sdk::textFor(*h.dialogs[3]->request.nextAction, "action"), "nextActionIsProterty");
}

TEST(SingleHub, ThePictureFolderIsUnderTheStorePathsIpcamOrTheHomesPicturesIpcam) {
    struct Case {
        const char* name;
        const char* store; // null: no default
        bool cameraFolder;
    };
    const Case cases[] = {
        {"home, camera folder there", nullptr, true},
        {"home, none", nullptr, false},
        {"empty store counts as absent", "", true},
        {"store, camera folder there", "store", true},
        {"store, none", "store", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Hub h;
        auto shell = std::dynamic_pointer_cast<ui::RecordingShell>(h.rig.app->services().shell);
        ASSERT_NE(shell, nullptr);
        // A store path that is set but empty takes the same way as one that is not set, so the
        // home folder's Pictures/Ipcam is expected for both.
        const bool useStore = k.store && *k.store;
        const std::string store = useStore ? h.rig.dir.file("store") : std::string();
        if (k.store) h.rig.app->services().defaults->setText("qorv_ipcam_storeFilePath", store);
        const std::string base = useStore ? store + "/Ipcam" : h.rig.services.folders->home() + "/Pictures/Ipcam";
        // The camera is named "A/B"; its slash becomes an underscore, so the name stays one folder
        // instead of turning into two nested ones.
        const std::string cameraFolder = base + "/A_B";
        if (k.cameraFolder) {
            // Making the camera's folder makes its parent too, so it is the cases without it that
            // show the main window creating the base folder itself.
            ASSERT_EQ(std::system(("mkdir -p '" + cameraFolder + "'").c_str()), 0);
        }
        h.c->onSingleVideoWindowShowOpenInternetDeviceFolderView(cloudCamera("A/B"));
        struct stat st {};
        EXPECT_EQ(::stat(base.c_str(), &st), 0);
        // Exactly one folder is shown: the camera's own if it exists, otherwise the base folder.
        EXPECT_EQ(shell->revealed, (std::vector<std::string>{k.cameraFolder ? cameraFolder : base}));
        // The camera's own folder is never made here.
        if (!k.cameraFolder) {
            EXPECT_NE(::stat(cameraFolder.c_str(), &st), 0);
        }
    }
}

} // namespace
} // namespace vq::app
