// The live video window's command set: pan/tilt, presets, cruise, zoom, mirror, listening,
// talking, recording, snapshots and the picture settings.
#include <algorithm>
#include <cstring>
#include <new>

#include "lists/AppMessages.h"
#include "lists/LocalFrame.h"
#include "lists/MessageHint.h"
#include "shell/AppExports.h"
#include "shell/ControlCodes.h"
#include "shell/DeviceGates.h"
#include "shell/Splitters.h"
#include "shell/Texts.h"
#include "video/CameraSession.h"
#include "video/LiveVideoCommands.h"
#include "video/PtzPresetMenu.h"
#include "video/ShowVideo.h"

namespace {

// RunCommand compares a clicked name with these and hands the matching literal on, so the pointer
// that onPan and PanAction receive lives for the whole run.
const char* const kPanButtons[] = {"BtnPanUp", "BtnPanDown", "BtnPanLeft", "BtnPanRight"};
// The buttons that go off together while the camera centres. The preset buttons are left out
// because setPtzButtons applies a further condition to them.
const char* const kPtzResetButtons[] = {"BtnPanUp",    "BtnPanDown", "BtnPanLeft", "BtnPanRight",
                                        "BtnPanReset", "BtnHscan",   "BtnVscan"};
const char* const kPresetButtonNames[] = {"BtnPreset1", "BtnPreset2", "BtnPreset3", "BtnPreset4", "BtnPresetInit"};

bool isPresetButton(const std::string& name) {
    return std::any_of(std::begin(kPresetButtonNames), std::end(kPresetButtonNames),
                       [&](const char* n) { return name == n; });
}

// A button disabled while its call runs.
class PressedButton {
public:
    // A null control is accepted, since sendPtz may be given no button name and a lookup may find
    // nothing. The destructor always enables, whatever the state was before, so code that wants
    // the button to stay off must disable it after this object is gone.
    PressedButton(DuiLib::CControlUI* c) : c_(c) {
        if (c_) c_->SetEnabled(false);
    }
    ~PressedButton() {
        if (c_) c_->SetEnabled(true);
    }

private:
    DuiLib::CControlUI* c_;
};

} // namespace

// ---- Shared steps ---------------------------------------------------------------------------------------------
void CShowVideo::boxText(const std::string& text) {
    // A message that cannot be allocated or whose window cannot be created is dropped without
    // telling the caller, so no command may depend on it having been seen.
    auto* hint = new (std::nothrow) CMessageHint(this);
    if (!hint) return;
    hint->m_nOwnerKind = kBoxPlayer;
    if (!hint->Create(266, this)) return;
    hint->ShowMessage(nullptr, text, LoadResString(app::kTextBusyCaption), 0);
}

// Claims the session for one command, or tells the user it is busy. After true the caller must
// reach ReleaseSessionIdleStatus on every path; after false it must not release, because it holds
// nothing.
bool CShowVideo::takeBusy() {
    if (m_ctl.AcquireSessionIdleStatus() != 0) {
        box(app::kTextBusy);
        return false;
    }
    return true;
}

// The caller holds the session already. "stop" goes through PanControl even when the extended call
// is available; other actions then use PanControlEx, with the pan step passed for both of its step
// arguments. The button, if named, is disabled for the length of the call.
void CShowVideo::sendPtz(const char* action, const char* button) {
    PressedButton pressed(button ? Control(button) : nullptr);
    if (m_gates.ptzEx && std::strcmp(action, "stop") != 0)
        m_ctl.PanControlEx(m_strAccount.c_str(), action, m_nPanStep, m_nPanStep);
    else
        m_ctl.PanControl(m_strAccount.c_str(), action, m_nPanStep);
}

void CShowVideo::selectCombo(const char* name, int32_t item) {
    // A missing control and a control of another type both come out of the cast as null and are
    // skipped.
    if (auto* combo = dynamic_cast<DuiLib::CComboUI*>(Control(name))) combo->SelectItem(item, false);
}

void CShowVideo::setPtzButtons(bool enable) {
    if (m_bPtz) {
        for (const char* name : kPtzResetButtons)
            setEnabled(name, enable);
        // Switching off covers the presets unconditionally, but switching on needs the presets
        // gate, so a camera without it never gets them enabled from here.
        if (m_gates.presets || !enable) setPresetButtons(enable);
    }
    setEnabled("BtnHmirror", enable);
    setEnabled("BtnVmirror", enable);
}

// ---- Pan and tilt ---------------------------------------------------------------------------------------------
int32_t CShowVideo::queryCameraMirror() {
    char answer[32]{};
    if (m_bCloud) {
        const int32_t slot = m_ctl.RemoteConfigInit(m_strAccount.c_str(), 1, 1);
        if (slot <= 0) return 0; // 0: no slot; below 0: the control's error
        if (m_ctl.RemoteConfigAdd(slot, app::kConfigVideoMflip, nullptr, 1) == 0 &&
            m_ctl.RemoteConfigQuery(slot) == 0) {
            const std::string text = m_ctl.RemoteConfigExport(slot, app::kConfigVideoMflip);
            // The export is cut to 31 characters and stays terminated. If the add or the query
            // fails, the answer remains the empty string.
            std::snprintf(answer, sizeof answer, "%s", text.c_str());
        }
        // Reached whether or not the query worked, because a positive slot has to be given back.
        m_ctl.RemoteConfigUninit(slot);
        return app::MirrorAnswerValue(answer);
    }
    if (!m_pEntry) return 0;
    AppExports& x = Exports();
    LocalDeviceScanHandle scan = app::Lan().scan;
    // The exports below name a field but no device, so the scan must first stand on this window's
    // entry.
    if (!scan || x.LocalDeviceScanSeekToItem(scan, m_pEntry->index) != 0) return 0;
    char adapterIp[32]{}, adapterMac[32]{}, gatewayIp[32]{}, gatewayMac[32]{}, serial[128]{};
    x.LocalDeviceScanExportInfo(scan, SCAN_ITEM_ADAPTER_IP, adapterIp, sizeof adapterIp);
    x.LocalDeviceScanExportInfo(scan, SCAN_ITEM_ADAPTER_MAC, adapterMac, sizeof adapterMac);
    x.LocalDeviceScanExportInfo(scan, SCAN_ITEM_GATEWAY_IP, gatewayIp, sizeof gatewayIp);
    x.LocalDeviceScanExportInfo(scan, SCAN_ITEM_GATEWAY_MAC, gatewayMac, sizeof gatewayMac);
    x.LocalDeviceScanExportInfo(scan, SCAN_ITEM_SN, serial, sizeof serial);
    LocalConfigHandle handle = x.LocalConfigInit(5000, static_cast<LocalConfigType>(app::kLanFurtherType), adapterIp,
                                                 adapterMac, gatewayIp, gatewayMac, serial, nullptr,
                                                 m_pEntry->adminCredentials.user, m_pEntry->adminCredentials.password);
    if (!handle) return 0;
    const auto item = static_cast<LocalConfigItemId>(app::kLanConfigVideoMflip);
    // A non-zero export result means failure, and the buffer is then emptied so that a
    // half-written answer is not interpreted.
    if (x.LocalConfigAdd(handle, item, nullptr, 1) == 0 && x.LocalConfigQueryExecute(handle) == 0 &&
        x.LocalConfigExport(handle, item, answer, sizeof answer) != 0)
        answer[0] = '\0';
    x.LocalConfigUninit(handle);
    return app::MirrorAnswerValue(answer);
}

void CShowVideo::UpdateMirrorState() {
    if (m_gates.ptzEx) {
        // The camera is asked on the first, fourth and seventh pan and so on, when the counter is
        // 0, 3, 6. The pans between reuse the last answer, which spares them a round trip but can
        // lag behind a change made elsewhere.
        if (m_nPanCount % 3 == 0) m_nCameraMirror = queryCameraMirror();
        ++m_nPanCount;
        // Two mirrorings cancel out, so an axis is swapped only when the window's flag and the
        // camera's bit differ. With camera value 3, m_bHMirror true and m_bVMirror false,
        // horizontal is not swapped and vertical is.
        m_bSwapH = m_bHMirror != ((m_nCameraMirror & 1) != 0);
        m_bSwapV = m_bVMirror != ((m_nCameraMirror & 2) != 0);
    } else {
        m_bSwapH = m_bHMirror;
        m_bSwapV = m_bVMirror;
    }
}

void CShowVideo::onPan(const char* button) {
    UpdateMirrorState();
    if (!takeBusy()) return;
    // The swap flags were refreshed just above, so the action is chosen for the picture as it is
    // shown now.
    sendPtz(app::PanAction(button, m_bSwapH, m_bSwapV), button);
    m_ctl.ReleaseSessionIdleStatus();
}

void CShowVideo::onCentre() {
    if (!takeBusy()) return;
    sendPtz("reset", "BtnPanReset");
    m_ctl.ReleaseSessionIdleStatus();
    // This has to follow sendPtz, whose PressedButton enables BtnPanReset again on return;
    // disabling earlier would be undone for that button. The group stays off until EndPtzReset.
    setPtzButtons(false);
    m_bPtzResetPending = true;
    SetTimer(app::kPtzResetTimer, app::kPtzResetMs, nullptr);
}

void CShowVideo::EndPtzReset() {
    // A window timer repeats until it is killed, and this one is meant to fire once per centring.
    KillTimer(app::kPtzResetTimer);
    setPtzButtons(true);
    m_bPtzResetPending = false;
}

void CShowVideo::onCruise(bool horizontal) {
    // References, so that one body serves both directions and its writes land in the members. The
    // two flags are never both set by this method: the other cruise is stopped before this one
    // starts.
    bool& mine = horizontal ? m_bHScan : m_bVScan;
    bool& other = horizontal ? m_bVScan : m_bHScan;
    const char* button = horizontal ? "BtnHscan" : "BtnVscan";
    const char* otherButton = horizontal ? "BtnVscan" : "BtnHscan";
    const uint32_t idleText = horizontal ? app::kTextHorizontalCruise : app::kTextVerticalCruise;
    const uint32_t otherIdleText = horizontal ? app::kTextVerticalCruise : app::kTextHorizontalCruise;
    if (!takeBusy()) return;
    PressedButton pressed(Control(button));
    if (mine) {
        // Only a successful stop clears the flag and restores the tooltip. After a failure the
        // flag stays set, and the next press tries to stop again.
        if (m_ctl.PanControl(m_strAccount.c_str(), "stop", m_nPanStep) == 0) {
            mine = false;
            if (DuiLib::CControlUI* c = Control(button)) c->SetToolTip(LoadResString(idleText));
        }
    } else {
        // With nothing running on the other axis there is nothing to stop. Pressing BtnHscan
        // during a vertical cruise sends "stop", clears m_bVScan and then sends "hscan"; if that
        // last call fails, both flags end up false.
        bool otherStopped = true;
        if (other) {
            otherStopped = m_ctl.PanControl(m_strAccount.c_str(), "stop", m_nPanStep) == 0;
            if (otherStopped) {
                other = false;
                if (DuiLib::CControlUI* c = Control(otherButton)) c->SetToolTip(LoadResString(otherIdleText));
            }
        }
        // A cruise the camera would not stop is not overridden by the other one.
        if (otherStopped) {
            const char* action = horizontal ? "hscan" : "vscan";
            const int32_t r = m_gates.ptzEx ? m_ctl.PanControlEx(m_strAccount.c_str(), action, m_nPanStep, m_nPanStep)
                                            : m_ctl.PanControl(m_strAccount.c_str(), action, m_nPanStep);
            if (r == 0) {
                mine = true;
                if (DuiLib::CControlUI* c = Control(button)) c->SetToolTip(LoadResString(app::kTextStopCruise));
            }
        }
    }
    m_ctl.ReleaseSessionIdleStatus();
}

// ---- Presets ----------------------------------------------------------------------------------------------------
void CShowVideo::RunPresetOperation(const std::string& button, const std::string& operation) {
    DuiLib::CControlUI* c = Control(button.c_str());
    if (!c || c->GetUserData().empty()) return;
    const int32_t n = std::atoi(c->GetUserData().c_str());
    const char* action = nullptr;
    if (operation == "menu_PresetGoTo") action = n > 0 ? "GoToPreset" : "reset";
    if (operation == "menu_PresetSet") action = n > 0 ? "SetAsPreset" : "SetAsInitPos";
    if (operation == "menu_PresetClear") action = n > 0 ? "ClearPreset" : "ClearInitPos";
    // An unknown operation leaves the action null and returns before the session is claimed, so
    // nothing needs releasing.
    if (!action || !takeBusy()) return;
    m_ctl.PanControlEx(m_strAccount.c_str(), action, m_nPanStep, n > 0 ? n : m_nPanStep);
    m_ctl.ReleaseSessionIdleStatus();
}

CPtzPresetMenuWnd::CPtzPresetMenuWnd() : CSkinMenuWnd(*FindSkinMenu("CPtzPresetMenuWnd")) {}

// Returns null for a name that is not a preset button, for a button without a preset number, and
// when the menu cannot be set up. The pointer is not the caller's to delete.
CSkinMenuWnd* CShowVideo::OpenPresetMenu(const std::string& button, POINT screen) {
    DuiLib::CControlUI* c = isPresetButton(button) ? Control(button.c_str()) : nullptr;
    if (!c || c->GetUserData().empty()) return nullptr;
    auto* menu = new (std::nothrow) CPtzPresetMenuWnd;
    if (!menu || !menu->Init(c, screen)) return nullptr; // a menu deletes itself
    return menu;
}

void CShowVideo::OnPanStepSelected(int32_t item) {
    // Items count from 0 and steps from 1, so item 2 is step 3. No selection, -1, becomes 0 and is
    // turned away below.
    const int32_t step = item + 1;
    if (step < 1 || step == m_nPanStep) return;
    // Takes both the old and the new step, so it must run before the member is overwritten.
    app::WritePtzSpeed(m_nPanStep, step);
    m_nPanStep = step;
}

// ---- Mirror, listening, talking -----------------------------------------------------------------------------------
void CShowVideo::onMirror(bool horizontal) {
    // The wanted state: the pressed axis flips and the other keeps its value, because the camera
    // call sets both at once.
    const bool h = horizontal ? !m_bHMirror : m_bHMirror, v = horizontal ? m_bVMirror : !m_bVMirror;
    if (!takeBusy()) return;
    PressedButton pressed(Control(horizontal ? "BtnHmirror" : "BtnVmirror"));
    const app::RotateStyle s = app::MirrorRotateStyle(h, v);
    if (m_ctl.SetVideoRotate(m_strAccount.c_str(), s.style, s.degrees) == 0) {
        // Nothing changes unless the call succeeded, so the flags keep matching the picture. With
        // the extended control, the next pan works out the swap flags afresh with the camera's own
        // bits.
        m_bHMirror = m_bSwapH = h;
        m_bVMirror = m_bSwapV = v;
    }
    m_ctl.ReleaseSessionIdleStatus();
}

void CShowVideo::onListen() {
    if (!takeBusy()) return;
    // Both listen buttons lead here, so the direction comes from m_bListening and not from which
    // one was pressed. The display flips only on success.
    if (m_ctl.SetAudioInput(m_strAccount.c_str(), m_bListening ? 0 : 1) == 0) showListening(!m_bListening);
    m_ctl.ReleaseSessionIdleStatus();
}

// Unlike the neighbouring commands, talking does not claim the session, so it can start or stop
// while another command holds it.
void CShowVideo::onTalk(bool start) {
    if (start) {
        if (m_bTalking) return;
        if (m_ctl.TalkStart("") != 0) {
            // A failed start is still followed by a stop, and the buttons stay as they were.
            m_ctl.TalkStop();
            box(app::kTextTalkFailed);
            return;
        }
        m_bTalking = true;
        setVisible("BtnSpeak", false);
        setVisible("BtnSpeakOn", true);
        return;
    }
    if (m_bTalking) {
        m_ctl.TalkStop();
        m_bTalking = false;
    }
    // Done even when no talk was running, so a stop always brings the buttons back to their idle
    // look.
    setVisible("BtnSpeak", true);
    setVisible("BtnSpeakOn", false);
}

// ---- Capture names --------------------------------------------------------------------------------------------------
int32_t CShowVideo::makeCaptureName(bool record, char* buffer, size_t size) {
    if (!buffer || size == 0) return -1;
    // Reloaded for each name, so a changed setting applies to the next capture. The callers also
    // rely on it: the split time and the hint option they read from m_settings afterwards come
    // from this load.
    LoadSettings();
    return app::WriteCaptureName(record, m_settings,
                                 app::CaptureDeviceTag(m_strName, m_strSerial, m_bCloud, m_strLanAddress), m_localTime,
                                 buffer, size);
}

int32_t CShowVideo::MakeRecordFileName(char* buffer, size_t size) {
    return makeCaptureName(true, buffer, size);
}

int32_t CShowVideo::MakeSnapshotFileName(char* buffer, size_t size) {
    return makeCaptureName(false, buffer, size);
}

// ---- Recording and snapshots ----------------------------------------------------------------------------------------
void CShowVideo::onRecordStart() {
    if (!m_pEntry) return;
    if (m_gates.recordingWarning) boxText(app::RecordingWarningText(*m_pEntry));
    if (!takeBusy()) return;
    if (!m_bRecording) {
        // The result of the naming call is not checked; an empty first character is what tells
        // that no name was made, hence the zeroed buffer.
        char path[app::kSettingsPathMax]{};
        MakeRecordFileName(path, sizeof path);
        m_strLastRecordFile = path;
        if (path[0]) {
            if (m_ctl.RecordStart(path) != 0) {
                m_ctl.RecordStop();
                m_bRecording = false;
                box(app::kTextRecordFailed);
            } else {
                m_bRecording = true;
                // Must come after the name is made, since that is what refreshes recTimeLength.
                SetTimer(app::kRecordSplitTimer, app::RecordSplitMs(m_settings.recTimeLength), nullptr);
                setVisible("BtnRec", false);
                setVisible("BtnRecOn", true);
            }
        }
    }
    m_ctl.ReleaseSessionIdleStatus();
}

void CShowVideo::onRecordStop() {
    if (m_bRecording) {
        // A busy session leaves the recording, its timer and the BtnRecOn button untouched, so the
        // user can press stop again.
        if (!takeBusy()) return;
        m_ctl.RecordStop();
        m_ctl.ReleaseSessionIdleStatus();
        KillTimer(app::kRecordSplitTimer);
        if (m_settings.hintCapture) {
            boxText(LoadResString(app::kTextRecordSaved) + m_strLastRecordFile);
        }
        m_bRecording = false;
    }
    // Outside the condition, so the buttons return to idle even if nothing was being recorded.
    setVisible("BtnRec", true);
    setVisible("BtnRecOn", false);
}

void CShowVideo::SplitRecording() {
    if (!m_bRecording) return;
    if (!takeBusy()) return; // this split is skipped; the timer goes on
    // Stopping, naming and restarting happen under one claim, so no other command that claims the
    // session can come in between.
    m_ctl.RecordStop();
    char path[app::kSettingsPathMax]{};
    MakeRecordFileName(path, sizeof path);
    if (path[0]) m_ctl.RecordStart(path);
    m_ctl.ReleaseSessionIdleStatus();
}

void CShowVideo::onSnapshot() {
    if (!takeBusy()) return;
    char path[app::kSettingsPathMax]{};
    MakeSnapshotFileName(path, sizeof path);
    // Without a name no picture is taken and no message appears.
    if (path[0]) {
        if (m_ctl.SnapPicture(path) != 0)
            box(app::kTextSnapFailed);
        else if (m_settings.hintCapture)
            boxText(LoadResString(app::kTextSnapSaved) + path);
    }
    m_ctl.ReleaseSessionIdleStatus();
}

// ---- Picture settings -----------------------------------------------------------------------------------------------
int32_t CShowVideo::SetPictureParameter(int32_t kind, int32_t value) {
    if (!takeBusy()) return -1;
    const char* account = m_strAccount.c_str();
    const int32_t r = kind == 1   ? m_ctl.SetFrameSize(account, value)
                      : kind == 2 ? m_ctl.SetImageQuality(account, value)
                                  : m_ctl.SetBitrate(account, value);
    m_ctl.ReleaseSessionIdleStatus();
    return r;
}

// Tests the current bitrate against a frame size about to be chosen; only net mode 1 is limited. A
// limit of 0 admits only bitrate 0, any other limit admits 1 up to itself: were it 256, then 128
// fits while 0 and 512 do not. The limit is written only on a misfit, and the pointer may be null.
bool CShowVideo::CheckRelayFrameSize(int32_t frameSize, int32_t* limit) const {
    if (m_nNetMode != 1) return true;
    const int32_t most = app::RelayBitrateLimit(frameSize);
    const bool fits = most == 0 ? m_nBitrate == 0 : m_nBitrate >= 1 && m_nBitrate <= most;
    if (!fits && limit) *limit = most;
    return fits;
}

bool CShowVideo::ApplyRelayFrameSize(int32_t frameSize, int32_t limit) {
    static const int32_t kWidths[] = {1280, 640, 320, 160};
    // Claimed directly and not through takeBusy, so a busy session shows no message here; the
    // caller sees false and puts its combo boxes back.
    if (m_ctl.AcquireSessionIdleStatus() != 0) return false;
    bool ok = false;
    const int32_t slot = m_ctl.RemoteConfigInit(m_strAccount.c_str(), 1, 1);
    if (slot > 0) {
        // The clamp keeps the table index in range, so frame size 2 gives "320".
        const std::string width = std::to_string(kWidths[std::clamp(frameSize, 0, 3)]), rate = std::to_string(limit);
        // Width and bitrate go out in one commit, which is skipped if either could not be added.
        ok = m_ctl.RemoteConfigAdd(slot, app::kConfigVideoWidth, width.c_str(), 1) == 0 &&
             m_ctl.RemoteConfigAdd(slot, app::kConfigVideoBandwidth, rate.c_str(), 1) == 0 &&
             m_ctl.RemoteConfigCommit(slot) == 0;
        m_ctl.RemoteConfigUninit(slot);
    }
    m_ctl.ReleaseSessionIdleStatus();
    return ok;
}

// The counterpart of CheckRelayFrameSize: a new rate is tested against the frame size already in
// use.
bool CShowVideo::CheckRelayBitrate(int32_t rate) const {
    if (m_nNetMode != 1) return true;
    const int32_t most = app::RelayBitrateLimit(m_nFrameSize);
    return most == 0 ? rate == 0 : rate <= most;
}

// The command numbers are those OnSkinNotify posts. The members change only after the camera
// accepts a value; a refused value sends the combo box back to the one last shown.
void CShowVideo::OnPictureCommand(int32_t command) {
    auto selected = [this](const char* name) {
        auto* combo = dynamic_cast<DuiLib::CComboUI*>(Control(name));
        return combo ? combo->GetCurSel() : -1;
    };
    if (command == 1) {
        int32_t n = selected("ComboFrameSize");
        // Everything except 0, 1 and 3 becomes 2, including -1 for no selection or no combo box.
        if (n != 0 && n != 1 && n != 3) n = 2;
        int32_t limit = 0;
        if (CheckRelayFrameSize(n, &limit)) {
            if (n == m_nFrameSize) return;
            if (SetPictureParameter(1, n) == 0)
                m_nFrameSize = n;
            else
                selectCombo("ComboFrameSize", m_nShownFrameSize);
        } else if (ApplyRelayFrameSize(n, limit)) {
            // The bitrate was lowered or raised together with the size, so both members and the
            // limit must move together.
            m_nFrameSize = n;
            m_nBitrate = limit;
            m_nLimitedBitrate = limit;
        } else {
            selectCombo("ComboFrameSize", m_nShownFrameSize);
            // The attempt concerned both values, so both boxes go back.
            selectCombo("ComboBitrate", BitrateToComboIndex(m_nShownBitrate));
            return;
        }
        refreshPictureControls();
    } else if (command == 2) {
        const int32_t q = selected("ComboImageQuality") + 1;
        if (q < 1 || q == m_nQuality) return;
        if (SetPictureParameter(2, q) == 0) {
            m_nQuality = q;
            refreshPictureControls();
        } else {
            // The reverse of the + 1 above: quality 3 is item 2. The clamp keeps an out-of-range
            // quality on one of the items 0 to 4.
            selectCombo("ComboImageQuality", std::clamp(m_nShownQuality - 1, 0, 4));
        }
    } else if (command == 3) {
        const int32_t rate = app::BitrateOfItem(selected("ComboBitrate"));
        if (rate < 0) return;
        if (!CheckRelayBitrate(rate)) {
            // Nothing is sent for a rate over the relay limit. The box returns to the rate in use,
            // and the note is shown without taking the focus from this window.
            selectCombo("ComboBitrate", BitrateToComboIndex(m_nBitrate));
            if (m_pRelayNotePop && m_pRelayNotePop->GetSafeHwnd())
                ::ShowWindow(m_pRelayNotePop->GetSafeHwnd(), SW_SHOWNOACTIVATE);
            return;
        }
        if (rate == m_nBitrate) return;
        if (SetPictureParameter(3, rate) == 0) {
            m_nBitrate = rate;
            refreshPictureControls();
        } else {
            selectCombo("ComboBitrate", BitrateToComboIndex(m_nShownBitrate));
        }
    }
}

void CShowVideo::LimitRelayBitrate() {
    if (m_nNetMode != 1) return;
    // The entry outlives this call with the mode noted in it, and the limit is recorded even when
    // the current bitrate needs no change.
    if (m_pEntry) m_pEntry->netMode = 1;
    const int32_t most = app::RelayBitrateLimit(m_nFrameSize);
    m_nLimitedBitrate = most;
    if (m_nBitrate > most)
        if (auto* combo = dynamic_cast<DuiLib::CComboUI*>(Control("ComboBitrate")))
            combo->SelectItem(BitrateToComboIndex(most), true);
}

void CShowVideo::onRestore() {
    m_nPanStep = 3;
    selectCombo("ComboPanStep", 2);
    // The pan step is reset before this test, so it returns to 3 even when the picture already has
    // its defaults. The flag turns away a second restore that arrives while one is under way.
    if ((m_nFrameSize == 2 && m_nQuality == 3 && m_nBitrate == 128) || m_bRestoring) return;
    m_bRestoring = true;
    if (takeBusy()) {
        // In net mode 1 the rate sent is 0 in place of 128, and the same value is kept in
        // m_nBitrate on success.
        const int32_t rate = m_nNetMode == 1 ? 0 : 128;
        const int32_t r = m_ctl.SetVisualEffect(m_strAccount.c_str(), 2, 3, rate);
        m_ctl.ReleaseSessionIdleStatus();
        if (r == 0) {
            m_nFrameSize = 2;
            m_nQuality = 3;
            m_nBitrate = rate;
            m_nPanStep = 3;
            refreshPictureControls();
        }
    }
    m_bRestoring = false;
}

// ---- Routing
// ----------------------------------------------------------------------------------------------------------
void CShowVideo::postToFrame(UINT message) {
    // The message carries the entry's address and is handled later, so the entry must still exist
    // when the frame gets to it.
    if (!m_pEntry || !m_hFrame || !::IsWindow(m_hFrame)) return;
    W32BeginWaitCursor();
    ::PostMessageA(m_hFrame, message, reinterpret_cast<WPARAM>(m_pEntry), 0);
    W32EndWaitCursor();
}

// True means that the name belongs to a command here, not that the command succeeded: a busy
// session or a refusal by the camera still gives true. False leaves the name to the caller.
bool CShowVideo::RunCommand(const std::string& name) {
    for (const char* pan : kPanButtons)
        if (name == pan) {
            onPan(pan);
            return true;
        }
    if (isPresetButton(name)) {
        RunPresetOperation(name, "menu_PresetGoTo");
    } else if (name == "BtnPanReset") {
        onCentre();
    } else if (name == "BtnHscan" || name == "BtnVscan") {
        onCruise(name == "BtnHscan");
    } else if (name == "BtnZoomIn" || name == "BtnZoomOut") {
        if (!takeBusy()) return true;
        PressedButton pressed(Control(name.c_str()));
        const bool in = name == "BtnZoomIn";
        // m_bZoom keeps the direction of the last zoom that worked: true for in, false for out.
        if ((in ? m_ctl.ZoomIn(m_strAccount.c_str()) : m_ctl.ZoomOut(m_strAccount.c_str())) == 0) m_bZoom = in;
        m_ctl.ReleaseSessionIdleStatus();
    } else if (name == "BtnHmirror" || name == "BtnVmirror") {
        onMirror(name == "BtnHmirror");
    } else if (name == "BtnListen" || name == "BtnListenOn") {
        onListen();
    } else if (name == "BtnSpeak" || name == "BtnSpeakOn") {
        onTalk(name == "BtnSpeak");
    } else if (name == "BtnRec") {
        onRecordStart();
    } else if (name == "BtnRecOn") {
        onRecordStop();
    } else if (name == "BtnSnap") {
        onSnapshot();
    } else if (name == "BtnRestore") {
        onRestore();
    } else if (name == "BtnConfig") {
        postToFrame(WM_OPEN_DEVICE_PROPERTY);
    } else if (name == "BtnSDMediaFile") {
        postToFrame(WM_OPEN_SD_MEDIA);
    } else {
        return false;
    }
    return true;
}

void CShowVideo::OnSkinNotify(DuiLib::TNotifyUI& msg) {
    // A notification without a sender gets an empty name, which matches none of the tests below.
    const std::string sender = msg.pSender ? msg.pSender->GetName() : "";
    if (msg.sType == "itemselect") {
        if (sender == "ComboPanStep") {
            if (auto* combo = dynamic_cast<DuiLib::CComboUI*>(msg.pSender)) OnPanStepSelected(combo->GetCurSel());
            return;
        }
        const int32_t command = sender == "ComboFrameSize"      ? 1
                                : sender == "ComboImageQuality" ? 2
                                : sender == "ComboBitrate"      ? 3
                                                                : 0;
        // Posted, so the camera call starts only after this notification has returned. While
        // m_bIgnoreComboNotify is set, picture selections are dropped; the pan step above is not
        // subject to it.
        if (command && !m_bIgnoreComboNotify) PostMessage(WM_COMMAND, static_cast<WPARAM>(command), 0);
        return;
    }
    if (isPresetButton(sender) && msg.sType == "menu") {
        // A copy, because ClientToScreen converts the point in place and the notification should
        // keep its own.
        POINT at = msg.ptMouse;
        ::ClientToScreen(GetSkinWindow() ? GetSkinWindow()->GetHWND() : m_hWnd, &at);
        OpenPresetMenu(sender, at);
        return;
    }
    // The menu's notification types double as operation names, so the type is passed on unchanged.
    if (isPresetButton(sender) &&
        (msg.sType == "menu_PresetSet" || msg.sType == "menu_PresetClear" || msg.sType == "menu_PresetGoTo"))
        RunPresetOperation(sender, msg.sType);
}
