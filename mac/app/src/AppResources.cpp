#include "app/AppResources.h"

#include <cstdlib>
#include <memory>

#include "app/prompt/VQPromptMessageWindowController.h"
#include "app/social/SocialLogin.h"
#include "app/social/VQShareTwitterWindowController.h"
#include "app/speak/VQSpeakButton.h"
#include "app/track/VQTrackView.h"
#include "app/video/VQVideoViewController.h"
#include "foundation/RunLoop.h"
#include "ui/web/Navigator.h"

// The main window, its account panel and the windows it opens.
#include "app/account/VQUserViewController.h"
#include "app/cloud/VQInternetProtertySettingWindowController.h"
#include "app/guide/VQNewGuideWindowController.h"
#include "app/main/VQMultiVideoWindowController.h"
#include "app/share/VQShareTwitterViewController.h"

// The application's delegate and its start window.
#include "app/AppDelegate.h"
#include "app/start/VQStartWindowController.h"

// The account panel's device outline.
#include "app/outline/VQOutlineView.h"
#include "app/outline/VQTableCellViews.h"

// The single-camera window.
#include "app/single/VQSingleVideoWindowController.h"

// The guide's arrow areas, the About window and the transparent window.
#include "app/guide/VQMouseDirectionView.h"
#include "app/start/CustomWindow.h"
#include "app/start/VQAboutVisteloWindowController.h"

namespace vq::app {

std::string resourceFolder() {
    if (const char* dir = std::getenv("VQ_MAC_APP_RESOURCES"); dir && *dir) return dir;
    return MAC_APP_RESOURCES;
}

void registerClasses(ui::appkit::ClassRegistry& r) {
    r.registerOwner("VQPromptMessageWindowController",
                    [] { return std::make_shared<VQPromptMessageWindowController>(); });
    r.registerOwner("VQVideoViewController", [] { return std::make_shared<VQVideoViewController>(); });
    // The log-in windows' web view, navigating on the loop of the thread that loads the file.
    r.registerView("WebView", [] {
        return std::make_shared<ui::WebView>("", ui::Rect{}, std::make_unique<ui::web::Navigator>(RunLoop::current()));
    });
    r.registerOwner("weiboAuthWindowController", [] { return std::make_shared<weiboAuthWindowController>(); });
    r.registerOwner("VQTXWeiBoWindowController", [] { return std::make_shared<VQTXWeiBoWindowController>(); });
    r.registerOwner("VQTwitterWindowController",
                    [] { return std::make_shared<VQTwitterWindowController>(TwitterOAuthEngine::Config{}); });
    r.registerView("VQTrackView", [] { return std::make_shared<VQTrackView>(); });
    // The sharing window and the Facebook client's log-in window.
    r.registerOwner("VQShareTwitterWindowController",
                    [] { return std::make_shared<VQShareTwitterWindowController>(); });
    r.registerOwner("FacebookLoginWindowController", [] { return std::make_shared<FacebookLoginWindowController>(); });
    // The talk button.
    r.registerView("VQSpeakButton", [] { return std::make_shared<VQSpeakButton>(); });
    // The main window, its account panel and the windows it opens.
    r.registerOwner("VQMultiVideoWindowController", [] { return std::make_shared<VQMultiVideoWindowController>(); });
    r.registerOwner("VQUserViewController", [] { return std::make_shared<VQUserViewController>(); });
    r.registerOwner("VQShareTwitterViewController", [] { return std::make_shared<VQShareTwitterViewController>(); });
    r.registerOwner("VQNewGuideWindowController", [] { return std::make_shared<VQNewGuideWindowController>(); });
    r.registerOwner("VQInternetProtertySettingWindowController",
                    [] { return std::make_shared<VQInternetProtertySettingWindowController>(); });
    // The account panel's accordion.
    r.registerView("VQUserView", [] { return std::make_shared<VQUserView>(); });
    // The application's delegate and its start window.
    r.registerObject("AppDelegate", [] { return std::make_shared<AppDelegate>(); });
    r.registerOwner("VQStartWindowController", [] { return std::make_shared<VQStartWindowController>(); });
    // The main file's owner when a check loads it (the running application otherwise).
    r.registerOwner("Application", [] { return std::make_shared<ui::appkit::ApplicationStandIn>(); });
    // The account panel's device outline.
    r.registerView("VQOutlineView", [] { return std::make_shared<VQOutlineView>(); });
    // The single-camera window.
    r.registerOwner("VQSingleVideoWindowController", [] { return std::make_shared<VQSingleVideoWindowController>(); });
    // Its cells.
    r.registerView("VQTableGroupCellView", [] { return std::make_shared<VQTableGroupCellView>(); });
    r.registerView("VQTableCellView", [] { return std::make_shared<VQTableCellView>(); });
    r.registerView("VQLocalTableCellView", [] { return std::make_shared<VQLocalTableCellView>(); });
    // The guide's arrow areas and drag catcher, the About window and the transparent window.
    r.registerView("VQMouseLeftDirectionView", [] { return std::make_shared<VQMouseLeftDirectionView>(); });
    r.registerView("VQMouseRightDirectionView", [] { return std::make_shared<VQMouseRightDirectionView>(); });
    r.registerView("VQNewGuideTrackView", [] { return std::make_shared<VQNewGuideTrackView>(); });
    r.registerOwner("VQAboutVisteloWindowController",
                    [] { return std::make_shared<VQAboutVisteloWindowController>(); });
    r.registerWindow("CustomWindow", [] { return std::make_unique<CustomWindow>(); });
    r.registerView("CustomView", [] { return std::make_shared<CustomView>(); });
    r.registerOwner("VQTransparentWindowController", [] { return std::make_shared<VQTransparentWindowController>(); });
}

const std::vector<InterfaceFileUse>& interfaceFilesUsed() {
    static const std::vector<InterfaceFileUse> files = {
        {kPromptMessageNib, "VQPromptMessageWindowController"},
        {kVideoViewNib, "VQVideoViewController"},
        {kWeiboAuthWindowNib, "weiboAuthWindowController"},
        {kTXWeiBoWindowNib, "VQTXWeiBoWindowController"},
        {kTwitterWindowNib, "VQTwitterWindowController"},
        {"VQLocalProtertySettingWindow", "VQLocalProtertySettingWindowController"},
        // The camera administrator windows.
        {"VQAuthenAdminInfoWindowController", "VQAuthenAdminInfoWindowController"},
        {"VQTermDeviceAdminInfoWindowController", "VQTermDeviceAdminInfoWindowController"},
        {"VQSetAdminPasswordWindowController", "VQSetAdminPasswordWindowController"},
        // The sharing window and the Facebook client's log-in window.
        {kShareTwitterWindowNib, "VQShareTwitterWindowController"},
        {kFacebookLoginWindowNib, "FacebookLoginWindowController"},
        // The main window, its account panel and the windows it opens.
        {kMultiVideoWindowNib, "VQMultiVideoWindowController"},
        {kUserViewNib, "VQUserViewController"},
        {kShareTwitterViewNib, "VQShareTwitterViewController"},
        {kNewGuideWindowControllerNib, "VQNewGuideWindowController"},
        {kInternetProtertySettingWindowControllerNib, "VQInternetProtertySettingWindowController"},
        // The client settings window and the add-camera windows.
        {"VQSoftwareSettingWindowController", "VQSoftwareSettingWindowController"},
        {"VQAddDeviceWindowController", "VQAddDeviceWindowController"},
        {"VQAddLocalDeviceWindowController", "VQAddLocalDeviceWindowController"},
        // The application's main file and its start window.
        {kMainMenuNib, "Application"},
        {kStartWindowControllerNib, "VQStartWindowController"},
        // The single-camera window.
        {kSingleVideoWindowNib, "VQSingleVideoWindowController"},
        // The About window and the transparent window.
        {kAboutVisteloWindowNib, "VQAboutVisteloWindowController"},
        {kTransparentWindowNib, "VQTransparentWindowController"},
    };
    return files;
}

const std::vector<std::string>& stringKeysUsed() {
    static const std::vector<std::string> keys = {
        "kIpcamOpenTermDeviceFail",
        "kIPCAMErrorInvalidParam",
        "kIPCAMErrorNotOnline",
        "limitRelayTimeout3Minutes",
        // The LAN camera settings window.
        "kIpcamLocalProtertyWindowTitle",

        "kIpcamLocalSettingTimeout",
        "kIpcamLocalProtertyAdminPasswordIsWrong",
        "kIpcamLocalProtertySettingFail",
        "kIpcamNameViewDeviceNameLength50",
        "kIpcamNameViewDeviceNameWrongFormat",
        "kIpcamLocalAudioViewRefreshFail",
        // The IP address, Wi-Fi and equipment tabs.
        "kIpcamLocalIpAddrViewIpAddrIsEmpty",
        "kIpcamLocalIpAddrViewNetworkMaskIsEmpty",
        "kIpcamLocalIpAddrViewDefaultGatewayIsEmpty",
        "kIpcamLocalIpAddrViewFirstDNSIsEmpty",
        "kIpcamLocalIpAddrViewRefreshFail",
        "kIpcamLocalIpAddrViewSettingFail",
        "kIpcamWIFIPasswordLength64",
        "kIpcamWIFIViewRestartTermDevice",
        "kIpcamWIFISearchFail",
        "kIpcamWarning",
        "kIpcamOK",
        "kIpcamCancel",
        "kIpcamEquipmentFormat",
        "kIpcamEquipmentRestartTitle",
        "kIpcamEquipmentApplyFactorySetting",
        "kIpcamEquipmentFormatSuccess",
        "kIpcamEquipmentFormatFail",
        "kIpcamEquipmentRestartFail",
        "kIpcamEquipmentApplyFactorySettingSuccess",
        "kIpcamEquipmentApplyFactorySettingFail",
        "kIPCAMErrorFileNotExitsst",
        "kIPCAMErrorInvalidFirmFile",
        "kIpcamEquipmentUpdateFail",
        // The camera administrator windows.
        "kIpcamAuthenWindowTitle",
        "kIpcamAdminUsernameIsEmpty",
        "kIpcamAdminNameIsInvalid",
        "kIpcamAdminNameProbitCharacter",
        "kIpcamAdminPasswordIsEmpty",
        "kIpcamAdminPasswordIsInvalid",
        "kIpcamAdminPasswordProbitCharacter",
        "kIpcamAdminFail",
        "kIpcamAdminPasswordIsWrong",
        "kIpcamAdminInfoWindowTitle",
        "kIpcamAdminInfoUsernameIsEmpty",
        "kIpcamAdminInfoUsernameIsWrong",
        "kIpcamAdminInfoUsernameProbitCharacter",
        "kIpcamAdminInfoPasswordIsEmpty",
        "kIpcamAdminInfoPasswordIsWrong",
        "kIpcamAdminInfoVerifyPasswordEmpty",
        "kIpcamAdminInfoVerifyPasswordIsEmpty",
        "kIpcamAdminInfoPasswordIsNotSame",
        "kIpcamSetAdminInfoSuccess",
        "kIpcanSetAdminInfoFail",
        "kIpcamVideoPasswordWindowTitle",
        "kIpcamVideoPasswordLength64",
        "kIpcamNewVideoPasswordIsWrongFormat",
        "kIpcamVerifyVideoPasswordIsEmpty",
        "kIpcamPasswordIsNotTheSame",
        "kIpcamSetPasswordSuccess",
        "kIpcamSetPasswordFail",
        "kIpcamVideoPasswordAdminPasswordIsWrong",
        // The alarm tab and its record and capture sub-windows.
        "kIpcamAlarmViewRefreshFail",
        "kIpcamAlarmViewSettingFail",
        "kIpcamAlarmViewSensitivityIsEmpty",
        "kIpcamAlarmViewSensitivityIsWrong",
        "kIpcamAlarmViewStartHourIsEmpty",
        "kIpcamAlarmViewStartMuniteIsEmpty",
        "kIpcamAlarmViewEndHourIsEmpty",
        "kIpcamAlarmViewEndMuniteIsEmpty",
        "kIpcamAlarmViewStartHourIsWrong",
        "kIpcamAlarmViewStartMuniteIsWrong",
        "kIpcamAlarmViewEndHourIsWrong",
        "kIpcamAlarmViewEndMuniteIsWrong",
        "kIpcamRecordSettingRefreshFail",
        "kIpcamRecordSettingFail",
        "kIpcamCaptureSettingRefreshFail",
        "kIpcamCaptureSettingFail",
        // The settings window's date and time tab and video tab.
        "kIpcamTimeViewRefreshFail",
        "kIpcamTimeViewSettingFail",
        "kIpcamTimeViewYearIsEmpty",
        "kIpcamTimeViewYearIsWrong",
        "kIpcamTimeViewMonthIsEmpty",
        "kIpcamTimeViewMonthIsWrong",
        "kIpcamTimeViewDayIsEmpty",
        "kIpcamTimeViewDayIsWrong",
        "kIpcamTimeViewHourIsEmpty",
        "kIpcamTimeViewHourIsWrong",
        "kIpcamTimeViewMinuteIsEmpty",
        "kIpcamTimeViewMinuteIsWrong",
        "kIpcamTimeViewSecondIsEmpty",
        "kIpcamTimeViewSecondIsWrong",
        "kIpcamLocalVideoViewRefreshFail",
        "kIpcamLocalVideoViewSettingFail",
        "kIpcamLocalVideoViewMaxFps50HZ",
        "kIpcamLocalVideoViewMaxFps60HZ",
        "kIpcamLocalVideoViewMaxFpsIsWrong",
        // The sharing window.
        "kIpcamShareLabel",
        "kIpcamBindLabel",
        "kIpcamCancelBindLabel",
        "kIpcamTXWeiboLoginFail",
        "kIpcamTwitterLoginFail",
        "kIpcamShareSinaWeiboAccessTokenInvalidOrExpired",
        // The alarm tab's FTP and SMTP sub-windows.
        "kIpcamftpSettingRefreshFail",
        "kIpcamftpSettingFail",
        "kIpcamsmtpSettingRefreshFail",
        "kIpcamsmtpSettingFail",
        "kIpcamFtpViewServerIpAddrIsEmpty",
        "kIpcamFtpViewServerIpAddrIsWrong",
        "kIpcamFtpViewServerPortIsWrong",
        "kIpcamFtpUsernameIsEmpty",
        "kIpcamFtpUsernameIsWrong",
        "kIpcamFtpPasswordIsEmpty",
        "kIpcamFtpPasswordIsWrong",
        "kIpcamSmtpViewServerIpAddrIsEmpty",
        "kIpcamSmtpViewServerIpAddrIsWrong",
        "kIpcamSmtpViewServerPortIsWrong",
        "kIpcamSmtpViewRecieveEmailIsEmpty",
        "kIpcamSmtpViewRecieveEmailIsWrong",
        "kIpcamSmtpViewSendNameIsEmpty",
        "kIpcamSmtpViewSendNameIsWrong",
        "kIpcamSmtpViewSendEmailIsEmpty",
        "kIpcamSmtpViewSendEmailIsWrong",
        "kIpcamSmtpViewLoginNameIsEmpty",
        "kIpcamSmtpViewLoginNameIsWrong",
        "kIpcamSmtpViewLoginPasswordIsEmpty",
        "kIpcamSmtpViewLoginPasswordIsWrong",
        // The client settings window and the add-camera windows.
        "softwareSettingWindowRecordTime",
        "softwareSettingWindowHardDiskFreeSpaceWrong",
        "softwareSettingWindowHardDiskFreeSpace10M",
        "kIpcamAddDeviceUserIsNotLogin",
        "kIpcamDeviceNOIsEmpty",
        "kIpcamDeviceNOIsWrong",
        "kIpcamDeviceVerifyCodeIsEmpty",
        "kIpcamDeviceVerifyCodeIsWrong",
        "kIpcamAddLocalDeviceIpAddrIsEmpty",
        "kIpcamAddLocalDeviceIpPortIsEmpty",
        // The account panel and the cloud error messages.
        "kIpcamLogoutWelcomeLabel",
        "kIpcamLogoutModifyUserInfoButton",
        "kIpcamLoginUsernameIsEmpty",
        "kIpcamLoginPasswordIsEmpty",
        "kIpcamRegisterDeviceNOIsEmpty",
        "kIpcamRegisterDeviceNOLength64",
        "kIpcamRegisterDeviceNOProhibitCharacter",
        "kIpcamRegisterDeviceVerifyCodeIsEmpty",
        "kIpcamRegisterDeviceVerifyCodeLength64",
        "kIpcamRegisterDeviceVerifyCodeProhibitCharacter",
        "kIpcamRegisterUsernameIsEmpty",
        "kIpcamRegisterUsernameLength64",
        "kIpcamRegisterUsernameProhibitCharacter",
        "kIpcamRegisterUsernameIsOnlyCharAndNumber",
        "kIpcamRegisterPasswordIsWrong",
        "kIpcamRegisterPasswordHasProhibitChar",
        "kIpcamRegisterPasswordIsOnlyCharAndNumber",
        "kIpcamRegisterPasswordIsNotSame",
        "kIpcamRegisterEmailIsEmpty",
        "kIpcamRegisterEmailIsWrong",
        "kIpcamGetPwdViewUsernameIsEmpty",
        "kIpcamModifyViewOldPwdIsEmpty",
        "kIpcamModifyViewNewPwdIsEmpty",
        "kIpcamModifyViewNewPwdIsWrong",
        "kIpcamModifyViewVerifyPwdIsEmmpty",
        "kIpcamModifyViewPwdIsNotSame",
        "kIpcamModifyViewEmailIsEmpty",
        "kIPCAMErrorTimeout",
        "kIPCAMErrorRegisterInvalidRequestParam",
        "kIPCAMErrorRegisterSerialNoExist",
        "kIPCAMErrorRegisterSerialNoInUse",
        "kIPCAMErrorRegisterUserExist",
        "kIPCAMErrorRegisterSystem",
        "kIPCAMErrorRegisterInvalidSerialNoOrVerNo",
        "kIPCAMErrorLoginUserLocked",
        "kIPCAMErrorLoginPassword",
        "kIPCAMErrorLoginUserNotExist",
        "kIPCAMErrorLoginAuth",
        "kIPCAMErrorRefreshNetDeviceListAuth",
        "kIPCAMErrorAddDeviceAuth",
        "kIPCAMErrorAddDeviceInUse",
        "kIPCAMErrorAddDeviceNotExist",
        "kIPCAMErrorAddDeviceSystem",
        "kIPCAMErrorRemoveDeviceAuth",
        "kIPCAMErrorRemoveDeviceNotBinded",
        "kIPCAMErrorRemoveDeviceSystem",
        "kIPCAMErrorPasswordClaimAuth",
        "kIPCAMErrorPasswordClaimExcceedLimit",
        "kIPCAMErrorPasswordClaimSendMail",
        "kIPCAMErrorPasswordClaimSystem",
        "kIPCAMErrorModifyUserInfoAuth",
        "kIPCAMErrorModifyUserInfoInvalidUserOrPassword",
        "kIPCAMErrorModifyUserInfoModify",
        "kIPCAMErrorModifyUserInfoSystem",
        "kIPCAMErrorQueryDeviceInfoAuth",
        "kIPCAMErrorQueryDeviceInfoNotBind",
        "kIPCAMErrorConfigureDeviceInfoAuth",
        "kIPCAMErrorConfigureDeviceInfoNotBind",
        "kIPCAMErrorConfigureDeviceInfoSystem",
        "kIPCAMErrorOperationInProgress",
        "kIPCAMErrorAlreadyLoggedIn",
        "kIPCAMErrorNotLoggedIn",
        "kIPCAMErrorUnknown",
        // The live view's presets and high definition.
        "kIpcamVersionBeforeZEP6930",
        // The start-up and the wake.
        "kIpcamStartSearching",
        "kIpcamSystemAwakeFromSleep",
        // The grid window with every view playing.
        "kIpcamOpenTermDeviceFialForNoEmptyVideoView",
        // A single window's camera plays in another window.
        "kIpcamVideoIsOpened",
        // The main window's recording stopped for want of disk space.
        "recordNoMoreHardDiskfreeSpace",
        // The device outline's headings and removal warnings.
        "kIpcamInternetTermDevices",
        "kipcamLocalTermDevices",
        "kIpcamWillDeleteWhenIsOpened",
        "kIpcamWillDeleteTheLastTermDevice",
        "kIpcamWillDeleteTermDevice",
        // The main window's messages for the account's and a LAN rename's results.
        "kIpcamAddDeviceSuccess",
        "kIpcamRegisterSuccess",
        "kIpcamGetPwdViewGetPasswordSuccess",
        "kIpcamModifyViewSuccess",
        "kIpcamResetLoginInfoSuccess",
        "kIpcamConfigureProtertyFail",
        // The cloud camera's property window.
        "kIpcamProtertyWindowTitle",
        "kIpcamGetProtertyFail",
        "kIPCAMErrorWrongState",
        // The first-run guide's title.
        "newGuideWindowTitle",
        // The sharing window's post.
        "kIpcamTXTokenTimeout",
        "kIpcamShareTXWeiboAuthFail",
        "kIpcamShareTXWeiboSuccess",
        "kIpcamShareTXWeiboFail",
        "kIpcamSinaTokenTimeout",
        "kIpcamShareSinaWeiboSuccess",
        "kIpcamShareSinaWeiboFail",
        "kIpcamFacebookTokenTimeout",
        "kIpcamFacebookSuccess",
        "kIpcamFacebookFail",
        "kIpcamTwitterSuccess",
        "kIpcamTwitterFail",
    };
    return keys;
}

const std::vector<std::string>& imageNamesUsed() {
    static const std::vector<std::string> images = {
        kVideoPlaceholderImage, kAdvertisementImages[0], kAdvertisementImages[1],
        // The sharing window.
        "Sina_1", "Sina_3", "Tencent_1", "Tencent_3", "Facebook_1", "Facebook_3", "Twitter_1", "Twitter_3", "Bind_1",
        "Bind_2", "Unbind_1", "Unbind_2",
        // The talk button.
        kSpeakReleasedImage, kSpeakPressedImage,
        // The account panel's section headers.
        "UserViewTransparentButton_1", "UserViewTransparentButton_2", "UserViewTransparentNolineButton_1",
        // The main window: its toolbars (logged out and in), pad (hovered and pressed areas),
        // presets, share strip and title-bar quality and link images.
        "User_1", "User_5", "ShowDevice_1", "ShowDevice_2", "HighDefinition_1", "AdvancedSetting_1", "Play_1",
        "Listen_1", "Record_1", "Seperate_1", "FullFrame_1", "ShareCollapse", "ShareExpand", "YuntaiProset1",
        "YuntaiProset2", "YuntaiProset3", "YuntaiProset4", "YuntaiBackgroundImage", "YuntaiUp_2", "YuntaiUp_3",
        "YuntaiRight_2", "YuntaiRight_3", "YuntaiDown_2", "YuntaiDown_3", "YuntaiLeft_2", "YuntaiLeft_3",
        "YuntaiMiddle_2", "YuntaiMiddle_3", "NetworkQuality-One", "NetworkQuality-Two", "NetworkQuality-Three",
        "NetworkQuality-Four", "NetworkQuality-Five", "NetworkStyle-P2P", "NetworkStyle-Relay",
        // The share strip's thumbnail with no snapshot.
        "DefaultCapture",
        // The device outline's rows and groups.
        "logo", "off", "OutlineLive", "OutlinePlay", "OutlineFolder", "OutlineSetting", "OutlineDelete", "OutlineAdmin",
        "OutlinePassword", "OutlineRefresh", "OutlineAdd",
        // The guide's pictures and arrow cursors; the transparent window's two shapes (also the
        // start and About windows' logo).
        "newGuidePicture-1", "newGuidePicture-2", "newGuidePicture-3", "newGuidePicture-4", "newGuidePicture-5",
        "newGuidePicture-6", "newGuidePicture-7", "newGuidePicture-8", "newGuideLeft", "newGuideRight", "logo72",
        "pentagon"};
    return images;
}

} // namespace vq::app
