/*
 * Lays skinned windows over ordinary dialogs. Static tables give each dialog its template, skin
 * file and control names. A CSkinDialog is created from a nearly empty template and, while
 * initializing, makes a CSkinWnd that subclasses the same window handle, loads the skin and sees
 * later messages first. Clicks and notifications travel back to the dialog through the owner
 * pointer, which is cut when the dialog goes first. ModelessChildSlot owns one modeless child and
 * has its opener's buttons disabled meanwhile. UseSkinArchive has to run before the first skin is
 * loaded.
 */
#include "shell/SkinWindows.h"

#include <climits>
#include <cstdio>
#include <new>
#include <set>

#include "shell/AboutTemplate.h"
#include "shell/ControlCodes.h"
#include "shell/Texts.h"

#ifndef WM_CTLCOLORDLG
#define WM_CTLCOLORDLG 0x0136u
#endif

namespace {

using Names = std::vector<std::string>;

// SkinDialogTable copies these lists on its first call. It must not be called from another source
// file's static initializer, which may run before they are built.
const Names kAuthControls{"TxtTitle", "EdtUserName", "EdtPassWord", "BtnOK", "BtnCancel", "BtnClose"};
const Names kMessageControls{"TxtTitle", "TxtMsg", "BtnOKYes", "BtnNo", "BtnCancel", "BtnClose"};

// A plain counter without a lock, so skin windows have to be created and destroyed on one thread.
int g_skinWindowsAlive = 0;

} // namespace

// Only decides; CSkinDialog::PreTranslateMessage carries the action out. Pass leaves the key to
// the base dialog, while Swallow keeps it from the dialog and its controls.
SkinKeyAction SkinKeyActionFor(SkinWindowKind kind, WPARAM virtualKey) {
    switch (virtualKey) {
    case VK_ESCAPE:
        return SkinKeyAction::Swallow; // no window closes on Escape
    case VK_RETURN:
        // The two device windows ignore Return, since a standard dialog would take it as its OK
        // command.
        if (kind == SkinWindowKind::CloudDevice || kind == SkinWindowKind::LanDevice) return SkinKeyAction::Swallow;
        if (kind == SkinWindowKind::MessageBox) return SkinKeyAction::RunOK;
        return SkinKeyAction::Pass;
    case VK_TAB:
        return kind == SkinWindowKind::Login ? SkinKeyAction::NextControl : SkinKeyAction::Pass;
    default:
        return SkinKeyAction::Pass;
    }
}

// Covers a close through the system menu or Alt+F4. The skin's own BtnClose takes another way,
// through CSkinWnd::Notify. A kind not named here gets PostQuit, so a new window kind that should
// behave differently needs its own line.
SkinCloseAction SkinCloseActionFor(SkinWindowKind kind) {
    if (kind == SkinWindowKind::CloudDevice) return SkinCloseAction::LogOutThenQuit;
    if (kind == SkinWindowKind::LanDevice) return SkinCloseAction::SendClose;
    return SkinCloseAction::PostQuit;
}

const std::vector<std::string>& SkinCaptionExemptionsFor(SkinWindowKind kind) {
    if (kind == SkinWindowKind::CloudDevice || kind == SkinWindowKind::LanDevice)
        return DuiLib::DeviceCaptionExemptions();
    return DuiLib::DialogCaptionExemptions();
}

// One row ties a dialog class to its template id, skin file, behaviour kind and the controls its
// code looks up. A caption id of 0 leaves the title alone and a null property name sets no window
// property. The dialog class must be unique because FindSkinDialog returns the first match.
// Template ids and skin files may repeat: the two name and status rows share template 148, and the
// bulletin and message hint rows share one skin.
const std::vector<SkinDialogSpec>& SkinDialogTable() {
    using K = SkinWindowKind;
    // Built on the first call and never changed afterwards, so pointers to its rows stay valid
    // while the program runs.
    static const std::vector<SkinDialogSpec> table{
        {"CUserLogin",
         103,
         "CUserLoginUIWnd",
         "UIUserLogin",
         "QV-LOGIN.xml",
         K::Login,
         437,
         "CamPilot_UserLogin",
         {"EditUserName", "EditPassword", "ChkRememberUser", "ChkAutoLogin", "BtnLogin", "BtnGetPassword",
          "BtnRegisterNew", "BtnLocalMag", "BtnClose", "maxbtn", "restorebtn"}},
        {"CRegNewAccount",
         124,
         "CRegNewAccountUIWnd",
         "UIRegNewAccount",
         "QV-REGISTER.xml",
         K::Dialog,
         0,
         nullptr,
         {"EditEquipNo", "EditAuthCode", "EditUserName", "EditPassword", "EditConfirmPassword", "EditEmail", "BtnOK",
          "BtnCancel", "BtnClose"}},
        {"CGetPassward",
         126,
         "CGetPasswordUIWnd",
         "UIGetPassword",
         "QV-GETPASSWORD.xml",
         K::Dialog,
         0,
         nullptr,
         {"EditUserName", "BtnOK", "BtnCancel", "BtnClose"}},
        {"CAddInternetDevice",
         136,
         "CAddInternetDeviceUIWnd",
         "UIAddInternetDevice",
         "QV-ADD_DEVICE_NET.xml",
         K::Dialog,
         0,
         nullptr,
         {"EditAuthCode", "EditSerialNum", "BtnOK", "BtnCancel", "BtnClose"}},
        {"CAddLocalDevice",
         138,
         "CAddLocalDeviceUIWnd",
         "UIAddLocalDevice",
         "QV-ADD-DEVICE-LOCAL.xml",
         K::Dialog,
         0,
         nullptr,
         {"EdtIPAddress", "EdtPort", "BtnOK", "BtnCancel", "BtnClose"}},
        {"CVideoPwd",
         166,
         "CVideoPwdUIWnd",
         "UIVideoPwd",
         "QV-LOCAL-SET-VIDEOPWD.xml",
         K::Dialog,
         0,
         nullptr,
         {"TxtTitle", "EdtRTPKey", "EdtConfirmRTPKey", "BtnOK", "BtnCancel", "BtnClose"}},
        {"CAdminPwd",
         169,
         "CAdminPwdUIWnd",
         "UIAdminPwd",
         "QV-LOCAL-SET-ADMIN.xml",
         K::Dialog,
         0,
         nullptr,
         {"TxtTitle", "EdtAdminName", "EdtAdminPwd", "EdtConfirmPwd", "BtnOK", "BtnCancel", "BtnClose"}},
        {"CLocalFrame",
         176,
         "CLocalFrameUIWnd",
         "UILocalFrame",
         "QV-LOCAL-MANAGE.xml",
         K::LanDevice,
         703,
         "CamPilot_Local",
         {"LstDevice", "LabTitle", "BtnMin", "BtnClose", "BtnSearch", "BtnAdd", "BtnOpenVideo", "BtnAdminPwd",
          "BtnVideoEncrption", "BtnSetProperty", "BtnSetProgram", "BtnReturn"}},
        {"CInternetFrame",
         178,
         "CInternetFrameUIWnd",
         "UIInternetFrame",
         "QV-INTERNET-MAIN.xml",
         K::CloudDevice,
         437,
         "CamPilot_Internet",
         {"LstDevice", "TextUserName", "BtnAdd", "BtnSet", "BtnRefresh", "BtnBack", "BtnClose", "BtnOpenCaptureDir",
          "BtnMin", "BtnHelp"}},
        {"CLocalLogin", 188, "CLocalLoginUIWnd", "UILocalLogin", "QV-LOCAL-ADMIN-AUTH.xml", K::Dialog, 0, nullptr,
         kAuthControls},
        {"CLocalUserLogin", 206, "CLocalUserLoginUIWnd", "UILocalUserLogin", "QV-LOCAL-USERLOGIN-AUTH.xml", K::Dialog,
         0, nullptr, kAuthControls},
        {"CBulletin", 214, "CBulletinUIWnd", "UIBulletin", "QV-MESSAGE.xml", K::Dialog, 0, nullptr, kMessageControls},
        {"CAuthVideoEncrypt",
         257,
         "CAuthVideoEncryptUIWnd",
         "UIAuthVideoEncrypt",
         "QV-VIDEO-AUTH-ENCRYPT.xml",
         K::Dialog,
         0,
         nullptr,
         {"TxtTitle", "LabAuthMsg", "EdtVideoRTPKey", "BtnOK", "BtnCancel", "BtnClose"}},
        {"CMessageHint", 266, "CMessageHintUIWnd", "UIMessageHint", "QV-MESSAGE.xml", K::MessageBox, 0, nullptr,
         kMessageControls},
        // The program settings window: its pages' controls come from the page skins and are looked up there.
        {"CProgramSetting",
         273,
         "CProgramSettingUIWnd",
         "UIProgramSetting",
         "QV-PROGRAM-SET.xml",
         K::Dialog,
         0,
         nullptr,
         {"switch", "OptModiUserInfo", "OptSaveDirectory", "OptPlaySet", "OptProgrameVer", "BtnOK", "BtnCancel",
          "BtnClose"}},
        // The property sheet's video and audio pages: property pages whose skin windows take over the
        // page's window (win/app/pages).
        {"CSetVideo",
         150,
         "CSetVideoUIWnd",
         "UISetVideo",
         "QV-PROPERTY-VIDEO.xml",
         K::Dialog,
         0,
         nullptr,
         {"ComboFrameSize", "EditMaxFps", "ComboQuality", "ComboBand", "OptRate", "OptQuality", "ComboFreq",
          "OptShowTime", "OptAUHeader", "OptDelay", "ComboMflip", "LabelUI16", "ComboFormat", "ComboNightVision",
          "EditBrightness", "EditContrast", "EditSaturation", "BtnAdvancedSet"}},
        {"CSetAudio",
         153,
         "CSetAudioUIWnd",
         "UISetAudio",
         "QV-PROPERTY-AUDIO.xml",
         K::Dialog,
         0,
         nullptr,
         {"OptInputEnable", "OptInputAllAvailable", "EditInputGain", "OptOutputEnable", "OptOutputAllAvailable",
          "EditOutputGain"}},
        // The name and status page: the cloud camera's skin and the LAN camera's.
        {"CSetNameAndStatus",
         148,
         "CSetNameAndStatusUIWnd",
         "UISetNameAndStatus",
         "QV-PROPERTY-NAME-REMOTE.xml",
         K::Dialog,
         0,
         nullptr,
         {"EditName", "TextSerialNum", "TextCurFirmVer"}},
        {"CSetNameAndStatusLocal",
         148,
         "CSetNameAndStatusUIWnd",
         "UISetNameAndStatus",
         "QV-PROPERTY-NAME-LOCAL.xml",
         K::Dialog,
         0,
         nullptr,
         {"EditName", "TextSerialNum", "TextEthAddress", "TextWifiAddress", "TextOnlineStatus", "TextModel",
          "TextHardwareVer", "TextCurFirmVer", "TextFactoryFirmVer", "TextManufacturer"}},
        // The alarm page of the property sheet: its 22 controls and the labels it hides on a cloud camera.
        {"CSetAlertGroup",
         277,
         "CSetAlertGroupUIWnd",
         "UISetAlertGroup",
         "QV-PROPERTY-ALARMGROUP.xml",
         K::Dialog,
         0,
         nullptr,
         {"OptAlertEnable", "OptInputEnable", "CmbDIDOType", "OptMotionEnable", "EdtSensitivity", "OptOutputEnable",
          "OptRecVideo",    "OptSnapImage",   "OptFtp",      "OptEmail",        "BtnSetSnap",     "BtnSetRecordVideo",
          "BtnSetFTP",      "BtnSetEmail",    "OptAllDay",   "OptTimeRange",    "EdtBeginHour",   "EdtBeginMinute",
          "EdtEndHour",     "EdtEndMinute",   "OptSaveStop", "OptSaveContinue", "LabelUI1",       "LabelUI2",
          "LabelUI4",       "LabelUI5",       "LabelUI13",   "LabelUI14",       "LabelUI15",      "LabelUI16",
          "LabelUI17",      "LabelUI18"}},
        // The live video window (its camera control sits in the template's place 517).
        {"CShowVideo",
         142,
         "CShowVideoUIWnd",
         "UIShowVideo",
         "QV-VIDEOPLAY.xml",
         K::Dialog,
         0,
         nullptr,
         {"TextCaption",
          "TxtSignalNum",
          "SlidVideoEffect",
          "BtnClose",
          "BtnMin",
          "BtnRestoreWnd",
          "BtnOriginal",
          "BtnReduce",
          "BtnEnlarge",
          "BtnExtendWnd",
          "BtnShrinkWnd",
          "PanelInfoBar",
          "PanelVideo",
          "PanelTitle",
          "PanelRightControl",
          "PanelVideoControl",
          "PanelPresetControl",
          "HorUI3",
          "ComboFrameSize",
          "ComboImageQuality",
          "ComboBitrate",
          "ComboPanStep",
          "BtnPlay",
          "BtnStop",
          "BtnSnap",
          "BtnRec",
          "BtnRecOn",
          "BtnListen",
          "BtnListenOn",
          "BtnSpeak",
          "BtnSpeakOn",
          "BtnConfig",
          "BtnRestore",
          "BtnPanUp",
          "BtnPanDown",
          "BtnPanLeft",
          "BtnPanRight",
          "BtnPanReset",
          "BtnHscan",
          "BtnVscan",
          "BtnHmirror",
          "BtnVmirror",
          "BtnZoomIn",
          "BtnZoomOut",
          "BtnPreset1",
          "BtnPreset2",
          "BtnPreset3",
          "BtnPreset4",
          "BtnPresetInit",
          "BtnSDMediaFile",
          "CtlSignal",
          "CtlNetMode",
          "CtlLostPercent"}},
        // A LAN camera's date and time, Ethernet and Wi-Fi pages, and the Wi-Fi page's scan dialog.
        {"CSetDateTime",
         254,
         "CSetDateTimeUIWnd",
         "UISetDateTime",
         "QV-PROPERTY-DATETIME.xml",
         K::Dialog,
         0,
         nullptr,
         {"EditYear", "EditMonth", "EditDay", "EditHour", "EditMinute", "ComboTimeZone"}},
        {"CSetEthernet",
         156,
         "CSetEthernetUIWnd",
         "UISetEthernet",
         "QV-PROPERTY-ETH.xml",
         K::Dialog,
         0,
         nullptr,
         {"OptAutoGetIP", "OptStaticIP", "EdtIPAddress", "EdtSubnetMask", "EdtDefaultGate", "OptAutoGetDNS",
          "OptStaticDns", "EdtDns1", "EdtDns2"}},
        {"CSetWiFi",
         158,
         "CSetWiFiUIWnd",
         "UISetWiFi",
         "QV-PROPERTY-WIFI.xml",
         K::Dialog,
         0,
         nullptr,
         {"OptWIFIEnable", "BtnSearchWiFi", "EdtEssid", "OptNone", "OptWep", "OptWpa", "CmbType", "EdtPwd",
          "OptAutoGetIP", "OptStaticIP", "EdtIPAddress", "EdtSubnetMask", "EdtDefaultGate", "OptAutoGetDNS",
          "OptStaticDNS", "EdtDns1", "EdtDns2"}},
        {"CScanWiFi",
         186,
         "CScanWiFiUIWnd",
         "UIScanWiFi",
         "QV-SCAN-WIFI.xml",
         K::Dialog,
         0,
         nullptr,
         {"Lstwifi", "BtnSearch", "BtnSelect", "BtnCancel", "BtnClose"}},
        // The alarm page's option dialogs (win/app/pages): snapshot and recording options, FTP and SMTP.
        {"CSetSnapImage",
         412,
         "CSetSnapImageUIWnd",
         "UISetSnapImage",
         "QV-ALARM-SETTING.xml",
         K::Dialog,
         0,
         nullptr,
         {"OptionShowTime", "ComboCaptureSize", "ComboCaptureQuality", "ComboBCaptureNum", "ComboACaptureNum",
          "ComboMaxImageCache", "BtnOK", "BtnCancel", "BtnClose"}},
        {"CSetRecordVideo",
         413,
         "CSetRecordVideoUIWnd",
         "UISetRecordVideo",
         "QV-RECORDVIDEO-SETTING.xml",
         K::Dialog,
         0,
         nullptr,
         {"ComboBRecordTime", "ComboARecordTime", "ComboMaxVideoCache", "BtnOK", "BtnCancel", "BtnClose"}},
        {"CFtpSet",
         279,
         "CFTPSetUIWnd",
         "UIFTPSet",
         "QV-PROPERTY-FTP.xml",
         K::Dialog,
         0,
         nullptr,
         {"EdtServerIP", "EdtServerPort", "EdtUserName", "EdtUserPwd", "EdtFileDir", "BtnRefresh", "BtnOK", "BtnCancel",
          "BtnClose"}},
        {"CSMTPSet",
         281,
         "CSMTPSetUIWnd",
         "UISMTPSet",
         "QV-PROPERTY-SMTP.xml",
         K::Dialog,
         0,
         nullptr,
         {"EdtServerIP", "EdtServerPort", "EdtRevEmail", "EdtSenderName", "EdtSenderEmail", "OptSMTPCheck",
          "EdtSMTPLoginUserName", "EdtSMTPLoginPwd", "OptSMTPSecurity", "BtnRefresh", "BtnOK", "BtnCancel",
          "BtnClose"}},
        {"CSDMediaWnd",
         416,
         "CMediaFileUIWnd",
         "UIMediaFile",
         "QV-MediaPlayer.xml",
         K::Dialog,
         0,
         nullptr,
         {"TxtCaption", "BtnMin", "BtnMax", "BtnRestore", "BtnClose", "BtnShowList", "BtnHideList", "BtnNewWndOn",
          "BtnNewWndOff", "BtnPlay", "PanelList", "PanelVideo", "videolist", "BtnStop", "BtnSnap", "BtnRec", "BtnRecOn",
          "CtlSignal", "CtlNetMode"}},
        // The live video window's warning pop-ups (packet loss, relay note).
        {"CWarningPop",
         415,
         "CWarningPopUIWnd",
         "UIWarningPop",
         "QV-WARNING-POP.xml",
         K::Dialog,
         0,
         nullptr,
         {"TxtTitle", "EditMsg", "BtnClose"}},
    };
    return table;
}

// Each row ties a menu class to its skin file and item names. The menu class is the key for
// FindSkinMenu, and the item names also feed SkinNamesByFile.
const std::vector<SkinMenuSpec>& SkinMenuTable() {
    static const std::vector<SkinMenuSpec> table{
        {"CMenuWnd",
         "InternetMenuWnd",
         "internet_menu.xml",
         {"menu_OpenVideo", "menu_CloseVideo", "menu_DeleteDevice", "menu_SetDeviceProperty", "menu_SDMediaFile"}},
        {"CMenuExWnd", "DirMenuWnd", "filedir_menu.xml", {"menu_LocalDir", "menu_RemoteDir"}},
        {"CLocalMenuWnd",
         "LocalMenuWnd",
         "local_menu.xml",
         {"menu_OpenVideo", "menu_CloseVideo", "menu_SetAdminPwd", "menu_SetVideoPwd", "menu_SetDeviceProperty",
          "menu_SDMediaFile"}},
        // The live video window's preset buttons.
        {"CPtzPresetMenuWnd",
         "PtzPresetMenuWnd",
         "ptzpreset_menu.xml",
         {"menu_PresetSet", "menu_PresetClear", "menu_PresetGoTo"}},
    };
    return table;
}

// The match is exact, including case. The result points into the static table, so the caller must
// not free it; an unknown class gives null.
const SkinDialogSpec* FindSkinDialog(const std::string& dialogClass) {
    for (const SkinDialogSpec& spec : SkinDialogTable())
        if (dialogClass == spec.dialogClass) return &spec;
    return nullptr;
}

const SkinMenuSpec* FindSkinMenu(const std::string& menuClass) {
    for (const SkinMenuSpec& spec : SkinMenuTable())
        if (menuClass == spec.menuClass) return &spec;
    return nullptr;
}

// Collects the names the code expects in each skin file, merging rows that share a file. Both rows
// for QV-MESSAGE.xml list the same six names, so its entry has six and not twelve. Names keep the
// order in which they first appear, dialogs before menus.
std::map<std::string, std::vector<std::string>> SkinNamesByFile() {
    std::map<std::string, std::vector<std::string>> out;
    auto add = [&out](const std::string& file, const std::vector<std::string>& names) {
        std::vector<std::string>& list = out[file];
        for (const std::string& name : names) {
            bool present = false;
            for (const std::string& have : list)
                present = present || have == name;
            if (!present) list.push_back(name);
        }
    };
    for (const SkinDialogSpec& spec : SkinDialogTable())
        add(spec.skinFile, spec.controls);
    for (const SkinMenuSpec& spec : SkinMenuTable())
        add(spec.skinFile, spec.items);
    return out;
}

// Builds the dialog templates in memory once. The order of the steps matters: the loop gives each
// table row a plain placeholder, and the later steps fill or replace single entries.
const vq::com::ResourceTable& SkinDialogTemplates() {
    static const vq::com::ResourceTable table = [] {
        vq::com::ResourceTable t;
        for (const SkinDialogSpec& spec : SkinDialogTable()) {
            vq::com::DialogResource d;
            // Only a starting size; CSkinWnd::loadSkin resizes the window to the size the skin
            // asks for.
            d.cx = 200;
            d.cy = 100;
            d.style = WS_POPUP | WS_SYSMENU;
            t.dialogs[spec.templateId] = d;
        }
        auto hidden = [](const char* cls, int id, DWORD style) {
            vq::com::DialogItem item;
            item.windowClass = cls;
            item.id = id;
            item.cx = 40;
            item.cy = 14;
            item.style = style; // never WS_VISIBLE
            return item;
        };
        // Comes after the loop because the loop assigns whole entries and would wipe these items.
        // The controls stay invisible, and what the user sees in the message box comes from the
        // skin.
        t.dialogs[266].items = {hidden("BUTTON", IDOK, 0), hidden("BUTTON", IDCANCEL, 0), hidden("BUTTON", IDNO, 0),
                                hidden("EDIT", 614, 0x0004u | 0x0800u)}; // multi-line, read-only
        // The windows that host the camera control hold its place by class id: the control host
        // makes the control there (no window is made for the item).
        auto controlPlace = [](UINT templateId, UINT id, bool visible, int cx, int cy) {
            vq::com::DialogResource d;
            d.cx = cx + 4;
            d.cy = cy + 4;
            d.style = WS_POPUP | WS_SYSMENU;
            vq::com::DialogItem item;
            item.windowClass = vq::com::GuidText(app::kControlClassId);
            item.id = static_cast<int>(id);
            item.x = 2;
            item.y = 2;
            item.cx = cx;
            item.cy = cy;
            item.style = visible ? WS_VISIBLE : 0;
            d.items.push_back(item);
            return std::make_pair(templateId, d);
        };
        // An entry the loop made under the same id is replaced as a whole, size included. The
        // property sheet's control gets a small place that is not visible, whereas the other two
        // are shown at 428 by 296.
        for (const auto& [id, d] :
             {controlPlace(app::kShowVideoTemplate, app::kShowVideoControlId, true, 428, 296),
              controlPlace(app::kDevicePropertyTemplate, app::kDevicePropertyControlId, false, 8, 8),
              controlPlace(app::kSdMediaTemplate, app::kSdMediaControlId, true, 428, 296)})
            t.dialogs[id] = d;
        // The About box has no skin: its template holds its own controls.
        t.dialogs[kAboutTemplate] = AboutTemplate();
        // The maintenance page of the property sheet: an empty child template its skin fills.
        {
            // A page lives inside the property sheet's window, so it is a child and not a pop-up
            // like the other templates built here.
            vq::com::DialogResource page;
            page.cx = 480;
            page.cy = 360;
            page.style = WS_CHILD;
            t.dialogs[162] = page;
        }
        return t;
    }();
    return table;
}

// Sets static values of the paint manager, so they apply to every skin loaded afterwards and not
// to one window.
void UseSkinArchive(const std::string& programFolder) {
    DuiLib::CPaintManagerUI::SetResourcePath(programFolder + "/" + kSkinFolder);
    DuiLib::CPaintManagerUI::SetResourceZip(kSkinArchive);
}

// ---- CSkinWnd -------------------------------------------------------------------------------------------
CSkinWnd::CSkinWnd(CSkinDialog* owner, const SkinDialogSpec& spec) : m_pOwner(owner), m_spec(spec) {
    ++g_skinWindowsAlive;
}

CSkinWnd::~CSkinWnd() {
    --g_skinWindowsAlive;
}

// A window counts from its construction until its destructor runs, which for a subclassed window
// happens in OnFinalMessage and so later than the request to close it.
int CSkinWnd::Alive() {
    return g_skinWindowsAlive;
}

// Runs from WM_CREATE. The paint manager needs the window handle before the builder creates
// controls for it, and the window gets its size before the control tree is attached. On failure
// the builder's fault is kept in m_fault, where CSkinDialog::OnInitDialog picks it up for its
// error output.
bool CSkinWnd::loadSkin() {
    m_pm.Init(m_hWnd);
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* root =
        builder.Create(m_spec.skinFile, "", m_pOwner ? m_pOwner->GetBuilderCallback() : nullptr, &m_pm);
    if (!root) {
        m_fault = builder.GetLastFault();
        return false;
    }
    const SIZE size = m_pm.GetInitSize();
    // A skin without a positive initial size leaves the window as large as its template made it.
    if (size.cx > 0 && size.cy > 0)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    m_pm.AttachDialog(root);
    // Notify receives nothing before this line, so it never runs for a skin that failed to load.
    m_pm.AddNotifier(this);
    return true;
}

// Handles closing by the window's kind and returns 0, so the default WM_CLOSE does not follow by
// itself. The other system commands, such as minimize or maximize, go to the base class.
LRESULT CSkinWnd::systemCommand(WPARAM wParam, LPARAM lParam) {
    // Windows uses the low four bits of the command internally, so they are masked off before the
    // comparison.
    if ((wParam & 0xFFF0u) == SC_CLOSE) {
        switch (SkinCloseActionFor(m_spec.kind)) {
        case SkinCloseAction::PostQuit:
            ::PostQuitMessage(0);
            break;
        case SkinCloseAction::LogOutThenQuit:
            // The owner can refuse by returning false, and the program then keeps running. Without
            // an owner there is nobody to ask and the quit is posted.
            if (!m_pOwner || m_pOwner->OnSystemClose()) ::PostQuitMessage(0);
            break;
        case SkinCloseAction::SendClose:
            SendMessage(WM_CLOSE);
            break;
        }
        return 0;
    }
    // The command may destroy the window, and this object with it. The handle is therefore kept in
    // a local, and m_pm is touched only after IsWindow has confirmed that the window still exists.
    const HWND self = m_hWnd;
    const BOOL wasZoomed = ::IsZoomed(self);
    const LRESULT result = CWindowWnd::HandleMessage(WM_SYSCOMMAND, wParam, lParam);
    if (::IsWindow(self) && ::IsZoomed(self) != wasZoomed) m_pm.UpdateMaximiseButtons();
    return result;
}

// Messages pass three stages: the cases here, then the paint manager, then the base class. A case
// that returns hides the message from the later stages, while one that breaks lets them see it
// too. A new case must choose between the two with care, since returning from WM_SIZE, for
// example, would keep the new size from the paint manager.
LRESULT CSkinWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    const bool login = m_spec.kind == SkinWindowKind::Login;
    switch (uMsg) {
    case WM_CREATE:
        // OnInitDialog sends this message by hand and takes any result other than 0 as a failed
        // start.
        return loadSkin() ? 0 : -1;
    case WM_SIZE: {
        // Clips the window to the skin's rounded corners at each size change. A region excludes
        // its right and bottom edges, hence the added 1: a client area 200 wide needs a region
        // from 0 to 201 to keep its last column. The system owns the region once it is set, so it
        // is not deleted here.
        const SIZE corner = m_pm.GetRoundCorner();
        if (wParam != SIZE_MINIMIZED && corner.cx != 0 && corner.cy != 0) {
            RECT client{};
            ::GetClientRect(m_hWnd, &client);
            ::SetWindowRgn(m_hWnd,
                           ::CreateRoundRectRgn(0, 0, client.right + 1, client.bottom + 1, corner.cx, corner.cy), TRUE);
        }
        break;
    }
    case WM_NCHITTEST: {
        // The macros keep the sign, which matters on a monitor left of or above the primary one,
        // where screen coordinates are negative.
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(m_hWnd, &pt);
        return DuiLib::SkinCaptionHitTest(m_pm, pt, SkinCaptionExemptionsFor(m_spec.kind));
    }
    case WM_NCACTIVATE:
        // A minimized window takes the default path. Otherwise the message ends here, and TRUE on
        // deactivation lets the change of activation go ahead.
        if (::IsIconic(m_hWnd)) break;
        return wParam ? FALSE : TRUE; // no non-client repaint
    case WM_SYSCOMMAND:
        return systemCommand(wParam, lParam);
    case WM_ERASEBKGND:
        // Reports the background as erased, so the default brush does not flash up under the login
        // skin.
        if (login) return 1;
        break;
    case WM_DESTROY:
        // Destroying the login window ends the message loop unless its owner objects. A login
        // window whose owner has already been detached also posts the quit.
        if (login && (!m_pOwner || m_pOwner->QuitsWhenDestroyed())) ::PostQuitMessage(0);
        break;
    default:
        break;
    }
    LRESULT lRes = 0;
    if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
    return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
}

// Receives what the skin's controls report. The owner is asked first about a click, and only a
// click it does not handle reaches the built-in meaning of BtnClose. Other notifications go to the
// owner unchanged.
void CSkinWnd::Notify(DuiLib::TNotifyUI& msg) {
    if (msg.sType == "windowinit") {
        RECT client{};
        ::GetClientRect(m_hWnd, &client);
        // Repeats the size message with the final client area, so the rounded region and the
        // layout match it before the owner runs its own first steps.
        SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(client.right, client.bottom));
        if (m_pOwner) m_pOwner->OnSkinWindowInit();
        return;
    }
    if (msg.sType == "click" && msg.pSender) {
        const std::string name = msg.pSender->GetName();
        // A handler that destroys this window has to return true, because after false the code
        // below may still use this object.
        if (m_pOwner && m_pOwner->OnSkinClick(name)) return;
        if (name == "BtnClose") {
            // The login window leaves by ending the message loop; the others close with the cancel
            // result.
            if (m_spec.kind == SkinWindowKind::Login)
                ::PostQuitMessage(0);
            else
                Close(IDCANCEL);
        }
        return;
    }
    if (m_pOwner) m_pOwner->OnSkinNotify(msg);
}

// Called after the window's last message. The object deletes itself here, so CSkinDialog must not
// delete m_pSkin. The owner's pointer is cleared only if it still refers to this window.
void CSkinWnd::OnFinalMessage(HWND) {
    if (m_pOwner && m_pOwner->m_pSkin == this) m_pOwner->m_pSkin = nullptr;
    delete this;
}

// ---- CSkinDialog ----------------------------------------------------------------------------------------
BEGIN_MESSAGE_MAP(CSkinDialog, CDialog)
ON_WM_PAINT()
ON_MESSAGE(WM_CTLCOLORDLG, OnCtlColor)
ON_WM_CLOSE()
ON_MESSAGE(WM_CREATE, OnCreateWindow)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CSkinDialog::CSkinDialog(const SkinDialogSpec& spec, CWnd* parent) : CDialog(spec.templateId, parent), m_spec(spec) {}

CSkinDialog::~CSkinDialog() {
    // Deleted by its slot or by its owner: either way nothing may call back into it now.
    if (m_pSlot && m_pSlot->m_pOpen == this) m_pSlot->m_pOpen = nullptr;
    // With no slot, the PostNcDestroy that DestroyWindow below sets off cannot delete this object
    // a second time.
    m_pSlot = nullptr;
    // Cut before the window is destroyed, so the skin window's last messages find no owner to call
    // while the dialog is being taken down.
    if (m_pSkin) m_pSkin->DetachOwner();
    if (m_hWnd) ::DestroyWindow(m_hWnd);
}

// Null stands both for a name that was never listed and for a listed control the skin lacks, so
// callers have to test the result. The map is filled during OnInitDialog and is empty before that.
DuiLib::CControlUI* CSkinDialog::Control(const std::string& name) const {
    auto it = m_controls.find(name);
    return it == m_controls.end() ? nullptr : it->second;
}

// Running out of memory gives null instead of an exception, and OnInitDialog then treats it as a
// failed start.
CSkinWnd* CSkinDialog::CreateSkinWindow() {
    return new (std::nothrow) CSkinWnd(this, m_spec);
}

// Ends the process after showing the message. The callers still return right after it, because
// they have no usable skin window to go on with.
void CSkinDialog::failToStart() {
    step("failed");
    ::MessageBoxA(nullptr, LoadResString(kTextInitFailed).c_str(), LoadResString(kTextError).c_str(), MB_OK);
    ::ExitProcess(static_cast<UINT>(-1));
}

// Turns the plain dialog into a skinned one in a fixed order: make the skin window, set the title,
// subclass, load the skin, look up the controls, then run the derived class's own steps. Each
// stage is reported through step, so the last name reported shows how far a failed start came.
BOOL CSkinDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    step("base");
    m_pSkin = CreateSkinWindow();
    if (!m_pSkin) {
        failToStart();
        return FALSE; // only reached when the exit is intercepted
    }
    step("skin window");
    if (m_spec.captionTextId != 0) {
        ::SetWindowTextA(m_hWnd, LoadResString(m_spec.captionTextId).c_str());
        step("caption");
    }
    ::SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(m_pSkin));
    step("user data");
    // From here on messages for the dialog's handle reach CSkinWnd first.
    m_pSkin->Subclass(m_hWnd);
    step("subclass");
    // The system sent its own WM_CREATE before the subclassing, so the skin window gets one by
    // hand. CSkinWnd answers it without passing it on, so the dialog's OnCreateWindow does not run
    // twice.
    CREATESTRUCTA cs{};
    if (m_pSkin->SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) != 0) {
        std::fprintf(stderr, "skin window %s: %s\n", m_spec.windowClassName, m_pSkin->GetFault().text().c_str());
        failToStart();
        return FALSE;
    }
    step("create");
    DuiLib::CPaintManagerUI& pm = m_pSkin->GetManager();
    for (const std::string& name : m_spec.controls) {
        DuiLib::CControlUI* control = pm.FindControl(name);
        // Logged once, here; the window's steps on it are skipped (the shipped skins hold them all).
        if (!control) std::fprintf(stderr, "%s: no control named \"%s\"\n", m_spec.skinFile, name.c_str());
        // A missing control is stored as null, which is why later walks over the map test the
        // pointer.
        m_controls[name] = control;
    }
    step("controls");
    // Runs last, so a derived class can already reach its controls through Control().
    OnInitSkinDialog();
    step("own steps");
    return TRUE;
}

// Sees keys before they are translated and dispatched. Returning TRUE ends the message here, so a
// swallowed key also produces no character message.
BOOL CSkinDialog::PreTranslateMessage(MSG* msg) {
    // Only keys for this window or its children: a pop-up it owns (a menu) takes its own.
    const bool mine = msg->hwnd == m_hWnd || (msg->hwnd && ::GetAncestor(msg->hwnd, GA_ROOT) == m_hWnd);
    if (msg->message == WM_KEYDOWN && mine) {
        switch (SkinKeyActionFor(m_spec.kind, msg->wParam)) {
        case SkinKeyAction::Swallow:
            return TRUE;
        case SkinKeyAction::RunOK:
            // Called directly, so Return confirms the message box whichever control has the focus.
            OnOK();
            return TRUE;
        case SkinKeyAction::NextControl:
            moveFocusToNextSkinControl();
            return TRUE;
        case SkinKeyAction::Pass:
            break;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}

namespace {

// Compares exact class names, so a new kind of input control joins the Tab order only when its
// name is added here.
bool takesFocus(const DuiLib::CControlUI* control) {
    static const std::set<std::string> classes{"EditUI", "ButtonUI", "OptionUI", "CheckBoxUI", "ComboUI"};
    return classes.count(control->GetClass()) != 0;
}

// Walks the tree depth first, parents before children, so the order in the skin is the Tab order.
// A hidden or disabled container drops out with everything inside it.
void collectFocusable(DuiLib::CControlUI* control, std::vector<DuiLib::CControlUI*>& out) {
    if (!control || !control->IsVisible() || !control->IsEnabled()) return;
    if (takesFocus(control)) out.push_back(control);
    for (int i = 0; i < control->GetCount(); ++i)
        collectFocusable(control->GetItemAt(i), out);
}

} // namespace

// Moves forward only and wraps around at the end. The list is collected anew at each key press, so
// controls that were shown, hidden or disabled in the meantime are taken into account.
void CSkinDialog::moveFocusToNextSkinControl() {
    if (!m_pSkin) return;
    DuiLib::CPaintManagerUI& pm = m_pSkin->GetManager();
    std::vector<DuiLib::CControlUI*> order;
    collectFocusable(pm.GetRoot(), order);
    if (order.empty()) return;
    // Stays 0 when the focus is nowhere or on a control outside the list, which selects the first
    // one. With three controls and the focus on the last, (2 + 1) % 3 also leads back to 0.
    size_t next = 0;
    for (size_t i = 0; i < order.size(); ++i)
        if (order[i] == pm.GetFocus()) next = (i + 1) % order.size();
    pm.SetFocus(order[next]);
}

void CSkinDialog::OnPaint() {
    // The skin paints; the dialog only validates what is left.
    ::ValidateRect(m_hWnd, nullptr);
}

LRESULT CSkinDialog::OnCtlColor(WPARAM, LPARAM) {
    return Default();
}

// A modeless dialog destroys its window, and PostNcDestroy then lets the slot delete the object. A
// modal one is left to the default handling, since its object belongs to the code that opened it.
void CSkinDialog::OnClose() {
    if (m_bModeless) {
        DestroyWindow();
        return;
    }
    Default();
}

LRESULT CSkinDialog::OnCreateWindow(WPARAM, LPARAM) {
    // The value 1 is only a non-null mark; what counts is that the property exists under this
    // name.
    if (m_spec.windowProperty) ::SetPropA(m_hWnd, m_spec.windowProperty, reinterpret_cast<HANDLE>(1));
    return Default();
}

void CSkinDialog::OnDestroy() {
    // Windows expects a window's properties to be removed before the window is gone, so this pairs
    // with OnCreateWindow.
    if (m_spec.windowProperty) ::RemovePropA(m_hWnd, m_spec.windowProperty);
    Default();
}

void CSkinDialog::PostNcDestroy() {
    // Nothing may touch the object after this call. A dialog without a slot is not deleted here;
    // its owner does that.
    if (m_pSlot) m_pSlot->childGone(this); // deletes this
}

// Affects only listed controls whose class is exactly ButtonUI; edit fields, options and lists
// keep their state.
void CSkinDialog::EnableOwnControls(bool enable) {
    for (const auto& [name, control] : m_controls)
        if (control && control->GetClass() == "ButtonUI") control->SetEnabled(enable);
}

// Only the step from no child to one disables the buttons. With two children open the count goes
// 0, 1, 2 and the second step changes nothing.
void CSkinDialog::ChildOpened() {
    if (m_nOpenChildren < INT32_MAX) ++m_nOpenChildren;
    if (m_nOpenChildren == 1) EnableOwnControls(false);
}

void CSkinDialog::ChildClosed() {
    if (m_nOpenChildren > 0) --m_nOpenChildren;
    // Another child is still open, so the buttons stay disabled: of two children, the first to
    // close takes the count from 2 to 1 and ends here.
    if (m_nOpenChildren != 0) return;
    EnableOwnControls(true);
    if (m_hWnd) {
        EnableWindow(TRUE);
        ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // A hidden opener is raised but not activated, so the focus does not move to a window
        // nobody can see.
        if (IsWindowVisible()) ::SetActiveWindow(m_hWnd);
    }
}

// By default no click counts as handled, so CSkinWnd::Notify goes on to its own treatment of
// BtnClose.
bool CSkinDialog::OnSkinClick(const std::string&) {
    return false;
}

void CSkinDialog::OnSkinNotify(DuiLib::TNotifyUI&) {}

// ---- ModelessChildSlot -------------------------------------------------------------------------------
ModelessChildSlot::~ModelessChildSlot() {
    // Both links are cut before the delete. The child's destructor then finds no slot, childGone
    // does not run, and the opener is not told of the closing; it may itself be in the middle of
    // its destruction.
    CSkinDialog* open = m_pOpen;
    m_pOpen = nullptr;
    if (open) {
        open->m_pSlot = nullptr;
        delete open;
    }
}

// Opens at most one child per slot. While one is open, a further call only activates it and never
// runs make. The slot owns the dialog, so the caller must not delete the returned pointer, which
// becomes invalid when the child closes. Null means make was empty, gave nothing, or the window
// could not be created.
CSkinDialog* ModelessChildSlot::Show(CSkinDialog& opener, const std::function<std::unique_ptr<CSkinDialog>()>& make) {
    if (m_pOpen) {
        if (m_pOpen->m_hWnd) ::SetActiveWindow(m_pOpen->m_hWnd);
        return m_pOpen;
    }
    std::unique_ptr<CSkinDialog> child = make ? make() : nullptr;
    if (!child) return nullptr;
    // Set before the window exists, so a close request that arrives early already takes the
    // modeless path in OnClose.
    child->m_bModeless = true;
    // The child has no slot yet. If creation fails after the window was made, its PostNcDestroy
    // deletes nothing and the unique_ptr frees the dialog exactly once.
    if (!child->Create(child->Spec().templateId, &opener)) return nullptr;
    child->ShowWindow(SW_SHOW);
    child->m_pSlot = this;
    m_pOpen = child.release();
    // The handle is kept beside the pointer so that childGone can find out whether the opener
    // still exists before it uses the pointer.
    m_hOpener = opener.m_hWnd;
    m_pOpener = &opener;
    // Comes after the last step that can fail, so each ChildOpened belongs to a child that really
    // opened.
    opener.ChildOpened();
    return m_pOpen;
}

// Reached from the child's PostNcDestroy. It frees the slot, tells the opener and then deletes the
// child. The opener's window handle is tested before its pointer is followed, because the opener
// may already be deleted; CSkinDialog's destructor destroys its window, so the handle is no longer
// valid by then.
void ModelessChildSlot::childGone(CSkinDialog* child) {
    // A dialog that is not this slot's current child is left alone and not deleted.
    if (child != m_pOpen) return;
    m_pOpen = nullptr;
    child->m_pSlot = nullptr;
    // The opener may have gone first (its window took its owned children with it).
    if (m_pOpener && m_hOpener && ::IsWindow(m_hOpener) && m_pOpener->m_hWnd == m_hOpener) m_pOpener->ChildClosed();
    m_pOpener = nullptr;
    m_hOpener = nullptr;
    // Last, with the slot already empty and the child's link to it cut, so the destructor has
    // nothing left to undo here.
    delete child;
}

// ---- Menus ------------------------------------------------------------------------------------------------
bool CSkinMenuWnd::EnableItem(const std::string& name, bool enable) {
    // False tells the caller that the skin has no item of this name, and nothing is changed then.
    DuiLib::CControlUI* item = m_pm.FindControl(name);
    if (!item) return false;
    item->SetEnabled(enable);
    return true;
}

void CSkinMenuWnd::Notify(DuiLib::TNotifyUI& msg) {
    // A disabled item sends nothing (a selection names its row by index).
    if (msg.sType == "itemclick" && msg.pSender && !msg.pSender->IsEnabled()) return;
    // The sender is the list and wParam the index of the chosen row, so the row itself has to be
    // looked up to see whether it is disabled. An index without a row goes on to the base class.
    if (msg.sType == "itemselect" && msg.pSender) {
        DuiLib::CControlUI* row = msg.pSender->GetItemAt(static_cast<int>(msg.wParam));
        if (row && !row->IsEnabled()) return;
    }
    CMenuWndBase::Notify(msg);
}

// The three constructors dereference the lookup without a test, so their class names must stay in
// SkinMenuTable exactly as written here. Renaming a row there means changing the name here too.
CMenuWnd::CMenuWnd() : CSkinMenuWnd(*FindSkinMenu("CMenuWnd")) {}
CMenuExWnd::CMenuExWnd() : CSkinMenuWnd(*FindSkinMenu("CMenuExWnd")) {}
CLocalMenuWnd::CLocalMenuWnd() : CSkinMenuWnd(*FindSkinMenu("CLocalMenuWnd")) {}
