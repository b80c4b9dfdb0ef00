/*
 * Carries the frame of the camera settings window: its LAN clients, the nib bindings, tab
 * switching and the routing of replies. The constructor creates a separate client per kind of
 * request, all reporting to this one object. Showing a tab swaps its view in and, except on the
 * equipment tab, starts a fresh read. Configuration requests go out through startConfigRead and
 * startConfigWrite with the credentials on the camera object, and the reply is matched to its tab
 * by the address of the client that sent it. Reply handlers hold a reference to the controller,
 * because closing the window may make the delegate release it.
 */
#include "settings/VQLocalProtertySettingWindowController.h"

#include <charconv>
#include <cstdio>

#include "app/prompt/VQPromptMessageWindowController.h"
#include "settings/AdminEntry.h"
#include "settings/VQAddDeviceWindowController.h"
#include "settings/VQSoftwareSettingWindowController.h"
#include "ui/appkit/Application.h"

namespace vq::app {

using ui::appkit::ClassTable;
using ui::appkit::ClassTableOf;
using C = VQLocalProtertySettingWindowController;

namespace {
// Holds the replaceable source of LAN clients. It is empty until one is set, and makeLocalSetting
// then falls back to the real client.
C::LocalSettingFactory& factory() {
    static C::LocalSettingFactory f;
    return f;
}
} // namespace

// Has to be called before a window is constructed, since the constructor creates its clients at
// once; windows that already exist keep theirs.
void C::setLocalSettingFactory(LocalSettingFactory f) {
    factory() = std::move(f);
}

// Turns the "result" text of a reply into one of five kinds. No reply, or a reply without that
// entry, counts as a timeout. The whole text must be one integer that fits an int: "0" is Success,
// "1" Failure and "2" WrongAdmin, while "3", "-1", "", "0x" and " 0" all give Other. Callers rely
// on Success meaning that the result pointer is not null.
LocalReply LocalReply::of(const lan::LocalSettingResult* result) {
    const std::optional<std::string> text = result ? result->get("result") : std::nullopt;
    if (!text) return {Kind::Timeout};
    int code = 0;
    const char* end = text->data() + text->size();
    // from_chars skips no leading blanks and stops at the first character that is not part of the
    // number, so comparing its end with the end of the text is what catches trailing characters. A
    // number too large for int comes back as an error, not as a wrapped value.
    const auto [at, ec] = std::from_chars(text->data(), end, code);
    // A reply whose result is no number is not taken as a success.
    if (text->empty() || ec != std::errc() || at != end) return {Kind::Other};
    switch (code) {
    case 0:
        return {Kind::Success};
    case 1:
        return {Kind::Failure};
    case 2:
        return {Kind::WrongAdmin};
    default:
        return {Kind::Other};
    }
}

// Creates a client already wired to this window. The delegate pointer borrows the token's lifetime
// rather than the controller's, which lets this run inside the constructor, before any shared
// pointer owns the object.
std::shared_ptr<lan::LocalSetting> C::makeLocalSetting() {
    auto s = factory() ? factory()() : lan::LocalSetting::create();
    // The clients hold their delegate weakly: through the token, which goes with this window.
    s->setDelegate(
        std::shared_ptr<lan::LocalSettingDelegate>(replyToken_, static_cast<lan::LocalSettingDelegate*>(this)));
    return s;
}

C::VQLocalProtertySettingWindowController() : WindowController(kLocalProtertySettingNib) {
    // Creates the fifteen clients up front, so a tab can send without checking for null. Several
    // exist because the reply callbacks tell requests apart by sender alone; sharing a client
    // between two tabs would send the reply to both handlers.
    for (auto* member : {&nameViewLocalSetting, &timeViewLocalSetting, &timeViewTimeZoneLocalSetting,
                         &videoViewLocalSetting, &audioViewLocalSetting, &ipAddrLocalSetting, &wifiAddrLocalSetting,
                         &searchWifiLocalSetting, &alarmLocalSetting, &secondAlarmLocalSetting, &ftpLocalSetting,
                         &smtpLocalSetting, &recordLocalSetting, &captureLocalSetting, &equipmentLocalSetting})
        *member = makeLocalSetting();
    showUpdateTime = 0;
}

C::~VQLocalProtertySettingWindowController() {
    // Replies still under way reach nobody.
    for (lan::LocalSetting* s : localSettings())
        s->setDelegate(nullptr);
    stopCountdowns();
}

// Lists the same fifteen clients as the constructor. A new client has to be added in both places,
// or the destructor will leave its delegate set. The pointers are borrowed; the members keep
// ownership.
std::vector<lan::LocalSetting*> C::localSettings() const {
    return {nameViewLocalSetting.get(),    timeViewLocalSetting.get(),   timeViewTimeZoneLocalSetting.get(),
            videoViewLocalSetting.get(),   audioViewLocalSetting.get(),  ipAddrLocalSetting.get(),
            wifiAddrLocalSetting.get(),    searchWifiLocalSetting.get(), alarmLocalSetting.get(),
            secondAlarmLocalSetting.get(), ftpLocalSetting.get(),        smtpLocalSetting.get(),
            recordLocalSetting.get(),      captureLocalSetting.get(),    equipmentLocalSetting.get()};
}

const ClassTable& C::table() {
    // Binds outlet and action names to members, once for all instances and on top of the base
    // table. The strings are keys that must match the nib letter for letter, odd spellings such as
    // "equipmenViewBrowseFile:" and "alarmViewStmpCancel:" included. An action name ends in a
    // colon, as AppKit selectors with one argument do. A new control needs its line here as well
    // as its member.
    static const ClassTable t =
        ClassTableOf<C>("VQLocalProtertySettingWindowController", &WindowController::table())
            .outlet("nameButton", &C::nameButton)
            .outlet("timeButton", &C::timeButton)
            .outlet("videoButton", &C::videoButton)
            .outlet("audioButton", &C::audioButton)
            .outlet("ipAddrButton", &C::ipAddrButton)
            .outlet("WIFIButton", &C::WIFIButton)
            .outlet("alarmButton", &C::alarmButton)
            .outlet("equipmentButton", &C::equipmentButton)
            .outlet("targetView", &C::targetView)
            .outlet("nameAndStatusView", &C::nameAndStatusView)
            .outlet("timeSettingView", &C::timeSettingView)
            .outlet("videoSettingView", &C::videoSettingView)
            .outlet("audioSettingView", &C::audioSettingView)
            .outlet("ipAddrSettingView", &C::ipAddrSettingView)
            .outlet("WIFISettingView", &C::WIFISettingView)
            .outlet("alarmSettingView", &C::alarmSettingView)
            .outlet("equipmentSettingView", &C::equipmentSettingView)
            .outlet("updatingView", &C::updatingView)
            .outlet("updateTimeLabel", &C::updateTimeLabel)
            .outlet("showTimeView", &C::showTimeView)
            .outlet("restartTimeLabel", &C::restartTimeLabel)
            .outlet("videoViewAdvanceSettingView", &C::videoViewAdvanceSettingView)
            .outlet("videoViewResolutionPopUpButton", &C::videoViewResolutionPopUpButton)
            .outlet("videoViewConvertCameraPopUpButton", &C::videoViewConvertCameraPopUpButton)
            .outlet("captureSizePopUpButton", &C::captureSizePopUpButton)
            .outlet("nameViewEquipNO", &C::nameViewEquipNO)
            .outlet("nameViewDeviceName", &C::nameViewDeviceName)
            .outlet("nameViewIPAddr", &C::nameViewIPAddr)
            .outlet("nameViewWIFIIPAddr", &C::nameViewWIFIIPAddr)
            .outlet("nameViewMacAddr", &C::nameViewMacAddr)
            .outlet("nameViewDeviceStatus", &C::nameViewDeviceStatus)
            .outlet("nameViewProductModel", &C::nameViewProductModel)
            .outlet("nameViewHardwareVersion", &C::nameViewHardwareVersion)
            .outlet("nameViewCurrentHardwareVersion", &C::nameViewCurrentHardwareVersion)
            .outlet("nameViewFactoryVersion", &C::nameViewFactoryVersion)
            .outlet("nameViewFactoryInformation", &C::nameViewFactoryInformation)
            .outlet("audioViewEnableAudioInput", &C::audioViewEnableAudioInput)
            .outlet("audioViewEnableAllAccessAudioInput", &C::audioViewEnableAllAccessAudioInput)
            .outlet("audioViewAudioInputSlider", &C::audioViewAudioInputSlider)
            .outlet("audioViewEnableAudioOutput", &C::audioViewEnableAudioOutput)
            .outlet("audioViewEnableAllAccessAudioOutput", &C::audioViewEnableAllAccessAudioOutput)
            .outlet("audioViewAudioOutputSlider", &C::audioViewAudioOutputSlider)
            .action("showNameAndStatusView:", &C::showNameAndStatusView)
            .action("showTimeSettingView:", &C::showTimeSettingView)
            .action("showVideoSettingView:", &C::showVideoSettingView)
            .action("showAudioSettingView:", &C::showAudioSettingView)
            .action("showipAddrSettingView:", &C::showipAddrSettingView)
            .action("showWIFISettingView:", &C::showWIFISettingView)
            .action("showAlarmSettingView:", &C::showAlarmSettingView)
            .action("showEquipmentSettingView:", &C::showEquipmentSettingView)
            .action("nameViewCancel:", &C::nameViewCancel)
            .action("timeViewCancel:", &C::timeViewCancel)
            .action("videoViewCancel:", &C::videoViewCancel)
            .action("audioViewCancel:", &C::audioViewCancel)
            .action("ipAddrViewCancel:", &C::ipAddrViewCancel)
            .action("wifiViewCancel:", &C::wifiViewCancel)
            .action("alarmViewCancel:", &C::alarmViewCancel)
            .action("nameViewRefresh:", &C::nameViewRefresh)
            .action("nameViewDone:", &C::nameViewDone)
            .action("nameViewApply:", &C::nameViewApply)
            .action("audioViewRefresh:", &C::audioViewRefresh)
            .action("audioViewDone:", &C::audioViewDone)
            .action("audioViewApply:", &C::audioViewApply)
            // the IP address, Wi-Fi and equipment tabs
            .outlet("ipAddrViewChooseIpAddr", &C::ipAddrViewChooseIpAddr)
            .outlet("ipAddrViewIpaddr", &C::ipAddrViewIpaddr)
            .outlet("ipAddrViewNetworkMask", &C::ipAddrViewNetworkMask)
            .outlet("ipAddrDefaultGateway", &C::ipAddrDefaultGateway)
            .outlet("ipAddrViewChooseDNSServer", &C::ipAddrViewChooseDNSServer)
            .outlet("ipAddrViewFirstServerAddr", &C::ipAddrViewFirstServerAddr)
            .outlet("ipAddrViewSecondServerAddr", &C::ipAddrViewSecondServerAddr)
            .action("ipAddrViewRefresh:", &C::ipAddrViewRefresh)
            .action("ipAddrViewDone:", &C::ipAddrViewDone)
            .action("ipAddrViewApply:", &C::ipAddrViewApply)
            .action("ipAddrViewIPType:", &C::ipAddrViewIPType)
            .action("ipAddrViewDNSType:", &C::ipAddrViewDNSType)
            .outlet("wifiViewEnableWIFI", &C::wifiViewEnableWIFI)
            .outlet("wifiViewESSIDName", &C::wifiViewESSIDName)
            .outlet("wifiViewWIFIAuthenTypePopUpButton", &C::wifiViewWIFIAuthenTypePopUpButton)
            .outlet("wifiViewWIFIPassword", &C::wifiViewWIFIPassword)
            .outlet("wifiViewChooseGetIpType", &C::wifiViewChooseGetIpType)
            .outlet("wifiViewIpAddr", &C::wifiViewIpAddr)
            .outlet("wifiViewNetWorkMask", &C::wifiViewNetWorkMask)
            .outlet("wifiViewDefaultGateway", &C::wifiViewDefaultGateway)
            .outlet("wifiViewChooseDNSServer", &C::wifiViewChooseDNSServer)
            .outlet("wifiViewFirstServerIpAddr", &C::wifiViewFirstServerIpAddr)
            .outlet("wifiViewSecondServerIpAddr", &C::wifiViewSecondServerIpAddr)
            .outlet("wifiViewSearchWIFI", &C::wifiViewSearchWIFI)
            .outlet("wifiViewTableView", &C::wifiViewTableView)
            .action("wifiViewRefresh:", &C::wifiViewRefresh)
            .action("wifiViewDone:", &C::wifiViewDone)
            .action("wifiViewApply:", &C::wifiViewApply)
            .action("wifiViewSearchAgain:", &C::wifiViewSearchAgain)
            .action("wifiViewChooseIPType:", &C::wifiViewChooseIPType)
            .action("wifiViewChooseDNSType:", &C::wifiViewChooseDNSType)
            .outlet("equipmentUpdateFile", &C::equipmentUpdateFile)
            .action("equipmentViewFormat:", &C::equipmentViewFormat)
            .action("equipmentViewRestart:", &C::equipmentViewRestart)
            .action("equipmentViewApplyFactorySetting:", &C::equipmentViewApplyFactorySetting)
            .action("equipmenViewBrowseFile:", &C::equipmenViewBrowseFile)
            .action("equipmentViewUpdate:", &C::equipmentViewUpdate)
            .outlet("alarmViewAllowAlarm", &C::alarmViewAllowAlarm)
            .outlet("alarmViewExternalAlarm", &C::alarmViewExternalAlarm)
            .outlet("alarmViewSensorTypePopUpButton", &C::alarmViewSensorTypePopUpButton)
            .outlet("alarmViewAllowMoveDetector", &C::alarmViewAllowMoveDetector)
            .outlet("alarmViewMoveAlarm", &C::alarmViewMoveAlarm)
            .outlet("alarmViewSensitivity", &C::alarmViewSensitivity)
            .outlet("alarmViewAllowRecord", &C::alarmViewAllowRecord)
            .outlet("alarmViewAllowCapture", &C::alarmViewAllowCapture)
            .outlet("alarmViewStoreType", &C::alarmViewStoreType)
            .outlet("alarmViewAllowFTP", &C::alarmViewAllowFTP)
            .outlet("alarmViewAllowEmail", &C::alarmViewAllowEmail)
            .outlet("alarmViewChooseAlarmTime", &C::alarmViewChooseAlarmTime)
            .outlet("alarmViewStartHour", &C::alarmViewStartHour)
            .outlet("alarmViewStartMunite", &C::alarmViewStartMunite)
            .outlet("alarmViewEndHour", &C::alarmViewEndHour)
            .outlet("alarmViewEndMunite", &C::alarmViewEndMunite)
            .outlet("alarmViewRecordSettingButton", &C::alarmViewRecordSettingButton)
            .outlet("alarmViewCaptureSettingButton", &C::alarmViewCaptureSettingButton)
            .outlet("alarmViewFtpSettingButton", &C::alarmViewFtpSettingButton)
            .outlet("alarmViewEmailSettingButton", &C::alarmViewEmailSettingButton)
            .outlet("RecordSettingWindow", &C::RecordSettingWindow)
            .outlet("RecordBeforeTimePopUpButton", &C::RecordBeforeTimePopUpButton)
            .outlet("RecordAfterTimePopUpButton", &C::RecordAfterTimePopUpButton)
            .outlet("RecordMaxStoragePopUpButton", &C::RecordMaxStoragePopUpButton)
            .outlet("CaptureSettingWindow", &C::CaptureSettingWindow)
            .outlet("captureQualityPopUpButton", &C::captureQualityPopUpButton)
            .outlet("captureBeforeNumber", &C::captureBeforeNumber)
            .outlet("captureAfterNumber", &C::captureAfterNumber)
            .outlet("captureMaxStoragePopUpButton", &C::captureMaxStoragePopUpButton)
            .outlet("captureShowTimeLabel", &C::captureShowTimeLabel)
            .action("alarmViewRefresh:", &C::alarmViewRefresh)
            .action("alarmViewDone:", &C::alarmViewDone)
            .action("alarmViewApply:", &C::alarmViewApply)
            .action("alarmViewButtonEableAlarm:", &C::alarmViewButtonEableAlarm)
            .action("alarmViewButtonAlarmByDIDO:", &C::alarmViewButtonAlarmByDIDO)
            .action("alarmViewButtonAlarmByMotion:", &C::alarmViewButtonAlarmByMotion)
            .action("alarmViewRecordSetting:", &C::alarmViewRecordSetting)
            .action("alarmViewRecordDone:", &C::alarmViewRecordDone)
            .action("alarmViewRecordCancel:", &C::alarmViewRecordCancel)
            .action("alarmViewCaptureSetting:", &C::alarmViewCaptureSetting)
            .action("alarmViewCaptureDone:", &C::alarmViewCaptureDone)
            .action("alarmViewCaptureCancel:", &C::alarmViewCaptureCancel)
            // The date and time tab and the video tab.
            .outlet("timeViewYear", &C::timeViewYear)
            .outlet("timeViewMonth", &C::timeViewMonth)
            .outlet("timeViewDay", &C::timeViewDay)
            .outlet("timeViewHour", &C::timeViewHour)
            .outlet("timeViewMinute", &C::timeViewMinute)
            .outlet("timeViewSecond", &C::timeViewSecond)
            .outlet("timeViewTimezonePopUpButton", &C::timeViewTimezonePopUpButton)
            .action("timeViewRefresh:", &C::timeViewRefresh)
            .action("timeViewDone:", &C::timeViewDone)
            .action("timeViewApply:", &C::timeViewApply)
            .outlet("videoViewCompressPopUpButton", &C::videoViewCompressPopUpButton)
            .outlet("videoViewMaxFps", &C::videoViewMaxFps)
            .outlet("videoViewBandPopUpButton", &C::videoViewBandPopUpButton)
            .outlet("videoViewQualityPopUpButton", &C::videoViewQualityPopUpButton)
            .outlet("videoViewPowerFrequencyPopUpButton", &C::videoViewPowerFrequencyPopUpButton)
            .outlet("videoViewCodeStreamIsVariable", &C::videoViewCodeStreamIsVariable)
            .outlet("videoViewShowTimeLabel", &C::videoViewShowTimeLabel)
            .outlet("videoViewInitAUheader", &C::videoViewInitAUheader)
            .outlet("videoViewInitDelayEffect", &C::videoViewInitDelayEffect)
            .action("videoViewRefresh:", &C::videoViewRefresh)
            .action("videoViewDone:", &C::videoViewDone)
            .action("videoViewApply:", &C::videoViewApply)
            .action("videoViewShowAdvanceSettingView:", &C::videoViewShowAdvanceSettingView)
            // The FTP and SMTP sub-windows.
            .outlet("FTPSettingWindow", &C::FTPSettingWindow)
            .outlet("ftpServerIpAddr", &C::ftpServerIpAddr)
            .outlet("ftpServerPort", &C::ftpServerPort)
            .outlet("ftpUsername", &C::ftpUsername)
            .outlet("ftpPassword", &C::ftpPassword)
            .outlet("ftpWorkPlace", &C::ftpWorkPlace)
            .outlet("SMTPSettingWindow", &C::SMTPSettingWindow)
            .outlet("smtpServerIPAddr", &C::smtpServerIPAddr)
            .outlet("smtpServerPort", &C::smtpServerPort)
            .outlet("smtpRecieveEmail", &C::smtpRecieveEmail)
            .outlet("smtpEmailName", &C::smtpEmailName)
            .outlet("smtpSendEmail", &C::smtpSendEmail)
            .outlet("smtpServerNeedAuthen", &C::smtpServerNeedAuthen)
            .outlet("smtpServerUsename", &C::smtpServerUsename)
            .outlet("smtpServerPassword", &C::smtpServerPassword)
            .action("alarmViewFtpSetting:", &C::alarmViewFtpSetting)
            .action("alarmViewFtpRefresh:", &C::alarmViewFtpRefresh)
            .action("alarmViewFtpDone:", &C::alarmViewFtpDone)
            .action("alarmViewFtpCancel:", &C::alarmViewFtpCancel)
            .action("alarmViewSmtpSetting:", &C::alarmViewSmtpSetting)
            .action("alarmViewSmtpRefresh:", &C::alarmViewSmtpRefresh)
            .action("alarmViewSmtpDone:", &C::alarmViewSmtpDone)
            .action("alarmViewStmpCancel:", &C::alarmViewStmpCancel);
    return t;
}

// Puts the window into its starting state: sets the title, hides the progress and advanced views,
// opens the first tab and fits the video and capture choices to the camera's platform. The camera
// may be missing at this point, so each use of it is guarded.
void C::windowDidLoad() {
    WindowController::windowDidLoad();
    window_->contentView().setColour({230.0 / 255, 230.0 / 255, 230.0 / 255, 1.0});
    updatingView->setHidden(true);
    videoViewAdvanceSettingView->setHidden(true);
    const sdk::TermDeviceRef device = getTermDevice();
    const std::string name = device && device->deviceName ? *device->deviceName : std::string();
    const std::string number = device && device->deviceNumber ? *device->deviceNumber : std::string();
    const auto& strings = ui::appkit::AppKitApplication::shared().services().strings;
    const std::string titleText =
        strings ? strings->text("kIpcamLocalProtertyWindowTitle") : std::string("kIpcamLocalProtertyWindowTitle");
    // The camera's name goes before the title, or its number if the name is empty: name "Door"
    // with number "AB12" gives "Door" and the title, no name gives "AB12" and the title. With no
    // camera the title stands alone.
    window_->setTitle((name.empty() ? number : name) + titleText);
    showTimeView->setHidden(true);
    // Opens on the name tab through the same path as a click, so its button lights up and the
    // first read is already sent while the window loads.
    showNameAndStatusView(nullptr);
    const bool zep = device && device->platform == kPlatformZep6930;
    // The first entry of the resolution and capture size lists is offered only on the Zep
    // platform. It is hidden rather than removed, so the positions of the other entries stay the
    // same on every platform.
    if (!zep) {
        videoViewResolutionPopUpButton->list().setHidden(0, true);
        captureSizePopUpButton->list().setHidden(0, true);
    }
    videoViewConvertCameraPopUpButton->setEnabled(zep);
    networkTabsDidLoad();
}

// Covers a close that comes from the window itself; closeWindow covers a close decided by this
// code. Both end in tellClosed.
void C::windowWillClose(ui::Window& w) {
    WindowController::windowWillClose(w);
    tellClosed();
}

void C::show(const std::string& key) {
    showPromptMessage(key, kPromptDefaultShowSec);
}

void C::tellClosed() {
    if (auto d = delegate_.lock()) d->onLocalProtertySettingWindowClose(*this);
}

// Only passes the wish on. The window is not hidden here, so what happens to it is up to the
// delegate.
void C::tellCancel() {
    if (auto d = delegate_.lock()) d->onLocalProtertySettingWindowCancel(*this);
}

// Hides the window first and then tells the delegate, which may drop its reference to this
// controller. A caller that touches members afterwards must hold a reference of its own, as the
// reply handlers do with keep.
void C::closeWindow() {
    if (window_) window_->orderOut();
    tellClosed();
}

// Serves requests that could not be started, not replies reporting a failure. The code is ignored
// and one message stands for all of them.
void C::handleLocalSettingError(sdk::SdkError) {
    show("kIPCAMErrorInvalidParam");
}

namespace {
// Reads the credential that the member pointer selects. A missing camera and a credential that was
// not set both give an empty string, so the request is still attempted and the client decides
// whether to accept it.
std::string adminCredential(const sdk::TermDeviceRef& d, sdk::TermDevice::Text sdk::TermDevice::*field) {
    return d ? ((*d).*field).value_or(std::string()) : std::string();
}
} // namespace

// True means only that the request is under way; the values arrive later in
// onGetGeneralConfigFinished with this same client as sender. On false the person has already seen
// a prompt, so a caller should not show a second one. The credentials are read from the camera
// object on each call, so a change made there applies to the next request.
bool C::startConfigRead(lan::LocalSetting& client, const std::vector<std::string>& keys) {
    const sdk::TermDeviceRef device = getTermDevice();
    sdk::SdkError error = 0;
    if (client.getGeneralConfig(device, adminCredential(device, &sdk::TermDevice::localUsername),
                                adminCredential(device, &sdk::TermDevice::localPassword), keys, kLocalSettingTimeoutSec,
                                &error))
        return true;
    handleLocalSettingError(error);
    return false;
}

// The counterpart for writing, with the same meaning of the return value. The outcome comes
// through onSetGeneralConfigFinished, so true does not yet mean that the camera took the settings.
bool C::startConfigWrite(lan::LocalSetting& client, const lan::LanDict& config) {
    const sdk::TermDeviceRef device = getTermDevice();
    sdk::SdkError error = 0;
    if (client.setGeneralConfig(device, adminCredential(device, &sdk::TermDevice::localUsername),
                                adminCredential(device, &sdk::TermDevice::localPassword), config,
                                kLocalSettingTimeoutSec, &error))
        return true;
    handleLocalSettingError(error);
    return false;
}

// Lights exactly one tab button and places one view in the target area. The buttons are set by
// comparison, which also puts out the one lit before.
void C::switchTo(ui::Button* button, ui::View* view) {
    for (ui::Button* b :
         {nameButton, timeButton, videoButton, audioButton, ipAddrButton, WIFIButton, alarmButton, equipmentButton})
        b->setState(b == button ? ui::ButtonState::On : ui::ButtonState::Off);
    targetView->removeAllSubviews();
    // The outlet is a plain pointer, while the nib's list holds the owning one that addSubview is
    // given, so the view is looked up there by address. That list also keeps a tab's view alive
    // while it is out of the window. A view not found in it leaves the target area empty.
    for (const auto& v : nibContents().views) {
        if (v.get() != view) continue;
        targetView->addSubview(v);
        // Fits the view to the target area at every switch, since it may have had another size in
        // the nib.
        v->setFrame(targetView->bounds());
        break;
    }
}

// The pattern for the tabs: switch first, then read, so the tab is visible while the answer is on
// its way. Each visit reads again instead of trusting values from the last one. The null argument
// stands for the sender, which nameViewRefresh does not use.
void C::showNameAndStatusView(ui::View*) {
    switchTo(nameButton, nameAndStatusView);
    nameViewRefresh(nullptr);
}
void C::showAudioSettingView(ui::View*) {
    switchTo(audioButton, audioSettingView);
    audioViewRefresh(nullptr);
}
void C::showTimeSettingView(ui::View*) {
    switchTo(timeButton, timeSettingView);
    timeViewRefresh(nullptr);
}
void C::showVideoSettingView(ui::View*) {
    switchTo(videoButton, videoSettingView);
    videoViewRefresh(nullptr);
}
// The reads of these tabs come with the tabs themselves.
void C::showipAddrSettingView(ui::View*) {
    switchTo(ipAddrButton, ipAddrSettingView);
    ipAddrViewRefresh(nullptr);
}
void C::showWIFISettingView(ui::View*) {
    switchTo(WIFIButton, WIFISettingView);
    wifiViewRefresh(nullptr);
}
void C::showAlarmSettingView(ui::View*) {
    switchTo(alarmButton, alarmSettingView);
    alarmViewRefresh(nullptr);
}
void C::showEquipmentSettingView(ui::View*) {
    switchTo(equipmentButton, equipmentSettingView); // no read of its own
}

// The tabs' cancel actions all do the same: they tell the delegate and leave the tab's fields and
// requests under way as they are.
void C::nameViewCancel(ui::View*) {
    tellCancel();
}
void C::timeViewCancel(ui::View*) {
    tellCancel();
}
void C::videoViewCancel(ui::View*) {
    tellCancel();
}
void C::audioViewCancel(ui::View*) {
    tellCancel();
}
void C::ipAddrViewCancel(ui::View*) {
    tellCancel();
}
void C::wifiViewCancel(ui::View*) {
    tellCancel();
}
void C::alarmViewCancel(ui::View*) {
    tellCancel();
}

// True if the text contains one of six characters: & " > < $ and the single quote. "A&B" gives
// true, "A-B" and an empty string give false, so callers must check for empty input themselves.
// The administrator window uses this same test, and a change here alters what both windows accept.
bool C::judgeWhetherHaProhibitCharacter(const std::string& text) {
    // Multi-byte UTF-8 sequences hold no ASCII byte, so a byte search finds exactly the characters.
    for (char c : {'&', '"', '>', '<', '$', '\''})
        if (text.find(c) != std::string::npos) return true;
    return false;
}

// Go by the result, not the name: true means that no character other than 0 to 9 was found. "123"
// gives true, "12a" and "-1" give false. An empty string gives true, so it needs a check of its
// own where a number is required.
bool C::judgeWhetherIsNotDigitString(const std::string& text) {
    // A byte outside ASCII belongs to a character above 255 or a Latin-1 letter: never a digit.
    for (unsigned char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Hands a read reply to the tab whose client sent it. The clients are distinct objects, so at most
// one test matches, and a reply from some other client is dropped. The tests still run after a
// handler has closed the window, and they read members, which is why the reference is held to the
// end. The name tab is absent because its replies have callbacks of their own.
void C::onGetGeneralConfigFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock(); // the close may drop the delegate's reference
    if (&sender == audioViewLocalSetting.get()) audioReadReply(result);
    if (&sender == ipAddrLocalSetting.get()) ipAddrReadReply(result);
    if (&sender == wifiAddrLocalSetting.get()) wifiReadReply(result);
    // Two clients share one handler here; the flag is true for the second one, so the handler can
    // tell which part of the alarm settings has arrived.
    if (&sender == alarmLocalSetting.get() || &sender == secondAlarmLocalSetting.get())
        alarmReadReply(&sender == secondAlarmLocalSetting.get(), result);
    if (&sender == recordLocalSetting.get() || &sender == captureLocalSetting.get())
        subWindowReadReply(&sender == recordLocalSetting.get(), result);
    if (&sender == timeViewTimeZoneLocalSetting.get()) timeZoneReadReply(result);
    if (&sender == videoViewLocalSetting.get()) videoReadReply(result);
    // True stands for FTP and false for SMTP, in the read and the write reply alike.
    if (&sender == ftpLocalSetting.get() || &sender == smtpLocalSetting.get())
        mailFtpReadReply(&sender == ftpLocalSetting.get(), result);
}

// Routes write replies by the same rule as the reads. A client added for a new tab needs a line in
// both methods, or its replies go unnoticed.
void C::onSetGeneralConfigFinished(lan::LocalSetting& sender, const lan::LocalSettingResult* result) {
    auto keep = weak_from_this().lock();
    if (&sender == audioViewLocalSetting.get()) audioWriteReply(result);
    if (&sender == ipAddrLocalSetting.get()) ipAddrWriteReply(result);
    if (&sender == wifiAddrLocalSetting.get()) wifiWriteReply(result);
    // Unlike the read, the handler is not told which of the two alarm clients answered.
    if (&sender == alarmLocalSetting.get() || &sender == secondAlarmLocalSetting.get()) alarmWriteReply(result);
    if (&sender == recordLocalSetting.get() || &sender == captureLocalSetting.get())
        subWindowWriteReply(&sender == recordLocalSetting.get(), result);
    if (&sender == timeViewTimeZoneLocalSetting.get()) timeZoneWriteReply(result);
    if (&sender == videoViewLocalSetting.get()) videoWriteReply(result);
    if (&sender == ftpLocalSetting.get() || &sender == smtpLocalSetting.get())
        mailFtpWriteReply(&sender == ftpLocalSetting.get(), result);
}

// Registers a maker under each class name, so that a window can be created from its name. The
// controllers are made with make_shared because their reply handlers and field actions use
// weak_from_this(), which yields nothing for an object that no shared pointer owns.
void registerSettingsClasses(ui::appkit::ClassRegistry& r) {
    r.registerOwner("VQLocalProtertySettingWindowController",
                    [] { return std::make_shared<VQLocalProtertySettingWindowController>(); });
    // The camera administrator windows.
    registerAdminWindowClasses(r);
    // The client settings window and the add-camera windows.
    r.registerOwner("VQSoftwareSettingWindowController",
                    [] { return std::make_shared<VQSoftwareSettingWindowController>(); });
    r.registerOwner("VQAddDeviceWindowController", [] { return std::make_shared<VQAddDeviceWindowController>(); });
    r.registerOwner("VQAddLocalDeviceWindowController",
                    [] { return std::make_shared<VQAddLocalDeviceWindowController>(); });
}

} // namespace vq::app
