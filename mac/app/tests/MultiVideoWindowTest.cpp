// The main window on the virtual clock with fake live views and a recording account panel: the
// grid's layout and sizing, selection, the toolbar state for a view, the quality and preset
// pictures, the hover fades and pad presses, the panel toggles, the close and sleep.
#include <gtest/gtest.h>

#include <fstream>

#include "AppRig.h"
#include "app/image/ImageFile.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "ui/appkit/Coordinates.h"

namespace vq::app {
namespace {

using test::AppRig;
using ui::ButtonState;

// A live view that plays when told to and records what the window asks of it.
class FakeView : public GridVideoView {
public:
    // The pane starts at 100 by 100, so a cell-sized frame later on can only come from the
    // window's layout.
    FakeView() : pane_(std::make_shared<ui::View>("fakePane", ui::Rect{0, 0, 100, 100})) {}
    ui::View* view() override { return pane_.get(); }
    bool isPlaying() const override { return playing; }
    // Records the request but leaves playing set, as with a view whose stop has not yet come back.
    // The close and sleep tests rely on that: the window sees the view as still playing after
    // asking it to stop.
    void stopVideo() override {
        calls.push_back("stopVideo");
        stopped = true;
    }
    void videoViewIsSelected() override { selected = true; }
    void videoViewIsNotSelected() override { selected = false; }
    void layoutImageView() override { ++layouts; }
    float getLostRate() const override { return lostRate; }
    const std::map<std::string, std::string>& configureDict() const override { return config; }
    sdk::TermDeviceRef getTerDevice() const override { return device; }
    bool isAudioPlayInRuning() const override { return listening; }
    bool isAudioRecordInRuning() const override { return speaking; }
    bool isVideoRecordInRuning() const override { return recording; }
    bool isFullScreenFlag() const override { return fullScreen; }
    // Toggles the flag, so a second request would leave full screen again.
    void setFullScreen() override {
        calls.push_back("setFullScreen");
        fullScreen = !fullScreen;
    }
    void setIsInSingleType(bool s) override { single = s; }
    void setDelegate(VQVideoViewControllerDelegate* d) override { delegate = d; }
    void moveVideoUp() override { calls.push_back("moveVideoUp"); }
    void moveVideoRight() override { calls.push_back("moveVideoRight"); }
    void moveVideoDown() override { calls.push_back("moveVideoDown"); }
    void moveVideoLeft() override { calls.push_back("moveVideoLeft"); }
    void resetTermDevice() override { calls.push_back("resetTermDevice"); }
    // False unless a test sets it. By default, then, a layout throws idle views away and makes new
    // ones in their place.
    bool isUnused() const override { return unused; }

    // Gives the view a new device and marks it playing. An empty name leaves deviceName unset, so
    // the window title has to fall back to the address or the serial.
    void play(const std::string& serial, const std::string& platform = "ZEP6930", const std::string& name = {}) {
        playing = true;
        device = sdk::TermDevice::create();
        device->deviceNumber = serial;
        device->platform = platform;
        if (!name.empty()) device->deviceName = name;
    }

    std::shared_ptr<ui::View> pane_;
    // single starts true, so finding it false proves that the window called setIsInSingleType.
    bool playing = false, stopped = false, selected = false, single = true;
    bool listening = false, speaking = false, recording = false, fullScreen = false, unused = false;
    int layouts = 0;
    float lostRate = 0;
    std::map<std::string, std::string> config;
    sdk::TermDeviceRef device;
    VQVideoViewControllerDelegate* delegate = nullptr;
    std::vector<std::string> calls;
};

// The two willShow methods also call the base class, because the tests read isUserViewShow() and
// isDeviceViewShow(), which follow from the base's own work. The other two are only recorded.
class RecordingPanel : public VQUserViewController {
public:
    void loginSuccess() override { calls.push_back("loginSuccess"); }
    void onLocalSearchIpcamSuccess(const std::vector<sdk::TermDeviceRef>& d) override {
        // Adds the number of cameras to the entry, so one comparison checks both the call and the
        // size of the list.
        calls.push_back("onLocalSearchIpcamSuccess:" + std::to_string(d.size()));
    }
    void willShowUserView() override {
        calls.push_back("willShowUserView");
        VQUserViewController::willShowUserView();
    }
    void willShowDeviceView() override {
        calls.push_back("willShowDeviceView");
        VQUserViewController::willShowDeviceView();
    }
    std::vector<std::string> calls;
};

// Records the timeout and answers with canLogout. It never reports a logout result, so after an
// accepted logout the application stays running in these tests.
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

struct Window {
    AppRig rig;
    std::shared_ptr<VQMultiVideoWindowController> c = std::make_shared<VQMultiVideoWindowController>();
    std::shared_ptr<RecordingPanel> panel = std::make_shared<RecordingPanel>();
    std::shared_ptr<FakeAccount> account = std::make_shared<FakeAccount>();
    // Holds the views the grid has dropped as well, so raw FakeView pointers stay valid and a test
    // can check that a dropped view has left its superview.
    std::vector<std::shared_ptr<FakeView>> made;
    int searches = 0;

    // With load false the window is not loaded yet, which lets a test fill the LAN list or set a
    // default before its own first window() call.
    explicit Window(bool loggedIn = false, bool load = true) {
        // Set before the load, because the load chooses the panel's state and the button images by
        // it.
        account->loggedIn = loggedIn;
        c->setVideoViewMaker([this] {
            made.push_back(std::make_shared<FakeView>());
            return made.back();
        });
        c->setUserViewController(panel);
        c->setAccountSession(account);
        // Counts the searches instead of running them, so a test can tell whether the load started
        // one.
        c->setLocalSearch([this] { ++searches; });
        // Points the preset thumbnails at the rig's own folder, away from any real ones.
        c->setThumbnailFolder(rig.dir.file("thumbnail"));
        if (load) {
            EXPECT_NE(c->window(), nullptr) << c->loadResult().failure;
        }
    }
    ~Window() { c->releaseWindow(); }
    FakeView* view(size_t i) { return static_cast<FakeView*>(c->videoViewControllerArray().at(i).get()); }
};

// Checks the state right after a load while logged out. The panel is placed with the account
// forms, one LAN search starts and the quality timer is armed.
TEST(MainWindow, LoadsWithAFourGridTheFirstViewSelectedAndThePanelAndSearchStarted) {
    Window w;
    auto& c = *w.c;
    EXPECT_TRUE(c.isWindowLoad());
    EXPECT_FALSE(c.isInSingleVideoType());
    EXPECT_EQ(c.videoLayoutType(), 4);
    ASSERT_EQ(c.videoViewControllerArray().size(), 4u);
    EXPECT_EQ(c.seletedVideoViewController(), w.view(0));
    EXPECT_TRUE(w.view(0)->selected);
    EXPECT_FALSE(w.view(1)->selected);
    EXPECT_EQ(c.window()->title(), kIdleWindowTitle);
    // Logged out and no automatic login: the account button on, the panel placed with its forms.
    EXPECT_EQ(c.upBoxUserButton->state(), ButtonState::On);
    EXPECT_EQ(w.panel->view()->superview(), c.userViewTargetView);
    EXPECT_TRUE(w.panel->isUserViewShow());
    EXPECT_EQ(w.searches, 1);
    EXPECT_TRUE(c.networkQualityTimerArmed());
    EXPECT_EQ(c.TargetView->superview(), &c.window()->contentView());
    // The lower bar and the pad start invisible; they appear when the mouse enters their track
    // areas.
    EXPECT_EQ(c.downBox->alpha(), 0.0);
    EXPECT_EQ(c.yunTaiView->alpha(), 0.0);
    EXPECT_TRUE(c.advanceSettingTargetView->isHidden());
    EXPECT_EQ(c.shareTwitterView->superview(), c.downBox);
    // The link image in the title bar's corner, the quality image to its left; both empty.
    EXPECT_EQ(c.p2pImageView->superview(), &c.window()->titleBarView());
    EXPECT_EQ(c.networkQualityImageView->superview(), &c.window()->titleBarView());
    const double width = c.window()->frame().width;
    // Both images are placed from the right edge of the title bar: the link image one width in,
    // the quality image two of its own widths in, which puts equal-sized images side by side.
    EXPECT_EQ(c.p2pImageView->frame().x, width - c.p2pImageView->frame().width);
    EXPECT_EQ(c.networkQualityImageView->frame().x, width - 2 * c.networkQualityImageView->frame().width);
    EXPECT_EQ(c.p2pImageView->source(), ui::ImageView::Source::None);
}

// When logged in, the load passes on the login and the LAN cameras already known, and it neither
// places the panel nor starts a search.
TEST(MainWindow, LoggedInTheLoadTellsThePanelAndShowsTheLoggedInImagesAndGivesItTheLanList) {
    Window w(true, false);
    // Added before the load, so the panel receives a list of one; the recorded ":1" is that count.
    w.c->localDeviceList().push_back(sdk::TermDevice::create());
    ASSERT_NE(w.c->window(), nullptr);
    EXPECT_EQ(w.panel->calls, (std::vector<std::string>{"loginSuccess", "onLocalSearchIpcamSuccess:1"}));
    EXPECT_EQ(w.c->upBoxUserButton->image(), "User_5.png");
    EXPECT_EQ(w.c->upBoxDeviceButton->image(), "ShowDevice_2.png");
    EXPECT_EQ(w.panel->view()->superview(), nullptr);
    EXPECT_EQ(w.searches, 0);
}

TEST(MainWindow, AutomaticLoginLeavesThePanelToItself) {
    Window w(false, false);
    // Has to be set before the load, which reads it to decide whether to place the panel while
    // logged out.
    w.rig.services.defaults->setText(kAutoLoginDefault, "yes");
    ASSERT_NE(w.c->window(), nullptr);
    EXPECT_EQ(w.c->upBoxUserButton->state(), ButtonState::Off);
    EXPECT_EQ(w.panel->view()->superview(), nullptr);
}

// Playing views move to the first cells in their old order, idle used ones are replaced, and the
// cells fill row by row from the origin corner.
TEST(MainWindow, LayoutFillsRowsFromTheOriginCornerKeepsPlayingViewsFirstAndMakesGridViews) {
    for (int size : {4, 9, 16, 25}) {
        SCOPED_TRACE(size);
        Window w;
        auto& c = *w.c;
        // Views 1 and 3 play; the others are idle and go.
        w.view(1)->play("B");
        w.view(3)->play("D");
        FakeView* b = w.view(1);
        FakeView* d = w.view(3);
        // Neither side divides evenly by 2, 3, 4 or 5, so a layout that rounded its cells would
        // fail. With nine cells each is about 333.67 by 234.33.
        c.videoTargetView->setFrame({0, 0, 1001, 703});
        c.setVideoLayoutType(size);
        c.videoViewLayout();
        const int k = size == 4 ? 2 : size == 9 ? 3 : size == 16 ? 4 : 5;
        ASSERT_EQ(c.videoViewControllerArray().size(), size_t(k * k));
        // The playing views came from cells 1 and 3 and now sit in 0 and 1, with their order kept.
        EXPECT_EQ(c.videoViewControllerArray()[0].get(), b);
        EXPECT_EQ(c.videoViewControllerArray()[1].get(), d);
        const double cw = 1001.0 / k, ch = 703.0 / k;
        for (int i = 0; i < k * k; ++i) {
            FakeView* v = w.view(size_t(i));
            ASSERT_EQ(v->view()->superview(), c.videoTargetView);
            // Cell i lies in column i % k and row i / k. In the grid of nine, cell 5 is column 2,
            // row 1, so it starts at about (667.33, 234.33).
            const ui::Rect f = ui::appkit::frameInSuperview(*v->view());
            EXPECT_NEAR(f.x, (i % k) * cw, 1e-9) << i;
            EXPECT_NEAR(f.y, (i / k) * ch, 1e-9) << i;
            EXPECT_NEAR(f.width, cw, 1e-9);
            EXPECT_NEAR(f.height, ch, 1e-9);
            EXPECT_GE(v->layouts, 1);
            // Cells from 2 on hold views made by this layout, so the grid mode and the delegate
            // were set on them now.
            if (i >= 2) {
                EXPECT_FALSE(v->single);
                EXPECT_EQ(v->delegate, w.c.get());
            }
        }
        // The layout selects the view in the first cell, here the playing one that moved there.
        EXPECT_EQ(c.seletedVideoViewController(), b);
    }
}

// An idle view that never had a camera is reused, while an idle view that had one is replaced.
// Reuse saves making views on each layout.
TEST(MainWindow, LayoutKeepsUnusedIdleViewsInPlaceOfNewOnes) {
    Window w;
    auto& c = *w.c;
    ASSERT_EQ(w.made.size(), 4u);
    FakeView *a = w.view(0), *b = w.view(1), *d = w.view(2), *e = w.view(3);
    a->unused = true;
    d->unused = true;
    b->play("B");
    c.videoViewLayout();
    // The playing view first, then the two unused ones in their order, then one new view; the
    // used idle view is gone.
    ASSERT_EQ(c.videoViewControllerArray().size(), 4u);
    // Four views came from the load, and this layout made one more to replace the used idle view.
    EXPECT_EQ(w.made.size(), 5u);
    EXPECT_EQ(c.videoViewControllerArray()[0].get(), b);
    EXPECT_EQ(c.videoViewControllerArray()[1].get(), a);
    EXPECT_EQ(c.videoViewControllerArray()[2].get(), d);
    EXPECT_EQ(c.videoViewControllerArray()[3].get(), w.made.back().get());
    EXPECT_EQ(e->view()->superview(), nullptr);
    // Index 2 of four is column 0 in the second row, so x is 0 and y is above 0.
    EXPECT_EQ(ui::appkit::frameInSuperview(*d->view()).x, 0);
    EXPECT_GT(ui::appkit::frameInSuperview(*d->view()).y, 0);

    // More unused views than cells: the extra ones leave the grid.
    for (auto& v : w.made)
        v->unused = !v->playing;
    c.setVideoLayoutType(25);
    c.videoViewLayout();
    ASSERT_EQ(c.videoViewControllerArray().size(), 25u);
    const size_t made = w.made.size();
    // Marks the views just added as unused too, so the shrink below has far more reusable views
    // than free cells.
    for (auto& v : w.made)
        v->unused = !v->playing;
    c.setVideoLayoutType(4);
    c.videoViewLayout();
    // Going from 25 to 4 needs no new view: the playing one and three unused ones fill the cells.
    EXPECT_EQ(w.made.size(), made);
    ASSERT_EQ(c.videoViewControllerArray().size(), 4u);
    size_t inGrid = 0;
    for (auto& v : w.made)
        inGrid += v->view()->superview() == c.videoTargetView;
    // Counts the views still attached across all those made, so a view dropped from the array but
    // left on screen would be caught.
    EXPECT_EQ(inGrid, 4u);
    EXPECT_EQ(c.seletedVideoViewController(), b);
}

// Uses the real grid view. Being given a camera ends its unused state, even though nothing has
// played yet.
TEST(MainWindow, ALiveViewIsUnusedUntilItIsGivenACamera) {
    AppRig rig;
    LiveGridVideoView v;
    ASSERT_NE(v.view(), nullptr);
    EXPECT_TRUE(v.isUnused());
    v.setTermDevice(sdk::TermDevice::create());
    EXPECT_FALSE(v.isUnused());
}

// A full grid grows one step, except 25. By the rows, nine shrinks to four below 4 playing and
// sixteen shrinks to nine below 9, even with none playing, while 25 with one playing stays.
TEST(MainWindow, SizingRuleByPlayingViews) {
    struct Case {
        int layout, playing, expected;
    } cases[] = {{4, 4, 9},   {9, 9, 16},   {16, 16, 25}, {16, 8, 9}, {16, 9, 16}, {9, 3, 4}, {9, 4, 9},
                 {25, 1, 25}, {25, 25, 25}, {4, 0, 4},    {4, 3, 4},  {16, 0, 9},  {9, 0, 4}};
    for (const Case& k : cases)
        EXPECT_EQ(gridSizeFor(k.layout, k.playing), k.expected) << k.layout << " with " << k.playing;

    // A 16-grid with 8 playing shrinks to 9, its playing views moved to the first cells.
    {
        Window w;
        auto& c = *w.c;
        c.setVideoLayoutType(16);
        c.videoViewLayout();
        std::vector<FakeView*> playing;
        // Eight views spread over the odd cells of sixteen. Eight is below nine, so the grid
        // shrinks and they move to cells 0 to 7, leaving cell 8 for an idle view.
        for (size_t i : {1, 3, 5, 7, 9, 11, 13, 15}) {
            w.view(i)->play(std::string("S").append(std::to_string(i)));
            playing.push_back(w.view(i));
        }
        c.judgeVideViewIsFullFilled();
        EXPECT_EQ(c.videoLayoutType(), 9);
        ASSERT_EQ(c.videoViewControllerArray().size(), 9u);
        for (size_t i = 0; i < playing.size(); ++i)
            EXPECT_EQ(c.videoViewControllerArray()[i].get(), playing[i]);
    }
    // 4 with all 4 playing grows to 9 and keeps them.
    Window g;
    // Four of four playing makes the grid full, so it grows to nine.
    for (size_t i = 0; i < 4; ++i)
        g.view(i)->play("G" + std::to_string(i));
    g.c->judgeVideViewIsFullFilled();
    EXPECT_EQ(g.c->videoLayoutType(), 9);
    EXPECT_EQ(g.c->videoViewControllerArray().size(), 9u);
}

// Feeds setViewState one view whose configuration and flags the test changes, and reads the
// controls after each call. The view and device stay the same, so a later part starts from what
// the earlier ones left.
TEST(MainWindow, ToolbarStateOfAPlayingView) {
    Window w;
    auto& c = *w.c;
    FakeView* v = w.view(0);
    v->play("SERIAL1", "ZEP6930", "Door");
    // One configuration entry and the tag its menu must show. Width picks by value (640 is tag 1),
    // quality is the value minus one (5 is tag 4), and the holder speed is the tag itself (7 is
    // tag 7).
    struct Menu {
        const char* key;
        std::string value;
        ui::PopUpButton* menu;
        int expected; // -2: the selection stays
    };
    const std::vector<Menu> menus = {
        {"width", "1280", c.frameSizePupUpButton, 0},
        {"width", "640", c.frameSizePupUpButton, 1},
        {"width", "320", c.frameSizePupUpButton, 2},
        {"width", "160", c.frameSizePupUpButton, 3},
        {"width", "800", c.frameSizePupUpButton, -2},
        {"width", "x640", c.frameSizePupUpButton, -2},
        {"quality", "1", c.videoQualityPopUpButton, 0},
        {"quality", "5", c.videoQualityPopUpButton, 4},
        {"quality", "6", c.videoQualityPopUpButton, -2},
        {"quality", "0", c.videoQualityPopUpButton, -2},
        {"configureHolderSpeed", "7", c.yunTaiSpeedPopUpButton, 7},
    };
    for (const Menu& m : menus) {
        SCOPED_TRACE(std::string(m.key) + "=" + m.value);
        m.menu->list().selectTag(m.menu == c.videoQualityPopUpButton ? 2 : 3); // a known starting point
        const int before = m.menu->list().selectedTag();
        // Replaces the whole configuration, so the one entry in it is the only thing that can move
        // a menu.
        v->config = {{m.key, m.value}};
        c.setViewState(v);
        // Values without an item, such as width 800 or quality 0 and 6, and text that is not a
        // plain number, such as "x640", leave the selection where it was.
        EXPECT_EQ(m.menu->list().selectedTag(), m.expected == -2 ? before : m.expected);
    }
    // The index is the menu tag, so 512 is tag 4; the rate 0 belongs to the last tag, 9.
    const int rates[10] = {128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 0};
    for (int tag = 0; tag < 10; ++tag) {
        // Starts from a tag other than the expected one (5, or 4 when 5 is expected), so the check
        // passes only if the call moved the selection.
        c.videoBitRatePopUpButton->list().selectTag(tag == 5 ? 4 : 5);
        v->config = {{"bitrate", std::to_string(rates[tag])}};
        c.setViewState(v);
        EXPECT_EQ(c.videoBitRatePopUpButton->list().selectedTag(), tag) << rates[tag];
    }

    // Buttons from the view's states.
    for (int bits = 0; bits < 8; ++bits) {
        v->listening = bits & 1;
        v->speaking = bits & 2;
        v->recording = bits & 4;
        c.setViewState(v);
        EXPECT_EQ(c.downBoxPlayButton->state(), ButtonState::On);
        EXPECT_EQ(c.downBoxlistenButton->state(), v->listening ? ButtonState::On : ButtonState::Off);
        // Speaking shows in the button's image, while listening and recording show in the button's
        // state.
        EXPECT_EQ(c.downBoxSpeakButton->image(), v->speaking ? "Speak_3.png" : "Speak_1.png");
        EXPECT_EQ(c.downBoxVideoRecordButton->state(), v->recording ? ButtonState::On : ButtonState::Off);
    }

    // Titles: the name as text, else the address for a camera added by address, else the serial.
    struct Title {
        std::string name, serial, ip, expected;
    } titles[] = {{"Door %s %n", "S1", "10.0.0.2", "Door %s %n"},
                  {"", "%20", "192.168.1.9", "192.168.1.9"},
                  {"", "S2", "192.168.1.9", "S2"}};
    for (const Title& t : titles) {
        // An empty name in the table means no name at all, so the optional is cleared instead of
        // being set to empty text.
        v->device->deviceName = t.name.empty() ? std::nullopt : std::optional<std::string>(t.name);
        v->device->deviceNumber = t.serial;
        v->device->localIp = t.ip;
        c.setViewState(v);
        EXPECT_EQ(c.window()->title(), t.expected);
    }

    // The wide platform against the others.
    const int i1280 = c.frameSizePupUpButton->list().indexOfTag(0);
    v->device->platform = "ZEP6930";
    // Full screen is on for both platforms, so the difference in the button comes from the
    // platform: off and disabled for ZEP6930, on and enabled for HI3518.
    v->fullScreen = true;
    c.setViewState(v);
    EXPECT_TRUE(c.upBoxHighDefinitionButton->isEnabled());
    EXPECT_FALSE(c.frameSizePupUpButton->list().item(i1280).hidden);
    EXPECT_FALSE(c.yunTaiMAXButton->isEnabled());
    EXPECT_EQ(c.yunTaiMAXButton->state(), ButtonState::Off);
    v->device->platform = "HI3518";
    c.setViewState(v);
    EXPECT_FALSE(c.upBoxHighDefinitionButton->isEnabled());
    EXPECT_TRUE(c.frameSizePupUpButton->list().item(i1280).hidden);
    EXPECT_TRUE(c.yunTaiMAXButton->isEnabled());
    EXPECT_EQ(c.yunTaiMAXButton->state(), ButtonState::On);
    v->fullScreen = false;
    c.setViewState(v);
    EXPECT_EQ(c.yunTaiMAXButton->state(), ButtonState::Off);

    // The link image by "Forward-Flags"; absent leaves it.
    v->config = {{"Forward-Flags", "False"}};
    c.setViewState(v);
    EXPECT_EQ(c.p2pImageView->imageName(), "NetworkStyle-P2P.png");
    EXPECT_EQ(c.networkQualityImageView->imageName(), "NetworkQuality-Five.png");
    v->config = {{"Forward-Flags", "True"}};
    c.setViewState(v);
    EXPECT_EQ(c.p2pImageView->imageName(), "NetworkStyle-Relay.png");
    // With no entry the link image is not touched, so the relay picture from the last call stays.
    v->config = {};
    c.setViewState(v);
    EXPECT_EQ(c.p2pImageView->imageName(), "NetworkStyle-Relay.png");

    // Idle again: everything off, the 1280 item back, the images cleared, the idle title.
    v->playing = false;
    c.setViewState(v);
    EXPECT_EQ(c.window()->title(), kIdleWindowTitle);
    EXPECT_TRUE(c.upBoxHighDefinitionButton->isEnabled());
    EXPECT_FALSE(c.frameSizePupUpButton->list().item(i1280).hidden);
    for (ui::Button* b : {c.downBoxPlayButton, c.downBoxlistenButton, c.downBoxVideoRecordButton})
        EXPECT_EQ(b->state(), ButtonState::Off);
    EXPECT_EQ(c.p2pImageView->source(), ui::ImageView::Source::None);
    EXPECT_EQ(c.networkQualityImageView->source(), ui::ImageView::Source::None);
}

// Steps the virtual clock through the timer's two-second period. A loss rate on a limit belongs to
// the worse picture: 0.0099 gives five, 0.01 gives four.
TEST(MainWindow, QualityImageEveryTwoSecondsByLossRate) {
    Window w;
    auto& c = *w.c;
    FakeView* v = w.view(0);
    v->play("Q");
    c.setViewState(v);
    const std::pair<float, const char*> table[] = {
        {0.0099f, "NetworkQuality-Five.png"}, {0.01f, "NetworkQuality-Four.png"}, {0.0199f, "NetworkQuality-Four.png"},
        {0.02f, "NetworkQuality-Three.png"},  {0.03f, "NetworkQuality-Two.png"},  {0.04f, "NetworkQuality-One.png"},
        {0.5f, "NetworkQuality-One.png"}};
    for (auto [rate, image] : table) {
        SCOPED_TRACE(rate);
        EXPECT_STREQ(qualityImageForLossRate(rate), image);
        // A marker that the window doesn't use. It must survive 1.9 seconds and be gone at 2.0,
        // which pins the period as well as the picture.
        c.networkQualityImageView->setImageNamed("before");
        v->lostRate = rate;
        w.rig.loop->runForSec(1.9);
        EXPECT_EQ(c.networkQualityImageView->imageName(), "before");
        w.rig.loop->runForSec(0.1);
        EXPECT_EQ(c.networkQualityImageView->imageName(), image);
    }
    // Nothing in single-window mode.
    c.setIsInSingleVideoType(true);
    c.networkQualityImageView->setImageNamed("before");
    w.rig.loop->runForSec(2.0);
    EXPECT_EQ(c.networkQualityImageView->imageName(), "before");
    c.setIsInSingleVideoType(false);
    // The selected view idles: both images cleared.
    v->playing = false;
    // Sets a link image first, so the check shows the tick clearing it and not finding it already
    // empty.
    c.p2pImageView->setImageNamed("NetworkStyle-P2P.png");
    w.rig.loop->runForSec(2.0);
    EXPECT_EQ(c.networkQualityImageView->source(), ui::ImageView::Source::None);
    EXPECT_EQ(c.p2pImageView->source(), ui::ImageView::Source::None);
}

// The preset buttons depend on the view's platform and on the thumbnail files: an idle view gets
// default pictures on enabled buttons, another platform gets them on disabled ones.
TEST(MainWindow, PresetPicturesIdleWidePlatformWithTwoThumbnailsAndAnotherPlatform) {
    Window w;
    auto& c = *w.c;
    FakeView* v = w.view(0);
    // Checks all four pairs for the default pictures and one shared enabled state for the go-to
    // and store buttons.
    auto defaults = [&](bool enabled) {
        for (int n = 1; n <= 4; ++n) {
            EXPECT_EQ(c.goToButton(n)->image(), "YuntaiProset" + std::to_string(n) + ".png");
            EXPECT_EQ(c.goToButton(n)->isEnabled(), enabled);
            EXPECT_EQ(c.storeButton(n)->isEnabled(), enabled);
        }
    };
    // The view has no device yet, so this also covers a refresh without a camera.
    c.refreshPresetImage(v);
    defaults(true);

    // Two thumbnails of four, JPEG data under ".png" names; the serial is made a safe file name.
    const std::string folder = c.thumbnailFolder();
    // The folder must exist before the files below can be written; the streams would otherwise
    // fail without a word.
    ASSERT_TRUE(ensureFolder(folder));
    for (int n : {2, 4})
        std::ofstream(folder + "/cam_1-" + std::to_string(n) + ".png") << "\xff\xd8\xff\xe0 jpeg";
    // The serial "cam/1" has to match files named "cam_1-2.png" and "cam_1-4.png". The numbers
    // without a file, 1 and 3, keep their default pictures.
    v->play("cam/1", "ZEP6930");
    c.refreshPresetImage(v);
    for (int n = 1; n <= 4; ++n) {
        EXPECT_TRUE(c.goToButton(n)->isEnabled());
        EXPECT_TRUE(c.storeButton(n)->isEnabled());
    }
    EXPECT_EQ(c.goToButton(1)->image(), "YuntaiProset1.png");
    EXPECT_EQ(c.goToButton(2)->image(), folder + "/cam_1-2.png");
    EXPECT_EQ(c.goToButton(3)->image(), "YuntaiProset3.png");
    EXPECT_EQ(c.goToButton(4)->image(), folder + "/cam_1-4.png");

    // The same serial, with its thumbnails still on disk, so the return to the defaults is due to
    // the platform alone.
    v->device->platform = "HI3518";
    c.refreshPresetImage(v);
    defaults(false);
}

TEST(MainWindow, HoverFadesAndPadPresses) {
    Window w;
    auto& c = *w.c;
    // The load placed the panel, and a placed panel holds the top bar visible, so it is taken off
    // before the plain fade is tested.
    c.userViewController()->view()->removeFromSuperview(); // the panel not placed
    struct Area {
        VQTrackView* track;
        ui::View* faded;
    } areas[] = {{c.upTrackView, c.upBox}, {c.downTrackView, c.downBox}, {c.yuntaiTargetView, c.yunTaiView}};
    for (const Area& a : areas) {
        SCOPED_TRACE(a.faded->name());
        a.faded->setAlpha(0.0);
        // Entering shows the bar at once, while leaving fades it evenly over 0.25 seconds: half is
        // left after 0.125.
        c.onMouseEnteredTrackView(a.track);
        EXPECT_EQ(a.faded->alpha(), 1.0);
        c.onMouseExitedTrackView(a.track);
        w.rig.loop->runForSec(0.125);
        EXPECT_NEAR(a.faded->alpha(), 0.5, 1e-9);
        w.rig.loop->runForSec(0.125);
        EXPECT_NEAR(a.faded->alpha(), 0.0, 1e-9);
    }
    // The top bar stays while the panel is placed or the advanced settings show.
    c.showUserView(c.upBoxUserButton);
    c.onMouseEnteredTrackView(c.upTrackView);
    c.onMouseExitedTrackView(c.upTrackView);
    // Longer than the whole fade, so an alpha still at 1.0 means that no fade was started.
    w.rig.loop->runForSec(0.3);
    EXPECT_EQ(c.upBox->alpha(), 1.0);
    c.showUserView(c.upBoxUserButton); // removed again
    ASSERT_EQ(c.userViewController()->view()->superview(), nullptr);
    // With the panel gone, the advanced settings alone must now hold the top bar.
    c.showAdvancedSettingView(nullptr);
    c.onMouseExitedTrackView(c.upTrackView);
    w.rig.loop->runForSec(0.3);
    EXPECT_EQ(c.upBox->alpha(), 1.0);

    // The pad's press areas: hover, press with its move, release, exit.
    struct Pad {
        VQTrackView* track;
        std::string picture, call;
    } pads[] = {{c.yunTaiUpTrackView, "YuntaiUp", "moveVideoUp"},
                {c.yunTaiRightTrackView, "YuntaiRight", "moveVideoRight"},
                {c.yunTaiDownTrackView, "YuntaiDown", "moveVideoDown"},
                {c.yunTaiLeftTrackView, "YuntaiLeft", "moveVideoLeft"},
                {c.yunTaiMiddleTrackView, "YuntaiMiddle", "resetTermDevice"}};
    FakeView* selected = w.view(0);
    selected->playing = true; // the moves ask only a view that plays
    for (const Pad& p : pads) {
        SCOPED_TRACE(p.picture);
        // The areas must be button track views with the window as their delegate, since that is
        // how presses reach it.
        EXPECT_TRUE(p.track->isButtonTrackView());
        EXPECT_EQ(p.track->delegate(), w.c.get());
        c.onMouseEnteredTrackView(p.track);
        EXPECT_EQ(c.yunTaiImageView->imageName(), p.picture + "_2.png");
        // Cleared before each press, so the list must hold that press's one call.
        selected->calls.clear();
        c.onMouseDownTrackView(p.track);
        EXPECT_EQ(c.yunTaiImageView->imageName(), p.picture + "_3.png");
        EXPECT_EQ(selected->calls, std::vector<std::string>{p.call});
        c.onMouseUpTrackView(p.track);
        // Releasing goes back to the hover picture, as the mouse is still inside; leaving restores
        // the background.
        EXPECT_EQ(c.yunTaiImageView->imageName(), p.picture + "_2.png");
        c.onMouseExitedTrackView(p.track);
        EXPECT_EQ(c.yunTaiImageView->imageName(), "YuntaiBackgroundImage.png");
    }
}

// Two facts decide each toggle: whether the panel is placed and which face it shows. A button
// removes the panel when its own face is showing, switches it when the other one is, and places it
// when it is absent.
TEST(MainWindow, PanelTogglesFromEachFace) {
    Window w;
    auto& c = *w.c;
    ui::View* panel = w.panel->view();
    // Placed means attached to the target view. The panel keeps its face while detached, so the
    // face alone doesn't say whether it is visible.
    auto placed = [&] { return panel->superview() == c.userViewTargetView; };
    ASSERT_TRUE(placed());
    ASSERT_TRUE(w.panel->isUserViewShow());
    // Forms shown: the account button removes it; again places it with the forms.
    c.showUserView(nullptr);
    EXPECT_FALSE(placed());
    c.showUserView(nullptr);
    EXPECT_TRUE(placed());
    EXPECT_TRUE(w.panel->isUserViewShow());
    // The panel fills its target when placed again.
    EXPECT_EQ(panel->frame(), c.userViewTargetView->bounds());
    // The device button over the forms switches to the list and turns the account button off.
    c.upBoxUserButton->setState(ButtonState::On);
    // The panel stays where it is and only its face changes, so the other button must be switched
    // off by hand to match.
    c.showDeviceView(nullptr);
    EXPECT_TRUE(placed());
    EXPECT_TRUE(w.panel->isDeviceViewShow());
    EXPECT_EQ(c.upBoxUserButton->state(), ButtonState::Off);
    // The list shown: the device button removes it; the account button places the forms.
    c.showDeviceView(nullptr);
    EXPECT_FALSE(placed());
    c.showDeviceView(nullptr);
    EXPECT_TRUE(w.panel->isDeviceViewShow());
    // The test calls the action directly, without a click, so it sets the button's state itself
    // before checking that the switch turns it off.
    c.upBoxDeviceButton->setState(ButtonState::On);
    c.showUserView(nullptr);
    EXPECT_TRUE(placed());
    EXPECT_TRUE(w.panel->isUserViewShow());
    EXPECT_EQ(c.upBoxDeviceButton->state(), ButtonState::Off);
    // Not placed, the account button places the forms even from the list's face.
    c.showDeviceView(nullptr); // to the list
    c.showDeviceView(nullptr); // removed, the list's face kept
    // The kept face is the device list, yet the account button has to bring up the forms and not
    // simply put back what was there.
    c.showUserView(nullptr);
    EXPECT_TRUE(placed());
    EXPECT_TRUE(w.panel->isUserViewShow());
}

// A click in the grid clears away the device list and the advanced settings with their buttons,
// starts the top bar's fade and selects the clicked view. The account forms are the exception and
// hold the bar.
TEST(MainWindow, AClickInAViewRemovesTheDeviceListFadesTheTopBarAndSelectsIt) {
    Window w;
    auto& c = *w.c;
    c.showDeviceView(nullptr);
    // Switched on by hand, because calling the actions directly doesn't toggle the buttons; the
    // click has to turn both off.
    c.upBoxDeviceButton->setState(ButtonState::On);
    c.showAdvancedSettingView(nullptr);
    c.upBoxAdancedSettingButton->setState(ButtonState::On);
    ASSERT_TRUE(w.panel->isDeviceViewShow());
    FakeView* v = w.view(2);
    c.onMouseDownOnGridView(v);
    EXPECT_EQ(w.panel->view()->superview(), nullptr);
    EXPECT_EQ(c.upBoxDeviceButton->state(), ButtonState::Off);
    EXPECT_TRUE(c.advanceSettingTargetView->isHidden());
    EXPECT_EQ(c.upBoxAdancedSettingButton->state(), ButtonState::Off);
    EXPECT_EQ(c.seletedVideoViewController(), v);
    EXPECT_TRUE(v->selected);
    EXPECT_FALSE(w.view(0)->selected);
    // Exactly the length of the fade, so the bar has just reached zero.
    w.rig.loop->runForSec(0.25);
    EXPECT_NEAR(c.upBox->alpha(), 0.0, 1e-9);
    // The account forms placed stay, and the top bar with them.
    c.upBox->setAlpha(1.0);
    // The list was removed by the first click, so this places the account forms.
    c.showUserView(nullptr);
    c.onMouseDownOnGridView(w.view(1));
    EXPECT_EQ(w.panel->view()->superview(), c.userViewTargetView);
    w.rig.loop->runForSec(0.25);
    EXPECT_EQ(c.upBox->alpha(), 1.0);
}

// Tries an idle view, a playing ZEP6930 and a playing HI3518. Only the last is asked to go full
// screen, which agrees with the button being disabled for the wide platform.
TEST(MainWindow, FullFrameOnlyForAPlayingCameraOfAnotherPlatform) {
    Window w;
    auto& c = *w.c;
    FakeView* v = w.view(0);
    c.setFullFrame(nullptr);
    EXPECT_TRUE(v->calls.empty());
    v->play("W", "ZEP6930");
    c.setFullFrame(nullptr);
    EXPECT_TRUE(v->calls.empty());
    v->device->platform = "HI3518";
    c.setFullFrame(nullptr);
    EXPECT_EQ(v->calls, std::vector<std::string>{"setFullScreen"});
}

// The close ends in one of three ways: quit at once, log out and wait for that result, or stop the
// playing views and wait for theirs. A refused logout also quits at once, since no result would
// come.
TEST(MainWindow, CloseQuitsLogsOutOrWaitsForThePlayingViews) {
    {
        Window w; // logged out, nothing playing
        w.c->window()->close();
        EXPECT_TRUE(w.c->windowIsClose());
        EXPECT_TRUE(w.rig.app->isTerminated());
    }
    {
        Window w(true);
        w.c->window()->close();
        // The logout is asked for once, with a five-second limit.
        EXPECT_EQ(w.account->logouts, std::vector<double>{5.0});
        EXPECT_FALSE(w.rig.app->isTerminated()); // the logout's result quits
    }
    {
        Window w(true);
        w.account->canLogout = false;
        w.c->window()->close();
        EXPECT_TRUE(w.rig.app->isTerminated());
    }
    {
        Window w(true);
        w.view(1)->play("P");
        w.c->window()->close();
        // Just the playing view is asked to stop. It still counts as playing afterwards, so
        // neither the logout nor the quit may happen yet.
        EXPECT_TRUE(w.view(1)->stopped);
        EXPECT_FALSE(w.view(0)->stopped);
        EXPECT_TRUE(w.account->logouts.empty());
        EXPECT_FALSE(w.rig.app->isTerminated());
    }
}

// systemWillSleep() stops the playing views of the current mode and returns whether there were
// any.
TEST(MainWindow, SleepStopsPlayingViewsInBothModesAndSaysWhetherOnePlayed) {
    Window w;
    auto& c = *w.c;
    EXPECT_FALSE(c.systemWillSleep());
    w.view(2)->play("S");
    EXPECT_TRUE(c.systemWillSleep());
    EXPECT_TRUE(w.view(2)->stopped);
    // Single-window mode walks the single windows' views, not the grid's.
    auto single = std::make_shared<FakeView>();
    single->play("T");
    // One playing and one idle view, so the walk has to pick out the playing one.
    c.setSingleWindowViews({single, std::make_shared<FakeView>()});
    c.setIsInSingleVideoType(true);
    // Cleared again, so a stop sent to the grid in single-window mode would show.
    w.view(2)->stopped = false;
    EXPECT_TRUE(c.systemWillSleep());
    EXPECT_TRUE(single->stopped);
    EXPECT_FALSE(w.view(2)->stopped);
    single->playing = false;
    // Grid view 2 is still marked as playing, yet the answer is false because single-window mode
    // doesn't look at the grid.
    EXPECT_FALSE(c.systemWillSleep());
}

// A resize runs the layout again, so the selection returns to the first cell even though another
// view was chosen.
TEST(MainWindow, ResizeLaysTheGridOutAgainAndSelectsTheFirstView) {
    Window w;
    auto& c = *w.c;
    c.onMouseDownOnGridView(w.view(3));
    c.videoTargetView->setFrame({0, 0, 800, 600});
    c.windowDidResize(*c.window());
    EXPECT_EQ(c.seletedVideoViewController(), w.view(0));
    // Cell 3 of four is column 1, row 1 of an 800 by 600 target: it starts at (400, 300) and
    // measures 400 by 300.
    EXPECT_EQ(ui::appkit::frameInSuperview(*w.view(3)->view()), (ui::Rect{400, 300, 400, 300}));
}

TEST(MainWindow, ReleaseClearsTheTrackViewsAndStopsTheTimer) {
    Window w;
    // Taken before the release, while the controller still has its views.
    VQTrackView* pad = w.c->yunTaiUpTrackView;
    w.c->releaseWindow();
    // A track view points back at the window through its delegate, so the release clears it and
    // later mouse events find no window to call.
    EXPECT_EQ(pad->delegate(), nullptr);
    EXPECT_FALSE(w.c->networkQualityTimerArmed());
    EXPECT_TRUE(w.c->videoViewControllerArray().empty());
}

// Sets no view maker, so the grid is filled with real views. This checks the whole press path: the
// pane's track view reports to its controller, which reports to the window, which selects the
// view.
TEST(MainWindow, RealViewsReportTheirPressToTheWindowWhichSelectsThem) {
    AppRig rig;
    auto c = std::make_shared<VQMultiVideoWindowController>();
    // The empty search keeps the load from starting a real one, as the Window fixture does in the
    // other tests.
    c->setLocalSearch([] {});
    ASSERT_NE(c->window(), nullptr) << c->loadResult().failure;
    ASSERT_EQ(c->videoViewControllerArray().size(), 4u);
    GridVideoView* third = c->videoViewControllerArray()[2].get();
    // A grid view that wraps a real controller returns it here; the test uses it to reach the
    // pane's own boxes.
    VQVideoViewController* view = third->controller();
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->isInSingleType());
    EXPECT_EQ(view->view()->superview(), c->videoTargetView);
    // The pane's box and track view span the cell; the picture lies inside it.
    const ui::Rect cell = view->view()->frame();
    EXPECT_EQ(view->mouseDownSignBox->frame(), view->view()->bounds());
    EXPECT_EQ(view->mouseDownTrackView->frame(), view->view()->bounds());
    EXPECT_LE(view->logoTargetImageView->frame().width, cell.width);
    EXPECT_LE(view->logoTargetImageView->frame().height, cell.height);
    // The upper bound alone would accept a tiny picture, so it must also be wider than half of the
    // cell.
    EXPECT_GT(view->logoTargetImageView->frame().width, cell.width / 2);
    view->onMouseDownTrackView(view->mouseDownTrackView); // the pane's own press
    EXPECT_EQ(c->seletedVideoViewController(), third);
    // There is no Window fixture here to release the controller in a destructor, so the test does
    // it before the rig goes.
    c->releaseWindow();
}

} // namespace
} // namespace vq::app
