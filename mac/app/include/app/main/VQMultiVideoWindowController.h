#pragma once
// The application's main window: a grid of 4, 9, 16 or 25 live views with the selected view's
// toolbar state, the hover-faded top and bottom toolbars and pan-tilt pad, the network quality
// and link images, the preset pictures, the account panel's place, sleep and the window's close.
//
// Made with std::make_shared; its quality timer retains it until released (releaseWindow). Main
// thread only.
#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/account/VQUserViewController.h"
#include "app/main/GridVideoView.h"
#include "app/main/MultiVideoDialogs.h"
#include "app/track/VQTrackView.h"
#include "app/video/VQVideoViewControllerDelegate.h"
#include "lanconfig/LocalSetting.h"
#include "lanconfig/LocalSettingDelegate.h"
#include "session/CamConnectionDelegate.h"
#include "session/SdkError.h"
#include "session/TermDevice.h"
#include "ui/appkit/Timers.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"
#include "ui/controls/ItemList.h"

// The toolbar's actions, the share strip and the windows they open.
#include "app/cloud/VQInternetProtertySettingWindowController.h"
#include "app/guide/VQNewGuideWindowController.h"
#include "app/share/VQShareTwitterViewController.h"
#include "app/social/VQShareTwitterWindowController.h"
#include "app/speak/VQSpeakButton.h"

// The single windows it is the hub of.
#include "app/single/VQSingleVideoWindowController.h"

namespace vq::sdk {
class CamConnection;
}

namespace vq::app {

inline constexpr const char* kMultiVideoWindowNib = "VQMultiVideoWindow";
// Shown as the title while the selected view is idle.
inline constexpr const char* kIdleWindowTitle = "Vistelo";
// The serial of a camera added by its address: its LAN address names it.
inline constexpr const char* kAddedByAddressSerial = "%20";
inline constexpr double kQualityRefreshSec = 2.0;
inline constexpr double kToolbarFadeSec = 0.25;
inline constexpr double kCloseLogoutTimeoutSec = 5.0;
inline constexpr double kLocalSearchSec = 5.0;
// The user default that lets the account panel log in by itself.
inline constexpr const char* kAutoLoginDefault = "qorv_ipcam_isAutoLoginFlag";

// The frame size menu's tags by picture width, and the bit rate menu's by rate (kbit/s; 0 is the
// camera's own).
inline constexpr int kFrameWidths[4] = {1280, 640, 320, 160};
inline constexpr int kBitRates[10] = {128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 0};

// The quality picture for a loss rate.
const char* qualityImageForLossRate(float rate);

// The grid size the sizing rule gives for a grid of size layout with playing views playing.
int gridSizeFor(int layout, int playing);

// The cloud account as the window sees it: logged in or not, and the logout it starts at close.
class AccountSession {
public:
    virtual ~AccountSession() = default;
    virtual bool isLoggedIn() const = 0;
    // False when the logout cannot start.
    virtual bool logout(double timeoutSec, sdk::SdkError* error) = 0;
    // The account's cameras, and their list's refresh (false with a code when it cannot start).
    virtual std::vector<sdk::TermDeviceRef> deviceArray() const { return {}; }
    virtual bool refreshNetworkDeviceList(double /*timeoutSec*/, sdk::SdkError* error) {
        if (error) *error = sdk::SdkError(-41);
        return false;
    }
};

class VQMultiVideoWindowController : public ui::appkit::WindowController,
                                     public VQVideoViewControllerDelegate,
                                     public VQTrackViewDelegate,
                                     public VQUserViewControllerDelegate,
                                     public VQSpeakButtonDelegate,
                                     public VQNewGuideWindowControllerDelegate,
                                     public VQShareTwitterViewControllerDelegate,
                                     public VQShareTwitterWindowControllerDelegate,
                                     public VQSingleVideoWindowControllerDelegate {
public:
    using ViewRef = std::shared_ptr<GridVideoView>;

    // initWithWindow: with the interface file.
    VQMultiVideoWindowController();
    ~VQMultiVideoWindowController() override;
    const char* className() const override { return "VQMultiVideoWindowController"; }

    // How new grid views and the account panel are made (real ones unless a test says otherwise).
    void setVideoViewMaker(std::function<ViewRef()> make) { makeVideoView_ = std::move(make); }
    void setUserViewController(std::shared_ptr<VQUserViewController> panel);
    // What starts a LAN search when the window loads without a LAN list.
    void setLocalSearch(std::function<void()> search) { localSearch_ = std::move(search); }

    // Not owning: the connection outlives the window.
    void setCamConnection(sdk::CamConnection* connection);
    void setAccountSession(std::shared_ptr<AccountSession> account) { account_ = std::move(account); }

    void windowDidLoad() override;
    void videoViewLayout();
    void judgeVideViewIsFullFilled();
    void videoViewHasSelected(GridVideoView* view);
    void setViewState(GridVideoView* view);
    void refreshQualityImage(ui::appkit::ScheduledTimer& timer);
    void refreshPresetImage(GridVideoView* view);
    void refreshLocalDevice() override;

    // A view was clicked (the grid views' own message arrives here with their grid entry).
    void onMouseDownOnGridView(GridVideoView* view);

    void showUserView(ui::View* sender);
    void showDeviceView(ui::View* sender);
    void showAdvancedSettingView(ui::View* sender);
    void setFullFrame(ui::View* sender);
    // The pad's press actions.
    void moveVideoUp(ui::View* sender);
    void moveVideoRight(ui::View* sender);
    void moveVideoDown(ui::View* sender);
    void moveVideoLeft(ui::View* sender);
    void resetTermDevice(ui::View* sender);

    void windowDidResize(ui::Window& w) override;
    void windowWillClose(ui::Window& w) override;
    bool systemWillSleep();
    // Release: the track views' delegate cleared, the quality timer stopped, the arrays emptied.
    void releaseWindow();

    // VQVideoViewControllerDelegate.
    bool respondsToSelector(ui::appkit::Selector s) const override;
    void onMouseDownOnVideoView(VQVideoViewController* view) override;
    // VQTrackViewDelegate.
    void onMouseEnteredTrackView(VQTrackView* view) override;
    void onMouseExitedTrackView(VQTrackView* view) override;
    void onMouseDownTrackView(VQTrackView* view) override;
    void onMouseUpTrackView(VQTrackView* view) override;

    // State.
    const std::vector<ViewRef>& videoViewControllerArray() const { return videoViewControllerArray_; }
    GridVideoView* seletedVideoViewController() const { return seletedVideoViewController_; }
    int videoLayoutType() const { return videoLayoutType_; }
    void setVideoLayoutType(int t) { videoLayoutType_ = t; }
    bool isWindowLoad() const { return isWindowLoad_; }
    bool isInSingleVideoType() const { return isInSingleVideoType_; }
    void setIsInSingleVideoType(bool s) { isInSingleVideoType_ = s; }
    bool windowIsClose() const { return windowIsClose_; }
    bool allSingleVideoWindowIsClose() const { return allSingleVideoWindowIsClose_; }
    bool isShareTargetViewExpand() const { return isShareTargetViewExpand_; }
    sdk::CamConnection* camConnection() const { return camConnection_; }
    const std::shared_ptr<lan::LocalSetting>& localcamConnection() const { return localcamConnection_; }
    std::vector<sdk::TermDeviceRef>& localDeviceList() { return localDeviceList_; }
    const std::shared_ptr<VQUserViewController>& userViewController() const { return userViewController_; }
    bool networkQualityTimerArmed() const { return networkQualityTimer_.isValid(); }
    // The folder that holds the preset pictures (the application's data folder's "thumbnail").
    void setThumbnailFolder(std::string folder) { thumbnailFolder_ = std::move(folder); }
    const std::string& thumbnailFolder() const { return thumbnailFolder_; }
    // Singles-mode views: what sleep walks there (the single windows hold them).
    void setSingleWindowViews(std::vector<ViewRef> views) { singleWindowViews_ = std::move(views); }

    // Outlets.
    ui::View* TargetView = nullptr;
    ui::View* videoTargetView = nullptr;
    ui::View* upBox = nullptr;
    ui::View* downBox = nullptr;
    VQTrackView* upTrackView = nullptr;
    VQTrackView* downTrackView = nullptr;
    ui::View* userViewTargetView = nullptr;
    ui::View* advanceSettingTargetView = nullptr;
    ui::Button* upBoxUserButton = nullptr;
    ui::Button* upBoxDeviceButton = nullptr;
    ui::Button* upBoxHighDefinitionButton = nullptr;
    ui::Button* upBoxAdancedSettingButton = nullptr;
    ui::Button* downBoxPlayButton = nullptr;
    ui::Button* downBoxlistenButton = nullptr;
    ui::Button* downBoxVideoRecordButton = nullptr;
    ui::Button* downBoxSpeakButton = nullptr;
    ui::Button* downBoxSeperateButton = nullptr;
    VQTrackView* yuntaiTargetView = nullptr;
    ui::View* yunTaiView = nullptr;
    ui::ImageView* yunTaiImageView = nullptr;
    VQTrackView* yunTaiUpTrackView = nullptr;
    VQTrackView* yunTaiRightTrackView = nullptr;
    VQTrackView* yunTaiDownTrackView = nullptr;
    VQTrackView* yunTaiLeftTrackView = nullptr;
    VQTrackView* yunTaiMiddleTrackView = nullptr;
    ui::Button* yunTaiOnePositionButton = nullptr;
    ui::Button* yunTaiTwoPositionButton = nullptr;
    ui::Button* yunTaiThreePositionButton = nullptr;
    ui::Button* yunTaiFourPositionButton = nullptr;
    ui::Button* yunTaiAddOnePositionButton = nullptr;
    ui::Button* yunTaiAddTwoPositionButton = nullptr;
    ui::Button* yunTaiAddThreePositionButton = nullptr;
    ui::Button* yunTaiAddFourPositionButton = nullptr;
    ui::Button* yunTaiMAXButton = nullptr;
    ui::PopUpButton* frameSizePupUpButton = nullptr;
    ui::PopUpButton* videoQualityPopUpButton = nullptr;
    ui::PopUpButton* videoBitRatePopUpButton = nullptr;
    ui::PopUpButton* yunTaiSpeedPopUpButton = nullptr;
    ui::ImageView* networkQualityImageView = nullptr;
    ui::ImageView* p2pImageView = nullptr;
    ui::View* shareTwitterView = nullptr;
    ui::View* shareTwitterExpandView = nullptr;
    ui::View* shareTwitterCollapseView = nullptr;
    ui::Button* shareTwitterExpandButton = nullptr;
    ui::Button* shareTwitterCollapseButton = nullptr;

    ui::Button* goToButton(int n) const;  // 1 to 4
    ui::Button* storeButton(int n) const; // 1 to 4

    // ---- toolbar actions on the selected view (MultiVideoToolbarActions.cpp)
    void zoomOut(ui::View* sender);
    void zoomIn(ui::View* sender);
    void HScan(ui::View* sender);
    void VScan(ui::View* sender);
    void setHighDefinition(ui::View* sender);
    void setStandardDefinition(ui::View* sender);
    void setfluency(ui::View* sender);
    void setCloudDeckSpeed(ui::View* sender);
    void setFrameSize(ui::View* sender);
    void setVideoQuality(ui::View* sender);
    void setVideoRate(ui::View* sender);
    void capture(ui::View* sender);
    void record(ui::View* sender);
    void listen(ui::View* sender);
    void speak(ui::View* sender);
    void playVideo(ui::View* sender);
    void showSoftSettingView(ui::View* sender);
    void showHelpView(ui::View* sender);
    void upBoxGoHomePage(ui::View* sender);
    void showVideoTypeChooseView(ui::View* sender);
    // VQSpeakButtonDelegate: the push-to-talk button.
    void onSpeakButtonMouseDown(VQSpeakButton* button) override;
    void onSpeakButtonMouseUp(VQSpeakButton* button) override;
    // The live views' results the toolbar answers.
    void captureSuccess(const std::string& snapshotPath) override;
    void captureFail() override;
    void onStopRecord(VQVideoViewController* view) override;
    void onSetReservedPositionSuccess(int64_t n, VQVideoViewController* sender) override;
    void onSetReservedPositionFail(int64_t n, VQVideoViewController* sender) override;
    void setHighDefinitionSuccess() override;
    void setHighDefinitionFail() override;
    void setStandardDefinitionSuccess() override;
    void setStandardDefinitionFail() override;
    void setFluencySuccess() override;
    void setFluencyFail() override;
    void setFrameSizeSuccess() override;
    void setFrameSizeFail() override;
    void setVideoQualitySuccess() override;
    void setVideoQualityFail() override;
    void setVideoBitRateSuccess() override;
    void setVideoBitRateFail() override;
    // The cloud property windows' reads and writes, handed on to that camera's window.
    void onGetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& c, const sdk::Dict& attributes) override;
    void onGetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& c, int64_t error) override;
    void onGetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& c, const sdk::Dict& attributes) override;
    void onGetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& c, int64_t error) override;
    void onSetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& c) override;
    void onSetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& c, int64_t error) override;
    void onSetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& c) override;
    void onSetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& c, int64_t error) override;
    // True for the live-view results the toolbar answers.
    static bool answersToolbarResult(ui::appkit::Selector s);
    const std::shared_ptr<ui::appkit::WindowController>& softwareSettingWindow() const {
        return softwareSettingWindow_;
    }
    const std::shared_ptr<VQNewGuideWindowController>& newGuideWindow() const { return newGuideWindow_; }
    // What makes the software settings dialog (by default its class from the class registry).
    void setSoftwareSettingMaker(std::function<std::shared_ptr<ui::appkit::WindowController>()> make) {
        softwareSettingMaker_ = std::move(make);
    }
    // What splits the grid into single windows (the split button).
    void setSeparateMultiWindow(std::function<void()> split) { separateMultiWindow_ = std::move(split); }
    static const char* homePageAddress();

    // ---- the share strip (ShareStrip.cpp)
    void expandShareTwitterView(ui::View* sender);
    void collapseShareTwitterView(ui::View* sender);
    void showShareTwitterLeftButton();
    void showShareTwitterRightButton();
    void layoutShareImage();
    void updateShareImage();
    // VQShareTwitterViewControllerDelegate.
    void onShareTwitterWithImagePath(const std::string& path) override;
    // VQShareTwitterWindowControllerDelegate.
    void onShareTwitterWindowClose(VQShareTwitterWindowController& w) override;
    void onShareTwitterWindowDone(VQShareTwitterWindowController& w) override;
    const std::vector<std::shared_ptr<VQShareTwitterViewController>>& shareTwitterViewArray() const {
        return shareTwitterViewArray_;
    }
    const std::vector<std::shared_ptr<VQShareTwitterWindowController>>& shareTwitterWindowArray() const {
        return shareTwitterWindowArray_;
    }

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

private:
    GridVideoView* gridViewOf(const VQVideoViewController* real) const;
    bool panelIsPlaced() const;
    void placePanel();
    void fadeOut(ui::View* v);
    const char* padPicture(VQTrackView* v, const char* suffix) const;
    void padAction(VQTrackView* v);
    void clearQualityImages();

    std::function<ViewRef()> makeVideoView_;
    std::function<void()> localSearch_;
    std::shared_ptr<AccountSession> account_;
    sdk::CamConnection* camConnection_ = nullptr;
    GridVideoView* seletedVideoViewController_ = nullptr;
    std::vector<ViewRef> videoViewControllerArray_;
    std::vector<ViewRef> singleWindowViews_;
    bool isWindowLoad_ = false;
    bool isInSingleVideoType_ = true;
    int videoLayoutType_ = 4;
    std::shared_ptr<lan::LocalSetting> localcamConnection_;
    std::vector<sdk::TermDeviceRef> localDeviceList_;
    std::vector<std::shared_ptr<lan::LocalSetting>> localSettingArray_;
    std::map<std::string, std::string> localSettingDict_;
    bool windowIsClose_ = false;
    bool allSingleVideoWindowIsClose_ = false;
    bool isShareTargetViewExpand_ = false;
    std::shared_ptr<VQUserViewController> userViewController_;
    ui::appkit::ScheduledTimer networkQualityTimer_;
    std::string thumbnailFolder_;

    // ---- Opening and closing cameras: into the grid, the LAN login first, the camera's dialogs,
    // its picture folder, and the live views' open and close results (MultiVideoOpenClose.cpp).
public:
    void OpenDevice(const sdk::TermDeviceRef& device) override;
    void termDeviceHasOpen(const sdk::TermDeviceRef& device) override;
    void localTermDeviceHasOpen(const sdk::TermDeviceRef& device) override;
    void openLocalDevice(const sdk::TermDeviceRef& device) override;
    void openLocalDeviceAfterAuthencation(const sdk::TermDeviceRef& device);
    void addInternetDevice() override;
    void addLocalDevice() override;
    void openInternetDeviceFolder(const sdk::TermDeviceRef& device) override;
    // The grid window reveals nothing for a LAN camera.
    void openLocalDeviceFolder(const sdk::TermDeviceRef&) override {}
    void setInternetDeviceProterty(const sdk::TermDeviceRef& device) override;
    void showLocalDeviceProtertyView(const sdk::TermDeviceRef& device) override;
    void showLocalUserProtertyView(const sdk::TermDeviceRef& device) override;
    void showLocalPasswordView(const sdk::TermDeviceRef& device) override;
    void changeLocalTermDeviceName(const sdk::TermDeviceRef& device, const std::string& name) override;
    void showLocalDeviceProtertyViewAfterAuthentication(const sdk::TermDeviceRef& device);
    void showLocalUserProtertyViewAfterAuthentication(const sdk::TermDeviceRef& device);
    void showLocalPasswordViewAfterAuthentication(const sdk::TermDeviceRef& device);
    void changeLocalTermDeviceNameAfterAuthentication(const sdk::TermDeviceRef& device, const std::string& name);
    // A login window's camera took the credentials: it leaves the login list and its action runs.
    void runNextAction(CameraDialog& login, const std::shared_ptr<sdk::Dict>& nextAction);
    void cameraDialogEnded(CameraDialog& dialog);

    // The results of a grid view (the live views' messages arrive here with their grid entry).
    void openTermDeviceSuccessIn(GridVideoView* view);
    void openTermDeviceFailIn(GridVideoView* view);
    void closeTermDeviceResultIn(GridVideoView* view);
    void openTermDeviceSuccess(VQVideoViewController* view) override;
    void openTermDeviceFail(VQVideoViewController* view) override;
    void closeTermDeviceSuccess(VQVideoViewController* view) override;
    void closeTermDeviceFail(VQVideoViewController* view) override;

    // How the camera dialogs are made (the application's default maker unless a test says otherwise).
    void setCameraDialogMaker(CameraDialogMaker maker) { makeCameraDialog_ = std::move(maker); }
    // What an idle camera reports to (its events belong to the window again once its view closed).
    void setIdleCameraDelegate(std::shared_ptr<sdk::TermDeviceDelegate> d) { idleCameraDelegate_ = std::move(d); }
    const std::shared_ptr<sdk::TermDeviceDelegate>& idleCameraDelegate() const { return idleCameraDelegate_; }
    // How a rename's LAN client is made, and what its result goes to.
    void setRenameLocalSettingMaker(std::function<std::shared_ptr<lan::LocalSetting>()> m) {
        makeRenameLocalSetting_ = std::move(m);
    }
    void setLocalSettingDelegate(std::shared_ptr<lan::LocalSettingDelegate> d) { localSettingDelegate_ = std::move(d); }

    using DialogList = std::vector<std::shared_ptr<CameraDialog>>;
    const DialogList& localAuthenWindowArray() const { return localAuthenWindowArray_; }
    const DialogList& setTermDeviceProtertyArray() const { return setTermDeviceProtertyArray_; }
    const DialogList& setTermDeviceAdminInfoArray() const { return setTermDeviceAdminInfoArray_; }
    const DialogList& setTermDeviceVideoPasswordArray() const { return setTermDeviceVideoPasswordArray_; }
    // The open cloud property windows, oldest first.
    const DialogList& internetProtertyWindowArray() const { return internetProtertyWindowArray_; }
    DialogList& internetProtertyWindowArray() { return internetProtertyWindowArray_; }
    const std::shared_ptr<CameraDialog>& addDeviceWindow() const { return addDeviceWindow_; }
    const std::shared_ptr<CameraDialog>& addLocalDeviceWindow() const { return addLocalDeviceWindow_; }
    const std::vector<std::shared_ptr<lan::LocalSetting>>& localSettingArray() const { return localSettingArray_; }
    const std::map<std::string, std::string>& localSettingDict() const { return localSettingDict_; }

private:
    class DialogOwner;
    void openInGrid(const sdk::TermDeviceRef& device);
    std::shared_ptr<CameraDialog> makeDialog(CameraDialogKind kind, const sdk::TermDeviceRef& device,
                                             std::shared_ptr<sdk::Dict> nextAction = nullptr);
    void startLogin(const sdk::TermDeviceRef& device, sdk::Dict nextAction);
    void showLocalDialog(const sdk::TermDeviceRef& device, DialogList& open, sdk::Dict nextAction);
    void showLocalDialogAfterAuthentication(const sdk::TermDeviceRef& device, CameraDialogKind kind, DialogList& list);
    DialogList* listOf(CameraDialogKind kind);

    CameraDialogMaker makeCameraDialog_;
    std::shared_ptr<DialogOwner> dialogOwner_;
    std::shared_ptr<sdk::TermDeviceDelegate> idleCameraDelegate_;
    std::function<std::shared_ptr<lan::LocalSetting>()> makeRenameLocalSetting_;
    std::shared_ptr<lan::LocalSettingDelegate> localSettingDelegate_;
    DialogList localAuthenWindowArray_;
    DialogList setTermDeviceProtertyArray_;
    DialogList setTermDeviceAdminInfoArray_;
    DialogList setTermDeviceVideoPasswordArray_;
    DialogList internetProtertyWindowArray_;
    std::shared_ptr<CameraDialog> addDeviceWindow_;
    std::shared_ptr<CameraDialog> addLocalDeviceWindow_;
    // ---- toolbar actions and the share strip
    // At load: the talk button's delegate, the strip collapsed. At release: the strip and the
    // windows the toolbar opened let go.
    void loadToolbarAndShareStrip();
    void releaseToolbarAndShareStrip();
    void afterArrowDelay(void (VQMultiVideoWindowController::*show)());
    GridVideoView* playingSelection() const;
    VQInternetProtertySettingWindowController* propertyWindowOf(const sdk::TermDeviceRef& camera) const;
    void revertMenu(ui::PopUpButton* menu, const char* key);
    bool walkieTalkie() const;
    std::shared_ptr<ui::appkit::WindowController> softwareSettingWindow_;
    std::shared_ptr<VQNewGuideWindowController> newGuideWindow_;
    std::function<std::shared_ptr<ui::appkit::WindowController>()> softwareSettingMaker_;
    std::function<void()> separateMultiWindow_;
    std::vector<std::shared_ptr<VQShareTwitterViewController>> shareTwitterViewArray_;
    std::vector<std::shared_ptr<VQShareTwitterWindowController>> shareTwitterWindowArray_;

    // ---- the hub of the single windows: making, opening, closing and forgetting them, the way
    // back to the grid and the notifications they hear (MultiVideoSingleWindows.cpp)
public:
    using SingleWindowRef = std::shared_ptr<VQSingleVideoWindowController>;
    // How single windows are made (real ones unless a test says otherwise); their live views come
    // from the video view maker.
    void setSingleWindowMaker(std::function<SingleWindowRef()> make) { makeSingleWindow_ = std::move(make); }
    const std::vector<SingleWindowRef>& videoViewWindowArray() const { return videoViewWindowArray_; }
    // Registers the window for every single-window notification, this window as their object.
    void addWindowObserver(VQSingleVideoWindowController* window);
    // A new window for the camera with no check but the window limit.
    void openLocalCameraInNewWindowAfterAuthentication(const sdk::TermDeviceRef& device);
    // After a login in single-window mode: into the window the next action names while that one is
    // open and idle, else a new window.
    void openLocalCameraAfterAuthenticationIn(const sdk::TermDeviceRef& device, const sdk::Dict& nextAction);
    // Posts one of the single windows' notifications with this window as object; those marked
    // single-mode only go out only in single-window mode.
    void postToSingleWindows(const std::string& name, std::map<std::string, std::any> userInfo = {});
    static bool isSingleModeOnlyNotification(const std::string& name);

    // VQSingleVideoWindowControllerDelegate.
    void onSingleVideoWindowOpenCameraInNewWindow(const sdk::TermDeviceRef& camera) override;
    void onSingleVideoWindowOpenCameraInOldWindow(const sdk::TermDeviceRef& camera,
                                                  VQSingleVideoWindowController* window) override;
    void onSingleVideoWindowOpenTermDeviceSuccess() override;
    void onSingleVideoWindowOpenTermDeviceFail() override;
    void onSingleVideoWindowCloseTermDeviceSuccess() override;
    void onSingleVideoWindowShowAddLocalDeviceView() override;
    void onSingleVideoWindowShowAddInternetDeviceView() override;
    void onSingleVideoWindowDeleteOpenedDevice(const sdk::TermDeviceRef& camera) override;
    void onSingleVideoWindowShowOpenLocalDeviceFolderView(const sdk::TermDeviceRef& camera) override;
    void onSingleVideoWindowShowOpenInternetDeviceFolderView(const sdk::TermDeviceRef& camera) override;
    void onSingleVideoWindowShowSetLocalDeviceProtertyView(const sdk::TermDeviceRef& camera) override;
    void onSingleVideoWindowShowSetInternetDeviceProtertyView(const sdk::TermDeviceRef& camera) override;
    void onSingleVideoWindowShowSetLocalUserProterty(const sdk::TermDeviceRef& camera) override;
    void onSingleVideoWindowShowSetLocalPassword(const sdk::TermDeviceRef& camera) override;
    void onSingleVideoWindowSetMultiWindowVideoView() override;
    void onSingleVideoWindowVideoViewWindowWillClose(VQSingleVideoWindowController* window) override;
    void onSingleVideoWindowShowTheOpenedDevice(const sdk::TermDeviceRef& camera) override;
    void onsinglevideowindowshowSoftwareSettingWindow() override;
    void onSingleVideoWindowShowHelpView() override;
    void onSingleVideoWindowShareTwitterWithPath(const std::string& imagePath) override;
    void onSingleWindowGetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& camera,
                                                           const sdk::Dict& attributes) override;
    void onSingleWindowGetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& camera, int64_t error) override;
    void onSingleWindowGetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& camera,
                                                           const sdk::Dict& attributes) override;
    void onSingleWindowGetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& camera, int64_t error) override;
    void onSingleWindowSetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& camera) override;
    void onSingleWindowSetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& camera, int64_t error) override;
    void onSingleWindowSetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& camera) override;
    void onSingleWindowSetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& camera, int64_t error) override;
    void onLocalSingleVideoWindowSearchIpcam() override;
    void onsinglevideowindowChangeLocalTermDeviceName(const sdk::TermDeviceRef& camera,
                                                      const std::string& name) override;

private:
    SingleWindowRef createSingleWindow(const sdk::TermDeviceRef& device);
    // The checks of both open paths; existing null: a new window.
    void openCameraInSingleWindow(const sdk::TermDeviceRef& device, VQSingleVideoWindowController* existing);
    void removeWindowObserver(VQSingleVideoWindowController* window);
    void forgetSingleWindows(std::vector<SingleWindowRef> windows);
    void syncSingleWindowViews();
    void releaseSingleWindows();
    std::vector<SingleWindowRef> videoViewWindowArray_;
    std::function<SingleWindowRef()> makeSingleWindow_;

    // ---- the cloud account's results (MultiVideoCloudResults.cpp) and the LAN search, rename and
    // add-by-address results (MultiVideoLanResults.cpp)
public:
    // What the connection and the LAN clients report to: made with the window, held by it, weakly
    // by them, so a gone window is never reached.
    std::shared_ptr<sdk::CamConnectionDelegate> camConnectionResults() const;
    std::shared_ptr<lan::LocalSettingDelegate> localSettingResults() const;
    // The connection given by setCamConnection: from now on its results come to this window.
    void takeCamConnectionResults();

    void onLoginSuccess();
    void onLoginFail(int64_t error);
    void onRefreshNetworkDeviceListSuccess();
    void onRefreshNetworkDeviceListFail(int64_t error);
    void onLogoutSuccess();
    void onLogoutFail(int64_t error);
    void onAddDeviceSuccess();
    void onAddDeviceFail(int64_t error);
    void onRemoveDeviceSuccess();
    void onRemoveDeviceFail(int64_t error);
    void onRegisterDeviceSuccess();
    void onRegisterDeviceFail(int64_t error);
    void onClaimPasswordSuccess();
    void onClaimPasswordFail(int64_t error);
    void onModifyLoginInfoSuccess();
    void onModifyLoginInfoFail(int64_t error);
    void onResetLoginInfoSuccess();
    void onResetLoginInfoFail(int64_t error);
    void onQueryDeviceInfoSuccess(const std::map<std::string, std::string>& info);
    void onQueryDeviceInfoFail(int64_t error);
    void onConfigureDeviceInfoSuccess();
    void onConfigureDeviceInfoFail(int64_t error);
    void onCheckVersionSuccess() {}
    void onCheckVersionFail(int64_t) {}
    // The code's message for 2 s; codes without one show nothing. A wrong password or an unknown
    // user also forgets the remembered login.
    void handleCamconnectionError(int64_t code);
    // The three login defaults and the remembered password, each only when there.
    void removeAuthInformation();
    // The cloud property window whose device-info request is pending (held weakly).
    void setCanConnectionMSGSendWindow(VQInternetProtertySettingWindowController* window);
    VQInternetProtertySettingWindowController* canConnectionMSGSendWindow() const;

    // The LAN results.
    void onSearchCameraFinished(const std::vector<sdk::TermDeviceRef>& deviceList);
    void onSetNameFinished(lan::LocalSetting& setting, const lan::LocalSettingResult* result);
    // The add-LAN-camera dialog's address ("ipAddr") and port ("ipPort").
    void onAddLocalDeviceWindowDone(const std::map<std::string, std::string>& address);
    // A LAN command that cannot start: the panel that asked shows it, this window nothing.
    void handleLocalSettingError(int64_t) {}

private:
    class Results;
    static std::shared_ptr<Results> makeResults(VQMultiVideoWindowController* window);
    void setLoggedInImages(bool loggedIn);
    void logoutCleanUp(bool success, int64_t error);
    void refreshAfterDeviceInfoChange();
    void postDeviceList();
    void dropIdleSingleWindowOf(const sdk::TermDeviceRef& entry);
    std::shared_ptr<Results> results_;
    VQInternetProtertySettingWindowController* canConnectionMSGSendWindow_ = nullptr;
    std::weak_ptr<void> canConnectionMSGSendWindowAlive_;

    // ---- into single-window mode: starting in it, and splitting the grid (MultiVideoSplit.cpp)
public:
    // One empty single window; it gets the LAN list, or a LAN search starts when there is none.
    void startWithSingleType();
    // Every playing view moves, still playing, into a window of its own placed where its cell was
    // (a 4-grid: its remembered place or the two-by-two tiling); the idle views go.
    void separateMultiWindow(ui::View* sender);

private:
    SingleWindowRef makeSplitWindow();
    // ---- the dialogs' ends, the action after a camera login, the idle cameras' property results,
    // the talk mode's change and the preset buttons (MultiVideoDialogResults.cpp)
public:
    // The camera took the login: its next action runs and the login leaves its list.
    void onAuthenAdminInfoSuccess(CameraDialog& login, const std::shared_ptr<sdk::Dict>& nextAction);
    // Every occurrence of the login leaves the list.
    void onAuthenAdminInfoWindowCancel(CameraDialog& login);
    void onAuthenAdminInfoWindowClose(CameraDialog& login);
    void onTermDeviceAdminInfoWindowSuccess(CameraDialog& dialog);
    void onTermDeviceAdminInfoWindowClose(CameraDialog& dialog);
    void onSetAdminPasswordSuccess(CameraDialog& dialog);
    void onSetAdminPasswordoWindowCancel(CameraDialog& dialog);
    void onSetAdminPasswordWindowClose(CameraDialog& dialog);
    void onLocalProtertySettingWindowCancel(CameraDialog& dialog);
    void onLocalProtertySettingWindowClose(CameraDialog& dialog);
    // The cloud property window that asked the account for its camera's information last.
    void onCanConnectionMSGSendWindow(CameraDialog& dialog);
    void onInternetProtertyWindowDone(CameraDialog& dialog);
    void onInternetProtertyWindowCancel(CameraDialog& dialog);
    void onInternetProtertyWindowClose(CameraDialog& dialog);
    // The single dialogs: let go, and made anew on the next request.
    void onAddDeviceWindowCancel();
    void onAddDeviceWindowClose();
    void onAddLocalDeviceWindowCancel();
    void onAddLocalDeviceWindowClose();
    void onSoftwareSettingWindowDone();
    void onSoftwareSettingWindowCancel();
    void onSoftwareSettingWindowClose();
    void onSoftwareSettingWindowDoneWithVoiceFormatChanged();
    void onSoftwareSettingWindowApplyWithVoiceFormatChanged();
    // VQNewGuideWindowControllerDelegate: the guide's last page was shown.
    void newGuideWindowPlayOver() override;
    // The stored talk mode changed: what listens or talks in the old mode stops.
    void voiceFormatChanged();
    // The pad's preset buttons on the selected view.
    void yunTaiAddOnePosition(ui::View* sender);
    void yunTaiAddTwoPosition(ui::View* sender);
    void yunTaiAddThreePosition(ui::View* sender);
    void yunTaiAddFourPosition(ui::View* sender);
    void yunTaiGotoOnePosition(ui::View* sender);
    void yunTaiGotoTwoPosition(ui::View* sender);
    void yunTaiGotoThreePosition(ui::View* sender);
    void yunTaiGotoFourPosition(ui::View* sender);
    // What a dialog told of its end, sent on to the callback of its kind.
    void cameraDialogFinished(CameraDialog& dialog, CameraDialogEnd how);
    // The idle cameras' delegate the window makes for itself: their property read and write
    // results go to the cloud property window of that camera.
    static std::shared_ptr<sdk::TermDeviceDelegate> makeIdleCameraResults(VQMultiVideoWindowController* window);

private:
    std::shared_ptr<ui::appkit::WindowController> makeSoftwareSettingWindow();
    std::shared_ptr<SoftwareSettingReports> softwareSettingReports_;
    void forgetDialog(DialogList& list, CameraDialog& dialog, bool everyOccurrence, bool orderOut);
    void releaseSingleDialog(std::shared_ptr<ui::appkit::WindowController>& dialog, bool orderOut);
    void releaseSingleDialog(std::shared_ptr<CameraDialog>& dialog, bool orderOut);
};

} // namespace vq::app
