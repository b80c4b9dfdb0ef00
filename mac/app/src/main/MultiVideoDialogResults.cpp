// The main window as the delegate of every settings dialog: which list loses a dialog that ended,
// which one is ordered out first, which single dialog is let go (and made anew on its next
// request), the action after a camera administrator login, the property results of cameras that
// play nowhere, the talk mode's change and the pad's preset buttons.
#include <algorithm>

#include "app/main/VQMultiVideoWindowController.h"
#include "app/video/VQVideoViewController.h"
#include "session/TermDeviceDelegate.h"
#include "ui/appkit/Application.h"
#include "ui/appkit/Nib.h"
#include "ui/appkit/Timers.h"

namespace vq::app {

namespace {

// A dialog reports its end from inside its own call: it goes once that has returned.
void keepUntilNextPass(std::shared_ptr<void> dialog) {
    // The callback is empty; the queued call is there for the reference it carries, which keeps
    // the dialog alive after its list or member has dropped it. A null dialog queues nothing.
    if (dialog) ui::appkit::performAfterDelay(std::move(dialog), 0, [] {});
}

// A tag that yields no text counts as empty text, so the handlers below can compare plain strings.
std::string tagText(const sdk::Value& tag) {
    return sdk::valueText(tag).value_or("");
}

// A camera playing in no view reports here (held by the window, weakly by the camera): of its
// results only the cloud property window's reads and writes matter, by their tags.
class IdleCameraResults final : public sdk::TermDeviceDelegate {
public:
    // The plain pointer back adds no ownership: the window holds this object, so a shared pointer
    // here would make a cycle and neither would be freed.
    explicit IdleCameraResults(VQMultiVideoWindowController* w) : w_(w) {}

    // The tag given with the request comes back with the answer and is the one thing that tells a
    // video read from an audio read; the dictionary is passed on as it came. An answer with
    // another tag is dropped.
    void onGetTermGeneralConfigSuccess(const sdk::TermDeviceRef& d, const sdk::Dict& a,
                                       const sdk::Value& tag) override {
        const std::string t = tagText(tag);
        if (t == kVideoPropertyTag) w_->onGetTermGeneralConfigureVideoSuccess(d, a);
        if (t == kAudioPropertyTag) w_->onGetTermGeneralConfigureAudioSuccess(d, a);
    }
    // Failures are sorted by the same two tags, so the window hears which half of the properties
    // could not be read, together with the error code.
    void onGetTermGeneralConfigFail(const sdk::TermDeviceRef& d, const sdk::Value& tag, int64_t e) override {
        const std::string t = tagText(tag);
        if (t == kVideoPropertyTag) w_->onGetTermGeneralConfigureVideoFail(d, e);
        if (t == kAudioPropertyTag) w_->onGetTermGeneralConfigureAudioFail(d, e);
    }
    // A successful write carries no values back, so the window is told the camera alone.
    void onSetTermGeneralConfigSuccess(const sdk::TermDeviceRef& d, const sdk::Value& tag) override {
        const std::string t = tagText(tag);
        if (t == kVideoPropertyTag) w_->onSetTermGeneralConfigureVideoSuccess(d);
        if (t == kAudioPropertyTag) w_->onSetTermGeneralConfigureAudioSuccess(d);
    }
    void onSetTermGeneralConfigFail(const sdk::TermDeviceRef& d, const sdk::Value& tag, int64_t e) override {
        const std::string t = tagText(tag);
        if (t == kVideoPropertyTag) w_->onSetTermGeneralConfigureVideoFail(d, e);
        if (t == kAudioPropertyTag) w_->onSetTermGeneralConfigureAudioFail(d, e);
    }

private:
    VQMultiVideoWindowController* w_;
};

// The window holds it, the settings window weakly: a report after the window went reaches nothing.
class SoftwareSettingLink final : public SoftwareSettingReports {
public:
    // Each report is passed straight to the window's method of the same name; the link keeps no
    // state, so one object can serve every settings window made later.
    explicit SoftwareSettingLink(VQMultiVideoWindowController* w) : w_(w) {}
    void onSoftwareSettingWindowDone() override { w_->onSoftwareSettingWindowDone(); }
    void onSoftwareSettingWindowDoneWithVoiceFormatChanged() override {
        w_->onSoftwareSettingWindowDoneWithVoiceFormatChanged();
    }
    void onSoftwareSettingWindowApplyWithVoiceFormatChanged() override {
        w_->onSoftwareSettingWindowApplyWithVoiceFormatChanged();
    }
    void onSoftwareSettingWindowCancel() override { w_->onSoftwareSettingWindowCancel(); }
    void onSoftwareSettingWindowClose() override { w_->onSoftwareSettingWindowClose(); }

private:
    VQMultiVideoWindowController* w_;
};

// The maker lives inside the function, so it is constructed on first use and may be set from
// another file's start-up code whatever the order of static initialisation. It starts empty.
SoftwareSettingMaker& defaultSoftwareSettingMaker() {
    static SoftwareSettingMaker maker;
    return maker;
}

} // namespace

// Replaces the maker for settings windows made from now on; one that is already open is not
// touched.
void setDefaultSoftwareSettingMaker(SoftwareSettingMaker make) {
    defaultSoftwareSettingMaker() = std::move(make);
}

// An installed maker comes first, then the class registered under the controller's name, and null
// when there is neither. Callers must be ready for null.
std::shared_ptr<ui::appkit::WindowController> VQMultiVideoWindowController::makeSoftwareSettingWindow() {
    if (const SoftwareSettingMaker& make = defaultSoftwareSettingMaker()) {
        // The link is made once and kept in the member. The settings window holds it weakly, so a
        // link held by a local variable alone would be gone as soon as this method returned.
        if (!softwareSettingReports_) softwareSettingReports_ = std::make_shared<SoftwareSettingLink>(this);
        return make(softwareSettingReports_);
    }
    // The registered class is made without the link. The cast gives null when the object made is
    // no window controller.
    if (const auto* make = ui::appkit::ClassRegistry::shared().owner("VQSoftwareSettingWindowController"))
        return std::dynamic_pointer_cast<ui::appkit::WindowController>((*make)());
    return nullptr;
}

// IdleCameraResults is private to this file, so this factory is how the window's other code gets
// one, as the plain delegate type.
std::shared_ptr<sdk::TermDeviceDelegate>
VQMultiVideoWindowController::makeIdleCameraResults(VQMultiVideoWindowController* window) {
    return std::make_shared<IdleCameraResults>(window);
}

// ---- forgetting dialogs

void VQMultiVideoWindowController::forgetDialog(DialogList& list, CameraDialog& dialog, bool everyOccurrence,
                                                bool orderOut) {
    // Entries are matched by address, not by camera. With a list of A, B, A and everyOccurrence
    // set, both A entries go and B stays; without it the first A goes and the method returns. A
    // dialog that is not in the list changes nothing, so a second report of the same end does no
    // harm.
    bool hidden = false;
    for (auto it = list.begin(); it != list.end();) {
        if (it->get() != &dialog) {
            ++it;
            continue;
        }
        // The window is ordered out once, however many entries point to it. The iterator is used
        // again afterwards, so orderOut must not change this list.
        if (orderOut && !hidden) {
            (*it)->orderOut();
            hidden = true;
        }
        // The reference is queued before the erase, which may drop the last other one while the
        // dialog is still running the call that led here.
        keepUntilNextPass(*it);
        it = list.erase(it);
        if (!everyOccurrence) return;
    }
}

// Empties the member, which is what lets the next request make a new dialog. Calling it again on
// an empty member does nothing.
void VQMultiVideoWindowController::releaseSingleDialog(std::shared_ptr<ui::appkit::WindowController>& dialog,
                                                       bool orderOut) {
    if (!dialog) return;
    // A window that was never loaded has nothing to hide, so it is not asked for.
    if (orderOut && dialog->isWindowLoaded())
        if (ui::Window* w = dialog->window()) w->orderOut();
    // This passes a copy, so the object outlives the reset on the next line until the queued call
    // has run.
    keepUntilNextPass(dialog);
    dialog.reset();
}

// The same steps for camera dialogs, which order themselves out and need no test for a loaded
// window.
void VQMultiVideoWindowController::releaseSingleDialog(std::shared_ptr<CameraDialog>& dialog, bool orderOut) {
    if (!dialog) return;
    if (orderOut) dialog->orderOut();
    keepUntilNextPass(dialog);
    dialog.reset();
}

// ---- the per-camera dialogs

void VQMultiVideoWindowController::onAuthenAdminInfoSuccess(CameraDialog& login,
                                                            const std::shared_ptr<sdk::Dict>& nextAction) {
    // The login is not forgotten here: runNextAction takes it off localAuthenWindowArray_ itself,
    // and does nothing for a login that is no longer listed.
    runNextAction(login, nextAction);
}

void VQMultiVideoWindowController::onAuthenAdminInfoWindowCancel(CameraDialog& login) {
    // Every entry of this login goes, and its next action goes with it, since runNextAction is not
    // called on this path.
    forgetDialog(localAuthenWindowArray_, login, true, false);
}

void VQMultiVideoWindowController::onAuthenAdminInfoWindowClose(CameraDialog& login) {
    forgetDialog(localAuthenWindowArray_, login, true, false);
}

void VQMultiVideoWindowController::onTermDeviceAdminInfoWindowSuccess(CameraDialog& dialog) {
    // Success orders the window out as well; the close report below leaves the window alone and
    // just drops the entry.
    forgetDialog(setTermDeviceAdminInfoArray_, dialog, false, true);
}

void VQMultiVideoWindowController::onTermDeviceAdminInfoWindowClose(CameraDialog& dialog) {
    forgetDialog(setTermDeviceAdminInfoArray_, dialog, false, false);
}

void VQMultiVideoWindowController::onSetAdminPasswordSuccess(CameraDialog& dialog) {
    // As with the administrator account, success hides the window, while cancel and close just
    // drop it from the list.
    forgetDialog(setTermDeviceVideoPasswordArray_, dialog, false, true);
}

void VQMultiVideoWindowController::onSetAdminPasswordoWindowCancel(CameraDialog& dialog) {
    forgetDialog(setTermDeviceVideoPasswordArray_, dialog, false, false);
}

void VQMultiVideoWindowController::onSetAdminPasswordWindowClose(CameraDialog& dialog) {
    forgetDialog(setTermDeviceVideoPasswordArray_, dialog, false, false);
}

void VQMultiVideoWindowController::onLocalProtertySettingWindowCancel(CameraDialog& dialog) {
    // Cancel has to hide the settings window here; on close the list entry is all that is left to
    // remove.
    forgetDialog(setTermDeviceProtertyArray_, dialog, false, true);
}

void VQMultiVideoWindowController::onLocalProtertySettingWindowClose(CameraDialog& dialog) {
    forgetDialog(setTermDeviceProtertyArray_, dialog, false, false);
}

void VQMultiVideoWindowController::onCanConnectionMSGSendWindow(CameraDialog& dialog) {
    // Only a property window this window holds names the receiver of the account's answer.
    const bool held = std::any_of(internetProtertyWindowArray_.begin(), internetProtertyWindowArray_.end(),
                                  [&](const auto& w) { return w.get() == &dialog; });
    if (held) setCanConnectionMSGSendWindow(dialog.cloudPropertyWindow());
}

void VQMultiVideoWindowController::onInternetProtertyWindowDone(CameraDialog& dialog) {
    // The receiver is cleared before its dialog is let go, so the account's answer is not sent to
    // a window that has ended. When another property window has since become the receiver, the two
    // differ and that one keeps its place.
    if (canConnectionMSGSendWindow() && canConnectionMSGSendWindow() == dialog.cloudPropertyWindow())
        setCanConnectionMSGSendWindow(nullptr);
    forgetDialog(internetProtertyWindowArray_, dialog, false, false);
}

void VQMultiVideoWindowController::onInternetProtertyWindowCancel(CameraDialog& dialog) {
    // Cancel and close share the path of done, so the receiver is cleared whichever way the window
    // ends.
    onInternetProtertyWindowDone(dialog);
}

void VQMultiVideoWindowController::onInternetProtertyWindowClose(CameraDialog& dialog) {
    onInternetProtertyWindowDone(dialog);
}

// ---- the single dialogs

void VQMultiVideoWindowController::onAddDeviceWindowCancel() {
    // Cancel orders the window out before letting it go; close skips that step.
    releaseSingleDialog(addDeviceWindow_, true);
}

void VQMultiVideoWindowController::onAddDeviceWindowClose() {
    releaseSingleDialog(addDeviceWindow_, false);
}

void VQMultiVideoWindowController::onAddLocalDeviceWindowCancel() {
    releaseSingleDialog(addLocalDeviceWindow_, false);
}

void VQMultiVideoWindowController::onAddLocalDeviceWindowClose() {
    releaseSingleDialog(addLocalDeviceWindow_, false);
}

void VQMultiVideoWindowController::onSoftwareSettingWindowDone() {
    releaseSingleDialog(softwareSettingWindow_, true);
}

void VQMultiVideoWindowController::onSoftwareSettingWindowCancel() {
    releaseSingleDialog(softwareSettingWindow_, true);
}

void VQMultiVideoWindowController::onSoftwareSettingWindowClose() {
    releaseSingleDialog(softwareSettingWindow_, false);
}

void VQMultiVideoWindowController::onSoftwareSettingWindowDoneWithVoiceFormatChanged() {
    // The dialog is released first, so softwareSettingWindow_ is already empty while the views are
    // being stopped.
    releaseSingleDialog(softwareSettingWindow_, true);
    voiceFormatChanged();
}

void VQMultiVideoWindowController::onSoftwareSettingWindowApplyWithVoiceFormatChanged() {
    // Apply leaves the settings window open and held, so the format can be changed again from the
    // same window.
    voiceFormatChanged();
}

void VQMultiVideoWindowController::newGuideWindowPlayOver() {
    if (!newGuideWindow_) return;
    if (newGuideWindow_->isWindowLoaded())
        if (ui::Window* w = newGuideWindow_->window()) w->orderOut();
    keepUntilNextPass(newGuideWindow_);
    newGuideWindow_.reset();
}

void VQMultiVideoWindowController::cameraDialogFinished(CameraDialog& dialog, CameraDialogEnd how) {
    using E = CameraDialogEnd;
    // Turns the dialog's kind and the way it ended into the matching report. Each kind treats the
    // three endings in its own way, so a new kind needs its own case here.
    switch (dialog.kind()) {
    case CameraDialogKind::Login:
        // Its success is the login itself, which runs the next action.
        if (how == E::Cancel) onAuthenAdminInfoWindowCancel(dialog);
        if (how == E::Close) onAuthenAdminInfoWindowClose(dialog);
        return;
    // Done and cancel take the same way and order the window out; close alone does not.
    case CameraDialogKind::LanSettings:
        if (how == E::Close)
            onLocalProtertySettingWindowClose(dialog);
        else
            onLocalProtertySettingWindowCancel(dialog);
        return;
    // Cancel is treated like close: the entry goes and the window is not ordered out.
    case CameraDialogKind::AdminAccount:
        if (how == E::Done)
            onTermDeviceAdminInfoWindowSuccess(dialog);
        else
            onTermDeviceAdminInfoWindowClose(dialog);
        return;
    case CameraDialogKind::VideoPassword:
        if (how == E::Done) onSetAdminPasswordSuccess(dialog);
        if (how == E::Cancel) onSetAdminPasswordoWindowCancel(dialog);
        if (how == E::Close) onSetAdminPasswordWindowClose(dialog);
        return;
    case CameraDialogKind::CloudProperty:
        if (how == E::Done) onInternetProtertyWindowDone(dialog);
        if (how == E::Cancel) onInternetProtertyWindowCancel(dialog);
        if (how == E::Close) onInternetProtertyWindowClose(dialog);
        return;
    case CameraDialogKind::AddCloudCamera:
        // A dialog this window let go already reaches nothing here.
        if (addDeviceWindow_.get() != &dialog) return;
        // Done falls in with close here: the dialog is released without being ordered out.
        if (how == E::Cancel)
            onAddDeviceWindowCancel();
        else
            onAddDeviceWindowClose();
        return;
    case CameraDialogKind::AddLanCamera:
        // Its done is the address, which adds the camera.
        if (addLocalDeviceWindow_.get() != &dialog || how == E::Done) return;
        if (how == E::Cancel)
            onAddLocalDeviceWindowCancel();
        else
            onAddLocalDeviceWindowClose();
        return;
    }
}

// ---- the talk mode

void VQMultiVideoWindowController::voiceFormatChanged() {
    // Each single window stops its own listening and talking.
    if (isInSingleVideoType_) {
        // The grid's views are left alone in this mode, because the method returns after the note.
        postToSingleWindows(SingleWindowNote::VoiceFormatChanged);
        return;
    }
    // The loop runs over a copy, which holds the views and stays valid should a stop call change
    // the grid's own array. Talking and listening are tested separately, as a view may be doing
    // one, both or neither.
    for (const ViewRef& v : std::vector<ViewRef>(videoViewControllerArray_)) {
        if (!v->isPlaying()) continue;
        if (v->isAudioRecordInRuning()) v->stopSpeak();
        if (v->isAudioPlayInRuning()) v->stopListen();
    }
    // The controls are refreshed once, after all views have stopped, and for the selected view
    // alone.
    setViewState(seletedVideoViewController_);
}

// ---- the preset buttons (the view checks that it plays and that the camera has presets)

void VQMultiVideoWindowController::yunTaiAddOnePosition(ui::View*) {
    // Preset numbers start at 1. With no view selected the button does nothing; the same holds for
    // the other seven.
    if (seletedVideoViewController_) seletedVideoViewController_->setReservedPosition(1);
}
void VQMultiVideoWindowController::yunTaiAddTwoPosition(ui::View*) {
    if (seletedVideoViewController_) seletedVideoViewController_->setReservedPosition(2);
}
void VQMultiVideoWindowController::yunTaiAddThreePosition(ui::View*) {
    if (seletedVideoViewController_) seletedVideoViewController_->setReservedPosition(3);
}
void VQMultiVideoWindowController::yunTaiAddFourPosition(ui::View*) {
    if (seletedVideoViewController_) seletedVideoViewController_->setReservedPosition(4);
}
void VQMultiVideoWindowController::yunTaiGotoOnePosition(ui::View*) {
    // Uses the same number that yunTaiAddOnePosition stored, so the two sets of buttons must stay
    // in step.
    if (seletedVideoViewController_) seletedVideoViewController_->gotoReservedPosition(1);
}
void VQMultiVideoWindowController::yunTaiGotoTwoPosition(ui::View*) {
    if (seletedVideoViewController_) seletedVideoViewController_->gotoReservedPosition(2);
}
void VQMultiVideoWindowController::yunTaiGotoThreePosition(ui::View*) {
    if (seletedVideoViewController_) seletedVideoViewController_->gotoReservedPosition(3);
}
void VQMultiVideoWindowController::yunTaiGotoFourPosition(ui::View*) {
    if (seletedVideoViewController_) seletedVideoViewController_->gotoReservedPosition(4);
}

} // namespace vq::app
