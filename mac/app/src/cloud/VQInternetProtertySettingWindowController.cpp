// The cloud property window's frame (load, tabs, Cancel and close, the two error tables) and its
// device tab, whose requests go to the cloud connection.
#include "app/cloud/VQInternetProtertySettingWindowController.h"

#include "app/account/VQUserViewController.h"
#include "app/prompt/VQPromptMessageWindowController.h"
#include "session/CamConnection.h"
#include "session/SdkError.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using C = VQInternetProtertySettingWindowController;

namespace {
// Keys of the device record the service answers with. userProtertyDict files its copies under the
// same keys, so the refresh, apply and fail paths below all have to use these.
constexpr const char* kEquipNoKey = "EquipNO";
constexpr const char* kNameKey = "Name";
constexpr const char* kVersionKey = "CurrentFirmwareVersion";
// Goes in front of the version the service sends when isZep holds: "1.2" is shown as "6930.1.2".
constexpr const char* kZepVersionPrefix = "6930.";
} // namespace

C::VQInternetProtertySettingWindowController() : WindowController(kInternetProtertySettingWindowControllerNib) {}

// The members are registered under string names, odd spellings included, so renaming a member in
// the code does not rename its entry. The table is a local static, built on the first call and
// shared by every later one.
const ui::appkit::ClassTable& C::table() {
    static const ui::appkit::ClassTable t =
        ui::appkit::ClassTableOf<C>("VQInternetProtertySettingWindowController", &WindowController::table())
            .outlet("nameAndStatusButton", &C::nameAndStatusButton)
            .outlet("videoSettingButton", &C::videoSettingButton)
            .outlet("audioSettingButton", &C::audioSettingButton)
            .outlet("protertyTargetView", &C::protertyTargetView)
            .outlet("userProtertyView", &C::userProtertyView)
            .outlet("videoProtertyView", &C::videoProtertyView)
            .outlet("audioProtertyView", &C::audioProtertyView)
            .outlet("equipNO", &C::equipNO)
            .outlet("equipName", &C::equipName)
            .outlet("currentVersion", &C::currentVersion)
            .outlet("videoViewCompressPupUpButton", &C::videoViewCompressPupUpButton)
            .outlet("videoViewResolutionPopUpButton", &C::videoViewResolutionPopUpButton)
            .outlet("videoViewMaxFrameRate", &C::videoViewMaxFrameRate)
            .outlet("videoViewBandwidthPopUpButton", &C::videoViewBandwidthPopUpButton)
            .outlet("videoViewQualityPopUpButton", &C::videoViewQualityPopUpButton)
            .outlet("videoViewPowerFrequencyPopUpButton", &C::videoViewPowerFrequencyPopUpButton)
            .outlet("videoViewVariableCodeStream", &C::videoViewVariableCodeStream)
            .outlet("showTimeLabel", &C::showTimeLabel)
            .outlet("startAccessUnit", &C::startAccessUnit)
            .outlet("startVideoDelayedEffect", &C::startVideoDelayedEffect)
            .outlet("videoViewAdancedSettingView", &C::videoViewAdancedSettingView)
            .outlet("enableAudioInput", &C::enableAudioInput)
            .outlet("enableAllAccessAudioInput", &C::enableAllAccessAudioInput)
            .outlet("audioInputSlider", &C::audioInputSlider)
            .outlet("enableAudioOutput", &C::enableAudioOutput)
            .outlet("enableAllAccessAudioOutput", &C::enableAllAccessAudioOutput)
            .outlet("audioOutputSlider", &C::audioOutputSlider)
            .action("showUserView:", &C::showUserView)
            .action("showVideoView:", &C::showVideoView)
            .action("showAudioView:", &C::showAudioView)
            .action("userProtertyViewRefresh:", &C::userProtertyViewRefresh)
            .action("userProtertyViewDone:", &C::userProtertyViewDone)
            .action("userProtertyViewCancel:", &C::userProtertyViewCancel)
            .action("userProtertyViewApply:", &C::userProtertyViewApply)
            .action("videoViewRefresh:", &C::videoViewRefresh)
            .action("videoViewDone:", &C::videoViewDone)
            .action("videoViewCancel:", &C::videoViewCancel)
            .action("videoViewApply:", &C::videoViewApply)
            .action("videoViewShowAdancedView:", &C::videoViewShowAdancedView)
            .action("audioViewRefresh:", &C::audioViewRefresh)
            .action("audioViewDone:", &C::audioViewDone)
            .action("audioViewCancel:", &C::audioViewCancel)
            .action("audioViewApply:", &C::audioViewApply);
    return t;
}

// False as well when the camera object is gone, so callers then take the path of the other
// platforms: no version prefix, and the 1280 width is neither offered nor sent.
bool C::isZep() const {
    const sdk::TermDeviceRef d = getTermDevice();
    return d && d->platform == kInternetProtertyZepPlatform;
}

void C::show(const std::string& key) const {
    showPromptMessage(key, kPromptDefaultShowSec);
}

void C::windowDidLoad() {
    WindowController::windowDidLoad();
    const sdk::TermDeviceRef device = getTermDevice();
    const std::string name = device && device->deviceName ? *device->deviceName : std::string();
    const std::string number = device && device->deviceNumber ? *device->deviceNumber : std::string();
    const auto& strings = ui::appkit::AppKitApplication::shared().services().strings;
    const std::string title = strings ? strings->text("kIpcamProtertyWindowTitle") : "kIpcamProtertyWindowTitle";
    // The device's name leads the title, or its number when the name is missing or empty; with
    // neither, the title text stands alone.
    window_->setTitle((name.empty() ? number : name) + title);
    window_->contentView().setColour({230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0});
    // Goes through showTab, which also starts the first device query, so the window asks for its
    // data while it loads.
    showUserView(nullptr);
    videoViewAdancedSettingView->setHidden(true);
    if (!isZep()) {
        // Tag 0 is the 1280 width, which videoEntriesToSend leaves out when isZep is false; hiding
        // the item keeps the user from picking a width that would not be sent. It is found by its
        // tag, not by its place in the list, and a list without it is left alone.
        const int at = videoViewResolutionPopUpButton->list().indexOfTag(0);
        if (at >= 0) videoViewResolutionPopUpButton->list().setHidden(at, true);
    }
}

void C::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    tell("onInternetProtertyWindowClose:", [this](auto& d) { d.onInternetProtertyWindowClose(this); });
}

// ---- tabs

void C::showTab(ui::Button* button, ui::View* view) {
    // Set before the early return below, so a click on the tab already showing still leaves its
    // button On and the other two Off.
    for (ui::Button* b : {nameAndStatusButton, videoSettingButton, audioSettingButton})
        b->setState(b == button ? ui::ButtonState::On : ui::ButtonState::Off);
    // The tab on show is not loaded again: a second click sends no request and keeps what the user
    // has typed.
    if (view->superview() == protertyTargetView) return;
    protertyTargetView->removeAllSubviews();
    protertyTargetView->addSubview(view->shared_from_this());
    // The view takes the target's present size each time it is put in.
    view->setFrame(protertyTargetView->bounds());
    // Each switch to another tab asks for its values afresh. Any view other than the first two
    // counts as the audio tab, so a fourth tab would need a branch of its own here.
    if (view == userProtertyView)
        userProtertyViewRefresh(nullptr);
    else if (view == videoProtertyView)
        videoViewRefresh(nullptr);
    else
        audioViewRefresh(nullptr);
}

void C::showUserView(ui::View*) {
    showTab(nameAndStatusButton, userProtertyView);
}
void C::showVideoView(ui::View*) {
    showTab(videoSettingButton, videoProtertyView);
}
void C::showAudioView(ui::View*) {
    showTab(audioSettingButton, audioProtertyView);
}

// The one way out for Cancel on all three tabs. It only tells the delegate; fields and saved
// values stay as they are.
void C::userProtertyViewCancel(ui::View*) {
    tell("onInternetProtertyWindowCancel:", [this](auto& d) { d.onInternetProtertyWindowCancel(this); });
}
void C::videoViewCancel(ui::View*) {
    userProtertyViewCancel(nullptr);
}
void C::audioViewCancel(ui::View*) {
    userProtertyViewCancel(nullptr);
}

// ---- errors

void C::handleCamConnectionError(int64_t error) {
    // A code without a message key gives a null and shows nothing.
    if (const char* key = comConnectionErrorKey(static_cast<long>(error))) show(key);
}

// Used by the video and audio tabs when a read or write cannot be started. Codes outside these
// three pass without a prompt.
void C::handleTermDeviceError(int64_t error) {
    switch (error) {
    case sdk::kSdkErrInvalidArgument:
        show("kIPCAMErrorInvalidParam");
        break;
    case sdk::kSdkErrUnreachable:
        show("kIPCAMErrorNotOnline");
        break;
    case sdk::kSdkErrWrongState:
        show("kIPCAMErrorWrongState");
        break;
    default:
        break;
    }
}

// ---- the device tab

void C::userProtertyViewRefresh(ui::View*) {
    const sdk::TermDeviceRef device = getTermDevice();
    sdk::SdkError error = 0;
    // Without a connection nothing can start, and there is no code to show.
    if (!camConnection_) return;
    // True means only that the query has started. The delegate hears of it just in that case; a
    // refusal is reported here at once.
    if (camConnection_->queryDeviceInfo(device ? device->deviceNumber : std::nullopt, kInternetProtertyTimeoutSec,
                                        &error))
        tell("onCanConnectionMSGSendWindow:", [this](auto& d) { d.onCanConnectionMSGSendWindow(this); });
    else
        handleCamConnectionError(error);
}

// Shared by Done and Apply. False means no request is out: either there is no connection, which
// shows nothing, or the call was refused and its error has been handled here.
bool C::startDeviceRename() {
    const sdk::TermDeviceRef device = getTermDevice();
    sdk::SdkError error = 0;
    if (!camConnection_) return false;
    // The name as typed, the empty text too; the service takes it as it is.
    if (camConnection_->configureDeviceInfo(device ? device->deviceNumber : std::nullopt, equipName->value(),
                                            std::nullopt, kInternetProtertyTimeoutSec, &error))
        return true;
    handleCamConnectionError(error);
    return false;
}

// The delegate is told as soon as the rename has started, without waiting for its result. If it
// cannot start, no Done is sent.
void C::userProtertyViewDone(ui::View*) {
    if (startDeviceRename())
        tell("onInternetProtertyWindowDone:", [this](auto& d) { d.onInternetProtertyWindowDone(this); });
}

void C::userProtertyViewApply(ui::View*) {
    if (startDeviceRename())
        tell("onCanConnectionMSGSendWindow:", [this](auto& d) { d.onCanConnectionMSGSendWindow(this); });
}

// Fills the fields and the saved copies together from one record. A key the record lacks reads as
// empty and so clears its field, unlike the video and audio tabs, which leave the control of a
// missing entry alone.
void C::userProtertyViewRefreshSuccess(const std::map<std::string, std::string>& record) {
    auto text = [&](const char* key) {
        const auto it = record.find(key);
        return it == record.end() ? std::string() : it->second;
    };
    // Shown as plain text: a field never interprets what the service sends.
    for (const auto& [key, field] : {std::pair{kEquipNoKey, equipNO}, std::pair{kNameKey, equipName}}) {
        field->setValue(text(key));
        userProtertyDict[key] = text(key);
    }
    const std::string version = text(kVersionKey);
    // Presence is tested apart from the text, so a missing version leaves the field empty and not
    // showing a bare "6930.".
    const bool present = record.count(kVersionKey) > 0;
    currentVersion->setValue(present && isZep() ? kZepVersionPrefix + version : version);
    // The copy is the version as the service sent it, without the prefix.
    userProtertyDict[kVersionKey] = version;
}

// Clears the saved copies along with the fields, so a later failed rename cannot bring back values
// from before this failure.
void C::userProtertyViewRefreshFail(int64_t) {
    show("kIpcamGetProtertyFail");
    for (ui::TextField* f : {equipNO, equipName, currentVersion})
        f->setValue(std::string());
    for (const char* key : {kEquipNoKey, kNameKey, kVersionKey})
        userProtertyDict[key] = std::string();
}

// The fields' present texts become the saved copies, which userProtertyViewApplyFail puts back
// after a later failure.
void C::userProtertyViewApplySuccess() {
    userProtertyDict[kEquipNoKey] = equipNO->value();
    userProtertyDict[kNameKey] = equipName->value();
    userProtertyDict[kVersionKey] = currentVersion->value();
}

// Undoes the user's edits by putting the saved copies back into the fields.
void C::userProtertyViewApplyFail(int64_t) {
    show("kIpcamGetProtertyFail");
    auto previous = [&](const char* key) {
        // Looked up with find so that reading a key never saved gives an empty text without adding
        // an entry.
        const auto it = userProtertyDict.find(key);
        return it == userProtertyDict.end() ? std::string() : it->second;
    };
    equipNO->setValue(previous(kEquipNoKey));
    equipName->setValue(previous(kNameKey));
    currentVersion->setValue(previous(kVersionKey));
}

} // namespace vq::app
