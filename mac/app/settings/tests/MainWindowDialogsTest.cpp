// The grid window with the real camera dialogs, against the camera simulator on loopback: a
// searched camera whose administrator entry is remembered plays with no window shown; a camera
// added by address asks at once and its window's close lets it go; the cloud property window;
// the account panel's cloud error table in the client windows.
#include <gtest/gtest.h>

#include "AdminRig.h"
#include "app/account/VQUserViewController.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "settings/MainWindowDialogs.h"
#include "settings/VQAddDeviceWindowController.h"

namespace vq::app::test {
namespace {

// A live view that plays when told to.
class PlayingView : public GridVideoView {
public:
    ui::View* view() override { return pane_.get(); }
    // The count is never lowered and stopVideo does nothing, so once playVideo has run this view
    // reports playing for the rest of its life.
    bool isPlaying() const override { return plays > 0; }
    void stopVideo() override {}
    void videoViewIsSelected() override {}
    void videoViewIsNotSelected() override {}
    void layoutImageView() override {}
    float getLostRate() const override { return 0; }
    const std::map<std::string, std::string>& configureDict() const override { return config_; }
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
    // Counting starts instead of setting a flag lets a test tell one start from none or from a
    // repeated one.
    void playVideo() override { ++plays; }
    sdk::TermDeviceRef device;
    int plays = 0;

private:
    std::shared_ptr<ui::View> pane_ = std::make_shared<ui::View>("pane", ui::Rect{0, 0, 100, 100});
    std::map<std::string, std::string> config_;
};

// Fixture that puts a real grid window controller on top of the admin rig, with PlayingView in its
// cells so that playback can be observed without video. Tests drive the grid, let the rig's run
// loop deliver the camera's answers, then check the grid's dialog arrays against the windows on
// screen.
class MainWindowDialogs : public AdminFixture {
protected:
    void SetUp() override {
        AdminFixture::SetUp();
        installSettingsWindows();
        grid = std::make_shared<VQMultiVideoWindowController>();
        // Set before window() is first asked for below, so the cells are built from PlayingView;
        // view() depends on that for its cast.
        grid->setVideoViewMaker([] { return std::make_shared<PlayingView>(); });
        // An empty search keeps the grid from finding cameras by itself; each test hands over its
        // own device.
        grid->setLocalSearch([] {});
        ASSERT_NE(grid->window(), nullptr) << grid->loadResult().failure;
    }
    void TearDown() override {
        // The grid goes first, while the dialog maker, the error keys and the base fixture's rig
        // are still in place.
        grid->releaseWindow();
        grid.reset();
        // The maker and the error keys are set through free functions, not on the grid, so
        // dropping the grid does not clear them.
        setDefaultCameraDialogMaker(nullptr);
        setCloudErrorKeys(nullptr);
        AdminFixture::TearDown();
    }
    // The unchecked cast holds only because SetUp's maker returns nothing but PlayingView. An
    // index past the last cell throws from at().
    PlayingView* view(size_t i) { return static_cast<PlayingView*>(grid->videoViewControllerArray().at(i).get()); }
    // Titles of the visible windows only, in the model's order, so the first entry is the
    // frontmost visible window.
    std::vector<std::string> shownTitles() {
        std::vector<std::string> out;
        for (ui::Window* w : rig.model->orderedWindows())
            if (w->isVisible()) out.push_back(w->title());
        return out;
    }
    std::shared_ptr<VQMultiVideoWindowController> grid;
};

TEST_F(MainWindowDialogs, ASearchedCameraWithARememberedEntryPlaysAfterTheSilentLoginWithNoWindowShown) {
    startSim();
    remember("SN1", "admin", "pw");
    auto device = searched();
    // Taken before the camera is opened, so the comparison at the end would reveal a login window
    // left on screen.
    const auto before = shownTitles();
    grid->openLocalDevice(device);
    // The login is held here although it has no visible window; it leaves the array once the
    // camera accepts the entry.
    ASSERT_EQ(grid->localAuthenWindowArray().size(), 1u);
    EXPECT_EQ(view(0)->plays, 0); // not before the camera took the entry
    EXPECT_TRUE(rig.runLoop.runUntil([&] { return view(0)->plays == 1; }, 10.0));
    EXPECT_EQ(view(0)->device, device);
    EXPECT_EQ(credentialsOf(device), (std::pair<std::string, std::string>{"admin", "pw"}));
    EXPECT_TRUE(grid->localAuthenWindowArray().empty());
    EXPECT_EQ(shownTitles(), before);
    EXPECT_EQ(waitRequests("auth admin", 1).size(), 1u);
}

TEST_F(MainWindowDialogs, ARefusedEntryShowsTheLoginAndTheParkedSettingsNeverOpen) {
    startSim();
    remember("SN1", "admin", "stale");
    auto device = searched();
    grid->showLocalDeviceProtertyView(device);
    ASSERT_EQ(grid->localAuthenWindowArray().size(), 1u);
    // The refusal arrives through the run loop, so the title is polled for up to 10 seconds. This
    // login's title is the serial followed by the window text, "SN1" first.
    EXPECT_TRUE(rig.runLoop.runUntil(
        [&] {
            const auto t = shownTitles();
            return std::find(t.begin(), t.end(), "SN1" + text("kIpcamAuthenWindowTitle")) != t.end();
        },
        10.0));
    EXPECT_TRUE(grid->setTermDeviceProtertyArray().empty());
    // Closing the login lets it go; the settings never open.
    for (ui::Window* w : rig.model->orderedWindows())
        if (w->title() == "SN1" + text("kIpcamAuthenWindowTitle")) w->close();
    EXPECT_TRUE(grid->localAuthenWindowArray().empty());
    EXPECT_TRUE(grid->setTermDeviceProtertyArray().empty());
}

TEST_F(MainWindowDialogs, ACameraAddedByAddressAsksAtOnceAndItsCloseLetsItGo) {
    startSim();
    remember(kAddedByAddressSerial, "admin", "pw"); // never used for an address
    auto device = searched(kAddedByAddressSerial);
    grid->openLocalDevice(device);
    ASSERT_EQ(grid->localAuthenWindowArray().size(), 1u);
    // Read without running the loop: the login must already be in front when openLocalDevice
    // returns, and its title has no serial before it.
    const auto shown = shownTitles();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), text("kIpcamAuthenWindowTitle"));
    EXPECT_EQ(requestCount("auth admin"), 0u);
    rig.model->orderedWindows().front()->close();
    EXPECT_TRUE(grid->localAuthenWindowArray().empty());
    EXPECT_EQ(view(0)->plays, 0);
}

TEST_F(MainWindowDialogs, TheCloudPropertyWindowOpensOncePerCameraAndItsCloseLetsItGo) {
    auto camera = sdk::TermDevice::create();
    camera->deviceNumber = std::string("C1");
    grid->setInternetDeviceProterty(camera);
    // The repeated request for the same camera must reuse the first window, leaving one entry
    // rather than two.
    grid->setInternetDeviceProterty(camera);
    ASSERT_EQ(grid->internetProtertyWindowArray().size(), 1u);
    // Counted with the property window open, so closing it must lower the count by exactly one.
    const size_t shown = shownTitles().size();
    rig.model->orderedWindows().front()->close();
    EXPECT_TRUE(grid->internetProtertyWindowArray().empty());
    EXPECT_EQ(shownTitles().size(), shown - 1);
}

TEST_F(MainWindowDialogs, TheClientWindowsShowTheAccountPanelsCloudErrorMessages) {
    size_t withMessage = 0;
    // The range runs past both ends of zero so that codes with and without a message can be
    // compared; a code with no key must give nullopt, not an empty string.
    for (long code = -50; code <= 5; ++code) {
        const char* key = comConnectionErrorKey(code);
        EXPECT_EQ(cloudErrorKey(code), key ? std::optional<std::string>(key) : std::nullopt) << code;
        withMessage += key != nullptr;
    }
    // Without this the loop would also pass if both lookups had no message for any code.
    EXPECT_GT(withMessage, 0u);
}

} // namespace
} // namespace vq::app::test

namespace vq::app::test {
namespace {

// The windows the main window makes once: each one's close lets it go, and the next request makes
// a new one; a cloud property window's device-info request names it as the answer's receiver.
TEST_F(MainWindowDialogs, TheSingleDialogsCloseAndComeAnewAndThePropertyWindowNamesItself) {
    auto frontTitle = [&] { return rig.model->orderedWindows().front()->title(); };
    grid->addInternetDevice();
    // A weak pointer, so the test itself does not keep the dialog alive and can see when it is
    // destroyed.
    std::weak_ptr<CameraDialog> add = grid->addDeviceWindow();
    ASSERT_FALSE(add.expired());
    rig.model->orderedWindows().front()->close();
    EXPECT_EQ(grid->addDeviceWindow(), nullptr);
    // The grid forgets the dialog as soon as it closes, but the object is only required to be gone
    // after pending run loop work has finished.
    rig.runLoop.runUntilIdle();
    EXPECT_TRUE(add.expired());
    grid->addInternetDevice();
    EXPECT_NE(grid->addDeviceWindow(), nullptr);

    grid->addLocalDevice();
    ASSERT_NE(grid->addLocalDeviceWindow(), nullptr);
    rig.model->orderedWindows().front()->close();
    EXPECT_EQ(grid->addLocalDeviceWindow(), nullptr);

    grid->showSoftSettingView(nullptr);
    std::weak_ptr<ui::appkit::WindowController> settings = grid->softwareSettingWindow();
    ASSERT_FALSE(settings.expired());
    // Confirms the front window is the settings window, since the title and the close below both
    // act on whatever is in front.
    EXPECT_EQ(settings.lock()->window(), rig.model->orderedWindows().front());
    const std::string settingsTitle = frontTitle();
    rig.model->orderedWindows().front()->close();
    EXPECT_EQ(grid->softwareSettingWindow(), nullptr);
    rig.runLoop.runUntilIdle();
    EXPECT_TRUE(settings.expired());
    grid->showSoftSettingView(nullptr);
    ASSERT_NE(grid->softwareSettingWindow(), nullptr);
    EXPECT_EQ(frontTitle(), settingsTitle);

    auto camera = sdk::TermDevice::create();
    camera->deviceNumber = std::string("C1");
    grid->setInternetDeviceProterty(camera);
    ASSERT_EQ(grid->internetProtertyWindowArray().size(), 1u);
    // A borrowed pointer: the array entry owns the dialog behind it, so it is used only while that
    // entry exists.
    VQInternetProtertySettingWindowController* property = grid->internetProtertyWindowArray()[0]->cloudPropertyWindow();
    ASSERT_NE(property, nullptr);
    ASSERT_NE(property->delegate(), nullptr);
    // The delegate method is optional in the selector style, so support is checked before the
    // call.
    ASSERT_TRUE(property->delegate()->respondsToSelector(ui::appkit::sel("onCanConnectionMSGSendWindow:")));
    property->delegate()->onCanConnectionMSGSendWindow(property);
    EXPECT_EQ(grid->canConnectionMSGSendWindow(), property);
    // Done both removes the dialog from the array and clears the receiver, so no later answer is
    // sent to a closed window. After this call property is not used again.
    property->delegate()->onInternetProtertyWindowDone(property);
    EXPECT_EQ(grid->canConnectionMSGSendWindow(), nullptr);
    EXPECT_TRUE(grid->internetProtertyWindowArray().empty());
}

} // namespace
} // namespace vq::app::test
