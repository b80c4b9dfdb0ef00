// The main window's cloud account results and its LAN search, rename and add-by-address results,
// on the virtual clock with fake live views, recording single windows, panel, account and camera
// dialogs: the error table and the remembered login, log-in, the device list, the logout in both
// window modes, the device-info results, the merge of a search, a rename's outcomes and a camera
// added by its address.
#include <gtest/gtest.h>

#include "SettingsRig.h"
#include "app/AppDelegate.h"
#include "app/lan/LanSettings.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/single/VQSingleVideoWindowController.h"
#include "session/CamConnection.h"
#include "session/TermDeviceDelegate.h"
#include "ui/services/CredentialStore.h"

namespace vq::app {
namespace {

using test::MainLoopRig;

// Points at the log of the Main now alive. It is null outside one, so the fakes test it before
// they write, and two Mains alive at once would share the later one's log.
std::vector<std::string>* gLog = nullptr; // the order of calls across windows of one test

// Stands in for the live view in the grid and in the single windows. What it shows (device) and
// whether it runs (playing) are separate fields, so a test can build a view that shows a camera
// without playing it.
class FakeView : public GridVideoView {
public:
    FakeView() : pane_(std::make_shared<ui::View>("fakePane", ui::Rect{0, 0, 100, 100})) {}
    ui::View* view() override { return pane_.get(); }
    bool isPlaying() const override { return playing; }
    // Leaves the device in place: a stopped view still shows its camera. The count tells a view
    // that was stopped from one that never played.
    void stopVideo() override {
        ++stops;
        playing = false;
    }
    void videoViewIsSelected() override {}
    void videoViewIsNotSelected() override {}
    void layoutImageView() override {}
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
    // Does not start the video; only playVideo() sets the playing flag.
    void setTermDevice(const sdk::TermDeviceRef& d) override { device = d; }
    void playVideo() override { playing = true; }

    std::shared_ptr<ui::View> pane_;
    bool playing = false;
    int stops = 0;
    std::map<std::string, std::string> config;
    sdk::TermDeviceRef device;
};

// A single window that records what the main window tells it and does nothing else, since neither
// override calls the base class. The state of its view therefore changes only by what the main
// window or the test does to it.
class RecordingSingleWindow : public VQSingleVideoWindowController {
public:
    // Records the names in order of arrival. A camera list under DeviceListKey is kept as well;
    // any_cast throws if the value under that key has another type, so the payload's type is
    // checked along the way.
    void onMainWindowNotification(const ui::appkit::Notification& n) override {
        heard.push_back(n.name);
        if (auto it = n.userInfo.find(SingleWindowNote::DeviceListKey); it != n.userInfo.end())
            lists.push_back(std::any_cast<std::vector<sdk::TermDeviceRef>>(it->second));
    }
    // Names the camera of its view, so the shared log shows in which order the windows heard of
    // the logout. The view must hold a device here, as the pointer is used unchecked.
    void logoutSuccess() override {
        if (gLog) gLog->push_back("logout:" + getVideoViewController()->getTerDevice()->deviceNumber.value_or(""));
    }
    std::vector<std::string> heard;
    std::vector<std::vector<sdk::TermDeviceRef>> lists;
};

// Records the calls the main window makes on the panel. Most stop here; the two willShow calls
// also run the real panel code, because tests go on to ask which of its views is shown.
class RecordingPanel : public VQUserViewController {
public:
    void loginSuccess() override { calls.push_back("loginSuccess"); }
    void logoutSuccess() override { calls.push_back("logoutSuccess"); }
    void refreshSuccess() override { calls.push_back("refreshSuccess"); }
    void refreshFail() override { calls.push_back("refreshFail"); }
    void addDeviceSuccess() override { calls.push_back("addDeviceSuccess"); }
    void deleteDeviceSuccess() override { calls.push_back("deleteDeviceSuccess"); }
    void getPwdSuccess() override { calls.push_back("getPwdSuccess"); }
    void modifyUserInfoSuccess() override { calls.push_back("modifyUserInfoSuccess"); }
    void resetSuccess() override { calls.push_back("resetSuccess"); }
    // Records first and then runs the base, so a call made from within the base would be listed
    // after this one.
    void willShowUserView() override {
        calls.push_back("willShowUserView");
        VQUserViewController::willShowUserView();
    }
    void willShowDeviceView() override {
        calls.push_back("willShowDeviceView");
        VQUserViewController::willShowDeviceView();
    }
    // Keeps only the length of the list: a merge that ends with four cameras reads "lan:4".
    void onLocalSearchIpcamSuccess(const std::vector<sdk::TermDeviceRef>& d) override {
        calls.push_back("lan:" + std::to_string(d.size()));
    }
    void onLocalSearchIpcamFail() override { calls.push_back("lanFail"); }
    std::vector<std::string> calls;
};

// An account whose answers the test sets through its fields. A logout is accepted but no result
// follows, so the tests deliver onLogoutSuccess() or onLogoutFail() themselves.
class FakeAccount : public AccountSession {
public:
    bool loggedIn = true, canRefresh = true;
    sdk::SdkError refusal = -39;
    std::vector<sdk::TermDeviceRef> devices;
    std::vector<double> refreshes;
    bool isLoggedIn() const override { return loggedIn; }
    bool logout(double, sdk::SdkError*) override { return true; }
    std::vector<sdk::TermDeviceRef> deviceArray() const override { return devices; }
    // The seconds asked for are recorded even when the refresh is refused. The error is written on
    // a refusal only, and only if the caller passed a place for it.
    bool refreshNetworkDeviceList(double sec, sdk::SdkError* error) override {
        refreshes.push_back(sec);
        if (!canRefresh && error) *error = refusal;
        return canRefresh;
    }
};

// Takes the place of the property and add dialogs. It keeps a copy of its request, which later
// tells which camera it was opened for.
class FakeDialog : public CameraDialog {
public:
    explicit FakeDialog(const CameraDialogRequest& r) : request(r) {}
    CameraDialogKind kind() const override { return request.kind; }
    sdk::TermDeviceRef termDevice() const override { return request.device; }
    void bringToFront() override {}
    // Writes the camera's serial to the shared log, or "-" for a dialog without a camera. So
    // "orderOut:P1" is the property window of P1 and "orderOut:-" an add dialog.
    void orderOut() override {
        if (gLog) gLog->push_back("orderOut:" + (request.device ? request.device->deviceNumber.value_or("") : "-"));
    }
    CameraDialogRequest request;
};

class RecordingPropertyWindow : public VQInternetProtertySettingWindowController {
public:
    // Puts the name from the result into the record, which shows that the contents arrived and not
    // just the call. at() throws if the result has no DeviceName.
    void userProtertyViewRefreshSuccess(const std::map<std::string, std::string>& info) override {
        calls.push_back("refreshSuccess:" + info.at("DeviceName"));
    }
    void userProtertyViewRefreshFail(int64_t e) override { calls.push_back("refreshFail:" + std::to_string(e)); }
    void userProtertyViewApplySuccess() override { calls.push_back("applySuccess"); }
    void userProtertyViewApplyFail(int64_t e) override { calls.push_back("applyFail:" + std::to_string(e)); }
    std::vector<std::string> calls;
};

// A delegate without behaviour of its own; tests compare it by identity. Two instances are enough
// to tell whether a camera's delegate was replaced or left alone.
struct IdleEvents : sdk::TermDeviceDelegate {};

// Leaves isLocalDevice at its default, which is what Main::openSingle() goes by when it chooses
// how to open a camera.
sdk::TermDeviceRef cloudCamera(const std::string& serial) {
    auto d = sdk::TermDevice::create();
    d->deviceNumber = serial;
    d->platform = std::string("A2000");
    return d;
}

// A camera as a LAN search reports it: its serial, address and ports name it.
sdk::TermDeviceRef foundCamera(const std::string& serial, const std::string& ip, const std::string& name = "",
                               bool online = false) {
    auto d = sdk::TermDevice::create();
    d->isLocalDevice = true;
    d->deviceNumber = serial;
    d->localIp = ip;
    d->localAttribute["sn"] = serial;
    d->localAttribute["ethip"] = ip;
    d->localAttribute["port"] = std::string("80");
    d->localAttribute["rtp"] = std::string("5000");
    d->localDeviceName = name;
    d->localDeviceIsOnline = online;
    return d;
}

// Every such camera carries the same marker serial, so two of them differ by address alone. Unlike
// foundCamera() it fills no localAttribute entries.
sdk::TermDeviceRef byAddress(const std::string& ip) {
    auto d = sdk::TermDevice::create();
    d->isLocalDevice = true;
    d->deviceNumber = std::string(kAddedByAddressSerial);
    d->localIp = ip;
    return d;
}

// The main window with its surroundings replaced by the fakes above. Members are destroyed in
// reverse order, so the rig and the log, declared first, outlive the controller and the dialogs
// that use them.
struct Main {
    MainLoopRig rig;
    std::vector<std::string> log;
    std::shared_ptr<VQMultiVideoWindowController> c = std::make_shared<VQMultiVideoWindowController>();
    std::shared_ptr<RecordingPanel> panel = std::make_shared<RecordingPanel>();
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
    std::shared_ptr<IdleEvents> idle = std::make_shared<IdleEvents>();
    std::vector<std::shared_ptr<FakeDialog>> dialogs;

    explicit Main(bool single = false) {
        gLog = &log;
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
        EXPECT_NE(c->window(), nullptr) << c->loadResult().failure;
        c->videoTargetView->setFrame({0, 0, 1000, 700});
        c->setIsInSingleVideoType(single);
        panel->calls.clear();
    }
    // Releases the window and runs what is still queued while the rig is alive. The log pointer is
    // cleared last, so dialogs and windows that report during the release still have somewhere to
    // write.
    ~Main() {
        c->releaseWindow();
        rig.runLoop.runUntilIdle();
        gLog = nullptr;
    }
    // The cast holds because the constructor's maker creates nothing but FakeView. at() throws for
    // an index beyond the grid.
    FakeView* grid(size_t i) const { return static_cast<FakeView*>(c->videoViewControllerArray().at(i).get()); }
    // Sets the fields directly, so the controller is not told and no stop is counted: a later
    // stops value of 1 comes from the code under test.
    FakeView* play(size_t i, const sdk::TermDeviceRef& d) {
        grid(i)->device = d;
        grid(i)->playing = true;
        return grid(i);
    }
    // Opens a window by the path that fits the camera and returns the newest one, taken to be the
    // last in the array. The pointer is not owning; it is good only while the controller keeps
    // that window.
    RecordingSingleWindow* openSingle(const sdk::TermDeviceRef& d) {
        // LAN cameras as after their login.
        if (d->isLocalDevice)
            c->openLocalCameraInNewWindowAfterAuthentication(d);
        else
            c->onSingleVideoWindowOpenCameraInNewWindow(d);
        return window(c->videoViewWindowArray().size() - 1);
    }
    RecordingSingleWindow* window(size_t i) const {
        return static_cast<RecordingSingleWindow*>(c->videoViewWindowArray().at(i).get());
    }
    FakeView* singleView(size_t i) const { return static_cast<FakeView*>(window(i)->getVideoViewController().get()); }
    // Collects the messages on screen: the text of each visible window that has a label called
    // "message". Other windows are passed over, so an empty result means that no message is
    // showing.
    std::vector<std::string> prompts() {
        std::vector<std::string> out;
        for (ui::Window* w : rig.model->orderedWindows())
            if (auto* l = dynamic_cast<ui::Label*>(w->findView("message")); l && w->isVisible())
                out.push_back(l->text());
        return out;
    }
    // Looks the keys up in the same string table the window uses, so the comparisons do not depend
    // on the wording.
    std::vector<std::string> texts(std::initializer_list<const char*> keys) {
        std::vector<std::string> out;
        for (const char* k : keys)
            out.push_back(rig.services.strings->text(k));
        return out;
    }
    // Runs 3 s of virtual time, longer than the 2 s a message stays up, so the next prompts() sees
    // only newer ones.
    void settle() { rig.loop->runForSec(3.0); }
    // Sets all four parts of a remembered login. Three are plain settings; the password goes to
    // the credential store instead.
    void remember() {
        rig.services.defaults->setText(kRememberFlagDefault, "yes");
        rig.services.defaults->setText(kAutoLoginFlagDefault, "yes");
        rig.services.defaults->setText(kUsernameDefault, "viewer");
        rig.services.credentials->store(kPasswordCredential, ui::Secret{std::string("secret")});
    }
    // Counts the parts still there, from 0 to 4: each setting that has a value adds 1, and so does
    // a password that loads. A login forgotten only in part would show as 1 to 3.
    int remembered() {
        int n = 0;
        for (const char* k : {kRememberFlagDefault, kAutoLoginFlagDefault, kUsernameDefault})
            n += rig.services.defaults->text(k).has_value();
        ui::Secret s;
        n += rig.services.credentials->load(kPasswordCredential, s) == ui::CredentialError::Ok;
        return n;
    }
};

// ---- the cloud account's results

TEST(MainWindowCloud, ErrorTableShowsEachKeyForTwoSecondsAndOnlyWrongPasswordOrUserForgetsTheLogin) {
    Main m;
    std::set<std::string> shown;
    // Runs past both ends of the table on one window. The login is stored again in each pass,
    // since the passes for -11 and -10 remove it.
    for (int64_t code = -50; code <= 5; ++code) {
        SCOPED_TRACE(code);
        m.remember();
        m.c->handleCamconnectionError(code);
        const char* key = comConnectionErrorKey(long(code));
        // The codes that show nothing: -14, -30 to -32, -38, anything below -42, and zero or
        // above. The table must have no key for exactly these.
        const bool silent = code == -14 || (code <= -30 && code >= -32) || code == -38 || code < -42 || code >= 0;
        EXPECT_EQ(key == nullptr, silent);
        // The conditional binds weaker than the ||, so both -10 and -11 expect 0 and all other
        // codes expect 4. A code without a message must leave the login alone too.
        EXPECT_EQ(m.remembered(), code == -10 || code == -11 ? 0 : 4);
        if (!key) {
            EXPECT_TRUE(m.prompts().empty());
            continue;
        }
        EXPECT_EQ(m.prompts(), m.texts({key}));
        shown.insert(m.prompts().front());
        m.rig.loop->runForSec(1.9);
        EXPECT_EQ(m.prompts().size(), 1u); // still there before its 2 s
        // Without this the message of this code would still be up in the next pass, and prompts()
        // would return two.
        m.settle();
        EXPECT_TRUE(m.prompts().empty());
    }
    // The loop covers 56 codes. 1 + 3 + 1 are silent inside the table, 8 from -50 to -43 and 6
    // from 0 to 5, which leaves 56 - 19 = 37. Two codes with the same text would fall together in
    // the set and lower the count.
    EXPECT_EQ(shown.size(), 37u); // every row its own text
    // Removing what is not there is no fault.
    m.c->removeAuthInformation();
    // The first call removes the four parts stored in the last pass; this one finds none of them.
    m.c->removeAuthInformation();
    EXPECT_EQ(m.remembered(), 0);
}

TEST(MainWindowCloud, LoginMakesTheWindowEveryCamerasDelegateTellsThePanelAndNotifiesInSingleModeOnly) {
    for (bool single : {false, true}) {
        SCOPED_TRACE(single);
        Main m(single);
        m.remember();
        // The cameras start with a delegate other than the window's idle one, so that the change
        // made at log-in can be seen.
        auto other = std::make_shared<IdleEvents>();
        m.account->devices = {cloudCamera("A"), cloudCamera("B")};
        for (auto& d : m.account->devices)
            d->setDelegate(other);
        // A single window is opened in grid mode too: only then can the test show that the main
        // window does not notify it there.
        RecordingSingleWindow* w = m.openSingle(foundCamera("L1", "127.0.0.2"));
        // Puts back the mode under test, whatever opening the window did to it.
        m.c->setIsInSingleVideoType(single);
        w->heard.clear();
        m.c->onLoginSuccess();
        for (auto& d : m.account->devices)
            EXPECT_EQ(d->delegate(), m.idle);
        // The order counts: the panel hears of the log-in first and is then told to get ready.
        EXPECT_EQ(m.panel->calls, (std::vector<std::string>{"loginSuccess", "willShowUserView"}));
        EXPECT_EQ(m.c->upBoxUserButton->image(), "User_5.png");
        EXPECT_EQ(m.c->upBoxDeviceButton->image(), "ShowDevice_2.png");
        EXPECT_EQ(w->heard,
                  single ? std::vector<std::string>{SingleWindowNote::LoginSuccess} : std::vector<std::string>{});
        // The login's settings are written back as they were; the password stays in the store.
        EXPECT_EQ(m.remembered(), 4);
        EXPECT_EQ(m.rig.services.defaults->text(kUsernameDefault), "viewer");
        // The password must not turn up among the plain settings when the log-in writes them back.
        EXPECT_FALSE(m.rig.services.defaults->text(kPasswordCredential).has_value());
    }
    // A shown account panel turns to the cameras.
    Main m;
    // With the account panel open, the log-in takes a further path: it switches the panel over to
    // the device view.
    m.c->showUserView(m.c->upBoxUserButton);
    ASSERT_TRUE(m.panel->isUserViewShow());
    m.panel->calls.clear();
    m.c->onLoginSuccess();
    // Two calls more than with a closed panel: a second willShowUserView and then
    // willShowDeviceView.
    EXPECT_EQ(m.panel->calls,
              (std::vector<std::string>{"loginSuccess", "willShowUserView", "willShowUserView", "willShowDeviceView"}));
    EXPECT_EQ(m.c->upBoxDeviceButton->state(), ui::ButtonState::On);
    EXPECT_TRUE(m.panel->isDeviceViewShow());
    EXPECT_EQ(m.panel->view()->superview(), m.c->userViewTargetView);
}

// The delegate set beforehand stands for the viewer that has the camera. A camera in use must keep
// it and the others go back to the idle delegate, but grid and single windows differ in what
// counts as use.
TEST(MainWindowCloud, DeviceListHandsBackCamerasNoViewPlaysOrNoWindowShowsAndAFailureEmptiesTheCloudGroup) {
    {
        Main m;
        auto viewer = std::make_shared<IdleEvents>();
        auto a = cloudCamera("A"), b = cloudCamera("B"), c = cloudCamera("C");
        m.account->devices = {a, b, c};
        for (auto& d : m.account->devices)
            d->setDelegate(viewer);
        // One camera for each case: A plays in a view, B sits in a view that does not play, C is
        // in no view.
        m.play(0, a);
        m.grid(1)->device = b; // shown but stopped
        m.c->onRefreshNetworkDeviceListSuccess();
        EXPECT_EQ(a->delegate(), viewer);
        // In the grid a view has to be playing to hold on to its camera, so B is handed back just
        // like C.
        EXPECT_EQ(b->delegate(), m.idle);
        EXPECT_EQ(c->delegate(), m.idle);
        EXPECT_EQ(m.panel->calls, (std::vector<std::string>{"refreshSuccess", "willShowDeviceView"}));
    }
    {
        Main m(true);
        auto viewer = std::make_shared<IdleEvents>();
        auto a = cloudCamera("A"), b = cloudCamera("B"), c = cloudCamera("C");
        m.account->devices = {a, b, c};
        RecordingSingleWindow* wa = m.openSingle(a);
        m.openSingle(b);
        m.singleView(1)->playing = false; // a window shows it, whatever its state
        for (auto& d : m.account->devices)
            d->setDelegate(viewer);
        wa->heard.clear();
        m.c->onRefreshNetworkDeviceListSuccess();
        EXPECT_EQ(a->delegate(), viewer);
        // Here the open window alone counts: B keeps its viewer although its view is stopped,
        // unlike in the grid.
        EXPECT_EQ(b->delegate(), viewer);
        EXPECT_EQ(c->delegate(), m.idle);
        EXPECT_EQ(wa->heard, std::vector<std::string>{SingleWindowNote::RefreshNetworkDeviceListSuccess});
    }
    for (bool single : {false, true}) {
        SCOPED_TRACE(single);
        Main m(single);
        // The window exists in both modes, so that the empty record expected in grid mode means
        // something.
        RecordingSingleWindow* w = m.openSingle(cloudCamera("A"));
        m.c->setIsInSingleVideoType(single);
        w->heard.clear();
        m.panel->calls.clear();
        m.c->onRefreshNetworkDeviceListFail(-13);
        EXPECT_EQ(m.prompts(), m.texts({"kIPCAMErrorRefreshNetDeviceListAuth"}));
        EXPECT_EQ(m.panel->calls, (std::vector<std::string>{"refreshFail", "willShowDeviceView"}));
        EXPECT_EQ(w->heard, single ? std::vector<std::string>{SingleWindowNote::RefreshNetworkDeviceListFail}
                                   : std::vector<std::string>{});
    }
}

// Each row delivers one logout result and checks which dialogs close, which videos stop, who is
// told and whether the application quits.
TEST(MainWindowCloud, LogoutTable) {
    struct Case {
        const char* name;
        // closeWaiting means that the user has closed the window while still logged in, so
        // quitting waits for the logout's result.
        bool single, success, closeWaiting;
    };
    const Case cases[] = {
        {"grid, success", false, true, false},          {"grid, failure", false, false, false},
        {"single windows, success", true, true, false}, {"single windows, failure", true, false, false},
        {"grid closing, success", false, true, true},   {"last single window closing, failure", true, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Main m(k.single);
        // One camera of each kind, because a logout ends the cloud camera's video in the grid and
        // must leave the LAN one running.
        auto cloud = cloudCamera("CLOUD"), lan = foundCamera("LAN", "127.0.0.2");
        lan->isLocalDevice = true;
        // Two cloud property windows and the add-camera dialog.
        auto p1 = cloudCamera("P1"), p2 = cloudCamera("P2");
        m.c->setInternetDeviceProterty(p1);
        m.c->setInternetDeviceProterty(p2);
        m.c->addInternetDevice();
        ASSERT_EQ(m.c->internetProtertyWindowArray().size(), 2u);
        ASSERT_NE(m.c->addDeviceWindow(), nullptr);
        if (k.single) {
            m.openSingle(cloud);
            m.openSingle(lan);
        } else {
            m.play(0, cloud);
            m.play(1, lan);
        }
        if (k.closeWaiting) {
            if (k.single) {
                // The last window closed while logged in: its logout's result quits.
                m.c->onSingleVideoWindowVideoViewWindowWillClose(m.window(1));
                // Closing from the back keeps index 0 valid even if the array shrinks with each
                // closed window.
                m.c->onSingleVideoWindowVideoViewWindowWillClose(m.window(0));
                ASSERT_TRUE(m.c->allSingleVideoWindowIsClose());
            } else {
                m.c->window()->close();
                ASSERT_TRUE(m.c->windowIsClose());
            }
        }
        // The fake account is logged in and reports no result of its own, so closing alone must
        // not have ended the application yet.
        ASSERT_FALSE(m.rig.app->isTerminated());
        m.log.clear();
        m.panel->calls.clear();
        if (k.success)
            m.c->onLogoutSuccess();
        else
            m.c->onLogoutFail(-42);

        EXPECT_TRUE(m.c->internetProtertyWindowArray().empty());
        // Success or failure makes no difference here: with a close waiting, either result quits.
        EXPECT_EQ(m.rig.app->isTerminated(), k.closeWaiting);
        // The property windows close from the newest to the oldest, in every row, even when the
        // logout failed.
        std::vector<std::string> expected = {"orderOut:P2", "orderOut:P1"};
        // Quitting comes before the rest of the logout's work: even the successful row logs
        // nothing beyond the two property windows, so the checks below do not apply.
        if (k.closeWaiting) {
            EXPECT_EQ(m.log, expected);
            continue;
        }
        // Only a successful logout closes the add-camera dialog; after a failure it stays open.
        if (k.success) expected.push_back("orderOut:-");
        // The single windows are told last, again from the newest to the oldest. A successful
        // logout there logs P2, P1, "-", LAN, CLOUD; a failed one the same without the "-".
        if (k.single)
            for (const char* w : {"logout:LAN", "logout:CLOUD"})
                expected.push_back(w);
        EXPECT_EQ(m.log, expected);
        EXPECT_EQ(m.c->addDeviceWindow() == nullptr, k.success);
        EXPECT_EQ(m.prompts(), k.success ? std::vector<std::string>{} : m.texts({"kIPCAMErrorUnknown"}));
        // The buttons and the panel change to logged out even when the logout failed.
        EXPECT_EQ(m.c->upBoxUserButton->image(), "User_1.png");
        EXPECT_EQ(m.c->upBoxDeviceButton->image(), "ShowDevice_1.png");
        EXPECT_EQ(m.panel->calls, (std::vector<std::string>{"logoutSuccess", "willShowUserView"}));
        // The recording windows only note logoutSuccess(), so views that still play show that the
        // main window leaves stopping to the single windows themselves.
        if (k.single) {
            EXPECT_TRUE(m.singleView(0)->playing);
            EXPECT_TRUE(m.singleView(1)->playing);
        } else {
            // In the grid the main window does it: the cloud view is stopped exactly once and the
            // LAN view is not touched.
            EXPECT_FALSE(m.grid(0)->playing);
            EXPECT_EQ(m.grid(0)->stops, 1);
            EXPECT_TRUE(m.grid(1)->playing);
            EXPECT_EQ(m.grid(1)->stops, 0);
        }
    }
}

TEST(MainWindowCloud, DeviceInfoResultsReachTheRememberedPropertyWindowAndAChangeRefreshesTheListWithFifteenSeconds) {
    Main m;
    auto window = std::make_shared<RecordingPropertyWindow>();
    // Never handed to the controller. Its empty record shows that results go to the remembered
    // window and not to any property window there is.
    auto other = std::make_shared<RecordingPropertyWindow>();
    // None remembered: nothing but the messages and the refreshes.
    m.c->onQueryDeviceInfoSuccess({{"DeviceName", "Hall"}});
    // With no window remembered the result has no receiver, yet the device list is still asked for
    // again.
    m.c->onConfigureDeviceInfoSuccess();
    EXPECT_EQ(m.account->refreshes, std::vector<double>{15.0});
    m.c->setCanConnectionMSGSendWindow(window.get());
    m.c->onQueryDeviceInfoSuccess({{"DeviceName", "Hall"}});
    m.c->onQueryDeviceInfoFail(-34);
    EXPECT_EQ(m.prompts(), m.texts({"kIPCAMErrorQueryDeviceInfoNotBind"}));
    // Lets the message close, so that the empty prompts() after the next call speaks for that
    // call.
    m.settle();
    m.c->onConfigureDeviceInfoSuccess();
    EXPECT_TRUE(m.prompts().empty());
    m.c->onConfigureDeviceInfoFail(-36);
    EXPECT_EQ(m.prompts(), m.texts({"kIPCAMErrorConfigureDeviceInfoNotBind"}));
    m.settle();
    EXPECT_EQ(window->calls,
              (std::vector<std::string>{"refreshSuccess:Hall", "refreshFail:-34", "applySuccess", "applyFail:-36"}));
    EXPECT_TRUE(other->calls.empty());
    // One request dates from before a window was remembered. The query and change results since
    // then, successes and failures together, added two more, each with 15 seconds.
    EXPECT_EQ(m.account->refreshes, (std::vector<double>{15.0, 15.0, 15.0}));
    // A refused refresh shows its code.
    m.account->canRefresh = false;
    m.c->onConfigureDeviceInfoSuccess();
    // The text belongs to -39, the refusal the fake account writes by default: the code came
    // through the error argument of the refresh.
    EXPECT_EQ(m.prompts(), m.texts({"kIPCAMErrorOperationInProgress"}));
    // A gone window is no longer reached.
    window.reset();
    // The controller neither keeps the window alive nor holds on to a stale pointer: once the last
    // owner lets go, the getter returns null and the next result has to cope with that.
    EXPECT_EQ(m.c->canConnectionMSGSendWindow(), nullptr);
    m.c->onQueryDeviceInfoSuccess({{"DeviceName", "Hall"}});
}

TEST(MainWindowCloud, AccountOperationsTellThePanelInTheGridAndTheSingleWindowsInTheirMode) {
    struct Case {
        const char* name;
        // A pointer to the result method, so that one loop body can run all six operations.
        void (VQMultiVideoWindowController::*result)();
        const char* message; // or null
        // Which panel call to expect in each mode, or null for none. Add and remove reach the
        // panel in both modes, claim, modify and reset only in the grid, and register in neither.
        const char* gridPanel;
        const char* singlePanel;
        // The single windows get this notification in single mode only; in the grid their record
        // must stay empty.
        const char* note;
    };
    using C = VQMultiVideoWindowController;
    const Case cases[] = {
        {"add", &C::onAddDeviceSuccess, "kIpcamAddDeviceSuccess", "addDeviceSuccess", "addDeviceSuccess",
         SingleWindowNote::AddDeviceSuccess},
        {"remove", &C::onRemoveDeviceSuccess, nullptr, "deleteDeviceSuccess", "deleteDeviceSuccess",
         SingleWindowNote::RemoveDeviceSuccess},
        {"register", &C::onRegisterDeviceSuccess, "kIpcamRegisterSuccess", nullptr, nullptr,
         SingleWindowNote::RegisterDeviceSuccess},
        {"claim", &C::onClaimPasswordSuccess, "kIpcamGetPwdViewGetPasswordSuccess", "getPwdSuccess", nullptr,
         SingleWindowNote::ClaimPasswordSuccess},
        {"modify", &C::onModifyLoginInfoSuccess, "kIpcamModifyViewSuccess", "modifyUserInfoSuccess", nullptr,
         SingleWindowNote::ModifyLoginInfoSuccess},
        {"reset", &C::onResetLoginInfoSuccess, "kIpcamResetLoginInfoSuccess", "resetSuccess", nullptr,
         SingleWindowNote::ResetLoginInfoSuccess},
    };
    for (const Case& k : cases) {
        for (bool single : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (single ? " single" : " grid"));
            Main m(single);
            RecordingSingleWindow* w = m.openSingle(cloudCamera("A"));
            m.c->setIsInSingleVideoType(single);
            w->heard.clear();
            m.panel->calls.clear();
            (m.c.get()->*k.result)();
            const char* panel = single ? k.singlePanel : k.gridPanel;
            EXPECT_EQ(m.panel->calls, panel ? std::vector<std::string>{panel} : std::vector<std::string>{});
            EXPECT_EQ(w->heard, single ? std::vector<std::string>{k.note} : std::vector<std::string>{});
            EXPECT_EQ(m.prompts(), k.message ? m.texts({k.message}) : std::vector<std::string>{});
            // Comparing with texts() would also hold if both sides were empty, so each text is
            // checked to have content.
            for (const auto& t : m.prompts())
                EXPECT_FALSE(t.empty());
        }
    }
    // A failure shows its message and leaves the add dialog open.
    Main m;
    m.c->addInternetDevice();
    m.c->onAddDeviceFail(-16);
    EXPECT_EQ(m.prompts(), m.texts({"kIPCAMErrorAddDeviceInUse"}));
    // The dialog stays so the user can correct the entry and try again; the success below is what
    // closes it.
    EXPECT_NE(m.c->addDeviceWindow(), nullptr);
    m.settle();
    m.c->onAddDeviceSuccess();
    EXPECT_EQ(m.c->addDeviceWindow(), nullptr);
    EXPECT_EQ(m.log, std::vector<std::string>{"orderOut:-"});
}

TEST(MainWindowCloud, TheWindowTakesTheConnectionsResultsAndAGoneWindowIsNotReached) {
    Main m;
    auto connection = sdk::CamConnection::init();
    m.c->setCamConnection(connection.get());
    m.c->takeCamConnectionResults();
    EXPECT_EQ(connection->delegate(), m.c->camConnectionResults());
    EXPECT_EQ(m.c->localcamConnection()->delegate(), m.c->localSettingResults());
    // Goes through the connection's own delegate and not through the controller, which proves that
    // the whole route is joined up.
    connection->delegate()->onRefreshNetworkDeviceListFail(-13);
    EXPECT_EQ(m.panel->calls, (std::vector<std::string>{"refreshFail", "willShowDeviceView"}));
    {
        // A second controller takes the results over from the first, although its window was never
        // loaded.
        auto gone = std::make_shared<VQMultiVideoWindowController>();
        gone->setCamConnection(connection.get());
        gone->takeCamConnectionResults();
        EXPECT_EQ(connection->delegate(), gone->camConnectionResults());
    }
    // The connection does not keep its delegate alive. When the second controller goes, the
    // delegate reads null; it does not fall back to the first one.
    EXPECT_EQ(connection->delegate(), nullptr);
}

TEST(MainWindowCloud, TheApplicationMakesTheMainWindowTheConnectionsDelegateUnlessOneWasGiven) {
    for (bool given : {false, true}) {
        SCOPED_TRACE(given);
        MainLoopRig rig;
        auto connection = sdk::CamConnection::init();
        auto other = std::make_shared<sdk::CamConnectionDelegate>();
        // Has to happen before the launch, since the application looks for an existing delegate
        // while it starts.
        if (given) connection->setDelegate(other);
        auto d = std::make_shared<AppDelegate>();
        d->setConnectionMaker([&] { return connection; });
        d->setLocalSettingMaker([] { return nullptr; }); // the start goes on without a search
        // Both settings must be there before finishLaunching(), which starts the application on
        // them.
        rig.services.defaults->setText(kFirstInstallDefault, "no");
        rig.services.defaults->setText(kSingleTypeDefault, "NO");
        rig.app->setDelegate(d.get());
        rig.app->finishLaunching();
        ASSERT_NE(d->mainWindow(), nullptr);
        EXPECT_EQ(connection->delegate(), given ? other : d->mainWindow()->camConnectionResults());
        // The application was given a plain pointer, so it is cleared before the object goes. The
        // run loop is then emptied while the rig still exists.
        rig.app->setDelegate(nullptr);
        d.reset();
        rig.runLoop.runUntilIdle();
    }
}

// ---- the LAN results

TEST(MainWindowLan, MergeKeepsEntryObjectsReentersPlayingCamerasAndDropsVanishedOnesWithTheirWindows) {
    for (bool single : {false, true}) {
        SCOPED_TRACE(single);
        Main m(single);
        // One camera for each outcome: K is found again, G vanishes while it plays, GI vanishes
        // idle, the one added by address can never be found, and P plays without being in the
        // list.
        auto kept = foundCamera("K", "127.0.0.2", "Old", false);
        auto gone = foundCamera("G", "127.0.0.3", "Gone");
        auto goneIdle = foundCamera("GI", "127.0.0.4", "GoneIdle");
        auto address = byAddress("127.0.0.9");
        auto playing = foundCamera("P", "127.0.0.5", "Playing"); // in a view, not in the list
        m.c->localDeviceList() = {kept, gone, goneIdle, address};
        // Account and password windows of the vanished camera.
        m.c->showLocalUserProtertyViewAfterAuthentication(gone);
        m.c->showLocalPasswordViewAfterAuthentication(gone);
        m.c->showLocalPasswordViewAfterAuthentication(kept);
        // G has one account and one password window, K one password window. Only those of G may
        // go.
        ASSERT_EQ(m.c->setTermDeviceAdminInfoArray().size(), 1u);
        ASSERT_EQ(m.c->setTermDeviceVideoPasswordArray().size(), 2u);
        RecordingSingleWindow* first = nullptr;
        if (single) {
            // The windows stand in the order P, G, GI, address; the indexes used below rely on it.
            first = m.openSingle(playing);
            m.openSingle(gone);     // plays on
            m.openSingle(goneIdle); // idle: its window goes
            m.openSingle(address);  // idle: left alone
            // Stops the views of GI and of the camera added by address. Both are now idle and
            // absent from the search, so only the way they were added tells them apart.
            m.singleView(2)->playing = false;
            m.singleView(3)->playing = false;
        } else {
            m.play(0, playing);
            m.play(1, gone);
        }
        m.panel->calls.clear();
        if (first) first->heard.clear();
        m.log.clear();

        // The results are new objects even for known cameras, which lets the checks below tell an
        // updated entry from a replaced one.
        m.c->onSearchCameraFinished({foundCamera("K", "127.0.0.2", "New", true), foundCamera("P", "127.0.0.5"),
                                     foundCamera("N", "127.0.0.6", "Fresh")});
        const auto& list = m.c->localDeviceList();
        // Four entries, less G and GI, plus P and N make four again. The survivors keep their
        // order and the additions follow in the order they were found.
        ASSERT_EQ(list.size(), 4u);
        // The entry stays the same object and takes over the new name and online state, so windows
        // that hold the camera see the change.
        EXPECT_EQ(list[0], kept);
        EXPECT_EQ(kept->localDeviceName, "New");
        EXPECT_TRUE(kept->localDeviceIsOnline);
        EXPECT_EQ(list[1], address);
        EXPECT_EQ(list[2], playing); // the view's object, not the found one
        EXPECT_EQ(list[3]->localDeviceName, "Fresh");
        EXPECT_TRUE(m.c->setTermDeviceAdminInfoArray().empty());
        ASSERT_EQ(m.c->setTermDeviceVideoPasswordArray().size(), 1u);
        EXPECT_EQ(m.c->setTermDeviceVideoPasswordArray()[0]->termDevice(), kept);
        EXPECT_EQ(m.panel->calls, std::vector<std::string>{"lan:4"});
        if (single) {
            // Only GI's window closes, so four become three and the camera added by address moves
            // from index 3 to 2.
            ASSERT_EQ(m.c->videoViewWindowArray().size(), 3u);
            EXPECT_EQ(m.singleView(1)->device, gone);
            EXPECT_TRUE(m.singleView(1)->playing);
            EXPECT_EQ(m.singleView(2)->device, address);
            EXPECT_EQ(first->heard, std::vector<std::string>{SingleWindowNote::SearchLocalDeviceSuccess});
            // The notification carries the merged list itself, the same objects in the same order,
            // and it comes once.
            ASSERT_EQ(first->lists.size(), 1u);
            EXPECT_EQ(first->lists[0], list);
        } else {
            EXPECT_TRUE(m.grid(1)->playing); // a vanished camera plays on
            EXPECT_EQ(m.grid(1)->stops, 0);
        }
    }
}

TEST(MainWindowLan, ASearchFindingNothingKeepsOnlyCamerasAddedByAddress) {
    for (bool single : {false, true}) {
        SCOPED_TRACE(single);
        Main m(single);
        auto address = byAddress("127.0.0.9");
        m.c->localDeviceList() = {foundCamera("A", "127.0.0.2"), address, foundCamera("B", "127.0.0.3")};
        RecordingSingleWindow* w = m.openSingle(cloudCamera("C"));
        m.c->setIsInSingleVideoType(single);
        w->heard.clear();
        m.panel->calls.clear();
        // An empty result counts as a failed search, but the list is still thinned out and handed
        // on.
        m.c->onSearchCameraFinished({});
        EXPECT_EQ(m.c->localDeviceList(), std::vector<sdk::TermDeviceRef>{address});
        // The failure is reported first and the shortened list after it; the single windows hear
        // the two in the same order.
        EXPECT_EQ(m.panel->calls, (std::vector<std::string>{"lanFail", "lan:1"}));
        EXPECT_EQ(w->heard, single ? (std::vector<std::string>{SingleWindowNote::SearchLocalDeviceFail,
                                                               SingleWindowNote::SearchLocalDeviceSuccess})
                                   : std::vector<std::string>{});
    }
}

TEST(MainWindowLan, RenameTable) {
    struct Case {
        const char* name;
        std::optional<std::string> result; // nullopt: no reply
        // Tells a reply without a "result" entry from no reply at all. Both end as a timeout, as
        // does a result that is not a number.
        bool emptyReply;
        const char* message;
        const char* nameAfter;
        bool credentialsCleared;
    };
    const Case cases[] = {
        {"no reply", std::nullopt, false, "kIPCAMErrorTimeout", "Old", false},
        {"no result entry", std::nullopt, true, "kIPCAMErrorTimeout", "Old", false},
        {"not a number", std::string("0x"), false, "kIPCAMErrorTimeout", "Old", false},
        {"success", std::string("0"), false, nullptr, "New", false},
        {"refused", std::string("1"), false, "kIpcamConfigureProtertyFail", "Old", false},
        {"administrator refused", std::string("2"), false, nullptr, "Old", true},
        {"other", std::string("7"), false, nullptr, "Old", false},
    };
    for (const Case& k : cases) {
        for (bool single : {false, true}) {
            SCOPED_TRACE(std::string(k.name) + (single ? " single" : " grid"));
            Main m(single);
            auto camera = foundCamera("SN1", "127.0.0.1", "Old");
            // Outcomes are applied by serial, so this entry has to change together with the camera
            // that was renamed.
            auto twin = foundCamera("SN1", "127.0.0.7", "Old"); // the same serial elsewhere
            auto other = foundCamera("SN2", "127.0.0.8", "Other");
            for (auto& d : {camera, twin, other}) {
                d->localUsername = std::string("admin");
                d->localPassword = std::string("pw");
            }
            m.c->localDeviceList() = {camera, twin, other};
            RecordingSingleWindow* w = m.openSingle(cloudCamera("C"));
            m.c->setIsInSingleVideoType(single);
            w->heard.clear();
            // Nothing listens on the camera's port; the client's own outcome goes nowhere.
            m.c->setLocalSettingDelegate(std::make_shared<lan::LocalSettingDelegate>());
            m.c->setRenameLocalSettingMaker([] {
                auto s = lan::LocalSetting::create();
                s->setInterfaceSource([] { return lan::InterfaceTable{{"0a:1b:2c:3d:4e:01", "127.0.0.1"}}; });
                return s;
            });
            // Set before the rename, because the request is sent to the port the camera carries at
            // that moment.
            camera->localAttribute["port"] = std::string("9");
            m.c->changeLocalTermDeviceNameAfterAuthentication(camera, "New");
            ASSERT_EQ(m.c->localSettingArray().size(), 1u);
            // Until the result arrives the wanted name waits under the camera's serial; the camera
            // itself still has the old one.
            EXPECT_EQ(m.c->localSettingDict().at("SN1"), "New");
            m.panel->calls.clear();
            // Refers to an object held by the array. The result takes it out of the array, so it
            // is not used after that call.
            lan::LocalSetting& setting = *m.c->localSettingArray()[0];
            lan::LocalSettingResult reply;
            if (k.result) reply.set("result", sdk::Value(*k.result));
            // A null pointer stands for no reply. The "no result entry" row passes a reply with
            // nothing in it instead.
            m.c->onSetNameFinished(setting, k.result || k.emptyReply ? &reply : nullptr);

            EXPECT_EQ(m.prompts(), k.message ? m.texts({k.message}) : std::vector<std::string>{});
            EXPECT_EQ(camera->localDeviceName, k.nameAfter);
            EXPECT_EQ(twin->localDeviceName, k.nameAfter);
            EXPECT_EQ(other->localDeviceName, "Other");
            for (auto& d : {camera, twin})
                EXPECT_EQ(d->localPassword, k.credentialsCleared ? "" : "pw");
            EXPECT_EQ(camera->localUsername, k.credentialsCleared ? "" : "admin");
            EXPECT_EQ(other->localPassword, "pw");
            // The panel gets the list again after every outcome, even one that changed nothing.
            EXPECT_EQ(m.panel->calls, std::vector<std::string>{"lan:3"});
            // Unlike the account notes, this one reaches the single window in grid mode as well.
            EXPECT_EQ(w->heard, std::vector<std::string>{SingleWindowNote::SearchLocalDeviceSuccess});
            EXPECT_TRUE(m.c->localSettingArray().empty());
            EXPECT_TRUE(m.c->localSettingDict().empty());
        }
    }
}

TEST(MainWindowLan, AddingByAddressAppendsANewAddressOnlyAndRefreshesThePanelsEitherWay) {
    for (bool single : {false, true}) {
        SCOPED_TRACE(single);
        Main m(single);
        auto known = foundCamera("A", "127.0.0.2");
        m.c->localDeviceList() = {known};
        RecordingSingleWindow* w = m.openSingle(cloudCamera("C"));
        m.c->setIsInSingleVideoType(single);
        m.c->addLocalDevice();
        ASSERT_NE(m.c->addLocalDeviceWindow(), nullptr);
        w->heard.clear();
        m.panel->calls.clear();
        m.log.clear();
        // The address is already in the list under a found camera, so nothing is appended, but the
        // dialog closes all the same.
        m.c->onAddLocalDeviceWindowDone({{"ipAddr", "127.0.0.2"}, {"ipPort", "80"}});
        EXPECT_EQ(m.c->localDeviceList(), std::vector<sdk::TermDeviceRef>{known});
        EXPECT_EQ(m.log, std::vector<std::string>{"orderOut:-"});
        EXPECT_EQ(m.c->addLocalDeviceWindow(), nullptr);
        // No dialog is open any more; the result must work without one. The new address is
        // appended at the end.
        m.c->onAddLocalDeviceWindowDone({{"ipAddr", "127.0.0.3"}, {"ipPort", "81"}});
        ASSERT_EQ(m.c->localDeviceList().size(), 2u);
        const auto added = m.c->localDeviceList()[1];
        EXPECT_EQ(added->deviceNumber, kAddedByAddressSerial);
        EXPECT_TRUE(added->isLocalDevice);
        // Both calls hand on the list: one camera after the known address, two after the new one.
        EXPECT_EQ(m.panel->calls, (std::vector<std::string>{"lan:1", "lan:2"}));
        EXPECT_EQ(w->heard, (std::vector<std::string>{SingleWindowNote::SearchLocalDeviceSuccess,
                                                      SingleWindowNote::SearchLocalDeviceSuccess}));
    }
}

} // namespace
} // namespace vq::app
