#pragma once
// The window of the single-window mode: one camera in its own live view, with its own account
// panel, toolbars and pan-tilt pad. The main window makes every one of them and stays the hub:
// a single window owns no connection results, no LAN list and no dialogs; it forwards its
// requests to the main window (VQSingleVideoWindowControllerDelegate) and hears the main window's
// notifications.
//
// Made with std::make_shared; its quality timer retains it until released (releaseWindow). Main
// thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/account/VQUserViewController.h"
#include "app/main/GridVideoView.h"
#include "app/main/ToolbarRules.h"
#include "app/share/VQShareTwitterViewController.h"
#include "app/single/VQSingleVideoWindowControllerDelegate.h"
#include "app/speak/VQSpeakButton.h"
#include "app/track/VQTrackView.h"
#include "app/video/VQVideoViewControllerDelegate.h"
#include "session/TermDeviceDelegate.h"
#include "ui/appkit/NotificationCenter.h"
#include "ui/appkit/Timers.h"
#include "ui/appkit/WindowController.h"
#include "ui/controls/Controls.h"
#include "ui/controls/ItemList.h"

namespace vq::sdk {
class CamConnection;
}

namespace vq::app {

inline constexpr const char* kSingleVideoWindowNib = "VQSingleVideoWindow";
inline constexpr const char* kVideoIsOpenedKey = "kIpcamVideoIsOpened";
inline constexpr float kVideoIsOpenedSec = 2.0f;
inline constexpr double kSingleQualitySec = 2.0;

class VQSingleVideoWindowController : public ui::appkit::WindowController,
                                      public VQVideoViewControllerDelegate,
                                      public VQUserViewControllerDelegate,
                                      public VQTrackViewDelegate,
                                      public VQSpeakButtonDelegate,
                                      public VQShareTwitterViewControllerDelegate {
public:
    using ViewRef = std::shared_ptr<GridVideoView>;

    VQSingleVideoWindowController();
    ~VQSingleVideoWindowController() override;
    const char* className() const override { return "VQSingleVideoWindowController"; }

    // ---- set-up, in the order the main window makes these calls
    // Not owning: the main window outlives its single windows.
    void setDelegate(VQSingleVideoWindowControllerDelegate* d) { delegate_ = d; }
    VQSingleVideoWindowControllerDelegate* delegate() const { return delegate_; }
    // Not owning; also handed to the account panel.
    void setCamConnection(sdk::CamConnection* connection);
    sdk::CamConnection* camConnection() const { return camConnection_; }
    // Kept: the window's live view, of which this window becomes the delegate.
    void setVideoViewController(ViewRef view);
    const ViewRef& getVideoViewController() const { return videoViewController_; }
    // The window's title from the camera, then the camera to the live view.
    void setTermDevice(const sdk::TermDeviceRef& camera);
    // The LAN list; a view that already plays is taken over with its state.
    void prepareForSingleViewWindow(const std::vector<sdk::TermDeviceRef>& localDeviceList);
    void openVideo();

    // What tells whether the account is logged in (by default the connection), and what an idle
    // camera reports to once this window gives it back (the main window's receiver).
    void setLoggedInCheck(std::function<bool()> check) { loggedIn_ = std::move(check); }
    void setIdleCameraDelegate(std::shared_ptr<sdk::TermDeviceDelegate> d) { idleCameraDelegate_ = std::move(d); }
    // The account panel (a real one unless a test gives another).
    void setUserViewController(std::shared_ptr<VQUserViewController> panel);
    const std::shared_ptr<VQUserViewController>& userViewController() const { return userViewController_; }
    // The number the main window knows this window by in a login's next action.
    int64_t windowNumber() const { return windowNumber_; }

    void windowDidLoad() override;
    void prepareWindow();

    // ---- actions
    void playVideo(ui::View* sender);
    void setMultiWindowVideoView(ui::View* sender);
    void showUserView(ui::View* sender);

    // ---- the live view's open and close results
    bool respondsToSelector(ui::appkit::Selector s) const override;
    void openTermDeviceSuccess(VQVideoViewController* view) override;
    void openTermDeviceFail(VQVideoViewController* view) override;
    void closeTermDeviceSuccess(VQVideoViewController* view) override;
    void closeTermDeviceFail(VQVideoViewController* view) override;
    // The property results, handed to the main window unchanged.
    void onGetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& c, const sdk::Dict& attributes) override;
    void onGetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& c, int64_t error) override;
    void onGetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& c, const sdk::Dict& attributes) override;
    void onGetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& c, int64_t error) override;
    void onSetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& c) override;
    void onSetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& c, int64_t error) override;
    void onSetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& c) override;
    void onSetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& c, int64_t error) override;

    // ---- the account panel's requests, forwarded to the main window
    void userLogout() override { isMeSenderLogout_ = true; }
    void OpenDevice(const sdk::TermDeviceRef& camera) override;
    void openLocalDevice(const sdk::TermDeviceRef& camera) override { OpenDevice(camera); }
    void termDeviceHasOpen(const sdk::TermDeviceRef& camera) override;
    void localTermDeviceHasOpen(const sdk::TermDeviceRef& camera) override { termDeviceHasOpen(camera); }
    void addInternetDevice() override;
    void addLocalDevice() override;
    void willDeleteInternetDevice(const sdk::TermDeviceRef& camera) override;
    void openInternetDeviceFolder(const sdk::TermDeviceRef& camera) override;
    void setInternetDeviceProterty(const sdk::TermDeviceRef& camera) override;
    void showLocalDeviceProtertyView(const sdk::TermDeviceRef& camera) override;
    void showLocalUserProtertyView(const sdk::TermDeviceRef& camera) override;
    void showLocalPasswordView(const sdk::TermDeviceRef& camera) override;
    void changeLocalTermDeviceName(const sdk::TermDeviceRef& camera, const std::string& name) override;
    void refreshLocalDevice() override;

    // ---- closing
    void windowWillClose(ui::Window& w) override;
    void getNetWorkQuality(ui::appkit::ScheduledTimer& timer);
    void stopGetNetWorkQualityTimer();
    // Release: the track views' delegate cleared, the quality timer stopped, the panel and the
    // live view let go.
    void releaseWindow();

    // A notification of the main window (registered by it); the handlers are the window's
    // account and LAN reactions.
    virtual void onMainWindowNotification(const ui::appkit::Notification& n);
    // The account logged out (the main window tells each window, last first); the window decides
    // whether it closes.
    virtual void logoutSuccess();
    // The observer entries' owner in the notification centre.
    const ui::appkit::Weakable& observerToken() const {
        return static_cast<const VQVideoViewControllerDelegate&>(*this);
    }

    // State.
    bool windowWillReleaseFlag() const { return windowWillReleaseFlag_; }
    bool isMeSenderLogout() const { return isMeSenderLogout_; }
    bool networkQualityTimerArmed() const { return netWorkQualityTimer_.isValid(); }
    const std::optional<std::string>& captureImageUrl() const { return captureImageUrl_; }

    // Outlets.
    ui::View* targetView = nullptr;
    ui::View* userViewTargetView = nullptr;
    ui::View* upBox = nullptr;
    ui::View* downBox = nullptr;
    ui::View* yunTaiView = nullptr;
    ui::ImageView* yunTaiImageView = nullptr;
    ui::View* advanceSettingTargetView = nullptr;
    ui::ImageView* downBoxCaptureImageView = nullptr;
    ui::ImageView* networkQualityImageView = nullptr;
    ui::ImageView* p2pImageView = nullptr;
    VQTrackView* upTrackView = nullptr;
    VQTrackView* downTrackView = nullptr;
    VQTrackView* yunTaiTrackView = nullptr;
    VQTrackView* yunTaiUpTrackView = nullptr;
    VQTrackView* yunTaiRightTrackView = nullptr;
    VQTrackView* yunTaiDownTrackView = nullptr;
    VQTrackView* yunTaiLeftTrackView = nullptr;
    VQTrackView* yunTaiMiddleTrackView = nullptr;
    ui::Button* upBoxUserButton = nullptr;
    ui::Button* upBoxDeviceButton = nullptr;
    ui::Button* upBoxHighDefinitionButton = nullptr;
    ui::Button* upBoxStandardDefinitionButton = nullptr;
    ui::Button* upBoxSmoothButton = nullptr;
    ui::Button* upBoxAdvancedButton = nullptr;
    ui::Button* upBoxSettingButton = nullptr;
    ui::Button* upBoxHelpButton = nullptr;
    ui::Button* upBoxHomeButton = nullptr;
    ui::Button* downBoxCaptureButton = nullptr;
    ui::Button* downBoxRecordButton = nullptr;
    ui::Button* downBoxPlayButton = nullptr;
    ui::Button* downBoxListenButton = nullptr;
    VQSpeakButton* downBoxSpeakButton = nullptr;
    ui::Button* downBoxMultiWindowButton = nullptr;
    ui::Button* yunTaiMAXButton = nullptr;
    ui::Button* yunTaiOnePositionButton = nullptr;
    ui::Button* yunTaiTwoPositionButton = nullptr;
    ui::Button* yunTaiThreePositionButton = nullptr;
    ui::Button* yunTaiFourPositionButton = nullptr;
    ui::Button* yunTaiAddOnePositionButton = nullptr;
    ui::Button* yunTaiAddTwoPositionButton = nullptr;
    ui::Button* yunTaiAddThreePositionButton = nullptr;
    ui::Button* yunTaiAddFourPositionButton = nullptr;
    ui::PopUpButton* frameScalePopupButton = nullptr;
    ui::PopUpButton* frameQualityPopupButton = nullptr;
    ui::PopUpButton* bitRatePopupButton = nullptr;
    ui::PopUpButton* yunTaiPopupButton = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

    // ---- the account's and the LAN's news from the main window, and the logout
    // (SingleVideoAccount.cpp)
    void LoginSuccess(const ui::appkit::Notification& n);
    void RefreshNetworkDeviceListSuccess(const ui::appkit::Notification& n);
    void RefreshNetworkDeviceListFail(const ui::appkit::Notification& n);
    void AddDeviceSuccess(const ui::appkit::Notification& n);
    void RemoveDeviceSuccess(const ui::appkit::Notification& n);
    void RegisterDeviceSuccess(const ui::appkit::Notification& n);
    void ResetLoginInfoSuccess(const ui::appkit::Notification& n);
    void ClaimPasswordSuccess(const ui::appkit::Notification& n);
    void ModifyLoginInfoSuccess(const ui::appkit::Notification& n);
    void OpenDeviceSuccess(const ui::appkit::Notification& n);
    void OpenDeviceFail(const ui::appkit::Notification& n);
    void CloseDeviceSuccess(const ui::appkit::Notification& n);
    void onSearchTermDeviceSuccess(const ui::appkit::Notification& n);
    void onSearchTermDeviceFail(const ui::appkit::Notification& n);
    void onVoiceFormatChanged(const ui::appkit::Notification& n);
    // The account's failures reach the window as the main window's message only.
    void handleComConnectionError(int64_t) {}
    // What turns the panel to the cameras after a log-in while it is shown (by default the
    // toolbar's device button action).
    void setShowDeviceView(std::function<void(ui::View*)> show) { showDeviceView_ = std::move(show); }

private:
    void panelLoggedOut();
    std::function<void(ui::View*)> showDeviceView_;

private:
    bool loggedIn() const;
    sdk::TermDeviceRef camera() const;
    void giveCameraBack();
    void startQualityTimer();
    void menusFromConfigure();
    void linkImageFromConfigure();
    void platformButtons(bool fullFrameOn);
    void resetToIdle();
    // The share strip and preset buttons' refill (the toolbar's part of the window).
    void refillShareStripAndPresets();

    VQSingleVideoWindowControllerDelegate* delegate_ = nullptr;
    sdk::CamConnection* camConnection_ = nullptr;
    ViewRef videoViewController_;
    std::shared_ptr<VQUserViewController> userViewController_;
    std::shared_ptr<sdk::TermDeviceDelegate> idleCameraDelegate_;
    std::function<bool()> loggedIn_;
    ui::appkit::ScheduledTimer netWorkQualityTimer_;
    bool isMeSenderLogout_ = false;
    bool windowWillReleaseFlag_ = false;
    std::optional<std::string> captureImageUrl_;
    int64_t windowNumber_;

    // ---- the window's own toolbar, pan-tilt pad, presets and share strip, acting on its own view
    // (SingleVideoToolbar.cpp)
public:
    // The pad, the stream buttons and the menus: nothing unless the view plays.
    void yunTaiMoveUp(ui::View* sender);
    void yunTaiMoveRight(ui::View* sender);
    void yunTaiMoveDown(ui::View* sender);
    void yunTaiMoveLeft(ui::View* sender);
    void yunTaiReset(ui::View* sender);
    void yunTaiZoomOut(ui::View* sender);
    void yunTaiZoomIn(ui::View* sender);
    void yunTaiHScan(ui::View* sender);
    void yunTaiVScan(ui::View* sender);
    void setHighDefinition(ui::View* sender);
    void setStandardDefinition(ui::View* sender);
    void setFluency(ui::View* sender);
    void setFullScreen(ui::View* sender);
    void setCloudDeckSpeed(ui::View* sender);
    void setFrameSize(ui::View* sender);
    void setImageQuality(ui::View* sender);
    void setVideoRate(ui::View* sender);
    // Presets 1 to 4, stored and gone to only while the view plays.
    void yunTaiAddPosition(int n);
    void yunTaiGotoPosition(int n);
    void yunTaiAddOnePosition(ui::View*) { yunTaiAddPosition(1); }
    void yunTaiAddTwoPosition(ui::View*) { yunTaiAddPosition(2); }
    void yunTaiAddThreePosition(ui::View*) { yunTaiAddPosition(3); }
    void yunTaiAddFourPosition(ui::View*) { yunTaiAddPosition(4); }
    void yunTaiGotoOnePosition(ui::View*) { yunTaiGotoPosition(1); }
    void yunTaiGotoTwoPosition(ui::View*) { yunTaiGotoPosition(2); }
    void yunTaiGotoThreePosition(ui::View*) { yunTaiGotoPosition(3); }
    void yunTaiGotoFourPosition(ui::View*) { yunTaiGotoPosition(4); }
    void capture(ui::View* sender);
    void record(ui::View* sender);
    void listen(ui::View* sender);
    void speak(ui::View* sender);
    // Whatever the view does.
    void showAdvanceSettingView(ui::View* sender);
    void showSoftwareSettingView(ui::View* sender);
    void showHelpView(ui::View* sender);
    void showVideoTypeChooseView(ui::View* sender);
    void openHomeWebPage(ui::View* sender);
    void showImageFolder(ui::View* sender);
    void showDeviceView(ui::View* sender);
    void windowDidResize(ui::Window& w) override;

    // The share strip.
    void expandShareTargetView(ui::View* sender);
    void collapseShareTargetView(ui::View* sender);
    void showShareTwitterLeftButton();
    void showShareTwitterRightButton();
    void layoutShareImage();
    void updateShareImage();
    void onShareTwitterWithImagePath(const std::string& path) override;
    const toolbar::Thumbnails& shareImageViewArray() const { return shareImageViewArray_; }
    // The pictures the thumbnails show, in slot order (empty text: none).
    const std::vector<std::string>& shareImagePathArray() const { return shareImagePathArray_; }
    bool isShareTargetViewExpand() const { return isShareTargetViewExpand_; }
    // The preset pictures' folder (by default the application's thumbnail folder).
    void setThumbnailFolder(std::string folder) { thumbnailFolder_ = std::move(folder); }
    void refreshPresetImage();

    // The live view's results the toolbar answers, and the push-to-talk button.
    static bool answersToolbarSelector(ui::appkit::Selector s);
    void setFrameSizeSuccess() override;
    void setFrameSizeFail() override;
    void setVideoQualitySuccess() override;
    void setVideoQualityFail() override;
    void setVideoBitRateSuccess() override;
    void setVideoBitRateFail() override;
    void setHighDefinitionSuccess() override {}
    void setHighDefinitionFail() override {}
    void setStandardDefinitionSuccess() override {}
    void setStandardDefinitionFail() override {}
    void setFluencySuccess() override {}
    void setFluencyFail() override {}
    void onSetReservedPositionSuccess(int64_t n, VQVideoViewController* sender) override;
    void onSetReservedPositionFail(int64_t n, VQVideoViewController* sender) override;
    void captureSuccess(const std::string& snapshotPath) override;
    void onStopRecord(VQVideoViewController* view) override;
    void enableAudioSpeakFail(VQVideoViewController* view) override;
    void disableAudioSpeakFail(VQVideoViewController* view) override;
    void enableAudioListenFail(VQVideoViewController* view) override;
    void enableAudioListenSuccess(VQVideoViewController*) override {}
    void disableAudioSpeakSuccess(VQVideoViewController*) override {}
    void onMouseDownOnVideoView(VQVideoViewController* view) override;
    void onSpeakButtonMouseDown(VQSpeakButton* button) override;
    void onSpeakButtonMouseUp(VQSpeakButton* button) override;
    void onMouseEnteredTrackView(VQTrackView* view) override;
    void onMouseExitedTrackView(VQTrackView* view) override;
    void onMouseDownTrackView(VQTrackView* view) override;
    void onMouseUpTrackView(VQTrackView* view) override;

    // Outlets: the strip, its collapsed and expanded frames and its arrows.
    ui::View* shareTargetView = nullptr;
    ui::View* shareTwitterTargetView = nullptr;
    ui::View* shareTwitterExpandTargetView = nullptr;
    ui::Button* shareTwitterLeftButton = nullptr;
    ui::Button* shareTwitterRightButton = nullptr;

private:
    // At load: the strip in the bottom toolbar, collapsed, the talk button's delegate. At
    // release: both let go.
    void loadToolbarAndShareStrip();
    void releaseToolbarAndShareStrip();
    GridVideoView* playingView() const;
    bool panelIsPlaced() const;
    void placePanel();
    void afterArrowDelay(void (VQSingleVideoWindowController::*show)());
    void padAction(VQTrackView* v);
    toolbar::Thumbnails shareImageViewArray_;
    std::vector<std::string> shareImagePathArray_;
    bool isShareTargetViewExpand_ = false;
    std::string thumbnailFolder_;
};

} // namespace vq::app
