// The grid window's toolbar, pad and menu actions on the selected live view, the push-to-talk
// button, the results that refresh the toolbar, the property window answers handed on to their
// window, and the dialogs and buttons of the top toolbar.
#include <algorithm>

#include "app/main/ToolbarRules.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Nib.h"

#ifndef VQ_HOME_PAGE_URL
// Turns toolbar, pad and menu clicks into calls on the selected live view, and leads the results
// back to the toolbar or to a property window. Stream actions start from playingSelection, so they
// do nothing when no view is selected or the selected one is stopped. Recording, listening,
// talking and stopping then call setViewState with the raw selection, so the toolbar is redrawn
// for a stopped view too. Results arrive as callbacks whose names answersToolbarResult lists.
// Answers about a camera's configuration go through propertyWindowOf to the window of that camera.
// The strip, the share windows and the dialogs live in members that releaseToolbarAndShareStrip
// empties.
#define VQ_HOME_PAGE_URL "https://www.example.com/"
#endif

namespace vq::app {

using ui::ButtonState;

namespace {

// The name under which ClassRegistry is asked for the settings window when no maker has been set.
constexpr const char* kSoftwareSettingClass = "VQSoftwareSettingWindowController";
constexpr const char* kDiskFullKey = "recordNoMoreHardDiskfreeSpace";
constexpr float kDiskFullShowSec = 2.0f;

} // namespace

// The outlet is cast because only a VQSpeakButton has a delegate to set; a plain button or an
// empty outlet is passed over. The controller must already be owned by a shared_ptr here, as
// collapsing ends in shared_from_this.
void VQMultiVideoWindowController::loadToolbarAndShareStrip() {
    if (auto* talk = dynamic_cast<VQSpeakButton*>(downBoxSpeakButton)) talk->setDelegate(this);
    // The expanded frame follows the toolbar's width, as the strip does while expanded.
    if (shareTwitterExpandView) shareTwitterExpandView->setAutoresizing(ui::FlexibleWidth);
    // Starting collapsed also builds the strip: the delayed showShareTwitterLeftButton lays it
    // out, and layoutStrip makes the first thumbnail when it finds none.
    collapseShareTwitterView(nullptr);
}

// Undoes loadToolbarAndShareStrip and drops what the toolbar has opened. Thumbnails and share
// windows lose their delegate before the arrays are cleared, because clearing gives up only this
// controller's reference: one still held elsewhere would otherwise go on calling here.
void VQMultiVideoWindowController::releaseToolbarAndShareStrip() {
    if (auto* talk = dynamic_cast<VQSpeakButton*>(downBoxSpeakButton)) talk->setDelegate(nullptr);
    for (auto& t : shareTwitterViewArray_)
        t->setDelegate(nullptr);
    shareTwitterViewArray_.clear();
    for (auto& w : shareTwitterWindowArray_)
        w->setDelegate(nullptr);
    shareTwitterWindowArray_.clear();
    internetProtertyWindowArray_.clear();
    newGuideWindow_.reset();
    softwareSettingWindow_.reset();
}

// A build that defines VQ_HOME_PAGE_URL itself gets its own address here; the default applies only
// when it is undefined.
const char* VQMultiVideoWindowController::homePageAddress() {
    return VQ_HOME_PAGE_URL;
}

// Says whether a selector is one of the results handled in this class, by comparing it with the
// table entry by entry. A method missing from the table gets false even though the class has it,
// as setHighDefinition: does, so a new result handler needs its entry here.
bool VQMultiVideoWindowController::answersToolbarResult(ui::appkit::Selector s) {
    // The spelling must match the sender's exactly, with one colon per argument: "captureSuccess:"
    // carries a path, "captureFail" carries nothing.
    static const char* const kAnswered[] = {
        "captureSuccess:",
        "captureFail",
        "onStopRecord:",
        "onSetReservedPositionSuccess:sender:",
        "onSetReservedPositionFail:sender:",
        "setHighDefinitionSuccess",
        "setHighDefinitionFail",
        "setStandardDefinitionSuccess",
        "setStandardDefinitionFail",
        "setFluencySuccess",
        "setFluencyFail",
        "setFrameSizeSuccess",
        "setFrameSizeFail",
        "setVideoQualitySuccess",
        "setVideoQualityFail",
        "setVideoBitRateSuccess",
        "setVideoBitRateFail",
        "onGetTermGeneralConfigureVideoSuccess:attributes:",
        "onGetTermGeneralConfigureVideoFail:error:",
        "onGetTermGeneralConfigureAudioSuccess:attributes:",
        "onGetTermGeneralConfigureAudioFail:error:",
        "onSetTermGeneralConfigureVideoSuccess:",
        "onSetTermGeneralConfigureVideoFail:error:",
        "onSetTermGeneralConfigureAudioSuccess:",
        "onSetTermGeneralConfigureAudioFail:error:",
        // The push-to-talk button and the share strip.
        "onSpeakButtonMouseDown:",
        "onSpeakButtonMouseUp:",
        "onShareTwitterWithImagePath:",
        "onShareTwitterWindowClose:",
        "onShareTwitterWindowDone:",
    };
    for (const char* a : kAnswered)
        if (ui::appkit::sel(a) == s) return true;
    return false;
}

// Null stands for both "nothing selected" and "selected but not playing", so callers need one
// test. The pointer does not own the view and is asked for anew in each action, since splitting
// the grid sets the selection to null.
GridVideoView* VQMultiVideoWindowController::playingSelection() const {
    GridVideoView* v = seletedVideoViewController_;
    return v && v->isPlaying() ? v : nullptr;
}

// ---- the pad and the top toolbar's stream buttons

void VQMultiVideoWindowController::zoomOut(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->zoomOut();
}
void VQMultiVideoWindowController::zoomIn(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->zoomIn();
}
void VQMultiVideoWindowController::HScan(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->horizontalCruise();
}
void VQMultiVideoWindowController::VScan(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->verticalCruise();
}
// The three definition buttons do not redraw the toolbar, and their result handlers further down
// are empty as well.
void VQMultiVideoWindowController::setHighDefinition(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->setHighDefinition();
}
void VQMultiVideoWindowController::setStandardDefinition(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->setStandardDefinition();
}
void VQMultiVideoWindowController::setfluency(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->setFluency();
}

// ---- the menus

void VQMultiVideoWindowController::setCloudDeckSpeed(ui::View*) {
    toolbar::setHolderSpeedOf(playingSelection(), yunTaiSpeedPopUpButton);
}

// The menu goes back to the item of the view's current value; a value no item has leaves it.
void VQMultiVideoWindowController::revertMenu(ui::PopUpButton* menu, const char* key) {
    // Takes the selection itself and not playingSelection, so the menu still goes back if the view
    // stopped during the refused call.
    if (GridVideoView* v = seletedVideoViewController_) toolbar::reselectMenu(menu, v->configureDict(), key);
}

void VQMultiVideoWindowController::setFrameSize(ui::View*) {
    GridVideoView* v = playingSelection();
    if (!v || !frameSizePupUpButton) return;
    // The popup already shows the user's pick at this point. False means the view did not take it,
    // so the menu is put back at once; otherwise setFrameSizeSuccess or setFrameSizeFail redraws
    // the toolbar later. The key is "width" because a frame size is recognised by its width alone.
    if (!v->setFrameSize(toolbar::selectedTagOf(frameSizePupUpButton))) revertMenu(frameSizePupUpButton, "width");
}

void VQMultiVideoWindowController::setVideoQuality(ui::View*) {
    GridVideoView* v = playingSelection();
    if (!v || !videoQualityPopUpButton) return;
    // The view is given the tag, 0 to 4, while the configuration holds 1 to 5; reselectMenu makes
    // up for the difference of one.
    if (!v->setVideoQuality(toolbar::selectedTagOf(videoQualityPopUpButton)))
        revertMenu(videoQualityPopUpButton, "quality");
}

void VQMultiVideoWindowController::setVideoRate(ui::View*) {
    GridVideoView* v = playingSelection();
    if (!v || !videoBitRatePopUpButton) return;
    const int tag = toolbar::selectedTagOf(videoBitRatePopUpButton);
    // The view is given the rate and not the tag. A tag outside 0 to 8 is sent as 0.
    if (!v->setvideoBitRate(toolbar::bitRateOfTag(tag))) revertMenu(videoBitRatePopUpButton, "bitrate");
}

// ---- snapshot, recording, listening, talking, stop

void VQMultiVideoWindowController::capture(ui::View*) {
    if (GridVideoView* v = playingSelection()) v->capture();
}

// One button both starts and stops. isCanRecordNow guards the two directions alike, so a view that
// refuses is neither started nor stopped.
void VQMultiVideoWindowController::record(ui::View*) {
    GridVideoView* v = playingSelection();
    if (v && v->isCanRecordNow()) {
        if (v->isVideoRecordInRuning())
            v->stopRecord();
        else
            v->record();
    }
    // Runs even when nothing was started, so a click without effect still leaves the toolbar drawn
    // from the selected view.
    setViewState(seletedVideoViewController_);
}

void VQMultiVideoWindowController::listen(ui::View*) {
    GridVideoView* v = playingSelection();
    if (v && v->isCanAudioPlay()) {
        if (v->isAudioPlayInRuning())
            v->stopListen();
        else
            v->listen();
    }
    setViewState(seletedVideoViewController_);
}

// The toolbar's toggle for talking; the push-to-talk button has its own path through
// onSpeakButtonMouseDown and onSpeakButtonMouseUp.
void VQMultiVideoWindowController::speak(ui::View*) {
    GridVideoView* v = playingSelection();
    if (v && v->isCanAudioRecord()) {
        if (v->isAudioRecordInRuning())
            v->stopSpeak();
        else
            v->speak();
    }
    setViewState(seletedVideoViewController_);
}

void VQMultiVideoWindowController::playVideo(ui::View*) {
    // Starting a camera is the device list's double click; this button only stops.
    if (GridVideoView* v = playingSelection()) v->stopVideo();
    // Stopping does not clear the selection, so the toolbar is redrawn for the view just stopped.
    setViewState(seletedVideoViewController_);
}

// Takes the stop as a full disk whichever view reports it, and shows that message for two seconds.
// The current selection is then selected again, which need not be the view that stopped.
void VQMultiVideoWindowController::onStopRecord(VQVideoViewController*) {
    showPromptMessage(kDiskFullKey, kDiskFullShowSec);
    videoViewHasSelected(seletedVideoViewController_);
}

// ---- the push-to-talk button

bool VQMultiVideoWindowController::walkieTalkie() const {
    return toolbar::isWalkieTalkieMode();
}

// The view may be null here: the button still takes its pressed picture, and the release puts it
// back.
void VQMultiVideoWindowController::onSpeakButtonMouseDown(VQSpeakButton*) {
    toolbar::pushToTalkPressed(playingSelection(), downBoxSpeakButton, downBoxlistenButton);
}

// Ends a press in one of three ways. Without a playing view only the picture goes back. Outside
// walkie-talkie mode the release is the click that switches talking on or off, the press having
// changed no more than the picture. In walkie-talkie mode the release ends the talking that the
// press began.
void VQMultiVideoWindowController::onSpeakButtonMouseUp(VQSpeakButton*) {
    GridVideoView* v = playingSelection();
    if (!v) {
        if (downBoxSpeakButton) downBoxSpeakButton->setImages("Speak_1.png");
        return;
    }
    if (!walkieTalkie()) {
        toolbar::talkTapped(*v, downBoxSpeakButton);
        setViewState(v);
        return;
    }
    toolbar::walkieTalkieReleased(*v, downBoxSpeakButton, downBoxlistenButton);
}

// ---- results that refresh the toolbar

void VQMultiVideoWindowController::captureSuccess(const std::string&) {
    setViewState(seletedVideoViewController_);
}
void VQMultiVideoWindowController::captureFail() {}
// The position and the sender are not looked at: a result from any view redraws the toolbar for
// the selected one.
void VQMultiVideoWindowController::onSetReservedPositionSuccess(int64_t, VQVideoViewController*) {
    setViewState(seletedVideoViewController_);
}
void VQMultiVideoWindowController::onSetReservedPositionFail(int64_t, VQVideoViewController*) {
    setViewState(seletedVideoViewController_);
}
// These six are listed in answersToolbarResult, so the results count as answered although nothing
// is done with them.
void VQMultiVideoWindowController::setHighDefinitionSuccess() {}
void VQMultiVideoWindowController::setHighDefinitionFail() {}
void VQMultiVideoWindowController::setStandardDefinitionSuccess() {}
void VQMultiVideoWindowController::setStandardDefinitionFail() {}
void VQMultiVideoWindowController::setFluencySuccess() {}
void VQMultiVideoWindowController::setFluencyFail() {}
// For frame size, quality and bit rate, success and failure take the same step: the toolbar is
// drawn again from the selected view.
void VQMultiVideoWindowController::setFrameSizeSuccess() {
    setViewState(seletedVideoViewController_);
}
void VQMultiVideoWindowController::setFrameSizeFail() {
    setViewState(seletedVideoViewController_);
}
void VQMultiVideoWindowController::setVideoQualitySuccess() {
    setViewState(seletedVideoViewController_);
}
void VQMultiVideoWindowController::setVideoQualityFail() {
    setViewState(seletedVideoViewController_);
}
void VQMultiVideoWindowController::setVideoBitRateSuccess() {
    setViewState(seletedVideoViewController_);
}
void VQMultiVideoWindowController::setVideoBitRateFail() {
    setViewState(seletedVideoViewController_);
}

// ---- the property windows' answers

// The first open property window of that very camera object (an equal serial is not enough: a
// camera listed twice is two objects).
VQInternetProtertySettingWindowController*
VQMultiVideoWindowController::propertyWindowOf(const sdk::TermDeviceRef& camera) const {
    // Without this test a null camera would match a property window that has no device.
    if (!camera) return nullptr;
    // The array also holds dialogs of other kinds, so the kind is checked before the device.
    for (const auto& w : internetProtertyWindowArray_)
        if (w && w->kind() == CameraDialogKind::CloudProperty && w->termDevice() == camera)
            return w->cloudPropertyWindow();
    return nullptr;
}

// The eight answers below work alike: get results go to the window's refresh methods, set results
// to its apply methods, and an answer for a camera without a property window is dropped.
void VQMultiVideoWindowController::onGetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& c,
                                                                         const sdk::Dict& attributes) {
    if (auto* w = propertyWindowOf(c)) w->videoViewRefreshSuccess(attributes);
}
void VQMultiVideoWindowController::onGetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& c, int64_t error) {
    if (auto* w = propertyWindowOf(c)) w->videoViewRefreshFail(error);
}
void VQMultiVideoWindowController::onGetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& c,
                                                                         const sdk::Dict& attributes) {
    if (auto* w = propertyWindowOf(c)) w->audioViewRefreshSuccess(attributes);
}
void VQMultiVideoWindowController::onGetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& c, int64_t error) {
    if (auto* w = propertyWindowOf(c)) w->audioViewRefreshFail(error);
}
void VQMultiVideoWindowController::onSetTermGeneralConfigureVideoSuccess(const sdk::TermDeviceRef& c) {
    if (auto* w = propertyWindowOf(c)) w->videoViewApplySuccess();
}
void VQMultiVideoWindowController::onSetTermGeneralConfigureVideoFail(const sdk::TermDeviceRef& c, int64_t error) {
    if (auto* w = propertyWindowOf(c)) w->videoViewApplyFail(error);
}
void VQMultiVideoWindowController::onSetTermGeneralConfigureAudioSuccess(const sdk::TermDeviceRef& c) {
    if (auto* w = propertyWindowOf(c)) w->audioViewApplySuccess();
}
void VQMultiVideoWindowController::onSetTermGeneralConfigureAudioFail(const sdk::TermDeviceRef& c, int64_t error) {
    if (auto* w = propertyWindowOf(c)) w->audioViewApplyFail(error);
}

// ---- dialogs and buttons

void VQMultiVideoWindowController::showSoftSettingView(ui::View*) {
    // The window is made at the first click and used again until the toolbar is released. If
    // neither the maker nor the registry yields one, nothing is shown and the next click tries
    // again.
    if (!softwareSettingWindow_) {
        if (softwareSettingMaker_) {
            softwareSettingWindow_ = softwareSettingMaker_();
        } else if (const auto* make = ui::appkit::ClassRegistry::shared().owner(kSoftwareSettingClass)) {
            // The registry's factory returns a more general type; an object that is no
            // WindowController becomes null here and is not shown.
            softwareSettingWindow_ = std::dynamic_pointer_cast<ui::appkit::WindowController>((*make)());
        }
    }
    if (softwareSettingWindow_) softwareSettingWindow_->showWindow();
}

void VQMultiVideoWindowController::showHelpView(ui::View*) {
    if (!newGuideWindow_) {
        newGuideWindow_ = std::make_shared<VQNewGuideWindowController>();
        newGuideWindow_->setDelegate(this);
    }
    newGuideWindow_->showWindow();
}

void VQMultiVideoWindowController::upBoxGoHomePage(ui::View*) {
    const auto& shell = ui::appkit::AppKitApplication::shared().services().shell;
    // Without a shell service the click does nothing.
    if (shell) shell->open(homePageAddress());
}

void VQMultiVideoWindowController::showVideoTypeChooseView(ui::View*) {
    // A function set from outside takes the place of the split. The built-in split ignores its
    // view argument, so null will do.
    if (separateMultiWindow_)
        separateMultiWindow_();
    else
        separateMultiWindow(nullptr);
}

} // namespace vq::app
