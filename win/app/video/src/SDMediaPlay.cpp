// The SD-card window's playback: the control prepared for the camera at the window's start, a
// chosen file invited as a call and watched until its stream runs out, recordings and snapshots of
// it, the control's exception event, the stream key, and the live video of the same camera stopped
// while a file plays and restarted when the window closes.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <new>

#include "lists/AppMessages.h"
#include "lists/MessageHint.h"
#include "shell/CloudLogIn.h"
#include "shell/ControlCodes.h"
#include "shell/Splitters.h"
#include "shell/Texts.h"
#include "ui/controls/SurfaceView.h"
#include "video/CameraSession.h"
#include "video/LiveVideoCommands.h"
#include "video/SDMediaWnd.h"
#include "video/ShowVideoEvents.h"

namespace {

// Both Init calls, at window start and on the retry in PlayMediaFile, use this one size.
constexpr int32_t kPlayWidth = 856, kPlayHeight = 484;
constexpr uint32_t kTextVideoEnded = 715;
// The end of a file is found in two stages: the first timer waits out the file's playing time,
// then the second looks every second whether data still arrives.
constexpr UINT kEndWatchTimer = 10, kTrafficTimer = 11, kTrafficMs = 1000;
constexpr DISPID kDispidQueryVideoRtpTraffic = 123;
// The longest wait a 32-bit millisecond timer runs, in seconds.
constexpr int32_t kLongestPlayTime = INT32_MAX / 1000;

const char* const kPlayButtons[] = {"BtnPlay", "BtnStop", "BtnSnap", "BtnRec", "BtnRecOn"};

} // namespace

// The window as the owner of its boxes; the Yes of the repair question.
class CSDMediaWnd::PlayBoxOwner : public app::PlayerBoxOwner {
public:
    explicit PlayBoxOwner(CSDMediaWnd& w) : PlayerBoxOwner(w), w_(w) {}
    void RunBoxAction(int32_t action, bool yes) override {
        // Only a Yes to the repair question does anything; every other answer or action is
        // ignored.
        if (yes && action == kActionRepairNetwork) w_.RepairNetworkConfig();
    }

private:
    CSDMediaWnd& w_;
};

// The VTS list has to match the parameters of OnExceptionNotify in number and type: two LONG
// values followed by four BSTR.
BEGIN_EVENTSINK_MAP(CSDMediaWnd, CSkinDialog)
ON_EVENT(CSDMediaWnd, app::kSdMediaControlId, 201, OnExceptionNotify, VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
END_EVENTSINK_MAP()

// ---- Window start ------------------------------------------------------------------------------------------
void CSDMediaWnd::PlaceSurface() {
    DuiLib::CControlUI* panel = Control("PanelVideo");
    vq::ui::View* view = panel ? panel->GetView() : nullptr;
    if (!view || !m_ctl.GetSafeHwnd()) return;
    if (!m_pSurface) {
        m_pSurface = std::make_shared<vq::ui::SurfaceView>("VideoSurface");
        view->addSubview(m_pSurface);
        m_pSurface->setSurface(m_ctl.GetSafeHwnd());
    }
    const RECT r = panel->GetPos();
    m_pSurface->setFrame({0, 0, double(r.right - r.left), double(r.bottom - r.top)});
}

// The order matters: the overlay place, the gates and the result of Init must all be set before
// PrepareSession, which shows texts, applies options and checks that result.
void CSDMediaWnd::startPlayback() {
    m_hFrame = m_pFrame ? m_pFrame->GetSafeHwnd() : nullptr;
    if (!m_pBoxOwner) {
        m_pBoxOwner = std::shared_ptr<PlayBoxOwner>(new (std::nothrow) PlayBoxOwner(*this));
        // The registration gets a bare pointer, while the window's shared_ptr keeps the object
        // alive.
        if (m_pBoxOwner) RegisterBoxOwner(m_hWnd, m_pBoxOwner.get());
    }
    if (DuiLib::CControlUI* video = Control("PanelVideo")) m_overlay = app::ParseOverlayPlace(video->GetUserData());
    char folder[MAX_PATH]{};
    GetModuleDirectory(folder, sizeof folder);
    // The folder already ends in a separator, so the file name follows directly.
    m_strBackground = std::string(folder) + "video_bg_720p.bmp";
    if (m_pEntry) m_gates = app::LiveVideoGatesFor(m_pEntry->platform, m_pEntry->firmwareVersion);
    m_nInitResult = m_ctl.Init(kPlayWidth, kPlayHeight, 0);
    m_ctl.SetBackgroundImage(m_strBackground.c_str());
    SetTimer(app::kSignalTimer, app::kSignalMs, nullptr);
    PlaceSurface();
    PrepareSession();
    RECT r{};
    ::GetWindowRect(m_hWnd, &r);
    // Centred across the screen and, vertically, in the height left above the bottom reserve. On a
    // screen 1920 wide a window of 800 starts at 560.
    const int w = r.right - r.left, h = r.bottom - r.top;
    ::SetWindowPos(m_hWnd, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - w) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - app::kBottomReserve - h) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(SW_SHOW);
}

// Configures the control for the camera. A cloud camera must also register before its stream
// options are set, a LAN camera needs no registration. Failed results stay in m_nInitResult and
// m_nRegisterResult, and PlayMediaFile tries those steps again for a cloud camera.
void CSDMediaWnd::PrepareSession() {
    if (!m_pEntry) return;
    const DeviceEntry& e = *m_pEntry;
    if (m_bCloud) {
        const app::CloudSession& login = app::Session();
        if (!app::CloudServerDataComplete(e, login)) return;
        app::ConfigureCloudCamera(m_ctl, e, login, Account());
        app::ApplyAssembleMode(m_ctl, m_settings);
        showText(app::kTextConnecting);
        if (m_nInitResult != 0) return;
        m_nRegisterResult = m_ctl.Register(Account().c_str(), 60, 15);
        if (m_nRegisterResult != 0) {
            showText(app::kTextConnectFailed);
            box(LoadResString(app::kTextRetryConnect));
            return;
        }
        showText(app::kTextConnected);
        applyStreamOptions();
        return;
    }
    app::ConfigureLanCamera(m_ctl, e, m_strLanAddress, m_nLanPort);
    app::ApplyAssembleMode(m_ctl, m_settings);
    if (m_nInitResult == 0) applyStreamOptions();
}

// Runs again before each file, because PlayMediaFile has just reread the settings these options
// come from.
void CSDMediaWnd::applyStreamOptions() {
    app::ApplyBufferingOption(m_ctl, m_gates, m_settings);
    app::ApplyRtpOptions(m_ctl, m_gates, m_settings);
}

void CSDMediaWnd::LoadSettings() {
    m_settings = app::LoadProgramSettings(app::SettingsReader::SDMediaWnd);
}

// ---- Texts and boxes -------------------------------------------------------------------------------------------
void CSDMediaWnd::showText(uint32_t textId) {
    app::ShowOverlay(m_ctl, m_overlay, textId);
}

void CSDMediaWnd::box(const std::string& text, UINT style, int32_t action) {
    auto* hint = new (std::nothrow) CMessageHint(this);
    if (!hint) return;
    // The kind and action are filled in before the box is created; the action is what RunBoxAction
    // later compares.
    hint->m_nOwnerKind = kBoxPlayer;
    hint->m_nAction = action;
    if (!hint->Create(266, this)) return;
    hint->ShowMessage(nullptr, text, LoadResString(app::kTextHintCaption), style);
}

// True means the control's busy status is now held, and the caller has to release it on every path
// out. On false the user has been told and nothing may be released.
bool CSDMediaWnd::takeBusy() {
    if (m_ctl.AcquireSessionIdleStatus() != 0) {
        box(LoadResString(app::kTextBusy));
        return false;
    }
    return true;
}

void CSDMediaWnd::setNetIcon(int32_t style) {
    if (DuiLib::CControlUI* icon = Control("CtlNetMode")) icon->SetBkImage(app::NetModeImage(style));
}

void CSDMediaWnd::setNetStyle(int32_t style) {
    m_nNetStyle = style;
    // The entry carries a copy of the style, so both are changed here together. stopPlayback and
    // resetPlayback set -1 for no stream.
    if (m_pEntry) m_pEntry->netMode = style;
}

void CSDMediaWnd::setPlayButtons(bool enable) {
    for (const char* name : kPlayButtons)
        if (DuiLib::CControlUI* c = Control(name)) c->SetEnabled(enable);
}

// ---- Playing and stopping ----------------------------------------------------------------------------------------
int32_t CSDMediaWnd::PlayMediaFile(const std::string& path, const std::string& label) {
    // 1, 2.
    m_nSecurity = 0;
    if (path.empty()) return -1;
    if (m_ctl.AcquireSessionIdleStatus() != 0) return -1;
    // Gives the busy status back on each early return. Where the code releases it by hand, held is
    // cleared so that it is not released twice.
    struct Release {
        CCtlQORVIpcam& ctl;
        bool held = true;
        ~Release() {
            if (held) ctl.ReleaseSessionIdleStatus();
        }
    } release{m_ctl};
    // 3.
    LoadSettings();
    const std::string account = Account();
    // 4.
    if (m_bCloud) {
        if (m_settings.options.enableAutoByeVideo && m_pEntry && m_hFrame && ::IsWindow(m_hFrame)) {
            // The live video window's stop takes the busy status itself: it is handed back meanwhile.
            m_ctl.ReleaseSessionIdleStatus();
            release.held = false;
            ::SendMessageA(m_hFrame, WM_STOP_OTHER_PLAYER, reinterpret_cast<WPARAM>(m_pEntry), kStopLiveVideo);
            // SendMessage returns only after the live window has handled the stop. Someone else
            // may have taken the status in between; then playback is given up with held still
            // false.
            if (m_ctl.AcquireSessionIdleStatus() != 0) return -1;
            release.held = true;
        }
        // Makes up for a failed start: Init and then Register are repeated only if their last
        // result was not 0.
        if (m_nInitResult != 0) {
            m_nInitResult = m_ctl.Init(kPlayWidth, kPlayHeight, 0);
            if (m_nInitResult != 0) {
                box(LoadResString(app::kTextRetryConnect));
                return -1;
            }
        }
        if (m_nRegisterResult != 0) {
            showText(app::kTextConnecting);
            m_nRegisterResult = m_ctl.Register(account.c_str(), 60, 15);
            if (m_nRegisterResult != 0) {
                showText(app::kTextConnectFailed);
                box(LoadResString(app::kTextRetryConnect));
                return -1;
            }
            showText(app::kTextConnected);
        }
    }
    // 5.
    if (m_bPlaying) stopPlayback(0);
    // 6.
    showText(app::kTextOpeningVideo);
    applyStreamOptions();
    app::ApplyAssembleMode(m_ctl, m_settings);
    // 7.
    setPlayButtons(false);
    if (auto* skin = dynamic_cast<CMediaFileUIWnd*>(GetSkinWindow())) skin->SetTitle(m_strTitle + " " + label);
    m_ctl.SetMFileAttr(account.c_str(), path.c_str());
    const std::string answer = m_ctl.Invite(account.c_str(), 60, 15);
    // Stands before the answer is examined, so the buttons come back on whether or not the call
    // succeeded.
    setPlayButtons(true);
    if (IsNullMarker(answer.c_str())) {
        // 8.
        showText(app::kTextVideoClosed);
    } else {
        // 9.
        const app::InviteAnswer a = app::ParseInviteAnswer(answer);
        // The encryption value counts only if at least one field of the answer was read.
        m_nSecurity = a.read > 0 ? a.encrypted : 0;
        m_bPlaying = true;
        // 10: a failed reading (below 0) starts no watch.
        m_nPlayTime = m_ctl.QueryPTimeAttr(account.c_str());
        // Seconds become milliseconds: 90 gives 90000. Capping at 2147483 first keeps the product
        // within 32 bits.
        if (m_nPlayTime > 0)
            SetTimer(kEndWatchTimer, static_cast<UINT>(std::min(m_nPlayTime, kLongestPlayTime)) * 1000u, nullptr);
        if (m_bCloud) {
            setNetStyle(m_ctl.GetRtpStyle(account.c_str()));
            setNetIcon(m_nNetStyle);
        }
    }
    // 11.
    m_ctl.ReleaseSessionIdleStatus();
    release.held = false;
    // Posted rather than called, so it is handled after this method has returned and the busy
    // status is free again.
    if (m_nSecurity != 0) PostMessage(WM_VIDEO_ENCRYPTED, 0, 0);
    return 0;
}

// An ended value of 1 shows that the video ran to its end; any other value shows it as closed.
void CSDMediaWnd::StopPlay(int32_t ended) {
    if (!takeBusy()) return;
    stopPlayback(ended);
    m_ctl.ReleaseSessionIdleStatus();
}

// Expects the caller to hold the busy status, as StopPlay, endWatch and PlayMediaFile do. A
// running recording is closed first, while the call still exists.
void CSDMediaWnd::stopPlayback(int32_t ended) {
    if (m_bRecording) {
        m_ctl.RecordStop();
        KillTimer(app::kRecordSplitTimer);
        m_bRecording = false;
        setVisible("BtnRec", true);
        setVisible("BtnRecOn", false);
    }
    if (auto* skin = dynamic_cast<CMediaFileUIWnd*>(GetSkinWindow())) skin->SetTitle(m_strTitle);
    setNetIcon(0);
    if (DuiLib::CControlUI* signal = Control("CtlSignal")) signal->SetBkImage("video-signal-0.png");
    m_ctl.Bye(Account().c_str(), 0);
    // Both watch timers go with the call, otherwise a late tick could end the next file's
    // playback.
    KillTimer(kEndWatchTimer);
    KillTimer(kTrafficTimer);
    m_nStopText = ended == 1 ? kTextVideoEnded : app::kTextVideoClosed;
    showText(m_nStopText);
    m_bPlaying = false;
    setNetStyle(-1);
}

void CSDMediaWnd::Replay() {
    if (!m_strFilePath.empty()) PlayMediaFile(m_strFilePath, m_strFileLabel);
}

void CSDMediaWnd::endWatch() {
    // A tick can arrive after the call is already over; then only the polling has to stop.
    if (!m_bPlaying) {
        KillTimer(kTrafficTimer);
        return;
    }
    // Another window's call: the end is tried again on the next second rather than lost.
    if (m_ctl.AcquireSessionIdleStatus() != 0) {
        SetTimer(kTrafficTimer, kTrafficMs, nullptr);
        return;
    }
    stopPlayback(1);
    m_ctl.ReleaseSessionIdleStatus();
}

// Returns true for the timers handled here and false for others, so the caller can tell which ones
// are left to it.
bool CSDMediaWnd::OnPlayTimer(UINT_PTR timer) {
    switch (timer) {
    case app::kSignalTimer:
        if (!m_bPlaying) return true;
        if (DuiLib::CControlUI* signal = Control("CtlSignal"))
            signal->SetBkImage(app::SignalImageFor(m_ctl.GetRtpPacketLostRate(Account().c_str())));
        setNetStyle(m_ctl.GetRtpStyle(Account().c_str()));
        setNetIcon(m_nNetStyle);
        return true;
    case kEndWatchTimer:
    case kTrafficTimer:
        // Windows timers repeat, and this wait is meant to run out once per file.
        if (timer == kEndWatchTimer) KillTimer(kEndWatchTimer);
        m_nTraffic = m_ctl.InvokeLong(kDispidQueryVideoRtpTraffic,
                                      {app::ControlArg::Text(Account().c_str()), app::ControlArg::Long(0)});
        // Data still arriving means the file runs longer than its stated time. The one-second
        // timer then takes over and repeats until the traffic is 0 or the query gives a negative
        // value.
        if (m_nTraffic > 0) {
            if (timer == kEndWatchTimer) SetTimer(kTrafficTimer, kTrafficMs, nullptr);
            return true;
        }
        endWatch();
        return true;
    case app::kRecordSplitTimer:
        SplitRecording();
        return true;
    default:
        return false;
    }
}

// ---- Recording and snapshots -----------------------------------------------------------------------------------
int32_t CSDMediaWnd::makeCaptureName(bool record, char* buffer, size_t size) {
    if (!buffer || size == 0) return -1;
    // Reread for each name, so a folder changed in the settings applies to the next capture.
    // Callers rely on this as well when they use m_settings right after asking for a name.
    LoadSettings();
    return app::WriteCaptureName(record, m_settings,
                                 app::CaptureDeviceTag(m_strName, m_strSerial, m_bCloud, m_strLanAddress), m_localTime,
                                 buffer, size);
}

int32_t CSDMediaWnd::MakeRecordFileName(char* buffer, size_t size) {
    return makeCaptureName(true, buffer, size);
}

int32_t CSDMediaWnd::MakeSnapFileName(char* buffer, size_t size) {
    return makeCaptureName(false, buffer, size);
}

// The warning informs but does not prevent recording. If a recording is already running, or no
// file name could be made, only the busy status is taken and given back.
void CSDMediaWnd::StartRecording() {
    if (m_pEntry) {
        const std::string warning = app::RecordingWarningText(*m_pEntry);
        if (!warning.empty()) box(warning);
    }
    if (!takeBusy()) return;
    if (!m_bRecording) {
        char path[app::kSettingsPathMax]{};
        MakeRecordFileName(path, sizeof path);
        m_strRecordFile = path;
        if (path[0]) {
            if (m_ctl.RecordStart(path) != 0) {
                // A failed start is followed by a stop, so that the control is not left halfway
                // into a recording.
                m_ctl.RecordStop();
                m_bRecording = false;
                box(LoadResString(app::kTextRecordFailed));
            } else {
                m_bRecording = true;
                // The length comes from the settings that MakeRecordFileName has just reloaded.
                SetTimer(app::kRecordSplitTimer, app::RecordSplitMs(m_settings.recTimeLength), nullptr);
                setVisible("BtnRec", false);
                setVisible("BtnRecOn", true);
            }
        }
    }
    m_ctl.ReleaseSessionIdleStatus();
}

// Closes the current file and goes on in a new one. The split timer keeps repeating, so a skipped
// split is followed by another attempt one period later.
void CSDMediaWnd::SplitRecording() {
    if (!m_bRecording) return;
    if (!takeBusy()) return; // this split is skipped; the recording goes on
    m_ctl.RecordStop();
    char path[app::kSettingsPathMax]{};
    MakeRecordFileName(path, sizeof path);
    if (path[0]) m_ctl.RecordStart(path);
    m_ctl.ReleaseSessionIdleStatus();
}

void CSDMediaWnd::StopRecording() {
    if (m_bRecording) {
        // If the control is busy nothing changes: the recording, its timer and the buttons stay as
        // they are, and the user can press stop again.
        if (!takeBusy()) return;
        m_ctl.RecordStop();
        m_ctl.ReleaseSessionIdleStatus();
        KillTimer(app::kRecordSplitTimer);
        if (m_settings.hintCapture) box(LoadResString(app::kTextRecordSaved) + m_strRecordFile);
        m_bRecording = false;
    }
    // Also reached when nothing was recording, which brings the two buttons back to their resting
    // state.
    setVisible("BtnRec", true);
    setVisible("BtnRecOn", false);
}

void CSDMediaWnd::TakeSnapshot() {
    if (!takeBusy()) return;
    char path[app::kSettingsPathMax]{};
    MakeSnapFileName(path, sizeof path);
    if (path[0]) {
        // A failure is reported every time, a success only if the capture hint is switched on in
        // the settings just reloaded.
        if (m_ctl.SnapPicture(path) != 0)
            box(LoadResString(app::kTextSnapFailed));
        else if (m_settings.hintCapture)
            box(LoadResString(app::kTextSnapSaved) + path);
    }
    m_ctl.ReleaseSessionIdleStatus();
}

// ---- The control's event and the stream key -------------------------------------------------------------------------
void CSDMediaWnd::resetPlayback() {
    m_bPlaying = false;
    setNetStyle(-1);
    // The call is over: nothing is left to watch.
    KillTimer(kEndWatchTimer);
    KillTimer(kTrafficTimer);
}

void CSDMediaWnd::endPlayback() {
    m_ctl.Bye(Account().c_str(), 0);
    showText(app::kTextVideoClosed);
    resetPlayback();
}

// For a lost call or missing video the window has to end the call itself, while kCallEnded only
// needs the state cleared. Other codes are accepted without any effect.
BOOL CSDMediaWnd::OnExceptionNotify(LONG code, LONG status, BSTR, BSTR, BSTR, BSTR) {
    switch (code) {
    case app::kCallLost:
        setNetIcon(0);
        endPlayback();
        break;
    case app::kCallEnded:
        showText(app::kTextVideoClosed);
        setNetIcon(0);
        resetPlayback();
        break;
    case app::kNoVideoInTime:
        setNetIcon(0);
        endPlayback();
        if (m_bCloud)
            box(LoadResString(app::kTextRepairQuestion), MB_YESNO, kActionRepairNetwork);
        else
            box(LoadResString(app::kTextLanReceiveTimeout));
        break;
    case app::kStreamEncrypted:
        // The control may report encryption again while the user is typing; the flag keeps a
        // second prompt from opening.
        if (status == 1 && !m_bKeyDialogOpen) openKeyPrompt(false);
        break;
    case app::kVideoUnusable:
        // The heavy-loss message appears only when the control reports assemble mode 1.
        if (m_ctl.GetRtpAssembleMode(0) == 1) box(LoadResString(app::kTextHeavyLoss));
        break;
    default:
        break;
    }
    return TRUE;
}

void CSDMediaWnd::RepairNetworkConfig() {
    // The answer to the question can come late, so the control's window is checked again before it
    // is used.
    if (!m_ctl.GetSafeHwnd()) return;
    box(LoadResString(app::RepairCameraNetwork(m_ctl, Account())));
}

void CSDMediaWnd::openKeyPrompt(bool again) {
    if (m_bKeyDialogOpen) return;
    OpenVideoKeyPrompt(*this, m_strName, m_strSerial, again ? LoadResString(kTextWrongVideoKey) : "");
}

void CSDMediaWnd::onKeyEntered(WPARAM token, LPARAM ok) {
    // A token of 0 or one with no stored text gives an empty key, and the outcome is still decided
    // by TakeVideoKey.
    const std::string key = token ? OwnedTexts::Take(m_hWnd, token).value_or("") : "";
    const app::VideoKeyOutcome outcome = app::TakeVideoKey(m_ctl, key, ok == 1, m_nWrongKeys);
    // Cleared before a new prompt is opened, since openKeyPrompt returns at once while the flag is
    // set.
    m_bKeyDialogOpen = false;
    if (outcome == app::VideoKeyOutcome::AskAgain) openKeyPrompt(true);
    if (outcome == app::VideoKeyOutcome::EndStream) endPlayback();
}
