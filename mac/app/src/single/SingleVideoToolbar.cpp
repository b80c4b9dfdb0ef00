// A single window's own controls on its own live view: the pan-tilt pad and its hover and press
// pictures, the stream buttons and menus, the presets, snapshot, recording, listening and talking
// with their buttons, the account panel's buttons, the share strip (whose share requests go to the
// main window, which keeps the share windows) and the buttons handed to the main window. The
// window keeps its controls up to date itself.
#include "app/main/VQMultiVideoWindowController.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "app/single/VQSingleVideoWindowController.h"
#include "ui/appkit/Application.h"
#include "ui/services/Shell.h"

namespace vq::app {

using ui::ButtonState;

namespace {

// Prompt for a frame size menu choice that the camera cannot take. setFrameSize shows it when the
// item with tag 0 is picked and the camera's platform is not kNoFullPanePlatform.
constexpr const char* kBeforeWidePlatformKey = "kIpcamVersionBeforeZEP6930";
constexpr float kBeforeWidePlatformSec = 2.0f;
constexpr const char* kDiskFullKey = "recordNoMoreHardDiskfreeSpace";
constexpr float kDiskFullShowSec = 2.0f;

// Outlets are plain pointers that may be null. Testing here lets the handlers pass any button
// without a check of their own.
void setOn(ui::Button* b, bool on) {
    if (b) b->setState(on ? ButtonState::On : ButtonState::Off);
}

// The parent holds its subviews by shared pointer, so removing a view can drop its last owner. The
// local copy keeps it alive until the new parent has it. A view already under this parent is left
// alone and keeps its place among its siblings.
void moveInto(ui::View* parent, ui::View* v) {
    if (!parent || !v || v->superview() == parent) return;
    auto owned = v->shared_from_this();
    v->removeFromSuperview();
    parent->addSubview(std::static_pointer_cast<ui::View>(owned));
}

} // namespace

// respondsToSelector asks here after its own list. A callback added to this file needs its name
// below, colons included, or the window reports that it does not handle it.
bool VQSingleVideoWindowController::answersToolbarSelector(ui::appkit::Selector s) {
    static const char* const kAnswered[] = {
        "setFrameSizeSuccess",
        "setFrameSizeFail",
        "setVideoQualitySuccess",
        "setVideoQualityFail",
        "setVideoBitRateSuccess",
        "setVideoBitRateFail",
        "setHighDefinitionSuccess",
        "setHighDefinitionFail",
        "setStandardDefinitionSuccess",
        "setStandardDefinitionFail",
        "setFluencySuccess",
        "setFluencyFail",
        "onSetReservedPositionSuccess:sender:",
        "onSetReservedPositionFail:sender:",
        "captureSuccess:",
        "onStopRecord:",
        "enableAudioSpeakFail:",
        "disableAudioSpeakFail:",
        "enableAudioListenFail:",
        "enableAudioListenSuccess:",
        "disableAudioSpeakSuccess:",
        "onMouseDownOnVideoView:",
        // The push-to-talk button and the share thumbnails.
        "onSpeakButtonMouseDown:",
        "onSpeakButtonMouseUp:",
        "onShareTwitterWithImagePath:",
    };
    for (const char* a : kAnswered)
        if (ui::appkit::sel(a) == s) return true;
    // The four track view messages are compared through their shared constants, so they need no
    // text in the list above.
    return s == TrackViewSel::Entered || s == TrackViewSel::Exited || s == TrackViewSel::Down || s == TrackViewSel::Up;
}

// Gives null both for a missing view and for one that is not playing. One null test in a handler
// therefore makes its button do nothing while the camera is idle.
GridVideoView* VQSingleVideoWindowController::playingView() const {
    GridVideoView* v = videoViewController_.get();
    return v && v->isPlaying() ? v : nullptr;
}

// ---- load and release

void VQSingleVideoWindowController::loadToolbarAndShareStrip() {
    auto& services = ui::appkit::AppKitApplication::shared().services();
    // Taken once and kept. Without a folder service it stays empty and is passed on empty to the
    // preset buttons.
    if (thumbnailFolder_.empty() && services.folders) thumbnailFolder_ = services.folders->thumbnails();
    // The button keeps a bare pointer to this window; releaseToolbarAndShareStrip takes it back.
    if (downBoxSpeakButton) downBoxSpeakButton->setDelegate(this);
    // The window is resizable: the toolbars keep to the top and the bottom edges and stretch, the
    // pad and the advanced settings keep to the right, the panel area fills the height between the
    // toolbars, as their autoresizing masks would in an interface file that had them.
    auto follow = [](ui::View* v, unsigned mask) {
        if (v) v->setAutoresizing(mask);
    };
    follow(upBox, ui::FlexibleWidth);
    follow(upTrackView, ui::FlexibleWidth);
    follow(downBox, ui::FlexibleWidth | ui::FlexibleTopMargin);
    follow(downTrackView, ui::FlexibleWidth);
    // The room to the left of the pad and above it takes up the change in size, so the pad keeps
    // its own size and stays in the bottom right corner.
    follow(yunTaiTrackView, ui::FlexibleLeftMargin | ui::FlexibleTopMargin);
    follow(advanceSettingTargetView, ui::FlexibleLeftMargin);
    follow(userViewTargetView, ui::FlexibleHeight);
    // The quality and link images keep to the title bar's right end.
    follow(p2pImageView, ui::FlexibleLeftMargin);
    follow(networkQualityImageView, ui::FlexibleLeftMargin);
    for (ui::View* right :
         {static_cast<ui::View*>(upBoxStandardDefinitionButton), static_cast<ui::View*>(upBoxSmoothButton),
          static_cast<ui::View*>(upBoxHighDefinitionButton), static_cast<ui::View*>(upBoxAdvancedButton),
          static_cast<ui::View*>(downBoxMultiWindowButton), static_cast<ui::View*>(shareTwitterRightButton)})
        follow(right, ui::FlexibleLeftMargin);
    // As a child of the bottom toolbar the strip fades with it. This has to come before the
    // collapse below, because a frame counts in the superview's coordinates and would mean another
    // place under the old parent.
    moveInto(downBox, shareTargetView);
    // The expanded frame follows the toolbar's width, as the strip does while expanded.
    if (shareTwitterExpandTargetView) {
        // This view and shareTwitterTargetView are only markers. They stay hidden, and their
        // frames are read as the goals of the strip's moves and, for this one, as the width to lay
        // out.
        shareTwitterExpandTargetView->setAutoresizing(ui::FlexibleWidth);
        shareTwitterExpandTargetView->setHidden(true);
    }
    if (shareTwitterTargetView) shareTwitterTargetView->setHidden(true);
    // Sets the flag, frame and autoresizing in one go, so the strip starts in the same state as
    // after a click on its collapse arrow.
    collapseShareTargetView(nullptr);
}

void VQSingleVideoWindowController::releaseToolbarAndShareStrip() {
    // The talk button and the thumbnails hold this window as a bare delegate pointer. Each link is
    // cut before the references are dropped, since a thumbnail held elsewhere would otherwise call
    // a window that is gone.
    if (downBoxSpeakButton) downBoxSpeakButton->setDelegate(nullptr);
    for (auto& t : shareImageViewArray_)
        t->setDelegate(nullptr);
    shareImageViewArray_.clear();
    // Cleared together with the thumbnails, because entry i of one list belongs to entry i of the
    // other.
    shareImagePathArray_.clear();
}

// ---- the pad and the stream buttons

void VQSingleVideoWindowController::yunTaiMoveUp(ui::View*) {
    // The pad, zoom and scan commands share this form: a click while nothing plays is dropped, and
    // the sender is not read, which lets padAction call them with a track view as the sender.
    if (GridVideoView* v = playingView()) v->moveVideoUp();
}
void VQSingleVideoWindowController::yunTaiMoveRight(ui::View*) {
    if (GridVideoView* v = playingView()) v->moveVideoRight();
}
void VQSingleVideoWindowController::yunTaiMoveDown(ui::View*) {
    if (GridVideoView* v = playingView()) v->moveVideoDown();
}
void VQSingleVideoWindowController::yunTaiMoveLeft(ui::View*) {
    if (GridVideoView* v = playingView()) v->moveVideoLeft();
}
void VQSingleVideoWindowController::yunTaiReset(ui::View*) {
    if (GridVideoView* v = playingView()) v->resetTermDevice();
}
void VQSingleVideoWindowController::yunTaiZoomOut(ui::View*) {
    if (GridVideoView* v = playingView()) v->zoomOut();
}
void VQSingleVideoWindowController::yunTaiZoomIn(ui::View*) {
    if (GridVideoView* v = playingView()) v->zoomIn();
}
void VQSingleVideoWindowController::yunTaiHScan(ui::View*) {
    if (GridVideoView* v = playingView()) v->horizontalCruise();
}
void VQSingleVideoWindowController::yunTaiVScan(ui::View*) {
    if (GridVideoView* v = playingView()) v->verticalCruise();
}
// The three stream buttons only send their request. They change no button or menu here.
void VQSingleVideoWindowController::setHighDefinition(ui::View*) {
    if (GridVideoView* v = playingView()) v->setHighDefinition();
}
void VQSingleVideoWindowController::setStandardDefinition(ui::View*) {
    if (GridVideoView* v = playingView()) v->setStandardDefinition();
}
void VQSingleVideoWindowController::setFluency(ui::View*) {
    if (GridVideoView* v = playingView()) v->setFluency();
}

void VQSingleVideoWindowController::setFullScreen(ui::View*) {
    GridVideoView* v = playingView();
    if (!v) return;
    // The wide platform's pictures fill the pane already (its button is disabled as well).
    const sdk::TermDeviceRef device = v->getTerDevice();
    // A camera that reports no platform counts as the empty text, which differs from
    // kNoFullPanePlatform, so it may go full frame. With no camera at all nothing happens.
    if (device && device->platform.value_or("") != kNoFullPanePlatform) v->setFullScreen();
}

// ---- the menus

void VQSingleVideoWindowController::setCloudDeckSpeed(ui::View*) {
    // The helper gets null when nothing plays; that case is left to it, unlike in the other menu
    // handlers here, which return first.
    toolbar::setHolderSpeedOf(playingView(), yunTaiPopupButton);
}

void VQSingleVideoWindowController::setFrameSize(ui::View*) {
    GridVideoView* v = playingView();
    if (!v || !frameScalePopupButton) return;
    // The menu already shows the new choice when its action runs. Each refused path below must
    // therefore set it back to the width in the view's dictionary.
    const int tag = toolbar::selectedTagOf(frameScalePopupButton);
    const sdk::TermDeviceRef device = v->getTerDevice();
    // platformButtons hides the tag 0 item from cameras of other platforms, and this test catches
    // the choice if it comes through all the same. Tag 0 with another platform, or with no camera,
    // prompts and returns; tag 1 skips the test and goes to setFrameSize(1).
    if (tag == 0 && (!device || device->platform.value_or("") != kNoFullPanePlatform)) {
        showPromptMessage(kBeforeWidePlatformKey, kBeforeWidePlatformSec);
        toolbar::reselectMenu(frameScalePopupButton, v->configureDict(), "width");
        return;
    }
    // False puts the menu back at once. After true the menu is set again by setFrameSizeSuccess or
    // setFrameSizeFail.
    if (!v->setFrameSize(tag)) toolbar::reselectMenu(frameScalePopupButton, v->configureDict(), "width");
}

void VQSingleVideoWindowController::setImageQuality(ui::View*) {
    GridVideoView* v = playingView();
    if (!v || !frameQualityPopupButton) return;
    // As with the frame size: a request the view does not take leaves the menu on a choice that
    // was not applied, so it is set back from the dictionary.
    if (!v->setVideoQuality(toolbar::selectedTagOf(frameQualityPopupButton)))
        toolbar::reselectMenu(frameQualityPopupButton, v->configureDict(), "quality");
}

void VQSingleVideoWindowController::setVideoRate(ui::View*) {
    GridVideoView* v = playingView();
    if (!v || !bitRatePopupButton) return;
    // The item's tag is not the rate itself. bitRateOfTag turns it into the value the view is
    // given, while the dictionary's "bitrate" entry serves to set the menu back.
    if (!v->setvideoBitRate(toolbar::bitRateOfTag(toolbar::selectedTagOf(bitRatePopupButton))))
        toolbar::reselectMenu(bitRatePopupButton, v->configureDict(), "bitrate");
}

// ---- presets

void VQSingleVideoWindowController::yunTaiAddPosition(int n) {
    // The preset buttons are not redrawn here. That waits for onSetReservedPositionSuccess or
    // onSetReservedPositionFail.
    if (GridVideoView* v = playingView()) v->setReservedPosition(n);
}

void VQSingleVideoWindowController::yunTaiGotoPosition(int n) {
    if (GridVideoView* v = playingView()) v->gotoReservedPosition(n);
}

void VQSingleVideoWindowController::refreshPresetImage() {
    // Both arrays run from preset one to four, and the same index in each must mean the same
    // preset. All entries have one type, so the compiler would not notice two that were swapped.
    ui::Button* const go[4] = {yunTaiOnePositionButton, yunTaiTwoPositionButton, yunTaiThreePositionButton,
                               yunTaiFourPositionButton};
    ui::Button* const store[4] = {yunTaiAddOnePositionButton, yunTaiAddTwoPositionButton, yunTaiAddThreePositionButton,
                                  yunTaiAddFourPositionButton};
    // The view is passed even when it is not playing, and may be null, so the buttons are redrawn
    // after a camera has closed as well.
    toolbar::refreshPresetButtons(videoViewController_.get(), go, store, thumbnailFolder_);
}

// Called when the window loads, takes over a playing view, or gets an open or close result, as the
// pictures of both belong to the camera in the view.
void VQSingleVideoWindowController::refillShareStripAndPresets() {
    layoutShareImage();
    refreshPresetImage();
}

// ---- snapshot, recording, listening, talking

void VQSingleVideoWindowController::capture(ui::View*) {
    // The picture's path comes back through captureSuccess.
    if (GridVideoView* v = playingView()) v->capture();
}

void VQSingleVideoWindowController::record(ui::View*) {
    GridVideoView* v = playingView();
    if (!v || !v->isCanAudioRecord()) {
        // The click has already turned the button on, so a request that cannot be met must turn it
        // off again.
        setOn(downBoxRecordButton, false);
        return;
    }
    // The button has already taken its new state.
    if (downBoxRecordButton && downBoxRecordButton->state() == ButtonState::On)
        v->record();
    else
        v->stopRecord();
}

// Goes by whether the view is playing sound, not by the button's state. Each path then writes the
// button from the outcome, which replaces whatever the click left there.
void VQSingleVideoWindowController::listen(ui::View*) {
    GridVideoView* v = playingView();
    if (!v || !v->isCanAudioPlay()) {
        setOn(downBoxListenButton, false);
        return;
    }
    if (v->isAudioPlayInRuning())
        setOn(downBoxListenButton, !v->stopListening()); // a stop the camera did not hear leaves it on
    else
        setOn(downBoxListenButton, v->startListening());
}

void VQSingleVideoWindowController::speak(ui::View*) {
    GridVideoView* v = playingView();
    if (!v || !v->isCanAudioRecord()) {
        setOn(downBoxSpeakButton, false);
        return;
    }
    if (v->isAudioRecordInRuning())
        v->stopSpeak();
    else
        v->speak();
    // Asks the view again after the command instead of assuming it worked: if talking did not
    // start, the button goes off, and if it did not stop, the button stays on.
    setOn(downBoxSpeakButton, v->isAudioRecordInRuning());
}

void VQSingleVideoWindowController::onSpeakButtonMouseDown(VQSpeakButton*) {
    // The view may be null here too. The listen button goes along because push-to-talk can change
    // it as well.
    toolbar::pushToTalkPressed(playingView(), downBoxSpeakButton, downBoxListenButton);
}

void VQSingleVideoWindowController::onSpeakButtonMouseUp(VQSpeakButton*) {
    GridVideoView* v = playingView();
    // The camera may have stopped while the button was held. Nothing is left to end then, but the
    // pressed picture still has to go.
    if (!v) {
        if (downBoxSpeakButton) downBoxSpeakButton->setImages("Speak_1.png");
        return;
    }
    // In walkie-talkie mode the release has a meaning of its own, the counterpart of the press. In
    // the other mode the press and release together count as one tap, which talkTapped handles.
    if (toolbar::isWalkieTalkieMode()) {
        toolbar::walkieTalkieReleased(*v, downBoxSpeakButton, downBoxListenButton);
        return;
    }
    // Without audio input the button only takes its released picture.
    if (!toolbar::talkTapped(*v, downBoxSpeakButton) && downBoxSpeakButton)
        downBoxSpeakButton->setImages("Speak_1.png");
}

// ---- the view's results

void VQSingleVideoWindowController::setFrameSizeSuccess() {
    // Uses the view directly and not playingView, since a result may arrive after playing has
    // stopped. The menu is set from the view's dictionary, not from the item that was clicked.
    if (videoViewController_)
        toolbar::reselectMenu(frameScalePopupButton, videoViewController_->configureDict(), "width");
}
void VQSingleVideoWindowController::setFrameSizeFail() {
    // A failure is handled by the same step: the menu still shows the refused choice, and reading
    // the dictionary again replaces it.
    setFrameSizeSuccess();
}
void VQSingleVideoWindowController::setVideoQualitySuccess() {
    if (videoViewController_)
        toolbar::reselectMenu(frameQualityPopupButton, videoViewController_->configureDict(), "quality");
}
void VQSingleVideoWindowController::setVideoQualityFail() {
    setVideoQualitySuccess();
}
void VQSingleVideoWindowController::setVideoBitRateSuccess() {
    if (videoViewController_)
        toolbar::reselectMenu(bitRatePopupButton, videoViewController_->configureDict(), "bitrate");
}
void VQSingleVideoWindowController::setVideoBitRateFail() {
    setVideoBitRateSuccess();
}

void VQSingleVideoWindowController::onSetReservedPositionSuccess(int64_t, VQVideoViewController*) {
    refreshPresetImage();
}
void VQSingleVideoWindowController::onSetReservedPositionFail(int64_t, VQVideoViewController*) {
    // The buttons are redrawn after a failed store too, so they follow the view and the thumbnail
    // folder and not the click.
    refreshPresetImage();
}

// An empty path keeps the address of the snapshot before it. The thumbnails are refilled in either
// case.
void VQSingleVideoWindowController::captureSuccess(const std::string& snapshotPath) {
    // The folder button opens the last snapshot.
    if (!snapshotPath.empty()) captureImageUrl_ = ui::FileUri(snapshotPath);
    updateShareImage();
}

void VQSingleVideoWindowController::onStopRecord(VQVideoViewController*) {
    showPromptMessage(kDiskFullKey, kDiskFullShowSec);
    // The record button follows clicks by itself, so a stop reported by the view has to turn it
    // off here.
    setOn(downBoxRecordButton, false);
}

// The camera's audio output could not be switched on: nothing plays.
void VQSingleVideoWindowController::enableAudioSpeakFail(VQVideoViewController*) {
    setOn(downBoxListenButton, false);
}
// It could not be switched off: the camera still sends its sound.
void VQSingleVideoWindowController::disableAudioSpeakFail(VQVideoViewController*) {
    setOn(downBoxListenButton, true);
}
void VQSingleVideoWindowController::enableAudioListenFail(VQVideoViewController*) {
    setOn(downBoxListenButton, false);
}

// ---- clicks, hover and press

void VQSingleVideoWindowController::onMouseDownOnVideoView(VQVideoViewController*) {
    // panelIsPlaced is false without a panel, so the pointer can be used right after it. Only the
    // device face is dismissed by a click on the picture; the account face stays.
    if (panelIsPlaced() && userViewController_->isDeviceViewShow()) {
        userViewController_->view()->removeFromSuperview();
        setOn(upBoxDeviceButton, false);
        if (upBox) upBox->animateAlpha(0.0, kToolbarFadeSec);
    }
    if (advanceSettingTargetView) advanceSettingTargetView->setHidden(true);
    setOn(upBoxAdvancedButton, false);
    // Tested afresh after the removal above. The toolbar stays up only if a panel is still placed,
    // as the account face is.
    if (!panelIsPlaced() && upBox) upBox->animateAlpha(0.0, kToolbarFadeSec);
}

void VQSingleVideoWindowController::onMouseEnteredTrackView(VQTrackView* v) {
    if (v == upTrackView && upBox) upBox->setAlpha(1.0);
    if (v == downTrackView && downBox) downBox->setAlpha(1.0);
    if (v == yunTaiTrackView && yunTaiView) yunTaiView->setAlpha(1.0);
    // The areas are given in the order up, right, down, left, middle. They share one type, so a
    // wrong order would compile and light the wrong arrow.
    const toolbar::PadAreas pad{yunTaiUpTrackView, yunTaiRightTrackView, yunTaiDownTrackView, yunTaiLeftTrackView,
                                yunTaiMiddleTrackView};
    // padPicture gives null for a view that is not one of the pad's areas. The last argument
    // chooses between the hover picture (false) and the pressed one (true).
    if (const char* picture = toolbar::padPicture(pad, v, false); picture && yunTaiImageView)
        yunTaiImageView->setImageNamed(picture);
}

void VQSingleVideoWindowController::onMouseExitedTrackView(VQTrackView* v) {
    if (v == upTrackView) {
        // The top toolbar does not fade while the panel or the advanced settings are open, since
        // its buttons are what closes them again.
        const bool advancedShows = advanceSettingTargetView && !advanceSettingTargetView->isHidden();
        if (!panelIsPlaced() && !advancedShows && upBox) upBox->animateAlpha(0.0, kToolbarFadeSec);
    }
    if (v == downTrackView && downBox) downBox->animateAlpha(0.0, kToolbarFadeSec);
    if (v == yunTaiTrackView && yunTaiView) yunTaiView->animateAlpha(0.0, kToolbarFadeSec);
    const toolbar::PadAreas pad{yunTaiUpTrackView, yunTaiRightTrackView, yunTaiDownTrackView, yunTaiLeftTrackView,
                                yunTaiMiddleTrackView};
    // Only asks whether v belongs to the pad. The picture it returns is not used; the plain
    // background is shown instead.
    if (toolbar::padPicture(pad, v, false) && yunTaiImageView)
        yunTaiImageView->setImageNamed(toolbar::kPadBackgroundImage);
}

void VQSingleVideoWindowController::onMouseDownTrackView(VQTrackView* v) {
    const toolbar::PadAreas pad{yunTaiUpTrackView, yunTaiRightTrackView, yunTaiDownTrackView, yunTaiLeftTrackView,
                                yunTaiMiddleTrackView};
    const char* picture = toolbar::padPicture(pad, v, true);
    // The two toolbar areas and the pad's outer area also report presses here. They have no
    // pressed picture and so send no command.
    if (!picture) return;
    if (yunTaiImageView) yunTaiImageView->setImageNamed(picture);
    // The command goes out on the press. The release only changes the picture.
    padAction(v);
}

void VQSingleVideoWindowController::onMouseUpTrackView(VQTrackView* v) {
    const toolbar::PadAreas pad{yunTaiUpTrackView, yunTaiRightTrackView, yunTaiDownTrackView, yunTaiLeftTrackView,
                                yunTaiMiddleTrackView};
    // Goes back to the hover picture. The plain background returns when the pointer leaves the
    // area.
    if (const char* picture = toolbar::padPicture(pad, v, false); picture && yunTaiImageView)
        yunTaiImageView->setImageNamed(picture);
}

void VQSingleVideoWindowController::padAction(VQTrackView* v) {
    if (v == yunTaiUpTrackView) yunTaiMoveUp(v);
    if (v == yunTaiRightTrackView) yunTaiMoveRight(v);
    if (v == yunTaiDownTrackView) yunTaiMoveDown(v);
    if (v == yunTaiLeftTrackView) yunTaiMoveLeft(v);
    if (v == yunTaiMiddleTrackView) yunTaiReset(v);
}

// ---- the account panel's buttons and the advanced settings

bool VQSingleVideoWindowController::panelIsPlaced() const {
    // Placement is read from the view tree and not from a flag, so taking the panel out of its
    // superview is all it takes to count as closed. A true answer also means that
    // userViewController_ is set.
    ui::View* panel = userViewController_ ? userViewController_->view() : nullptr;
    return panel && userViewTargetView && panel->superview() == userViewTargetView;
}

void VQSingleVideoWindowController::placePanel() {
    ui::View* panel = userViewController_ ? userViewController_->view() : nullptr;
    if (!panel || !userViewTargetView) return;
    moveInto(userViewTargetView, panel);
    // Set on each call, also when the panel was in place already, so it takes the area's present
    // size.
    panel->setFrame(userViewTargetView->bounds());
}

void VQSingleVideoWindowController::showDeviceView(ui::View*) {
    if (!userViewController_) return;
    // Only one of the account and device buttons may be on; showUserView does the same for the
    // other one.
    setOn(upBoxUserButton, false);
    // With the account face up, the click turns the panel to the devices. With the device face up,
    // it closes the panel, so the button works as a toggle.
    if (panelIsPlaced()) {
        // Placed and sized already: only the face changes.
        if (userViewController_->isUserViewShow())
            userViewController_->willShowDeviceView();
        else if (userViewController_->isDeviceViewShow())
            userViewController_->view()->removeFromSuperview();
        return;
    }
    // The face is chosen before the panel is placed, so it does not appear with the wrong one
    // first.
    userViewController_->willShowDeviceView();
    placePanel();
}

void VQSingleVideoWindowController::showAdvanceSettingView(ui::View*) {
    if (advanceSettingTargetView) advanceSettingTargetView->setHidden(!advanceSettingTargetView->isHidden());
}

// ---- buttons handed to the main window, and the window's own

void VQSingleVideoWindowController::showSoftwareSettingView(ui::View*) {
    if (delegate_) delegate_->onsinglevideowindowshowSoftwareSettingWindow();
}

void VQSingleVideoWindowController::showHelpView(ui::View*) {
    if (delegate_) delegate_->onSingleVideoWindowShowHelpView();
}

void VQSingleVideoWindowController::showVideoTypeChooseView(ui::View*) {
    // Stopped before the main window is told, so no tick comes while it rearranges the windows.
    stopGetNetWorkQualityTimer();
    if (delegate_) delegate_->onSingleVideoWindowSetMultiWindowVideoView();
}

void VQSingleVideoWindowController::openHomeWebPage(ui::View*) {
    const auto& shell = ui::appkit::AppKitApplication::shared().services().shell;
    if (shell) shell->open(VQMultiVideoWindowController::homePageAddress());
}

void VQSingleVideoWindowController::showImageFolder(ui::View*) {
    const auto& shell = ui::appkit::AppKitApplication::shared().services().shell;
    // There is no address until the first snapshot, and none after the camera closes or fails to
    // open. The button does nothing then.
    if (shell && captureImageUrl_) shell->open(*captureImageUrl_);
}

void VQSingleVideoWindowController::windowDidResize(ui::Window&) {
    if (videoViewController_) videoViewController_->layoutImageView();
    // The width of an expanded strip follows the window, so the number of thumbnails may have to
    // change.
    layoutShareImage();
}

// ---- the share strip

void VQSingleVideoWindowController::afterArrowDelay(void (VQSingleVideoWindowController::*show)()) {
    // A window gone meanwhile is not kept for it; a strip moved the other way keeps its arrows.
    std::weak_ptr<VQSingleVideoWindowController> self =
        std::static_pointer_cast<VQSingleVideoWindowController>(shared_from_this());
    // Keeps the direction at the time of the call. If the strip expands and collapses again within
    // the delay, the first callback holds true, finds false and shows nothing, and the second one
    // shows the left arrow.
    const bool expanded = isShareTargetViewExpand_;
    // The first argument is a fresh object and not the window; the callback reaches the window
    // through the weak pointer alone.
    ui::appkit::performAfterDelay(std::make_shared<char>(0), toolbar::kArrowDelaySec, [self, show, expanded] {
        auto c = self.lock();
        if (c && c->isShareTargetViewExpand_ == expanded) ((*c).*show)();
    });
}

void VQSingleVideoWindowController::expandShareTargetView(ui::View*) {
    // Set first, because both layoutShareImage and afterArrowDelay read it.
    isShareTargetViewExpand_ = true;
    // Laid out before the move, so the thumbnails for the full width are there as the strip grows.
    layoutShareImage();
    if (shareTwitterLeftButton) shareTwitterLeftButton->setHidden(true);
    if (shareTargetView && shareTwitterExpandTargetView) {
        shareTargetView->animateFrame(shareTwitterExpandTargetView->frame(), toolbar::kStripMoveSec);
        shareTargetView->setAutoresizing(ui::FlexibleWidth);
    }
    afterArrowDelay(&VQSingleVideoWindowController::showShareTwitterRightButton);
}

void VQSingleVideoWindowController::collapseShareTargetView(ui::View*) {
    isShareTargetViewExpand_ = false;
    if (shareTwitterRightButton) shareTwitterRightButton->setHidden(true);
    if (shareTargetView && shareTwitterTargetView) {
        shareTargetView->animateFrame(shareTwitterTargetView->frame(), toolbar::kStripMoveSec);
        // The strip now keeps its width and its distance from the left edge. Left at the flexible
        // width of the expanded state, it would grow with the window.
        shareTargetView->setAutoresizing(ui::FlexibleRightMargin);
    }
    // The narrow layout is not made here but in showShareTwitterLeftButton after the delay, so the
    // thumbnails are not cut back as soon as the strip starts to shrink.
    afterArrowDelay(&VQSingleVideoWindowController::showShareTwitterLeftButton);
}

void VQSingleVideoWindowController::showShareTwitterLeftButton() {
    if (shareTwitterLeftButton) shareTwitterLeftButton->setHidden(false);
    layoutShareImage();
}

void VQSingleVideoWindowController::showShareTwitterRightButton() {
    if (shareTwitterRightButton) shareTwitterRightButton->setHidden(false);
}

void VQSingleVideoWindowController::layoutShareImage() {
    auto make = [this] {
        auto t = std::make_shared<VQShareTwitterViewController>();
        // Gives each new thumbnail this window as its delegate, so its click ends in
        // onShareTwitterWithImagePath.
        t->setDelegate(this);
        return t;
    };
    // The goal's width is used and not the strip's own, because expandShareTargetView lays out
    // before the strip has moved. A missing marker counts as width 0.
    const double expandedWidth = shareTwitterExpandTargetView ? shareTwitterExpandTargetView->frame().width : 0;
    if (toolbar::layoutStrip(shareImageViewArray_, shareTargetView, isShareTargetViewExpand_, expandedWidth, make))
        updateShareImage();
}

void VQSingleVideoWindowController::updateShareImage() {
    GridVideoView* v = playingView();
    // Null goes in when nothing plays, so the strip does not keep the camera of a view that has
    // stopped.
    toolbar::fillStrip(shareImageViewArray_, v ? v->getTerDevice() : nullptr);
    shareImagePathArray_.clear();
    // A thumbnail without a picture adds an empty path instead of being skipped, which keeps the
    // two lists aligned by index.
    for (auto& t : shareImageViewArray_)
        shareImagePathArray_.push_back(t->imageURL().value_or(""));
}

void VQSingleVideoWindowController::onShareTwitterWithImagePath(const std::string& path) {
    // An empty path means a thumbnail without a picture, and there is nothing to share.
    if (delegate_ && !path.empty()) delegate_->onSingleVideoWindowShareTwitterWithPath(path);
}

} // namespace vq::app
