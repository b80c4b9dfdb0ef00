// The application's delegate on the virtual clock: the launch with and without the guide, the
// start window's place, the start-up search and its fallback, grid or single-window mode, sleep
// and wake, and the quit's logout and wait.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AppRig.h"
#include "app/AppDelegate.h"
#include "app/lan/LanSettings.h"
#include "foundation/NetInterfaces.h"
#include "lanconfig/LocalSetting.h"

namespace vq::app {
namespace {

using test::AppRig;

// A grid view that plays when told to.
class PlayingView : public GridVideoView {
public:
    PlayingView() : pane_(std::make_shared<ui::View>("fakePane", ui::Rect{0, 0, 100, 100})) {}
    ui::View* view() override { return pane_.get(); }
    bool isPlaying() const override { return playing; }
    // The comma makes one statement of both steps. The count lets a test tell a view that was
    // stopped from one that was never playing.
    void stopVideo() override { playing = false, ++stops; }
    void videoViewIsSelected() override {}
    void videoViewIsNotSelected() override {}
    void layoutImageView() override {}
    float getLostRate() const override { return 0; }
    const std::map<std::string, std::string>& configureDict() const override { return config_; }
    sdk::TermDeviceRef getTerDevice() const override { return nullptr; }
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

    std::shared_ptr<ui::View> pane_;
    std::map<std::string, std::string> config_;
    bool playing = false;
    int stops = 0;
};

// Stands in for the account: loggedIn and canLogout set its answers, and each logout leaves its
// time limit and the virtual time of the call. The loop must be set before logout() is called,
// which Launch does.
class FakeAccount : public AccountSession {
public:
    bool loggedIn = false, canLogout = true;
    std::vector<double> logouts;
    std::vector<int64_t> logoutAtUs;
    ui::Loop* loop = nullptr;
    bool isLoggedIn() const override { return loggedIn; }
    bool logout(double sec, sdk::SdkError*) override {
        logouts.push_back(sec);
        logoutAtUs.push_back(loop->nowUs());
        return canLogout;
    }
};

// One application launch with its windows, views and account replaced or counted. The makers keep
// a pointer to this object, so it must stay where it was built. Tests set their defaults after
// building it and before finishLaunching(), which reads them.
struct Launch {
    AppRig rig;
    std::shared_ptr<AppDelegate> d = std::make_shared<AppDelegate>();
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
    std::shared_ptr<VQMultiVideoWindowController> main;
    // Shared with the window, so a test can still switch a view to playing after the window has
    // taken it.
    std::vector<std::shared_ptr<PlayingView>> views;
    int windowSearches = 0, singleStarts = 0, searches = 0;
    bool searchRefused = true;

    // The makers only store what to build; the main window and its views come into being when the
    // delegate and the window ask for them. A search that the delegate starts counts in searches,
    // one that the main window starts itself in windowSearches.
    Launch() {
        account->loop = rig.loop.get();
        d->setConnectionMaker([] { return nullptr; }); // the account stands in for the cloud
        d->setAccountSession(account);
        d->setMainWindowMaker([this] {
            main = std::make_shared<VQMultiVideoWindowController>();
            main->setVideoViewMaker([this] {
                views.push_back(std::make_shared<PlayingView>());
                return views.back();
            });
            main->setLocalSearch([this] { ++windowSearches; });
            return main;
        });
        d->setSingleTypeStarter([this] { ++singleStarts; });
        // A LAN client whose search is refused at call time: no interface may be used.
        d->setLocalSettingMaker([this] {
            ++searches;
            return lan::LocalSetting::create();
        });
        // This setting outlives the Launch, so the destructor puts the default names back for the
        // tests that follow.
        vq::net::setLanInterfaceNames("");
        rig.app->setDelegate(d.get());
    }
    ~Launch() {
        vq::net::setLanInterfaceNames(vq::net::kDefaultLanInterfaceNames);
        // The window is missing when a test ends before the launch has made it.
        if (main) main->releaseWindow();
    }
    void setDefault(const char* key, const char* value) { rig.services.defaults->setText(key, value); }
    // Tells whether the window is in the model's ordered list. Its alpha plays no part, so a
    // window that is fading out still counts as shown.
    bool shown(const ui::Window* w) const {
        for (auto* o : rig.model.orderedWindows())
            if (o == w) return true;
        return false;
    }
    // Recognises the notice by its window name, "prompt"; each match adds 1.
    int prompts() const {
        int n = 0;
        for (auto* o : rig.model.orderedWindows())
            n += o->name() == "prompt";
        return n;
    }
    // Moves the virtual clock and fires the timers due on the way, so the waits in these tests
    // take no real time.
    void run(double sec) { rig.loop->runForSec(sec); }
};

// No default is set here, and that absence is what brings up the guide. The start window and the
// search must wait until the guide is over.
TEST(AppDelegate, FirstLaunchShowsTheGuideAloneThenStoresNoAndStarts) {
    Launch l;
    l.rig.app->finishLaunching();
    ASSERT_TRUE(l.d->newGuideWindow());
    EXPECT_TRUE(l.shown(l.d->newGuideWindow()->window()));
    EXPECT_EQ(l.d->startWindowController(), nullptr);
    EXPECT_EQ(l.searches, 0);
    ASSERT_TRUE(l.main); // made on both paths, not shown yet
    EXPECT_FALSE(l.main->isWindowLoad());
    // The thumbnail folder is in the per-user data folder.
    struct stat st {};
    EXPECT_EQ(::stat(l.rig.services.folders->thumbnails().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    // Called directly, in place of the guide playing to its end.
    l.d->newGuideWindowPlayOver();
    EXPECT_EQ(l.d->newGuideWindow(), nullptr);
    EXPECT_EQ(l.rig.services.defaults->text(kFirstInstallDefault), "no");
    EXPECT_NE(l.d->startWindowController(), nullptr);
    EXPECT_EQ(l.searches, 1);
}

// A stored first-install value skips the guide whatever its text, hence "anything". The grid opens
// for the exact text "NO" alone: the lower-case "no", "YES" and an absent value all lead to the
// single-window mode.
TEST(AppDelegate, ARefusedSearchEndsThreeSecondsLaterWithNoListAndTheModeFollowsTheDefault) {
    struct Case {
        const char* single; // null: absent
        bool grid;
    };
    for (const Case c : {Case{nullptr, false}, Case{"YES", false}, Case{"no", false}, Case{"NO", true}}) {
        SCOPED_TRACE(c.single ? c.single : "(absent)");
        Launch l;
        l.setDefault(kFirstInstallDefault, "anything");
        if (c.single) l.setDefault(kSingleTypeDefault, c.single);
        l.rig.app->finishLaunching();
        EXPECT_EQ(l.d->newGuideWindow(), nullptr);
        ASSERT_NE(l.d->startWindowController(), nullptr);
        ui::Window* start = l.d->startWindowController()->window();
        ASSERT_NE(start, nullptr);
        EXPECT_TRUE(l.shown(start));
        EXPECT_EQ(l.searches, 1);
        // The two runs bracket the three seconds: at 2.9 s the start window must still be there,
        // and at 2.9 + 0.2 = 3.1 s it must be gone.
        l.run(2.9);
        EXPECT_NE(l.d->startWindowController(), nullptr);
        EXPECT_FALSE(l.main->isWindowLoad());
        l.run(0.2);
        EXPECT_EQ(l.d->startWindowController(), nullptr);
        EXPECT_EQ(l.main->isWindowLoad(), c.grid);
        EXPECT_EQ(l.singleStarts, c.grid ? 0 : 1);
        if (c.grid) {
            EXPECT_TRUE(l.shown(l.main->window()));
            EXPECT_EQ(l.windowSearches, 1); // no list came: the window searches itself
        }
        l.run(0.5);
        // The order of the test matters: alpha is read only while the window is still listed,
        // because start is a plain pointer that may outlive its window.
        EXPECT_FALSE(l.shown(start) && start->alpha() > 0); // faded out
    }
}

// A 1000 by 800 screen at (200, 100) has its true centre at (700, 500), but the expected centre is
// (500, 400), half the size alone. The height is the full 800, not the 780 of the second
// rectangle, which would give 390.
TEST(AppDelegate, TheStartWindowIsCentredOnTheScreenSizeIgnoringTheScreenOrigin) {
    Launch l;
    auto screens = std::make_shared<ui::FixedScreens>();
    screens->list = {ui::Screen{{200, 100, 1000, 800}, {200, 100, 1000, 780}, 1}};
    // The screens are set before the launch because the start window is placed during it.
    l.rig.model.setScreens(screens->list);
    l.setDefault(kFirstInstallDefault, "no");
    l.rig.app->finishLaunching();
    ui::Window* w = l.d->startWindowController()->window();
    const ui::Rect f = ui::appkit::frameOf(*w);
    EXPECT_DOUBLE_EQ(f.x, 500 - f.width / 2);
    EXPECT_DOUBLE_EQ(f.y, 400 - f.height / 2);
}

// The result is passed in by hand and no time runs before the checks, so the list and the grid
// must be in place when the call returns.
TEST(AppDelegate, AFoundListGoesToTheMainWindowAndTheGridOpensAtOnce) {
    Launch l;
    l.setDefault(kFirstInstallDefault, "no");
    l.setDefault(kSingleTypeDefault, "NO");
    l.rig.app->finishLaunching();
    auto cam = sdk::TermDevice::create();
    cam->deviceNumber = "VST-000123";
    const std::vector<sdk::TermDeviceRef> list{cam};
    l.d->onSearchCameraFinished(&list);
    ASSERT_EQ(l.main->localDeviceList().size(), 1u);
    EXPECT_EQ(l.main->localDeviceList()[0], cam);
    EXPECT_TRUE(l.main->isWindowLoad());
    EXPECT_EQ(l.windowSearches, 0); // the list came: no second search
    // Four seconds go past the three-second end of the refused search, which was still pending
    // when the list came.
    l.run(4);                       // the fallback of a refused search does not end it twice
    EXPECT_EQ(l.singleStarts, 0);
}

// Runs once with an idle view and once with a playing one. The idle run shows that the wake notice
// depends on a video having been stopped by the sleep, not on the wake itself.
TEST(AppDelegate, SleepStopsPlayingViewsAndOnlyThenTheWakeShowsTheNoticeForFourSeconds) {
    for (bool playing : {false, true}) {
        SCOPED_TRACE(playing);
        Launch l;
        auto power = std::make_shared<ui::ManualPower>();
        l.rig.services.power = power;
        // The application is built again so that it takes up the power source just put into the
        // services. The new one has no delegate yet, so that is set again as well.
        l.rig.app.reset();
        l.rig.app = std::make_unique<ui::appkit::AppKitApplication>(l.rig.model, l.rig.services);
        l.rig.app->setDelegate(l.d.get());
        l.setDefault(kFirstInstallDefault, "no");
        l.setDefault(kSingleTypeDefault, "NO");
        l.rig.app->finishLaunching();
        // Goes past the three-second end of the refused search, after which the grid and its views
        // exist.
        l.run(3.5);
        ASSERT_TRUE(l.main->isWindowLoad());
        ASSERT_FALSE(l.views.empty());
        l.views[0]->playing = playing;
        power->fireSleep();
        // A short run lets the loop deliver what the sleep event has queued; the wake below gets
        // the same.
        l.run(0.01);
        EXPECT_EQ(l.d->isVideoOpen(), playing);
        EXPECT_EQ(l.views[0]->stops, playing ? 1 : 0);
        power->fireWake();
        l.run(0.01);
        EXPECT_EQ(l.prompts(), playing ? 1 : 0);
        // With the 0.01 s before it this reaches 3.91 s after the wake, just short of the four
        // seconds; the next run ends at 4.41 s.
        l.run(3.9);
        EXPECT_EQ(l.prompts(), playing ? 1 : 0);
        l.run(0.5); // 4 s, then the fade and the close
        EXPECT_EQ(l.prompts(), 0);
    }
}

// Both runs expect the same half second; only the logout depends on being logged in.
TEST(AppDelegate, QuitLogsOutWhenLoggedInAndAlwaysRunsTheLoopHalfASecond) {
    for (bool loggedIn : {false, true}) {
        SCOPED_TRACE(loggedIn);
        Launch l;
        l.account->loggedIn = loggedIn;
        l.setDefault(kFirstInstallDefault, "no");
        l.rig.app->finishLaunching();
        int ranDuringWait = 0;
        // Due in the middle of the half second, this timer fires only if the quit really runs the
        // loop instead of just letting time pass.
        l.rig.loop->scheduleOnce(0.25, [&](ui::Timer&) { ++ranDuringWait; });
        const int64_t before = l.rig.loop->nowUs();
        l.rig.app->terminate();
        EXPECT_EQ(l.rig.loop->nowUs() - before, 500'000);
        EXPECT_EQ(ranDuringWait, 1);
        // One logout with a limit of 15 seconds, or none at all.
        EXPECT_EQ(l.account->logouts, loggedIn ? std::vector<double>{15.0} : std::vector<double>{});
        if (loggedIn) {
            EXPECT_EQ(l.account->logoutAtUs[0], before); // before the wait, so it can leave
        }
    }
}

// The account starts logged out, so closing the grid must end the application, and no logout may
// be recorded.
TEST(AppDelegate, ClosingTheGridLoggedOutQuitsThroughTheDelegatesQuit) {
    Launch l;
    l.setDefault(kFirstInstallDefault, "no");
    l.setDefault(kSingleTypeDefault, "NO");
    l.rig.app->finishLaunching();
    l.run(3.5);
    ASSERT_TRUE(l.shown(l.main->window()));
    EXPECT_FALSE(l.rig.app->isTerminated());
    const int64_t before = l.rig.loop->nowUs();
    EXPECT_TRUE(l.main->window()->performClose());
    l.run(0.01);
    EXPECT_TRUE(l.rig.app->isTerminated());
    EXPECT_TRUE(l.rig.model.isTerminated());
    // At least half a second, not exactly, because the short run above also moves the clock.
    EXPECT_GE(l.rig.loop->nowUs() - before, 500'000); // the quit's wait ran
    EXPECT_TRUE(l.account->logouts.empty());
}

} // namespace
} // namespace vq::app

namespace vq::app {
namespace {

// Each case feeds one pair of values through the reader. A refused pair must give a message that
// names the setting at fault, and an accepted pair must reach a newly made LAN client.
TEST(LanSettings, BadValuesStopTheStartNamingTheSettingAndGoodOnesReachEveryLanClient) {
    struct Case {
        const char* address; // null: not set
        const char* port;
        const char* badName; // null: accepted
    };
    // The ports test both ends of the range: 1 and 65535 pass, 0 and 65536 fail. The bad addresses
    // have too few or too many parts, a part above 255, a leading zero, a leading space or a host
    // name.
    const Case cases[] = {
        {nullptr, nullptr, nullptr},
        {"127.0.0.1", "5500", nullptr},
        {"255.255.255.255", "1", nullptr},
        {"10.0.0.255", "65535", nullptr},
        {"", nullptr, kLanSearchAddressVariable},
        {"1.2.3", nullptr, kLanSearchAddressVariable},
        {"1.2.3.4.5", nullptr, kLanSearchAddressVariable},
        {"256.1.1.1", nullptr, kLanSearchAddressVariable},
        {"01.2.3.4", nullptr, kLanSearchAddressVariable},
        {" 1.2.3.4", nullptr, kLanSearchAddressVariable},
        {"camera.local", nullptr, kLanSearchAddressVariable},
        {nullptr, "0", kLanPortVariable},
        {nullptr, "65536", kLanPortVariable},
        {nullptr, "", kLanPortVariable},
        {nullptr, "-5", kLanPortVariable},
        {nullptr, "80x", kLanPortVariable},
        {nullptr, "99999999", kLanPortVariable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address ? c.address : "-") + " " + (c.port ? c.port : "-"));
        // Stands in for the environment, so the test does not touch the real one. A null answer
        // means not set, which is accepted and leads to the default.
        auto env = [&c](const char* name) -> const char* {
            if (std::string(name) == kLanSearchAddressVariable) return c.address;
            if (std::string(name) == kLanPortVariable) return c.port;
            return nullptr;
        };
        LanSettings s;
        std::string message;
        const bool ok = readLanSettings(env, s, message);
        EXPECT_EQ(ok, c.badName == nullptr) << message;
        if (!ok) {
            EXPECT_NE(message.find(c.badName), std::string::npos) << message;
            // A refused pair has no settings to compare.
            continue;
        }
        // An unset address becomes the broadcast address and an unset port becomes 500.
        EXPECT_EQ(s.searchAddress, c.address ? c.address : "255.255.255.255");
        EXPECT_EQ(s.port, c.port ? std::stoi(c.port) : 500);
        // The client is made after the settings are stored, because makeLocalSetting() takes no
        // arguments and picks them up from there.
        setLanSettings(s);
        EXPECT_EQ(makeLocalSetting()->targetAddr(), s.searchAddress);
    }
    // The stored settings outlast the test, so they go back to their defaults for those that
    // follow.
    setLanSettings({});
}

} // namespace
} // namespace vq::app
