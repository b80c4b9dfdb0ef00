/*
 * Runs the live video window of one camera. The model and firmware are turned into a set of gates
 * that decide which buttons, frame sizes and stream options are offered. Initialisation then
 * configures the control for a cloud or LAN camera and opens the stream through OpenVideo, which
 * the play button uses too. The results of Init and Register are kept, so a later attempt for a
 * cloud camera repeats just the step that failed. A poll timer enables the buttons while the
 * control is idle, and the size modes rebuild the window around the picture.
 */
#include "video/ShowVideo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <new>

#include "lists/AppMessages.h"
#include "lists/MessageHint.h"
#include "shell/CloudLogIn.h"
#include "shell/ControlCodes.h"
#include "shell/DeviceGates.h"
#include "shell/Splitters.h"
#include "shell/Texts.h"
#include "ui/controls/SurfaceView.h"
#include "video/CameraSession.h"
#include "video/LiveVideoCommands.h"
#include "video/ShowVideoEvents.h"

namespace app {

// With m6930 at "1.1.0" the buffering, 720, preset and RTP gates are open and sdMedia, which needs
// "1.2.0", is closed. A model not listed gets buffering and nothing else.
LiveVideoGates LiveVideoGatesFor(const char* model, const char* firmware) {
    const bool m6710 = IsModel(model, "ZEP6710"), m6720 = IsModel(model, "ZEP6720"), m6930 = IsModel(model, "ZEP6930");
    LiveVideoGates g;
    // "Old" is strictly below the limit: firmware "1.4.0" itself no longer counts. The same two
    // flags close buffering and ask for the recording warning.
    const bool old6710 = m6710 && !VersionAtLeast(firmware, "1.4.0");
    const bool old6720 = m6720 && !VersionAtLeast(firmware, "2.1.0");
    g.buffering = !old6710 && !old6720;
    g.hd720 = m6930 && VersionAtLeast(firmware, "0.5.0");
    g.presets = m6930 && VersionAtLeast(firmware, "1.0.0");
    g.rtpModes = (m6930 && VersionAtLeast(firmware, "1.1.0")) || (m6720 && VersionAtLeast(firmware, "2.4.0"));
    g.ptzFromCapability = m6720 || m6930;
    g.sdMedia = m6930 && VersionAtLeast(firmware, "1.2.0");
    g.ptzEx = g.presets;
    g.recordingWarning = old6710 || old6720;
    return g;
}

namespace {

// A whole number made of digits only (at most nine of them), or -1.
int32_t digitsValue(const std::string& text) {
    // Nine digits reach at most 999999999, which fits an int32_t, so the conversion cannot
    // overflow. A sign or a blank also gives -1, as in "-5" or "12 ".
    if (text.empty() || text.size() > 9) return -1;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

std::string trimmed(const std::string& text) {
    const size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return "";
    const size_t e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

} // namespace

// Reads two notations: "50,90" gives {true, 50, 90} with both numbers from 1 to 99, and "1|2"
// gives {false, 1, 2} with both from 0 to 2. Text that fits neither leaves the default place.
OverlayPlace ParseOverlayPlace(const std::string& userData) {
    OverlayPlace place;
    const size_t comma = userData.find(',');
    if (comma != std::string::npos) {
        const int32_t x = digitsValue(userData.substr(0, comma)), y = digitsValue(userData.substr(comma + 1));
        if (x >= 1 && x <= 99 && y >= 1 && y <= 99) place = {true, x, y};
        // A comma settles the notation, so "0,5" yields the default place and the bar form is not
        // tried.
        return place;
    }
    const size_t bar = userData.find('|');
    if (bar != std::string::npos) {
        const int32_t x = digitsValue(userData.substr(0, bar)), y = digitsValue(userData.substr(bar + 1));
        if (x >= 0 && x <= 2 && y >= 0 && y <= 2) place = {false, x, y};
    }
    return place;
}

// Values are taken by position and the names before '=' are ignored. "a=1&b=2&c=3" sets encrypted
// to 1, frameSize to 2 and quality to 3, with read at 3; the remaining fields keep their defaults.
InviteAnswer ParseInviteAnswer(const std::string& answer) {
    InviteAnswer a;
    int32_t* values[6] = {&a.encrypted, &a.frameSize, &a.quality, &a.bitrate, &a.unused, &a.audio};
    size_t at = 0;
    // The position may equal the length after a trailing '&'. The token is then empty, has no '='
    // and ends the loop.
    while (a.read < 6 && at <= answer.size()) {
        const size_t amp = answer.find('&', at);
        const std::string token = answer.substr(at, amp == std::string::npos ? std::string::npos : amp - at);
        const size_t eq = token.find('=');
        if (eq == std::string::npos) break;
        *values[a.read++] = static_cast<int32_t>(std::atoi(token.c_str() + eq + 1));
        if (amp == std::string::npos) break;
        at = amp + 1;
    }
    return a;
}

SIZE VideoAreaSize(bool wide, int32_t row) {
    static const SIZE narrowRows[4] = {{1284, 724}, {646, 484}, {324, 244}, {164, 124}};
    static const SIZE wideRows[4] = {{1284, 724}, {856, 484}, {436, 244}, {216, 124}};
    // Rows come from measured or reported frame sizes, so an index outside the tables is pulled to
    // the nearest row: 7 becomes 3 and -1 becomes 0.
    row = std::clamp(row, 0, 3);
    return wide ? wideRows[row] : narrowRows[row];
}

// "180" gives 180, while "", "0" and "180px" give the default width.
int32_t RightPanelWidthOf(const std::string& userData) {
    const int32_t v = digitsValue(userData);
    return v > 0 ? v : kDefaultRightPanelWidth;
}

// Works like the media window's title but with round brackets: "Door" and "A1" give "Door(A1)".
std::string LiveVideoTitle(const std::string& name, const std::string& serial, bool cloud,
                           const std::string& lanAddress) {
    const std::string n = trimmed(name), s = trimmed(serial);
    if (!n.empty() && !s.empty()) return n + "(" + s + ")";
    if (!n.empty()) return n;
    if (!s.empty()) return "(" + s + ")";
    return cloud ? "" : lanAddress;
}

} // namespace app

namespace {

// Kept apart from the preset buttons because those depend on a firmware gate in addition to pan
// and tilt support.
const char* const kPtzButtons[] = {"BtnPanUp",    "BtnPanDown", "BtnPanLeft", "BtnPanRight",
                                   "BtnPanReset", "BtnHscan",   "BtnVscan"};
const char* const kPresetButtons[] = {"BtnPreset1", "BtnPreset2", "BtnPreset3", "BtnPreset4", "BtnPresetInit"};
// BtnSDMediaFile is missing here on purpose: setVideoButtons switches it with its own gate.
const char* const kVideoButtons[] = {"BtnHmirror",     "BtnVmirror",        "BtnSnap",      "BtnRec",      "BtnRecOn",
                                     "BtnSpeak",       "BtnSpeakOn",        "BtnPlay",      "BtnStop",     "BtnListen",
                                     "BtnListenOn",    "BtnConfig",         "BtnRestore",   "BtnZoomIn",   "BtnZoomOut",
                                     "ComboFrameSize", "ComboImageQuality", "ComboBitrate", "ComboPanStep"};

// The control classes over which the caption does not drag the window.
const std::vector<std::string>& videoCaptionExemptions() {
    static const std::vector<std::string> v{"ButtonUI", "OptionUI", "CheckBoxUI", "EditUI",
                                            "ComboUI",  "SliderUI", "ControlUI"};
    return v;
}

int height(const RECT& r) {
    return r.bottom - r.top;
}

} // namespace

// ---- The skin window -----------------------------------------------------------------------------------
LRESULT CShowVideoUIWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_NCHITTEST: {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        ::ScreenToClient(m_hWnd, &pt);
        return DuiLib::SkinCaptionHitTest(GetManager(), pt, videoCaptionExemptions());
    }
    case WM_NCLBUTTONDBLCLK:
        if (wParam == HTCAPTION) return 0; // the window has one size per mode
        break;
    case WM_RBUTTONUP: {
        // The preset buttons' menus: the kit's buttons raise no "menu" of their own.
        const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        if (DuiLib::CControlUI* c = GetManager().FindControl(pt)) {
            DuiLib::TNotifyUI msg;
            msg.sType = "menu";
            msg.pSender = c;
            msg.ptMouse = pt;
            // Raised as if the control under the pointer had sent it. The click itself still goes
            // on to the base class afterwards.
            Notify(msg);
        }
        break;
    }
    default:
        break;
    }
    return CSkinWnd::HandleMessage(uMsg, wParam, lParam);
}

// ---- The window ------------------------------------------------------------------------------------------
CShowVideo::CShowVideo(CWnd* parent) : CSkinDialog(*FindSkinDialog("CShowVideo"), parent), m_pFrame(parent) {
    // The function holds this, so it may be called only while the window object exists.
    m_fnLimitRelayBitrate = [this] { LimitRelayBitrate(); };
}

CShowVideo::~CShowVideo() {
    // The view must let go of the control's window before DestroyControl removes it.
    if (m_pSurface) m_pSurface->setSurface(nullptr);
    // The control's own end uninitialises it.
    m_ctl.DestroyControl();
    DetachEventSinks();
}

// The account is what Register, Invite and Bye are called with later. Set it before creation,
// because initialisation already opens the stream.
void CShowVideo::SetDeviceEntry(DeviceEntry* entry, const std::string& account) {
    m_pEntry = entry;
    m_strAccount = account;
}

// When there is an entry, OnInitSkinDialog replaces this name with the entry's; the serial stays
// as given here.
void CShowVideo::SetDeviceNames(const std::string& name, const std::string& serial) {
    m_strName = name;
    m_strSerial = serial;
}

void CShowVideo::SetLocalAddress(const std::string& address, int32_t port) {
    m_strLanAddress = address;
    m_nLanPort = port;
}

void CShowVideo::SetInternetDevice(bool cloud) {
    m_bCloud = cloud;
}

void CShowVideo::DoDataExchange(CDataExchange* dx) {
    DDX_Control(dx, static_cast<int>(app::kShowVideoControlId), m_ctl);
}

CSkinWnd* CShowVideo::CreateSkinWindow() {
    return new (std::nothrow) CShowVideoUIWnd(this, Spec());
}

void CShowVideo::setVisible(const char* name, bool visible) {
    if (DuiLib::CControlUI* c = Control(name)) c->SetVisible(visible);
}

void CShowVideo::setEnabled(const char* name, bool enable) {
    if (DuiLib::CControlUI* c = Control(name)) c->SetEnabled(enable);
}

RECT CShowVideo::rectOf(const char* name) const {
    DuiLib::CControlUI* c = Control(name);
    // A panel missing from the skin yields an empty rectangle and so adds no height in
    // LayoutClientSize.
    return c ? c->GetPos() : RECT{};
}

// Does nothing until the control has a site. It is called again after each change of the window's
// size, since the panel's position is the source for both the control and the surface.
void CShowVideo::placeControl() {
    if (!m_ctl.Site()) return;
    m_rcVideo = rectOf("PanelVideo");
    m_ctl.MoveControl(m_rcVideo);
    // A mirrored window shows skin views only: the control's framebuffers go into the panel's view.
    DuiLib::CControlUI* panel = Control("PanelVideo");
    vq::ui::View* view = panel ? panel->GetView() : nullptr;
    if (!view) return;
    // The surface is created once and then just resized. Its frame starts at 0, 0 because it lies
    // inside the panel's own view.
    if (!m_pSurface) {
        m_pSurface = std::make_shared<vq::ui::SurfaceView>("VideoSurface");
        view->addSubview(m_pSurface);
        m_pSurface->setSurface(m_ctl.GetSafeHwnd());
    }
    m_pSurface->setFrame({0, 0, double(m_rcVideo.right - m_rcVideo.left), double(m_rcVideo.bottom - m_rcVideo.top)});
}

void CShowVideo::prepareLayout() {
    // Both initialisation handlers call this and the first one to find a skin window does the
    // work. A second run would record positions from a layout that may have changed.
    if (m_bLayoutReady || !GetSkinWindow()) return;
    m_bLayoutReady = true;
    // The layout is brought up to date before the positions are read. The recorded title, info bar
    // and control bar heights are later used to compute the window's size.
    GetSkinWindow()->GetManager().NeedUpdate();
    m_rcInfoBar = rectOf("PanelInfoBar");
    m_rcTitle = rectOf("PanelTitle");
    m_rcCaption = rectOf("TextCaption");
    m_rcVideoControl = rectOf("PanelVideoControl");
    m_rcOriginal = rectOf("BtnOriginal");
    m_rcEnlarge = rectOf("BtnEnlarge");
    m_rcReduce = rectOf("BtnReduce");
    m_rcClose = rectOf("BtnClose");
    m_rcRightControl = rectOf("PanelRightControl");
    setVisible("BtnRestoreWnd", false);
    DuiLib::CControlUI* right = Control("PanelRightControl");
    // This width is added or removed whenever the right panel opens or closes, so it is fixed once
    // here.
    m_nRightPanelWidth = app::RightPanelWidthOf(right ? right->GetUserData() : "");
    placeControl();
    m_bRightPanelOpen = true;
    setVisible("BtnExtendWnd", false);
    setVisible("BtnShrinkWnd", true);
}

void CShowVideo::centre() {
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    ::SetWindowPos(m_hWnd, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - app::kBottomReserve - h) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CShowVideo::OnSkinWindowInit() {
    prepareLayout();
}

void CShowVideo::LoadSettings() {
    m_settings = app::LoadProgramSettings(app::SettingsReader::ShowVideo);
    // A missing value reads as 0, which the control refuses as a step.
    m_nPanStep = m_settings.ptzSpeed < 1 ? 3 : m_settings.ptzSpeed;
}

// The order matters: the gates must be known before the stream is prepared, the layout must exist
// before the control's client size is read, and the settings must be loaded before the lost packet
// check and the stream options use them.
void CShowVideo::OnInitSkinDialog() {
    m_hFrame = m_pFrame ? m_pFrame->GetSafeHwnd() : nullptr;
    // 1: the program folder and the two backgrounds beside the program.
    char folder[MAX_PATH]{};
    GetModuleDirectory(folder, sizeof folder);
    // The file names are appended directly, so this text must end with a separator.
    m_strProgramFolder = folder;
    m_strBackground = m_strProgramFolder + "video_bg.bmp";
    m_strBackground720 = m_strProgramFolder + "video_bg_720p.bmp";
    // 2: the controls' first state.
    if (DuiLib::CControlUI* video = Control("PanelVideo")) m_strOverlayText = video->GetUserData();
    if (auto* slider = dynamic_cast<DuiLib::CSliderUI*>(Control("SlidVideoEffect"))) {
        slider->SetAttribute("min", "0");
        slider->SetAttribute("max", "8");
        slider->SetVisible(false);
    }
    if (m_pEntry) m_gates = app::LiveVideoGatesFor(m_pEntry->platform, m_pEntry->firmwareVersion);
    // The first entry is the 720 size. It stays hidden until apply720Gate shows it for cameras
    // that have it.
    if (auto* sizes = dynamic_cast<DuiLib::CComboUI*>(Control("ComboFrameSize"))) sizes->SetItemVisible(0, false);
    if (m_pEntry) m_strName = m_pEntry->name;
    // 3: the layout records (the skin's own "windowinit" comes after this handler). The window starts
    // where every layout puts it: centred, the bottom rows of the screen kept free.
    prepareLayout();
    centre();
    // 4, 5.
    m_overlay = app::ParseOverlayPlace(m_strOverlayText);
    LoadSettings();
    // 6.
    ShowWindow(SW_SHOW);
    UpdateWindow();
    setNetModeImage(0);
    // The buttons start disabled. The first poll that finds the control idle enables them.
    DisableVideoControls();
    SetTimer(app::kBusyPollTimer, app::kBusyPollMs, nullptr);
    SetTimer(app::kSignalTimer, app::kSignalMs, nullptr);
    SetTimer(app::kLostPacketTimer, app::kLostPacketMs, nullptr);
    if (HWND control = m_ctl.GetSafeHwnd()) {
        RECT client{};
        ::GetClientRect(control, &client);
        // The control's own client size is what Init receives, both now and when OpenVideo repeats
        // it.
        m_nVideoWidth = client.right - client.left;
        m_nVideoHeight = client.bottom - client.top;
    }
    // 7, 8.
    if (m_bCloud) {
        // Without complete server data the window stays idle: no title, no pop-ups.
        if (!m_pEntry || !prepareCloud()) return;
    } else if (m_pEntry) {
        prepareLan();
    }
    // 9.
    m_strTitle = app::LiveVideoTitle(m_strName, m_strSerial, m_bCloud, m_strLanAddress);
    if (DuiLib::CControlUI* caption = Control("TextCaption")) caption->SetText(" " + m_strTitle);
    // 10.
    if (!CreateWarningPops()) {
        ::MessageBoxA(nullptr, LoadResString(kTextInitFailed).c_str(), LoadResString(kTextError).c_str(), MB_OK);
        ::ExitProcess(static_cast<UINT>(-1));
    }
}

// False means incomplete server data and nothing else. A failed Init or Register still returns
// true, so the window gets its title and pop-ups and the user can try again with the play button.
bool CShowVideo::prepareCloud() {
    DeviceEntry& e = *m_pEntry;
    const app::CloudSession& login = app::Session();
    // Incomplete server data: the window stays idle (no title, no pop-ups); BtnPlay reports it.
    if (!app::CloudServerDataComplete(e, login)) return false;
    // Keeps at most 63 characters of the entry's text.
    m_strOemId = std::string(e.oemId).substr(0, 63);
    app::ConfigureCloudCamera(m_ctl, e, login, m_strAccount);
    m_ctl.SetBackgroundImage(m_strBackground.c_str());
    applyLostPacketCheck();
    m_nInitResult = m_ctl.Init(m_nVideoWidth, m_nVideoHeight, 0);
    if (m_nInitResult == 0) {
        ShowOverlayText(app::kTextConnecting);
        m_nRegisterResult = m_ctl.Register(m_strAccount.c_str(), 60, 15);
        if (m_nRegisterResult != 0) {
            ShowOverlayText(app::kTextConnectFailed);
            box(app::kTextRetryConnect);
        } else {
            ShowOverlayText(app::kTextConnected);
            // The gates are applied before the stream is opened, so that it starts with the right
            // options.
            applyBufferingGate();
            apply720Gate();
            applyPresetsGate();
            applyRtpGate();
            OpenVideo(false);
        }
    }
    // Runs after a failure too, because the pan and tilt buttons depend on the entry and not on
    // the connection.
    applyPtzGate();
    return true;
}

// A LAN camera needs no Register: after Init and the gates the stream is opened directly.
void CShowVideo::prepareLan() {
    app::ConfigureLanCamera(m_ctl, *m_pEntry, m_strLanAddress, m_nLanPort);
    m_ctl.SetBackgroundImage(m_strBackground.c_str());
    applyLostPacketCheck();
    m_nInitResult = m_ctl.Init(m_nVideoWidth, m_nVideoHeight, 0);
    if (m_nInitResult != 0) return;
    applyBufferingGate();
    applyRtpGate();
    apply720Gate();
    applyPresetsGate();
    applyPtzGate();
    OpenVideo(false);
}

// ---- Gates ---------------------------------------------------------------------------------------------------
void CShowVideo::applyBufferingGate() {
    app::ApplyBufferingOption(m_ctl, m_gates, m_settings);
}

void CShowVideo::apply720Gate() {
    if (auto* sizes = dynamic_cast<DuiLib::CComboUI*>(Control("ComboFrameSize")))
        sizes->SetItemVisible(0, m_gates.hd720);
}

void CShowVideo::setPresetButtons(bool enable) {
    for (const char* name : kPresetButtons)
        setEnabled(name, enable);
}

void CShowVideo::applyPresetsGate() {
    if (Control("PanelPresetControl")) setPresetButtons(m_gates.presets);
}

void CShowVideo::applyRtpGate() {
    app::ApplyRtpOptions(m_ctl, m_gates, m_settings);
}

// Pan and tilt is assumed present unless the gate says that the entry's capability word decides.
// Call it after the gates are set; it also has the last word on the preset buttons, which need
// both conditions.
void CShowVideo::applyPtzGate() {
    m_bPtz = true;
    if (m_gates.ptzFromCapability && m_pEntry) {
        // The first flag is preset to 1, so the buttons stay on unless ParseFlagWord writes 0
        // there.
        int32_t flags[4] = {1, 0, 0, 0};
        ParseFlagWord(m_pEntry->hwCaps, flags);
        m_bPtz = flags[0] != 0;
    }
    for (const char* name : kPtzButtons)
        setEnabled(name, m_bPtz);
    setPresetButtons(m_bPtz && m_gates.presets);
}

void CShowVideo::EnableLostPacketCheck() {
    if (m_ctl.GetSafeHwnd() && m_ctl.SetRtpAssembleMode(0, 0) != 0) box(app::kTextLostCheckFailed);
}

void CShowVideo::DisableLostPacketCheck() {
    if (m_ctl.GetSafeHwnd() && m_ctl.SetRtpAssembleMode(1, 0) != 0) box(app::kTextLostCheckFailed);
}

// Used before Init and again before each Invite, so a setting changed in between takes effect when
// the stream is next opened.
void CShowVideo::applyLostPacketCheck() {
    if (m_settings.options.disableCheckLostPackets)
        DisableLostPacketCheck();
    else
        EnableLostPacketCheck();
}

// ---- Texts and boxes ----------------------------------------------------------------------------------------
void CShowVideo::ShowOverlayText(uint32_t textId) {
    app::ShowOverlay(m_ctl, m_overlay, textId);
}

void CShowVideo::box(uint32_t textId) {
    auto* hint = new (std::nothrow) CMessageHint(this);
    if (!hint) return;
    hint->m_nOwnerKind = kBoxPlayer;
    if (!hint->Create(266, this)) return;
    hint->ShowMessage(nullptr, LoadResString(textId), LoadResString(app::kTextBusyCaption), 0);
}

void CShowVideo::setNetModeImage(int32_t mode) {
    if (DuiLib::CControlUI* icon = Control("CtlNetMode")) icon->SetBkImage(app::NetModeImage(mode));
}

// The mode is copied into the entry so that it can be read without this window. It is -1 while no
// stream is open.
void CShowVideo::setNetMode(int32_t mode) {
    m_nNetMode = mode;
    if (m_pEntry) m_pEntry->netMode = mode;
}

// Changes just the flag and the two buttons; it does not call the control.
void CShowVideo::showListening(bool listening) {
    m_bListening = listening;
    setVisible("BtnListen", !listening);
    setVisible("BtnListenOn", listening);
}

void CShowVideo::refreshPictureControls() {
    m_nShownFrameSize = m_nFrameSize;
    m_nShownQuality = m_nQuality;
    m_nShownBitrate = m_nBitrate;
    // The old value is put back at the end instead of false, because OpenVideo calls this while it
    // is already ignoring the combos' notifications.
    const bool ignoring = m_bIgnoreComboNotify;
    m_bIgnoreComboNotify = true;
    auto select = [this](const char* name, int32_t item) {
        if (auto* combo = dynamic_cast<DuiLib::CComboUI*>(Control(name))) combo->SelectItem(item, false);
    };
    select("ComboFrameSize", std::clamp(m_nShownFrameSize, 0, 3));
    // Qualities count from 1 and combo items from 0, so quality 3 selects item 2. The pan step is
    // shifted the same way, while frame sizes are used directly.
    select("ComboImageQuality", std::clamp(m_nShownQuality - 1, 0, 4));
    select("ComboBitrate", BitrateToComboIndex(m_nShownBitrate));
    select("ComboPanStep", std::clamp(m_nPanStep - 1, 0, 4));
    m_bIgnoreComboNotify = ignoring;
}

// ---- Opening and closing the stream ------------------------------------------------------------------------
void CShowVideo::OnOpenVideo() {
    LoadSettings();
    OpenVideo(true);
}

// Brings the stream up in steps: stop the media playback, take the busy status, repeat a failed
// Init or Register, apply the options, invite, then schedule the layout and the key prompt. It
// returns early when a stream is already connected.
void CShowVideo::OpenVideo(bool busyCheck) {
    // 1.
    if (m_settings.options.enableAutoByeVideo && m_bCloud && m_pEntry)
        if (m_hFrame && ::IsWindow(m_hFrame))
            ::SendMessageA(m_hFrame, WM_STOP_OTHER_PLAYER, reinterpret_cast<WPARAM>(m_pEntry), kStopMediaPlayback);
    // 2, 3.
    if (m_bConnected) return;
    // Starting values for the picture state. They remain if the answer to Invite holds no readable
    // pairs.
    m_nFrameSize = 2;
    m_nQuality = 3;
    m_nBitrate = 128;
    m_bListening = false;
    m_nEncrypted = 0;
    // 4: the busy status, given back on every way out below.
    bool held = false;
    if (busyCheck) {
        if (m_ctl.AcquireSessionIdleStatus() != 0) {
            box(app::kTextBusy);
            return;
        }
        held = true;
    }
    // Gives back the busy status and the combo flag on each return below. The flag's old value is
    // captured here, before it is set to true.
    struct Release {
        CShowVideo& w;
        bool held, ignoring;
        ~Release() {
            if (held) w.m_ctl.ReleaseSessionIdleStatus();
            w.m_bIgnoreComboNotify = ignoring;
        }
    } release{*this, held, m_bIgnoreComboNotify};
    // 5.
    m_bIgnoreComboNotify = true;
    // 6.
    if (m_bCloud) {
        // Only the failed step is repeated: a cloud camera whose Init and Register both returned 0
        // goes straight on to Invite.
        if (m_nInitResult != 0) {
            m_nInitResult = m_ctl.Init(m_nVideoWidth, m_nVideoHeight, 0);
            if (m_nInitResult != 0) {
                box(app::kTextRetryConnect);
                return;
            }
        }
        if (m_nRegisterResult != 0) {
            ShowOverlayText(app::kTextConnecting);
            m_nRegisterResult = m_ctl.Register(m_strAccount.c_str(), 60, 15);
            if (m_nRegisterResult != 0) {
                ShowOverlayText(app::kTextConnectFailed);
                box(app::kTextRetryConnect);
                return;
            }
            ShowOverlayText(app::kTextConnected);
        }
    }
    // 7.
    ShowOverlayText(app::kTextOpeningVideo);
    // Repeated for each opening because the settings may have been reloaded since the window was
    // initialised.
    if (m_pEntry) {
        applyBufferingGate();
        applyRtpGate();
    }
    applyLostPacketCheck();
    // 8.
    const std::string answer = m_ctl.Invite(m_strAccount.c_str(), 60, 15);
    // No answer at all counts as a closed stream. An answer without readable pairs still counts as
    // connected, with the starting values kept.
    if (IsNullMarker(answer.c_str())) {
        ShowOverlayText(app::kTextVideoClosed);
        m_bConnected = false;
    } else {
        const app::InviteAnswer a = app::ParseInviteAnswer(answer);
        if (a.read > 0) {
            m_nEncrypted = a.encrypted;
            m_nFrameSize = a.frameSize;
            m_nQuality = a.quality;
            m_nBitrate = a.bitrate;
            showListening(a.audio != 0);
        }
        m_bConnected = true;
        // The lost packet count starts afresh, so ticks from an earlier stream do not count
        // against this one.
        m_nLostTicks = 0;
        if (m_bCloud) {
            setNetMode(m_ctl.GetRtpStyle(m_strAccount.c_str()));
            setNetModeImage(m_nNetMode);
        }
    }
    // 9.
    if (held) {
        m_ctl.ReleaseSessionIdleStatus();
        // Tells the guard that the status is already back; otherwise its destructor would release
        // it a second time.
        release.held = false;
    }
    // 10.
    const int32_t measured = m_ctl.GetRealTimeFrameSize(m_strAccount.c_str(), 0);
    // A negative result means there is no measured size, and the window then keeps its present
    // layout.
    if (measured >= 0) {
        m_nMeasuredFrameSize = measured;
        // Posted, not called, so the window is resized after this method has returned and its
        // guard has run.
        PostMessage(WM_VIDEO_DEFERRED_ACTION, 0, 0);
        m_nSizeMode = m_settings.showStyle;
        refreshPictureControls();
    }
    // 11.
    if (m_nEncrypted != 0) PostMessage(WM_VIDEO_ENCRYPTED, 0, 0);
    // 12 is the guard's.
}

// The short way to end a stream, used when the key attempts are over. Unlike OnCloseVideo it takes
// no busy status and leaves recording, talking and the buttons alone.
void CShowVideo::endVideo() {
    m_ctl.Bye(m_strAccount.c_str(), 0);
    ShowOverlayText(app::kTextVideoClosed);
    m_bConnected = false;
    setNetMode(-1);
}

// Must run while the stream is still open, because it asks the control to undo mirroring and to
// stop recording and talking. OnCloseVideo therefore calls it before Bye.
void CShowVideo::ResetVideoState() {
    hidePop(m_pLostPacketPop);
    if ((m_bHMirror || m_bVMirror) && m_ctl.SetVideoRotate(m_strAccount.c_str(), 0, 0) == 0)
        m_bHMirror = m_bVMirror = false;
    if (m_bRecording) {
        m_ctl.RecordStop();
        KillTimer(app::kRecordSplitTimer);
        m_bRecording = false;
        setVisible("BtnRec", true);
        setVisible("BtnRecOn", false);
    }
    if (m_bTalking) {
        m_ctl.TalkStop();
        m_bTalking = false;
        setVisible("BtnSpeak", true);
        setVisible("BtnSpeakOn", false);
    }
    if (m_bListening) showListening(false);
    m_bZoom = false;
    m_nFrameSize = 3;
    m_nQuality = 1;
    // Reads the mode of the stream that is ending, so this has to happen before setNetMode(-1).
    // Mode 1 gives 0 and other modes give 128.
    m_nBitrate = m_nNetMode == 1 ? 0 : 128;
    m_nPanStep = 3;
    refreshPictureControls();
    // Clears the flags even if the control refused the rotation above.
    m_bHMirror = m_bVMirror = false;
    if (DuiLib::CControlUI* signal = Control("CtlSignal")) signal->SetBkImage("video-signal-0.png");
    if (DuiLib::CControlUI* number = Control("TxtSignalNum")) number->SetText("");
}

// The busy status is held through the whole shutdown and given back after Bye. If the control is
// busy, nothing is changed and the user sees a box.
void CShowVideo::OnCloseVideo() {
    if (m_ctl.AcquireSessionIdleStatus() != 0) {
        box(app::kTextBusy);
        return;
    }
    ResetVideoState();
    setNetModeImage(0);
    m_ctl.Bye(m_strAccount.c_str(), 0);
    ShowOverlayText(app::kTextVideoClosed);
    m_ctl.ReleaseSessionIdleStatus();
    m_bConnected = false;
    setNetMode(-1);
}

// ---- The stream key -------------------------------------------------------------------------------------------
void CShowVideo::openKeyPrompt(bool again) {
    // One prompt at a time: a further encrypted message is ignored while the dialog is open.
    if (m_bKeyDialogOpen) return;
    OpenVideoKeyPrompt(*this, m_strName, m_strSerial, again ? LoadResString(kTextWrongVideoKey) : "");
}

void CShowVideo::onKeyEntered(WPARAM token, LPARAM ok) {
    const std::string key = token ? OwnedTexts::Take(m_hWnd, token).value_or("") : "";
    // A confirmed but empty key counts as an attempt. A cancelled prompt without text leaves
    // m_bKeyAccepted unchanged.
    const bool tried = ok == 1 || !key.empty();
    const app::VideoKeyOutcome outcome = app::TakeVideoKey(m_ctl, key, ok == 1, m_nWrongKeys);
    // Must be cleared before openKeyPrompt(true) below, which would otherwise return at once and
    // not ask again.
    m_bKeyDialogOpen = false;
    if (tried) m_bKeyAccepted = outcome == app::VideoKeyOutcome::Accepted;
    if (outcome == app::VideoKeyOutcome::AskAgain) {
        openKeyPrompt(true);
        // The time spent at the prompt should not count as lost packets.
        m_nLostTicks = 0;
    }
    if (outcome == app::VideoKeyOutcome::EndStream) endVideo();
}

// ---- The busy poll ----------------------------------------------------------------------------------------------
void CShowVideo::setVideoButtons(bool enable) {
    // Without pan and tilt support these buttons stay as applyPtzGate left them.
    if (m_bPtz) {
        for (const char* name : kPtzButtons)
            setEnabled(name, enable);
        // Disabling reaches the preset buttons in any case, while enabling also needs the firmware
        // gate.
        if (m_gates.presets || !enable) setPresetButtons(enable);
    }
    for (const char* name : kVideoButtons)
        setEnabled(name, enable);
    setEnabled("BtnSDMediaFile", enable && m_gates.sdMedia);
    // The system menu's Close follows the same state, since onClose would refuse while the control
    // is busy.
    if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE))
        ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void CShowVideo::EnableVideoControls() {
    setVideoButtons(true);
}

void CShowVideo::DisableVideoControls() {
    setVideoButtons(false);
}

// Tests for idleness by taking the status and giving it straight back. While a pan and tilt reset
// is pending the buttons are not enabled, even if the control is idle.
void CShowVideo::PollBusy() {
    if (m_ctl.AcquireSessionIdleStatus() != 0) {
        DisableVideoControls();
        return;
    }
    m_ctl.ReleaseSessionIdleStatus();
    if (!m_bPtzResetPending) EnableVideoControls();
}

// ---- Closing the window -----------------------------------------------------------------------------------------
void CShowVideo::onClose() {
    if (m_ctl.AcquireSessionIdleStatus() != 0) return;
    m_ctl.ReleaseSessionIdleStatus();
    W32BeginWaitCursor();
    if (m_pEntry && m_pEntry->propertyOpen && m_pEntry->propertyWindow) {
        // The property window of the same device is closed first. SendMessage waits for its
        // handler, so that is finished before the control is uninitialised.
        if (HWND property = m_pEntry->propertyWindow->GetSafeHwnd(); property && ::IsWindow(property))
            ::SendMessageA(property, WM_CLOSE, 0, 0);
        m_pEntry->propertyOpen = 0;
    }
    if (m_bRecording) m_ctl.RecordStop();
    if (m_bTalking) m_ctl.TalkStop();
    const int32_t uninit = m_ctl.UnInit(0);
    m_bConnected = false;
    setNetMode(-1);
    W32EndWaitCursor();
    // The window stays, but its stream is already marked as closed. The timers are stopped further
    // down, so they keep running and the poll still updates the buttons.
    if (uninit == app::kCtlBusy) {
        ShowOverlayText(app::kTextBusy);
        return;
    }
    for (UINT timer : {app::kBusyPollTimer, app::kSignalTimer, app::kTalkTimer, app::kLostPacketTimer,
                       app::kRelayNoteTimer, app::kPtzResetTimer, app::kRecordSplitTimer})
        KillTimer(timer);
    // The pop-ups and the surface go before the window they belong to.
    destroyPops();
    if (m_pSurface) m_pSurface->setSurface(nullptr);
    DestroyWindow();
}

// Frees the object if the entry's slot still points to it; the slot is cleared first and no member
// may be used after the delete.
void CShowVideo::PostNcDestroy() {
    CSkinDialog::PostNcDestroy();
    if (m_pEntry && m_pEntry->videoWindow == this) {
        m_pEntry->videoWindow = nullptr;
        m_pEntry->videoOpen = 0;
        delete this;
    }
}

// ---- Notifications and messages ----------------------------------------------------------------------------------
bool CShowVideo::OnSkinClick(const std::string& name) {
    if (name == "BtnPlay") {
        OnOpenVideo();
    } else if (name == "BtnStop") {
        OnCloseVideo();
    } else if (name == "BtnClose") {
        SendMessage(WM_CLOSE);
    } else if (name == "BtnMin") {
        ShowWindow(SW_MINIMIZE);
    } else if (name == "BtnEnlarge") {
        PressSizeMode(Standard);
    } else if (name == "BtnOriginal") {
        PressSizeMode(Native);
    } else if (name == "BtnReduce") {
        PressSizeMode(Small);
    } else if (name == "BtnExtendWnd" || name == "BtnShrinkWnd") {
        ToggleRightPanel();
    } else {
        // Names that do not concern the window or the opening of the stream go to the command
        // handler.
        RunCommand(name);
    }
    // Nothing else closes it.
    return true;
}

BOOL CShowVideo::PreTranslateMessage(MSG* msg) {
    const bool mine = msg->hwnd == m_hWnd || (msg->hwnd && ::GetAncestor(msg->hwnd, GA_ROOT) == m_hWnd);
    // Swallowed so that the dialog does not end itself through its default OK and Cancel handling
    // and bypass onClose.
    if (mine && msg->message == WM_KEYDOWN && (msg->wParam == VK_RETURN || msg->wParam == VK_ESCAPE)) return TRUE;
    return CSkinDialog::PreTranslateMessage(msg);
}

LRESULT CShowVideo::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CLOSE:
        onClose();
        return 0;
    case WM_TIMER:
        // The signal timer's reading ends with the relay bit-rate correction (m_fnLimitRelayBitrate).
        if (wParam == app::kBusyPollTimer)
            PollBusy();
        else if (wParam == app::kPtzResetTimer)
            EndPtzReset();
        else if (wParam == app::kRecordSplitTimer)
            SplitRecording();
        else
            OnEventTimer(wParam);
        return 0;
    case WM_MOVING:
        // Handled in addition to the base class, which still receives the message.
        OnWindowMoving();
        return CSkinDialog::WindowProc(message, wParam, lParam);
    case WM_COMMAND:
        // The whole wParam is compared, so a control's notification with a nonzero code in the
        // high word does not match; menu commands have 0 there.
        if (wParam >= 1 && wParam <= 3) OnPictureCommand(static_cast<int32_t>(wParam));
        return 0;
    case WM_VIDEO_KEY_ENTERED:
        onKeyEntered(wParam, lParam);
        return 0;
    case WM_VIDEO_ENCRYPTED:
        openKeyPrompt(false);
        return 0;
    case WM_VIDEO_DEFERRED_ACTION:
        OnDeferredAction();
        return 0;
    default:
        return CSkinDialog::WindowProc(message, wParam, lParam);
    }
}

// ---- Layout -------------------------------------------------------------------------------------------------------
SIZE CShowVideo::LayoutClientSize(int32_t mode, int32_t row) const {
    if (mode == Standard) row = 1;
    if (mode == Small) row = 2;
    const SIZE area = app::VideoAreaSize(m_gates.hd720, row);
    // Native shows the bars for the two large rows alone. Rows 2 and 3, like Small mode, leave the
    // title and the picture.
    const bool bars = mode == Standard || (mode == Native && row <= 1);
    const bool right = bars && m_bRightPanelOpen;
    SIZE size{area.cx + 2 + (right ? m_nRightPanelWidth : 0), height(m_rcTitle) + area.cy + 2};
    if (bars) size.cy += height(m_rcInfoBar) + height(m_rcVideoControl);
    return size;
}

// Sets the panels' visibility first, then sizes the window to match. The condition for the bars
// must stay the same as in LayoutClientSize, or the size would not fit the panels shown.
void CShowVideo::LayoutVideo(int32_t mode, int32_t row) {
    if (mode == Standard) row = 1;
    if (mode == Small) row = 2;
    row = std::clamp(row, 0, 3);
    if (m_gates.hd720) m_ctl.SetBackgroundImage(m_strBackground720.c_str());
    const bool bars = mode == Standard || (mode == Native && row <= 1);
    setVisible("PanelInfoBar", bars);
    setVisible("PanelVideoControl", bars);
    setVisible("PanelRightControl", bars && m_bRightPanelOpen);
    if (bars) {
        setVisible("BtnExtendWnd", !m_bRightPanelOpen);
        setVisible("BtnShrinkWnd", m_bRightPanelOpen);
    }
    const SIZE want = LayoutClientSize(mode, row);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // With the size already right the window is neither centred again nor is the control moved, so
    // a position chosen by the user is kept.
    if (client.right - client.left == want.cx && client.bottom - client.top == want.cy) return;
    const int x = (::GetSystemMetrics(SM_CXSCREEN) - want.cx) / 2;
    const int y = (::GetSystemMetrics(SM_CYSCREEN) - app::kBottomReserve - want.cy) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, want.cx, want.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    if (CSkinWnd* skin = GetSkinWindow()) skin->GetManager().NeedUpdate();
    // Comes after the resize and the layout update, because it reads the panel's new position.
    placeControl();
}

void CShowVideo::PressSizeMode(int32_t mode) {
    hidePop(m_pRelayNotePop);
    // The measured size of a running stream is preferred to the one reported by Invite. The row
    // matters for Native mode alone, as the other two fix their own.
    const int32_t row = m_bConnected && m_nMeasuredFrameSize >= 0 ? m_nMeasuredFrameSize : m_nFrameSize;
    LayoutVideo(mode, row);
    m_nSizeMode = mode;
    if (mode == Small) hidePop(m_pLostPacketPop);
    refreshPictureControls();
}

// Runs after a stream has opened and applies the style from the settings, not the mode last
// pressed.
void CShowVideo::OnDeferredAction() {
    switch (m_settings.showStyle) {
    case Standard:
        LayoutVideo(Standard, 1);
        break;
    case Native:
        // Row 1 without the 720 gate has the same size and bars as Standard, and the present
        // layout is left untouched.
        if (m_nMeasuredFrameSize == 1 && !m_gates.hd720) break;
        LayoutVideo(Native, m_nMeasuredFrameSize);
        break;
    case Small:
        LayoutVideo(Small, 2);
        break;
    default:
        break;
    }
}

// Changes the width at the right edge and keeps the top left corner, whereas LayoutVideo centres
// the window. The panel is hidden before the window shrinks and shown after it has grown.
void CShowVideo::ToggleRightPanel() {
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const int w = window.right - window.left, h = window.bottom - window.top;
    if (m_bRightPanelOpen) {
        hidePop(m_pRelayNotePop);
        setVisible("PanelRightControl", false);
        ::SetWindowPos(m_hWnd, nullptr, window.left, window.top, w - m_nRightPanelWidth, h,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        m_bRightPanelOpen = false;
        hidePop(m_pLostPacketPop);
    } else {
        ::SetWindowPos(m_hWnd, nullptr, window.left, window.top, w + m_nRightPanelWidth, h,
                       SWP_NOZORDER | SWP_NOACTIVATE);
        setVisible("PanelRightControl", true);
        m_bRightPanelOpen = true;
        refreshPictureControls();
    }
    setVisible("BtnExtendWnd", !m_bRightPanelOpen);
    setVisible("BtnShrinkWnd", m_bRightPanelOpen);
    if (CSkinWnd* skin = GetSkinWindow()) skin->GetManager().NeedUpdate();
    // The layout may have shifted the video panel, so the control and its surface are placed
    // again.
    placeControl();
}

// ---- The opener's members -------------------------------------------------------------------------------------------
CWnd* OpenLiveVideoWindow(CWnd* parent, const LiveVideoSetup& setup) {
    auto* w = new (std::nothrow) CShowVideo(parent);
    if (!w) return nullptr;
    w->SetDeviceEntry(setup.entry, setup.sipAccount);
    w->SetDeviceNames(setup.name, setup.serial);
    if (!setup.cloud) w->SetLocalAddress(setup.localAddress, setup.localPort);
    w->SetInternetDevice(setup.cloud);
    return app::CreateInEntrySlot(w, parent, setup.entry, &DeviceEntry::videoWindow, SW_SHOW);
}

bool IsLiveVideoConnected(CWnd* video) {
    // A null pointer or a window of another class gives null here and counts as not connected.
    auto* w = dynamic_cast<CShowVideo*>(video);
    return w && w->IsConnected();
}

void CloseLiveVideo(CWnd* video) {
    // Takes the same path as the stop button, so a busy control leads to a box and the stream
    // stays open.
    if (auto* w = dynamic_cast<CShowVideo*>(video)) w->OnCloseVideo();
}

void OpenLiveVideo(CWnd* video) {
    // As with the play button, this reloads the settings and checks for a busy control.
    if (auto* w = dynamic_cast<CShowVideo*>(video)) w->OnOpenVideo();
}
