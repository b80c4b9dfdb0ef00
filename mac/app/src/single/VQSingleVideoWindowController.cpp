/*
 * Runs a window built around one live view: it binds the interface, lays the page over the
 * picture, starts and stops the camera and passes what it cannot do itself to the main window
 * through delegate_. Playing and closing are only requested here; the view answers with open and
 * close results, which settle the buttons, the quality timer and the camera's delegate. Menus and
 * the link image are filled from the view's configure dictionary. windowWillReleaseFlag_ carries a
 * pending window close over to the close result, and releaseWindow cuts the remaining links.
 */
#include "app/single/VQSingleVideoWindowController.h"

#include "app/main/VQMultiVideoWindowController.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "session/CamConnection.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using ui::ButtonState;
using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;

namespace {

// Each window made takes the next number, from 1 up, and a number is not given out again while the
// program runs. The counter has no lock, so windows are to be made on one thread.
int64_t nextWindowNumber = 1;

// A missing outlet is skipped, so callers need not test their buttons.
void setOn(ui::Button* b, bool on) {
    if (b) b->setState(on ? ButtonState::On : ButtonState::Off);
}

// The item is hidden and not removed, so the other items keep their positions and it can be shown
// again later. A tag that is not in the menu gives a negative index and changes nothing.
void hideTag(ui::PopUpButton* menu, int tag, bool hidden) {
    if (!menu) return;
    const int i = menu->list().indexOfTag(tag);
    if (i >= 0) menu->list().setHidden(i, hidden);
}

// Moves v under parent (kept alive across the move) at the given frame.
void placeIn(ui::View& parent, ui::View* v, ui::Rect frame) {
    if (!v) return;
    // A view that is under this parent already is not added again, which would move it in front of
    // its siblings. Its frame is set in both cases.
    if (v->superview() != &parent) {
        auto owned = v->shared_from_this();
        v->removeFromSuperview();
        parent.addSubview(std::static_pointer_cast<ui::View>(owned));
    }
    v->setFrame(frame);
}

} // namespace

// Only the panel is made here. The window loads later, on the first call of window(), so the
// outlets are not to be used yet.
VQSingleVideoWindowController::VQSingleVideoWindowController()
    : WindowController(kSingleVideoWindowNib), windowNumber_(nextWindowNumber++) {
    userViewController_ = std::make_shared<VQUserViewController>();
    userViewController_->setDelegate(this);
}

VQSingleVideoWindowController::~VQSingleVideoWindowController() = default;

// Links the names used in the interface file to this class's members, on top of the base class's
// table. The names are matched as text: a change to a string compiles and silently loses its
// connection, so the two must be changed together. Action names end in a colon, outlet names do
// not.
const ClassTable& VQSingleVideoWindowController::table() {
    using C = VQSingleVideoWindowController;
    // Built on the first call and shared by all windows of this class.
    static const ClassTable t = ClassTableOf<C>("VQSingleVideoWindowController", &WindowController::table())
                                    .outlet("targetView", &C::targetView)
                                    .outlet("userViewTargetView", &C::userViewTargetView)
                                    .outlet("upBox", &C::upBox)
                                    .outlet("downBox", &C::downBox)
                                    .outlet("yunTaiView", &C::yunTaiView)
                                    .outlet("yunTaiImageView", &C::yunTaiImageView)
                                    .outlet("advanceSettingTargetView", &C::advanceSettingTargetView)
                                    .outlet("downBoxCaptureImageView", &C::downBoxCaptureImageView)
                                    .outlet("networkQualityImageView", &C::networkQualityImageView)
                                    .outlet("p2pImageView", &C::p2pImageView)
                                    .outlet("upTrackView", &C::upTrackView)
                                    .outlet("downTrackView", &C::downTrackView)
                                    .outlet("yunTaiTrackView", &C::yunTaiTrackView)
                                    .outlet("yunTaiUpTrackView", &C::yunTaiUpTrackView)
                                    .outlet("yunTaiRightTrackView", &C::yunTaiRightTrackView)
                                    .outlet("yunTaiDownTrackView", &C::yunTaiDownTrackView)
                                    .outlet("yunTaiLeftTrackView", &C::yunTaiLeftTrackView)
                                    .outlet("yunTaiMiddleTrackView", &C::yunTaiMiddleTrackView)
                                    .outlet("upBoxUserButton", &C::upBoxUserButton)
                                    .outlet("upBoxDeviceButton", &C::upBoxDeviceButton)
                                    .outlet("upBoxHighDefinitionButton", &C::upBoxHighDefinitionButton)
                                    .outlet("upBoxStandardDefinitionButton", &C::upBoxStandardDefinitionButton)
                                    .outlet("upBoxSmoothButton", &C::upBoxSmoothButton)
                                    .outlet("upBoxAdvancedButton", &C::upBoxAdvancedButton)
                                    .outlet("upBoxSettingButton", &C::upBoxSettingButton)
                                    .outlet("upBoxHelpButton", &C::upBoxHelpButton)
                                    .outlet("upBoxHomeButton", &C::upBoxHomeButton)
                                    .outlet("downBoxCaptureButton", &C::downBoxCaptureButton)
                                    .outlet("downBoxRecordButton", &C::downBoxRecordButton)
                                    .outlet("downBoxPlayButton", &C::downBoxPlayButton)
                                    .outlet("downBoxListenButton", &C::downBoxListenButton)
                                    .outlet("downBoxSpeakButton", &C::downBoxSpeakButton)
                                    .outlet("downBoxMultiWindowButton", &C::downBoxMultiWindowButton)
                                    .outlet("yunTaiMAXButton", &C::yunTaiMAXButton)
                                    .outlet("yunTaiOnePositionButton", &C::yunTaiOnePositionButton)
                                    .outlet("yunTaiTwoPositionButton", &C::yunTaiTwoPositionButton)
                                    .outlet("yunTaiThreePositionButton", &C::yunTaiThreePositionButton)
                                    .outlet("yunTaiFourPositionButton", &C::yunTaiFourPositionButton)
                                    .outlet("yunTaiAddOnePositionButton", &C::yunTaiAddOnePositionButton)
                                    .outlet("yunTaiAddTwoPositionButton", &C::yunTaiAddTwoPositionButton)
                                    .outlet("yunTaiAddThreePositionButton", &C::yunTaiAddThreePositionButton)
                                    .outlet("yunTaiAddFourPositionButton", &C::yunTaiAddFourPositionButton)
                                    .outlet("frameScalePopupButton", &C::frameScalePopupButton)
                                    .outlet("frameQualityPopupButton", &C::frameQualityPopupButton)
                                    .outlet("bitRatePopupButton", &C::bitRatePopupButton)
                                    .outlet("yunTaiPopupButton", &C::yunTaiPopupButton)
                                    .action("playVideo:", &C::playVideo)
                                    .action("setMultiWindowVideoView:", &C::setMultiWindowVideoView)
                                    .action("showUserView:", &C::showUserView)
                                    // The toolbar, the pad, the presets and the share strip.
                                    .outlet("shareTargetView", &C::shareTargetView)
                                    .outlet("shareTwitterTargetView", &C::shareTwitterTargetView)
                                    .outlet("shareTwitterExpandTargetView", &C::shareTwitterExpandTargetView)
                                    .outlet("shareTwitterLeftButton", &C::shareTwitterLeftButton)
                                    .outlet("shareTwitterRightButton", &C::shareTwitterRightButton)
                                    .action("yunTaiMoveUp:", &C::yunTaiMoveUp)
                                    .action("yunTaiMoveRight:", &C::yunTaiMoveRight)
                                    .action("yunTaiMoveDown:", &C::yunTaiMoveDown)
                                    .action("yunTaiMoveLeft:", &C::yunTaiMoveLeft)
                                    .action("yunTaiReset:", &C::yunTaiReset)
                                    .action("yunTaiZoomOut:", &C::yunTaiZoomOut)
                                    .action("yunTaiZoomIn:", &C::yunTaiZoomIn)
                                    .action("yunTaiHScan:", &C::yunTaiHScan)
                                    .action("yunTaiVScan:", &C::yunTaiVScan)
                                    .action("setHighDefinition:", &C::setHighDefinition)
                                    .action("setStandardDefinition:", &C::setStandardDefinition)
                                    .action("setFluency:", &C::setFluency)
                                    .action("setFullScreen:", &C::setFullScreen)
                                    .action("setCloudDeckSpeed:", &C::setCloudDeckSpeed)
                                    .action("setFrameSize:", &C::setFrameSize)
                                    .action("setImageQuality:", &C::setImageQuality)
                                    .action("setVideoRate:", &C::setVideoRate)
                                    .action("yunTaiAddOnePosition:", &C::yunTaiAddOnePosition)
                                    .action("yunTaiAddTwoPosition:", &C::yunTaiAddTwoPosition)
                                    .action("yunTaiAddThreePosition:", &C::yunTaiAddThreePosition)
                                    .action("yunTaiAddFourPosition:", &C::yunTaiAddFourPosition)
                                    .action("yunTaiGotoOnePosition:", &C::yunTaiGotoOnePosition)
                                    .action("yunTaiGotoTwoPosition:", &C::yunTaiGotoTwoPosition)
                                    .action("yunTaiGotoThreePosition:", &C::yunTaiGotoThreePosition)
                                    .action("yunTaiGotoFourPosition:", &C::yunTaiGotoFourPosition)
                                    .action("capture:", &C::capture)
                                    .action("record:", &C::record)
                                    .action("listen:", &C::listen)
                                    .action("speak:", &C::speak)
                                    .action("showAdvanceSettingView:", &C::showAdvanceSettingView)
                                    .action("showSoftwareSettingView:", &C::showSoftwareSettingView)
                                    .action("showHelpView:", &C::showHelpView)
                                    .action("showVideoTypeChooseView:", &C::showVideoTypeChooseView)
                                    .action("openHomeWebPage:", &C::openHomeWebPage)
                                    .action("showImageFolder:", &C::showImageFolder)
                                    .action("showDeviceView:", &C::showDeviceView)
                                    .action("expandShareTargetView:", &C::expandShareTargetView)
                                    .action("collapseShareTargetView:", &C::collapseShareTargetView);
    return t;
}

// ---- set-up

void VQSingleVideoWindowController::setCamConnection(sdk::CamConnection* connection) {
    // Kept as a bare pointer that this window does not own, so the connection has to outlive its
    // use here. It is stored as well as passed on, for a panel that is set later.
    camConnection_ = connection;
    if (userViewController_) userViewController_->setCamConnection(connection);
}

void VQSingleVideoWindowController::setUserViewController(std::shared_ptr<VQUserViewController> panel) {
    userViewController_ = std::move(panel);
    if (userViewController_) {
        // The new panel gets the stored connection here, and setCamConnection passes a new
        // connection to the present panel, so the two setters may be called in either order.
        userViewController_->setDelegate(this);
        userViewController_->setCamConnection(camConnection_);
    }
}

// prepareWindow is what puts the view's pane into the window, so the view has to be set before the
// window loads. Null simply lets the view go.
void VQSingleVideoWindowController::setVideoViewController(ViewRef view) {
    videoViewController_ = std::move(view);
    if (!videoViewController_) return;
    videoViewController_->setDelegate(this);
    videoViewController_->setIsInSingleType(true);
}

// Null when there is no view, and also when the view has no camera, so callers test the result
// once for both.
sdk::TermDeviceRef VQSingleVideoWindowController::camera() const {
    return videoViewController_ ? videoViewController_->getTerDevice() : nullptr;
}

bool VQSingleVideoWindowController::loggedIn() const {
    // A function set in loggedIn_ decides alone and the connection is not asked. With neither a
    // function nor a connection the answer is no.
    if (loggedIn_) return loggedIn_();
    return camConnection_ && camConnection_->isLoggedIn();
}

void VQSingleVideoWindowController::setTermDevice(const sdk::TermDeviceRef& device) {
    // window() loads the window on first use, which prepares the outlets before the title is set.
    // A null camera leaves the title as it is.
    if (device && window()) {
        // Shown as it stands: a name is text, never a format.
        const std::string serial = device->deviceNumber.value_or("");
        std::string title;
        if (device->isLocalDevice) {
            const std::string name = device->localDeviceName.value_or("");
            // A local camera goes by its name. Without one it goes by its serial, except when that
            // is the common one given to cameras added by address: it would tell none of them
            // apart, so the address is shown instead.
            title = !name.empty() ? name : serial == kAddedByAddressSerial ? device->localIp.value_or("") : serial;
        } else {
            const std::string name = device->deviceName.value_or("");
            title = !name.empty() ? name : serial;
        }
        window_->setTitle(title);
    }
    // Passed on even when null, which takes the camera away from the view.
    if (videoViewController_) videoViewController_->setTermDevice(device);
}

// ---- load

void VQSingleVideoWindowController::windowDidLoad() {
    WindowController::windowDidLoad();
    // Runs after the base class's part, once the outlets are connected.
    prepareWindow();
}

void VQSingleVideoWindowController::prepareWindow() {
    // The order of the steps matters. Step 1 sets the thumbnail folder that step 8 reads, and step
    // 6 may bring back the top toolbar that step 5 has just made transparent.
    auto& services = ui::appkit::AppKitApplication::shared().services();
    // 1. The share strip into the bottom toolbar, collapsed.
    loadToolbarAndShareStrip();

    // 2. The quality and link images at the top right of the title bar, cleared.
    ui::View& frameView = window_->titleBarView();
    const double frameWidth = frameView.frame().width;
    if (p2pImageView)
        placeIn(
            frameView, p2pImageView,
            {frameWidth - p2pImageView->frame().width, 0, p2pImageView->frame().width, p2pImageView->frame().height});
    if (networkQualityImageView) {
        const auto f = networkQualityImageView->frame();
        // Sits two of its own widths from the right end, which puts it next to the link image when
        // both are equally wide. In a bar 800 wide with images 20 wide, the link image starts at
        // 780 and this one at 760.
        placeIn(frameView, networkQualityImageView, {frameWidth - 2 * f.width, 0, f.width, f.height});
    }
    if (p2pImageView) p2pImageView->clear();
    if (networkQualityImageView) networkQualityImageView->clear();

    // 3. The live view under the page, both the size of the content view.
    ui::View& content = window_->contentView();
    const ui::Rect bounds = content.bounds();
    // Goes through a copy of the list, because each removal changes the list itself.
    for (auto& sub : std::vector<std::shared_ptr<ui::View>>(content.subviews()))
        sub->removeFromSuperview();
    if (videoViewController_)
        if (ui::View* pane = videoViewController_->view()) {
            pane->setAutoresizing(ui::FlexibleWidth | ui::FlexibleHeight);
            // The pane goes in before targetView. Later subviews lie in front, so the page with
            // its toolbars covers the picture and gets the clicks.
            placeIn(content, pane, bounds);
            // Its picture and logo follow the pane's new size.
            videoViewController_->layoutImageView();
        }
    if (targetView) {
        targetView->setAutoresizing(ui::FlexibleWidth | ui::FlexibleHeight);
        placeIn(content, targetView, bounds);
    }

    // 4. The hover areas report here; the pad's five are buttons.
    for (VQTrackView* t : {upTrackView, downTrackView, yunTaiTrackView, yunTaiUpTrackView, yunTaiRightTrackView,
                           yunTaiDownTrackView, yunTaiLeftTrackView, yunTaiMiddleTrackView})
        if (t) t->setDelegate(this);
    for (VQTrackView* t :
         {yunTaiUpTrackView, yunTaiRightTrackView, yunTaiDownTrackView, yunTaiLeftTrackView, yunTaiMiddleTrackView})
        if (t) t->setIsButtonTrackView(true);

    // 5. Toolbars and pad transparent until hovered; the advanced settings hidden.
    for (ui::View* v : {upBox, downBox, yunTaiView})
        if (v) v->setAlpha(0.0);
    if (advanceSettingTargetView) advanceSettingTargetView->setHidden(true);

    // 6. The account.
    if (loggedIn()) {
        if (userViewController_) userViewController_->loginSuccess();
        if (upBoxUserButton) upBoxUserButton->setImages("User_5.png");
        if (upBoxDeviceButton) upBoxDeviceButton->setImages("ShowDevice_2.png");
    } else {
        // With automatic login set to "yes" a login is on its way and the panel stays closed. A
        // missing setting, or no settings service, counts as not set, so the account panel opens.
        const auto autoLogin = services.defaults ? services.defaults->text(kAutoLoginDefault) : std::nullopt;
        if (autoLogin.value_or("") != "yes") {
            setOn(upBoxUserButton, true);
            if (upBox) upBox->setAlpha(1.0);
            showUserView(upBoxUserButton);
        }
    }

    // 7. Full frame: not on the platform whose pictures fill the pane already.
    const sdk::TermDeviceRef device = camera();
    // Without a camera this is false, so the full frame button starts enabled and off.
    const bool wide = device && device->platform.value_or("") == kNoFullPanePlatform;
    if (yunTaiMAXButton) {
        yunTaiMAXButton->setEnabled(!wide);
        // The button is off on the wide platform whatever the view's flag says, because it cannot
        // be clicked there to turn it off.
        setOn(yunTaiMAXButton, !wide && videoViewController_ && videoViewController_->isFullScreenFlag());
    }
    // 8. The share strip's layout is the toolbar's.
    refillShareStripAndPresets();
}

void VQSingleVideoWindowController::showUserView(ui::View*) {
    if (!userViewController_) return;
    setOn(upBoxDeviceButton, false);
    // The helper is told whether the panel is in place and gets the placing as a function, so it
    // can change the face first and place the panel only if needed.
    toolbar::turnPanel(*userViewController_, false, panelIsPlaced(), [this] { placePanel(); });
}

// ---- taking over, starting and playing

void VQSingleVideoWindowController::platformButtons(bool fullFrameOn) {
    // On the wide platform high definition is enabled, the tag 0 frame size is shown and full
    // frame is disabled and off. For another platform, or without a camera, high definition is
    // disabled, tag 0 is hidden and full frame is enabled and follows the argument.
    const sdk::TermDeviceRef device = camera();
    const bool wide = device && device->platform.value_or("") == kNoFullPanePlatform;
    if (upBoxHighDefinitionButton) upBoxHighDefinitionButton->setEnabled(wide);
    hideTag(frameScalePopupButton, 0, !wide);
    if (yunTaiMAXButton) {
        yunTaiMAXButton->setEnabled(!wide);
        setOn(yunTaiMAXButton, !wide && fullFrameOn);
    }
}

void VQSingleVideoWindowController::menusFromConfigure() {
    if (!videoViewController_) return;
    // The toolbar's result callbacks read the same "width", "quality" and "bitrate" entries, so a
    // key changed here has to be changed there too.
    const auto& config = videoViewController_->configureDict();
    // A value no item has, or none, leaves a menu as it is.
    toolbar::reselectMenu(frameScalePopupButton, config, "width");
    toolbar::reselectMenu(frameQualityPopupButton, config, "quality");
    toolbar::reselectMenu(bitRatePopupButton, config, "bitrate");
    toolbar::reselectMenu(yunTaiPopupButton, config, "configureHolderSpeed");
}

void VQSingleVideoWindowController::linkImageFromConfigure() {
    if (!p2pImageView || !videoViewController_) return;
    const auto& config = videoViewController_->configureDict();
    auto it = config.find("Forward-Flags");
    // A missing entry becomes empty text. Only the exact words "False" and "True" set a picture;
    // with anything else the image stays as it was, which is why the close and failure results
    // clear it.
    const std::string forward = it == config.end() ? std::string{} : it->second;
    if (forward == "False") p2pImageView->setImageNamed("NetworkStyle-P2P.png");
    if (forward == "True") p2pImageView->setImageNamed("NetworkStyle-Relay.png");
}

void VQSingleVideoWindowController::startQualityTimer() {
    // Both a takeover and an open result start the timer. Ending the earlier one first keeps a
    // single timer running.
    netWorkQualityTimer_.invalidate();
    // The timer is given an owning pointer to this window, so it is stopped explicitly when the
    // camera closes and in releaseWindow.
    netWorkQualityTimer_ = ui::appkit::scheduleTimer(
        kSingleQualitySec, true, std::static_pointer_cast<VQSingleVideoWindowController>(shared_from_this()),
        &VQSingleVideoWindowController::getNetWorkQuality);
}

void VQSingleVideoWindowController::prepareForSingleViewWindow(const std::vector<sdk::TermDeviceRef>& list) {
    window(); // loaded with the view in place
    // With nothing playing there is no state to take over. Only the list of local cameras goes to
    // the panel.
    if (!videoViewController_ || !videoViewController_->isPlaying()) {
        if (userViewController_) userViewController_->onLocalSearchIpcamSuccess(list);
        return;
    }
    GridVideoView& v = *videoViewController_;
    // A view that is playing already sends no new open result, so the work of
    // openTermDeviceSuccess is done from here on, with the difference that the present full frame
    // state is kept.
    platformButtons(v.isFullScreenFlag());
    if (const sdk::TermDeviceRef device = camera(); device && window_) {
        const std::string name =
            device->isLocalDevice ? device->localDeviceName.value_or("") : device->deviceName.value_or("");
        window_->setTitle(!name.empty() ? name : device->deviceNumber.value_or(""));
    }
    setOn(downBoxPlayButton, true);
    // Recording, listening and talking may have been going on before this window took the view.
    // The buttons are set from the view, not assumed to be off.
    setOn(downBoxRecordButton, v.isVideoRecordInRuning());
    setOn(downBoxListenButton, v.isAudioPlayInRuning());
    if (downBoxSpeakButton) downBoxSpeakButton->setImages(v.isAudioRecordInRuning() ? "Speak_3.png" : "Speak_1.png");
    v.videoViewIsNotSelected();
    menusFromConfigure();
    if (userViewController_) userViewController_->onLocalSearchIpcamSuccess(list);
    refillShareStripAndPresets();
    linkImageFromConfigure();
    // Shown as a starting picture until the first tick of the timer, kSingleQualitySec later,
    // brings a measured one.
    if (networkQualityImageView) networkQualityImageView->setImageNamed("NetworkQuality-Five.png");
    startQualityTimer();
    v.layoutImageView();
}

void VQSingleVideoWindowController::openVideo() {
    if (!videoViewController_ || !camera()) return;
    // The view makes itself the camera's delegate as it starts.
    videoViewController_->playVideo();
    // The button goes on before the result is known. openTermDeviceFail turns it off again if the
    // camera does not open.
    setOn(downBoxPlayButton, true);
    // A camera opened afresh does not start in full frame, unlike a view taken over while playing.
    platformButtons(false);
}

void VQSingleVideoWindowController::playVideo(ui::View*) {
    const sdk::TermDeviceRef device = camera();
    if (!device) {
        // The click has already turned the button on, and without a camera nothing can play.
        setOn(downBoxPlayButton, false);
        return;
    }
    // A camera was found, and camera() finds one only through the view, so the view is not null
    // here.
    if (videoViewController_->isPlaying()) {
        videoViewController_->stopVideo();
        // The buttons go off at once and do not wait for the close result, which sets them again
        // through resetToIdle.
        setOn(downBoxPlayButton, false);
        setOn(downBoxRecordButton, false);
        setOn(downBoxListenButton, false);
        if (downBoxSpeakButton) downBoxSpeakButton->setImages("Speak_1.png");
        return;
    }
    if (device->state() == sdk::kTermClosed) {
        // Through the main window: a LAN camera passes its administrator login first.
        if (delegate_) delegate_->onSingleVideoWindowOpenCameraInOldWindow(device, this);
        return;
    }
    // Reached when the camera is not closed although this view does not play it, so it is in use
    // elsewhere. The prompt says so, and the main window is asked to show where.
    showPromptMessage(kVideoIsOpenedKey, kVideoIsOpenedSec);
    setOn(downBoxPlayButton, false);
    if (delegate_) delegate_->onSingleVideoWindowShowTheOpenedDevice(device);
}

void VQSingleVideoWindowController::setMultiWindowVideoView(ui::View*) {
    if (delegate_) delegate_->onSingleVideoWindowSetMultiWindowVideoView();
}

// ---- the live view's results

bool VQSingleVideoWindowController::respondsToSelector(ui::appkit::Selector s) const {
    using ui::appkit::sel;
    // These are the results handled in this file; the toolbar's names are asked for last. A
    // callback with its name in neither list is reported as not handled, even if the method
    // exists.
    for (const char* name :
         {"openTermDeviceSuccess:", "openTermDeviceFail:", "closeTermDeviceSuccess:", "closeTermDeviceFail:",
          "onGetTermGeneralConfigureVideoSuccess:attributes:", "onGetTermGeneralConfigureVideoFail:error:",
          "onGetTermGeneralConfigureAudioSuccess:attributes:", "onGetTermGeneralConfigureAudioFail:error:",
          "onSetTermGeneralConfigureVideoSuccess:", "onSetTermGeneralConfigureVideoFail:error:",
          "onSetTermGeneralConfigureAudioSuccess:", "onSetTermGeneralConfigureAudioFail:error:"})
        if (sel(name) == s) return true;
    return answersToolbarSelector(s);
}

void VQSingleVideoWindowController::giveCameraBack() {
    // While playing, the view is the camera's delegate. Afterwards the idle delegate takes its
    // place, so the camera's messages no longer go to a view that is done with it. The camera is
    // found through the view, so this must run before the view's camera is cleared.
    if (const sdk::TermDeviceRef device = camera()) device->setDelegate(idleCameraDelegate_);
}

// Besides turning the buttons off, this undoes platformButtons: high definition is enabled, the
// tag 0 frame size is shown and full frame is enabled, whatever camera was there before.
void VQSingleVideoWindowController::resetToIdle() {
    setOn(downBoxPlayButton, false);
    setOn(downBoxRecordButton, false);
    if (downBoxSpeakButton) downBoxSpeakButton->setImages("Speak_1.png");
    setOn(downBoxListenButton, false);
    if (upBoxHighDefinitionButton) upBoxHighDefinitionButton->setEnabled(true);
    hideTag(frameScalePopupButton, 0, false);
    if (yunTaiMAXButton) {
        yunTaiMAXButton->setEnabled(true);
        setOn(yunTaiMAXButton, false);
    }
}

void VQSingleVideoWindowController::openTermDeviceSuccess(VQVideoViewController*) {
    // The buttons and menus are brought up to date before the main window hears of the success, so
    // it finds the window in its playing state.
    menusFromConfigure();
    linkImageFromConfigure();
    refillShareStripAndPresets();
    setOn(downBoxPlayButton, true);
    if (networkQualityImageView) networkQualityImageView->setImageNamed("NetworkQuality-Five.png");
    if (delegate_) delegate_->onSingleVideoWindowOpenTermDeviceSuccess();
    startQualityTimer();
}

void VQSingleVideoWindowController::openTermDeviceFail(VQVideoViewController*) {
    // Nothing here was opened, but the view took the camera's delegate place when it started, so
    // the cleanup is the same as after a close.
    giveCameraBack();
    stopGetNetWorkQualityTimer();
    captureImageUrl_.reset();
    if (p2pImageView) p2pImageView->clear();
    resetToIdle();
    refillShareStripAndPresets();
    // Told last, after the window is idle again, because the main window may act on it from inside
    // this call.
    if (delegate_) delegate_->onSingleVideoWindowOpenTermDeviceFail();
}

void VQSingleVideoWindowController::closeTermDeviceSuccess(VQVideoViewController*) {
    // The main window may let this window go below: it stays until this call returns.
    auto self = shared_from_this();
    giveCameraBack();
    stopGetNetWorkQualityTimer();
    captureImageUrl_.reset();
    if (p2pImageView) p2pImageView->clear();
    resetToIdle();
    // The flag means that the user closed the window while it played: windowWillClose set it and
    // stopped the video, and this result finishes the job. The main window then hears of the
    // closing window and not of a closed camera, and the strip is not refilled for a window that
    // is going away.
    if (windowWillReleaseFlag_) {
        giveCameraBack();
        // Cleared before the main window is called, so that a second close result would not report
        // the window again.
        windowWillReleaseFlag_ = false;
        if (delegate_) delegate_->onSingleVideoWindowVideoViewWindowWillClose(this);
        return;
    }
    refillShareStripAndPresets();
    if (delegate_) delegate_->onSingleVideoWindowCloseTermDeviceSuccess();
}

void VQSingleVideoWindowController::closeTermDeviceFail(VQVideoViewController*) {
    auto self = shared_from_this();
    // Has to come before the view's camera is cleared below, since afterwards camera() gives null
    // and the camera would keep its old delegate.
    giveCameraBack();
    // A close that failed still leaves the view without its camera.
    if (videoViewController_) videoViewController_->setTermDevice(nullptr);
    stopGetNetWorkQualityTimer();
    captureImageUrl_.reset();
    if (p2pImageView) p2pImageView->clear();
    resetToIdle();
    // By now the view has no camera, so the strip and the presets are refilled for an empty view.
    refillShareStripAndPresets();
    if (windowWillReleaseFlag_) {
        windowWillReleaseFlag_ = false;
        if (delegate_) delegate_->onSingleVideoWindowVideoViewWindowWillClose(this);
        return;
    }
    // The main window gets the same message as after a good close, because here too the view ends
    // up idle and without a camera.
    if (delegate_) delegate_->onSingleVideoWindowCloseTermDeviceSuccess();
}

void VQSingleVideoWindowController::onGetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& c,
                                                                          const sdk::Dict& attributes) {
    // This and the seven results after it go to the main window with their arguments unchanged and
    // leave this window as it is. Without a delegate they are dropped.
    if (delegate_) delegate_->onSingleWindowGetTermGeneralConfigureVideoSuccess(c, attributes);
}
void VQSingleVideoWindowController::onGetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& c, int64_t e) {
    if (delegate_) delegate_->onSingleWindowGetTermGeneralConfigureVideoFail(c, e);
}
void VQSingleVideoWindowController::onGetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& c,
                                                                          const sdk::Dict& attributes) {
    if (delegate_) delegate_->onSingleWindowGetTermGeneralConfigureAudioSuccess(c, attributes);
}
void VQSingleVideoWindowController::onGetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& c, int64_t e) {
    if (delegate_) delegate_->onSingleWindowGetTermGeneralConfigureAudioFail(c, e);
}
void VQSingleVideoWindowController::onSetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& c) {
    if (delegate_) delegate_->onSingleWindowSetTermGeneralConfigureVideoSuccess(c);
}
void VQSingleVideoWindowController::onSetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& c, int64_t e) {
    if (delegate_) delegate_->onSingleWindowSetTermGeneralConfigureVideoFail(c, e);
}
void VQSingleVideoWindowController::onSetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& c) {
    if (delegate_) delegate_->onSingleWindowSetTermGeneralConfigureAudioSuccess(c);
}
void VQSingleVideoWindowController::onSetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& c, int64_t e) {
    if (delegate_) delegate_->onSingleWindowSetTermGeneralConfigureAudioFail(c, e);
}

// ---- the account panel's requests

void VQSingleVideoWindowController::OpenDevice(const sdk::TermDeviceRef& device) {
    // Only a closed camera can be opened. One that is opening, open or closing is ignored here;
    // the panel reports a camera that is open already through termDeviceHasOpen.
    if (!device || device->state() != sdk::kTermClosed || !delegate_) return;
    // A view that is playing keeps its camera, and the new one gets a window of its own. An idle
    // view, or none, leaves this window free to take it.
    if (videoViewController_ && videoViewController_->isPlaying())
        delegate_->onSingleVideoWindowOpenCameraInNewWindow(device);
    else
        delegate_->onSingleVideoWindowOpenCameraInOldWindow(device, this);
}

void VQSingleVideoWindowController::termDeviceHasOpen(const sdk::TermDeviceRef& device) {
    // From here on the panel's requests are passed to the main window as they come, with no check
    // of the camera. Without a delegate nothing happens.
    if (delegate_) delegate_->onSingleVideoWindowShowTheOpenedDevice(device);
}
void VQSingleVideoWindowController::addInternetDevice() {
    if (delegate_) delegate_->onSingleVideoWindowShowAddInternetDeviceView();
}
void VQSingleVideoWindowController::addLocalDevice() {
    if (delegate_) delegate_->onSingleVideoWindowShowAddLocalDeviceView();
}
void VQSingleVideoWindowController::willDeleteInternetDevice(const sdk::TermDeviceRef& device) {
    if (delegate_) delegate_->onSingleVideoWindowDeleteOpenedDevice(device);
}
void VQSingleVideoWindowController::openInternetDeviceFolder(const sdk::TermDeviceRef& device) {
    if (delegate_) delegate_->onSingleVideoWindowShowOpenInternetDeviceFolderView(device);
}
void VQSingleVideoWindowController::setInternetDeviceProterty(const sdk::TermDeviceRef& device) {
    if (delegate_) delegate_->onSingleVideoWindowShowSetInternetDeviceProtertyView(device);
}
void VQSingleVideoWindowController::showLocalDeviceProtertyView(const sdk::TermDeviceRef& device) {
    if (delegate_) delegate_->onSingleVideoWindowShowSetLocalDeviceProtertyView(device);
}
void VQSingleVideoWindowController::showLocalUserProtertyView(const sdk::TermDeviceRef& device) {
    if (delegate_) delegate_->onSingleVideoWindowShowSetLocalUserProterty(device);
}
void VQSingleVideoWindowController::showLocalPasswordView(const sdk::TermDeviceRef& device) {
    if (delegate_) delegate_->onSingleVideoWindowShowSetLocalPassword(device);
}
void VQSingleVideoWindowController::changeLocalTermDeviceName(const sdk::TermDeviceRef& device,
                                                              const std::string& name) {
    if (delegate_) delegate_->onsinglevideowindowChangeLocalTermDeviceName(device, name);
}
void VQSingleVideoWindowController::refreshLocalDevice() {
    if (delegate_) delegate_->onLocalSingleVideoWindowSearchIpcam();
}

// ---- closing

void VQSingleVideoWindowController::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    // After releaseWindow there is no view any more, so a close that comes then ends here and the
    // main window is not told.
    if (!videoViewController_) return;
    // Holds the window until this function returns, because the main window may let go of it in
    // the calls below.
    auto self = shared_from_this();
    if (videoViewController_->isPlaying()) {
        // The close result finishes the close.
        windowWillReleaseFlag_ = true;
        // The flag is set before this call, since the close result may arrive while it is still
        // running. Set afterwards, the result would be taken for an ordinary stop and the window
        // would not be reported as closing.
        videoViewController_->stopVideo();
        return;
    }
    // Nothing is playing, so no close result will come and the close is finished right here.
    giveCameraBack();
    if (delegate_) delegate_->onSingleVideoWindowVideoViewWindowWillClose(this);
}

void VQSingleVideoWindowController::getNetWorkQuality(ui::appkit::ScheduledTimer&) {
    // Runs on each tick. The view's loss rate is turned into one of the quality pictures; without
    // a view or an image the tick does nothing.
    if (networkQualityImageView && videoViewController_)
        networkQualityImageView->setImageNamed(qualityImageForLossRate(videoViewController_->getLostRate()));
}

void VQSingleVideoWindowController::stopGetNetWorkQualityTimer() {
    netWorkQualityTimer_.invalidate();
    // The picture goes with the timer, or the last measured quality would stay in the title bar as
    // if it still held.
    if (networkQualityImageView) networkQualityImageView->clear();
}

void VQSingleVideoWindowController::releaseWindow() {
    // The track views hold this window as a bare delegate pointer. All eight links set in
    // prepareWindow are taken back, so a late hover or click cannot reach a window that is gone.
    for (VQTrackView* t : {upTrackView, downTrackView, yunTaiTrackView, yunTaiUpTrackView, yunTaiRightTrackView,
                           yunTaiDownTrackView, yunTaiLeftTrackView, yunTaiMiddleTrackView})
        if (t) t->setDelegate(nullptr);
    releaseToolbarAndShareStrip();
    stopGetNetWorkQualityTimer();
    // Unlinked before the reference is dropped, because the panel is shared and may live on with
    // another owner.
    if (userViewController_) userViewController_->setDelegate(nullptr);
    userViewController_.reset();
    // The view may live on in the grid, with the main window as its delegate.
    videoViewController_.reset();
    // Cleared last. From here on the calls guarded by delegate_ do nothing, so a late request does
    // not reach the main window.
    delegate_ = nullptr;
}

} // namespace vq::app
