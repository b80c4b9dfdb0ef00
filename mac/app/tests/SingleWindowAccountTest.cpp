// The single window's share of the account and the LAN, on the virtual clock with fake live views
// and a recording account panel: each notification of the main window and what the panel hears,
// the talk mode's change, the logout table (the window whose panel asked or another, with a LAN
// camera, a cloud camera or nothing), and a playing grid view taken over with its state.
#include <gtest/gtest.h>

#include "ToolbarRig.h"

namespace vq::app {
namespace {

using test::ToolView;
using test::ToolWindow;
using Calls = std::vector<std::string>;
using ui::ButtonState;

// Each override writes its own name into calls and does nothing else, so a test can compare the
// whole sequence a notification caused, order included. The two overrides that take a list add its
// size after a colon.
class RecordingPanel : public VQUserViewController {
public:
    void loginSuccess() override { log("loginSuccess"); }
    void logoutSuccess() override { log("logoutSuccess"); }
    void willShowUserView() override { log("willShowUserView"); }
    void willShowDeviceView() override { log("willShowDeviceView"); }
    // A null list is logged as 0, the same as an empty one, so "setInternetTermArray:0" does not
    // tell the two apart.
    void setInternetTermArray(const std::vector<sdk::TermDeviceRef>* d) override {
        log("setInternetTermArray:" + std::to_string(d ? d->size() : 0));
    }
    void refreshFail() override { log("refreshFail"); }
    void addDeviceSuccess() override { log("addDeviceSuccess"); }
    void deleteDeviceSuccess() override { log("deleteDeviceSuccess"); }
    void registerSuccess() override { log("registerSuccess"); }
    void resetSuccess() override { log("resetSuccess"); }
    void getPwdSuccess() override { log("getPwdSuccess"); }
    void modifyUserInfoSuccess() override { log("modifyUserInfoSuccess"); }
    void openDeviceSuccess() override { log("openDeviceSuccess"); }
    void openDeviceFail() override { log("openDeviceFail"); }
    void closeDeviceSuccess() override { log("closeDeviceSuccess"); }
    void onLocalSearchIpcamSuccess(const std::vector<sdk::TermDeviceRef>& d) override {
        log("onLocalSearchIpcamSuccess:" + std::to_string(d.size()));
    }
    void onLocalSearchIpcamFail() override { log("onLocalSearchIpcamFail"); }
    void log(const std::string& c) { calls.push_back(c); }
    Calls calls;
};

// Builds an unopened camera. A cloud camera keeps the serial as its device number. A LAN camera
// gets the shared added-by-address number instead, so its serial survives only in its name and, by
// its length, in its address.
sdk::TermDeviceRef camera(bool lan, const std::string& serial) {
    auto d = sdk::TermDevice::create();
    d->deviceNumber = serial;
    d->isLocalDevice = lan;
    if (lan) {
        // Added by address with its password: no login window in the way.
        d->deviceNumber = kAddedByAddressSerial;
        // The last part of the address is the length of the serial, not its digits: "L-1" and
        // "L-2" both give 127.0.0.3. Two LAN cameras that need different addresses need serials of
        // different lengths.
        d->localIp = "127.0.0." + std::to_string(serial.size());
        d->localPassword = std::string("pw");
        d->localDeviceName = "Lan " + serial;
    } else {
        d->deviceName = "Cloud " + serial;
    }
    return d;
}

// Puts the main window into single window mode with both makers replaced, so the views it asks for
// are fakes and the windows it asks for carry a recording panel. panels grows by one with each
// window made, which is why panels.back() belongs to the window opened last.
struct Hub : ToolWindow {
    std::vector<std::shared_ptr<RecordingPanel>> panels;
    Hub() {
        c->setVideoViewMaker([this] {
            made.push_back(std::make_shared<ToolView>());
            return made.back();
        });
        // The panel is set before the window is handed back, so the main window never gets one
        // without its recorder.
        c->setSingleWindowMaker([this] {
            auto w = std::make_shared<VQSingleVideoWindowController>();
            panels.push_back(std::make_shared<RecordingPanel>());
            w->setUserViewController(panels.back());
            return w;
        });
        c->setIsInSingleVideoType(true);
    }
    // Opens the camera the way a request from a single window does and returns the newest window.
    // The pointer owns nothing: once the main window may have dropped the window, ask holds()
    // before using it.
    VQSingleVideoWindowController* open(const sdk::TermDeviceRef& d) {
        const size_t before = c->videoViewWindowArray().size();
        c->onSingleVideoWindowOpenCameraInNewWindow(d);
        EXPECT_EQ(c->videoViewWindowArray().size(), before + 1);
        return c->videoViewWindowArray().back().get();
    }
    // The unchecked cast relies on the view maker above, which makes nothing but ToolView. It must
    // not be used on a window given some other kind of view.
    static ToolView* viewOf(VQSingleVideoWindowController* w) {
        return static_cast<ToolView*>(w->getVideoViewController().get());
    }
    // Compares addresses only and never looks into w, so it can be asked about a window that has
    // already been destroyed.
    bool holds(VQSingleVideoWindowController* w) const {
        for (auto& x : c->videoViewWindowArray())
            if (x.get() == w) return true;
        return false;
    }
};

TEST(SingleWindowAccount, EachNotificationReachesThePanelAsItsTableSays) {
    Hub h;
    VQSingleVideoWindowController* w = h.open(camera(false, "C-1"));
    RecordingPanel& panel = *h.panels.back();
    // The panel out of its area first (the window shows it at load when nobody is logged in).
    panel.view()->removeFromSuperview();
    // Two cameras, so that the logged count of 2 shows the posted list itself arrived and not an
    // empty one.
    const std::vector<sdk::TermDeviceRef> lan = {camera(true, "L-1"), camera(true, "L-2")};
    struct Case {
        const char* note;
        Calls heard;
    };
    // heard is the complete list of calls in order, so an extra call fails the row too.
    // LoginSuccess gives a single call here because the panel is out of its area; the end of the
    // test repeats it with the panel shown and gets a second one. VoiceFormatChanged must not
    // reach the panel at all.
    const Case cases[] = {
        {SingleWindowNote::LoginSuccess, {"loginSuccess"}},
        {SingleWindowNote::RefreshNetworkDeviceListSuccess, {"setInternetTermArray:0"}},
        {SingleWindowNote::RefreshNetworkDeviceListFail, {"refreshFail", "willShowDeviceView"}},
        {SingleWindowNote::AddDeviceSuccess, {"addDeviceSuccess"}},
        {SingleWindowNote::RemoveDeviceSuccess, {"deleteDeviceSuccess"}},
        {SingleWindowNote::RegisterDeviceSuccess, {"registerSuccess"}},
        {SingleWindowNote::ResetLoginInfoSuccess, {"resetSuccess"}},
        {SingleWindowNote::ClaimPasswordSuccess, {"getPwdSuccess"}},
        {SingleWindowNote::ModifyLoginInfoSuccess, {"modifyUserInfoSuccess"}},
        {SingleWindowNote::OpenTermDeviceSuccess, {"openDeviceSuccess"}},
        {SingleWindowNote::OpenTermDeviceFail, {"openDeviceFail"}},
        {SingleWindowNote::CloseTermDeviceSuccess, {"closeDeviceSuccess"}},
        {SingleWindowNote::SearchLocalDeviceSuccess, {"onLocalSearchIpcamSuccess:2"}},
        {SingleWindowNote::SearchLocalDeviceFail, {"onLocalSearchIpcamFail"}},
        {SingleWindowNote::VoiceFormatChanged, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.note);
        // Only the record is cleared between rows. The window stays the same, so the button images
        // checked after the loop are what the whole run of notifications left behind.
        panel.calls.clear();
        std::map<std::string, std::any> info;
        // The conversion to a string makes this a comparison of text and not of pointers.
        if (std::string(k.note) == SingleWindowNote::SearchLocalDeviceSuccess)
            info[SingleWindowNote::DeviceListKey] = std::any(lan);
        h.c->postToSingleWindows(k.note, info);
        EXPECT_EQ(panel.calls, k.heard);
    }
    EXPECT_EQ(w->upBoxUserButton->image(), "User_5.png");
    EXPECT_EQ(w->upBoxDeviceButton->image(), "ShowDevice_2.png");

    // A list under the key that is no list leaves the panel's.
    panel.calls.clear();
    // The value is a string where a list of cameras is expected. The panel must hear nothing,
    // which differs from hearing a count of 0.
    h.c->postToSingleWindows(SingleWindowNote::SearchLocalDeviceSuccess,
                             {{SingleWindowNote::DeviceListKey, std::any(std::string("x"))}});
    EXPECT_TRUE(panel.calls.empty());

    // With the panel shown, a log-in turns it to the cameras.
    w->showUserView(nullptr);
    panel.calls.clear();
    int shown = 0;
    // Stands in for whoever listens to the device button. It must run exactly once and with that
    // button as sender, as if the user had pressed it.
    w->setShowDeviceView([&](ui::View* sender) {
        EXPECT_EQ(sender, w->upBoxDeviceButton);
        ++shown;
    });
    h.c->postToSingleWindows(SingleWindowNote::LoginSuccess);
    EXPECT_EQ(panel.calls, (Calls{"loginSuccess", "willShowUserView"}));
    EXPECT_EQ(w->upBoxDeviceButton->state(), ButtonState::On);
    EXPECT_EQ(shown, 1);
}

TEST(SingleWindowAccount, ANewTalkModeStopsTheWindowsOwnListeningAndTalking) {
    Hub h;
    VQSingleVideoWindowController* w = h.open(camera(false, "C-1"));
    ToolView* v = Hub::viewOf(w);
    v->listening = v->talking = true;
    // The flags were set straight on the fake view, so the button has to be switched on by hand to
    // match. Otherwise the Off checked below would prove nothing.
    w->downBoxListenButton->setState(ButtonState::On);
    v->calls.clear();
    h.c->postToSingleWindows(SingleWindowNote::VoiceFormatChanged);
    EXPECT_EQ(v->calls, (Calls{"stopListen", "stopSpeak"}));
    EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::Off);
    EXPECT_EQ(w->downBoxSpeakButton->image(), "Speak_1.png");
    // Not playing: only the buttons.
    v->playing = false;
    // Listening is set again so that the missing stopListen can only come from the view not
    // playing.
    v->listening = true;
    v->calls.clear();
    w->downBoxListenButton->setState(ButtonState::On);
    h.c->postToSingleWindows(SingleWindowNote::VoiceFormatChanged);
    EXPECT_TRUE(v->calls.empty());
    EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::Off);
}

// Runs six cases, two kinds of window by three kinds of content, each in a fresh Hub. The trace
// prints the content as a number, so "sender 1" is the window that asked for the logout while
// playing a cloud camera.
TEST(SingleWindowAccount, LogoutTable) {
    enum class Plays { Lan, Cloud, Nothing };
    for (bool sender : {false, true})
        for (Plays plays : {Plays::Lan, Plays::Cloud, Plays::Nothing}) {
            SCOPED_TRACE(std::string(sender ? "sender " : "other ") + std::to_string(int(plays)));
            Hub h;
            auto cam = camera(plays == Plays::Lan, "X-1");
            VQSingleVideoWindowController* w = h.open(cam);
            RecordingPanel& panel = *h.panels.back();
            ToolView* v = Hub::viewOf(w);
            ASSERT_TRUE(v->playing);
            w->openTermDeviceSuccess(nullptr); // the quality timer runs
            // The Nothing rows also open a cloud camera and only then stop playing, so the window
            // still has a camera to give back.
            if (plays == Plays::Nothing) v->playing = false;
            if (sender) w->userLogout();
            ASSERT_EQ(w->isMeSenderLogout(), sender);
            const std::string title = w->window()->title();
            // Cleared after userLogout, so that whatever the request itself caused is not counted
            // as an effect of logoutSuccess.
            v->calls.clear();
            panel.calls.clear();

            w->logoutSuccess();

            const Calls loggedOut{"logoutSuccess", "willShowUserView"};
            if (plays == Plays::Lan) {
                // Plays on in every window, the panel logged out.
                EXPECT_TRUE(h.holds(w));
                EXPECT_TRUE(v->calls.empty());
                EXPECT_EQ(v->device, cam);
                EXPECT_EQ(panel.calls, loggedOut);
                EXPECT_EQ(w->upBoxUserButton->image(), "User_1.png");
                EXPECT_EQ(w->upBoxDeviceButton->image(), "ShowDevice_1.png");
                EXPECT_EQ(w->window()->title(), title);
                if (!sender) {
                    // On exactly while the panel is in its area (it is, since the window's load).
                    const bool placed = panel.view()->superview() == w->userViewTargetView;
                    EXPECT_TRUE(placed);
                    EXPECT_EQ(w->upBoxUserButton->state(), placed ? ButtonState::On : ButtonState::Off);
                    EXPECT_EQ(w->upBoxDeviceButton->state(), ButtonState::Off);
                }
            } else if (sender) {
                // Stays open and empty.
                EXPECT_TRUE(h.holds(w));
                // Only a playing cloud camera has something to stop; with nothing playing the view
                // must not be called.
                EXPECT_EQ(v->calls, plays == Plays::Cloud ? Calls{"stopVideo"} : Calls{});
                EXPECT_EQ(v->device, nullptr);
                EXPECT_EQ(panel.calls, loggedOut);
                EXPECT_EQ(w->window()->title(), kIdleWindowTitle);
                EXPECT_FALSE(w->networkQualityTimerArmed());
                EXPECT_EQ(w->downBoxPlayButton->state(), ButtonState::Off);
                EXPECT_EQ(w->downBoxRecordButton->state(), ButtonState::Off);
                EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::Off);
                EXPECT_EQ(w->downBoxSpeakButton->image(), "Speak_1.png");
                EXPECT_EQ(w->downBoxCaptureImageView->imageName(), "logo.jpg");
                EXPECT_EQ(w->upBoxUserButton->image(), "User_1.png");
            } else if (plays == Plays::Cloud) {
                // Closes after its close result.
                EXPECT_EQ(v->calls, Calls{"stopVideo"});
                // The logout only marks the window and asks the view to stop. The main window
                // keeps it until the close result, which the test delivers by hand below; w may be
                // used until then and not after.
                EXPECT_TRUE(w->windowWillReleaseFlag());
                ASSERT_TRUE(h.holds(w));
                v->playing = false;
                w->closeTermDeviceSuccess(nullptr);
                EXPECT_FALSE(h.holds(w));
                EXPECT_EQ(cam->delegate(), h.c->idleCameraDelegate());
            } else {
                // Forgotten at once, its camera back with the main window.
                EXPECT_FALSE(h.holds(w));
                EXPECT_EQ(cam->delegate(), h.c->idleCameraDelegate());
            }
            // holds() comes first because w may be gone. A window that stays must have dropped its
            // sender mark, or its next logout would count as its own request again.
            if (sender && h.holds(w)) {
                EXPECT_FALSE(w->isMeSenderLogout());
            }
        }
}

TEST(SingleWindowAccount, AWindowMadeFromAPlayingViewShowsItsStateAndItsQualityTimerRunsAtOnce) {
    // Lets the test choose the loss rate the window reads. It starts at 0, which gives the Five
    // image, and is raised later to see the timer pick up the change.
    struct LossyView : ToolView {
        float getLostRate() const override { return loss; }
        float loss = 0;
    };
    Hub h;
    auto view = std::make_shared<LossyView>();
    view->play("VQ-1", "A2000");
    view->device->deviceName = "Hall";
    view->recording = view->listening = view->talking = true;
    view->config = {{"width", "320"},
                    {"quality", "4"},
                    {"bitrate", "768"},
                    {"configureHolderSpeed", "7"},
                    {"Forward-Flags", "False"}};
    // Made by hand and not through the main window, so it is not in the window array and the test
    // has to release it itself at the end.
    auto w = std::make_shared<VQSingleVideoWindowController>();
    auto panel = std::make_shared<RecordingPanel>();
    w->setUserViewController(panel);
    w->setVideoViewController(view);
    w->showWindow();
    // Showing the window may already call the panel, so the record starts afresh just before the
    // takeover.
    panel->calls.clear();
    w->prepareForSingleViewWindow({camera(true, "L-1")});
    EXPECT_EQ(w->window()->title(), "Hall");
    // The popups select by tag, not by the configured value: width 320 is tag 2, quality 4 is tag
    // 3 and bitrate 768 is tag 5. Only the speed, 7, has the same number as its tag.
    EXPECT_EQ(w->frameScalePopupButton->list().selectedTag(), 2);
    EXPECT_EQ(w->frameQualityPopupButton->list().selectedTag(), 3);
    EXPECT_EQ(w->bitRatePopupButton->list().selectedTag(), 5);
    EXPECT_EQ(w->yunTaiPopupButton->list().selectedTag(), 7);
    EXPECT_EQ(w->downBoxPlayButton->state(), ButtonState::On);
    EXPECT_EQ(w->downBoxRecordButton->state(), ButtonState::On);
    EXPECT_EQ(w->downBoxListenButton->state(), ButtonState::On);
    EXPECT_EQ(w->downBoxSpeakButton->image(), "Speak_3.png");
    EXPECT_EQ(w->p2pImageView->imageName(), "NetworkStyle-P2P.png");
    EXPECT_EQ(w->networkQualityImageView->imageName(), "NetworkQuality-Five.png");
    EXPECT_EQ(panel->calls, Calls{"onLocalSearchIpcamSuccess:1"});
    // The timer runs without an open result: the loss rate shows two seconds later.
    ASSERT_TRUE(w->networkQualityTimerArmed());
    view->loss = 0.025f;
    // Runs the virtual clock just past the two second tick, so the new rate of 0.025 is read and
    // the image drops from Five to Three.
    h.rig.loop->runForSec(2.1);
    EXPECT_EQ(w->networkQualityImageView->imageName(), "NetworkQuality-Three.png");
    // Stopping also empties the quality image, so no old reading stays on show.
    w->stopGetNetWorkQualityTimer();
    EXPECT_FALSE(w->networkQualityTimerArmed());
    EXPECT_EQ(w->networkQualityImageView->imageName(), "");
    w->releaseWindow();
}

} // namespace
} // namespace vq::app
