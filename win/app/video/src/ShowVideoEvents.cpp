// The live video window's control events, its signal indicator and its two warning pop-ups.
#include <new>

#include "com/Bstr.h"
#include "lists/MessageHint.h"
#include "shell/ControlCodes.h"
#include "shell/Texts.h"
#include "shell/TimeText.h"
#include "video/CameraSession.h"
#include "video/ShowVideo.h"
#include "video/ShowVideoEvents.h"
#include "video/WarningPop.h"

namespace app {

// Fills the "%s" markers in one pass over the format, so a "%s" inside a field's own text is
// copied as it is and never filled again. Markers beyond the last field vanish and surplus fields
// are ignored: "%s: %s" with the single field "a" gives "a: ".
std::string FillTextFields(const std::string& format, const std::vector<std::string>& fields) {
    std::string out;
    out.reserve(format.size());
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
            if (next < fields.size()) out += fields[next];
            ++next;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// The steps meet without gaps because the rate is a whole number: 30 still gives image 2 and 31
// gives image 1. A negative rate matches no range either and ends at image 1.
const char* SignalImageFor(int32_t lossRate) {
    if (lossRate == 0) return "video-signal-5.png";
    if (lossRate >= 1 && lossRate <= 2) return "video-signal-4.png";
    if (lossRate >= 3 && lossRate <= 5) return "video-signal-3.png";
    if (lossRate >= 6 && lossRate <= 30) return "video-signal-2.png";
    return "video-signal-1.png";
}

} // namespace app

namespace {

std::string text(BSTR b) {
    return vq::com::AnsiFromBstr(b);
}

// A time text from the shared helpers, empty when they refuse it.
std::string zoneTime(const std::string& utc, const std::string& zone) {
    char out[32]{};
    return FormatZoneTime(utc.c_str(), zone.c_str(), out, sizeof out) == 0 ? out : "";
}

std::string localTime(const std::string& utc) {
    char out[32]{};
    return FormatLocalTime(utc.c_str(), out, sizeof out) == 0 ? out : "";
}

} // namespace

// The window as the owner of its boxes; the Yes of its two questions.
class CShowVideo::EventBoxOwner : public app::PlayerBoxOwner {
public:
    explicit EventBoxOwner(CShowVideo& w) : PlayerBoxOwner(w), w_(w) {}
    void RunBoxAction(int32_t action, bool yes) override {
        if (!yes) return;
        if (action == kActionRepairNetwork) w_.RepairNetworkConfig();
        // The callback is optional; without one, a Yes to this question has no effect.
        if (action == kActionLostPacketsOff && w_.m_fnLostPacketsOff) w_.m_fnLostPacketsOff();
    }

private:
    // Held by reference, so this object must not be asked to run an action once the window is
    // gone.
    CShowVideo& w_;
};

// Each VTS list must match its handler's parameters in number, type and order, since MFC unpacks
// the event's arguments by it. Parameters a handler does not use therefore still stand in its
// signature, unnamed.
BEGIN_EVENTSINK_MAP(CShowVideo, CSkinDialog)
ON_EVENT(CShowVideo, app::kShowVideoControlId, 201, OnExceptionNotify,
         VTS_I4 VTS_I4 VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
ON_EVENT(CShowVideo, app::kShowVideoControlId, 202, OnAlarmNotify,
         VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
ON_EVENT(CShowVideo, app::kShowVideoControlId, 203, OnStatusChangeNotify,
         VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
ON_EVENT(CShowVideo, app::kShowVideoControlId, 204, OnAdNotify,
         VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR VTS_BSTR)
END_EVENTSINK_MAP()

// ---- The pop-ups ------------------------------------------------------------------------------------------
bool CShowVideo::CreateWarningPops() {
    // Made once and kept: m_pBoxOwner holds the object while RegisterBoxOwner is given only the
    // raw pointer, so the object has to last as long as that registration is used.
    if (!m_pBoxOwner) {
        m_pBoxOwner = std::shared_ptr<EventBoxOwner>(new (std::nothrow) EventBoxOwner(*this));
        if (m_pBoxOwner) RegisterBoxOwner(m_hWnd, m_pBoxOwner.get());
    }
    // Each deletes itself after its window.
    auto make = [this](const std::string& message) -> CWnd* {
        auto* pop = new (std::nothrow) CWarningPop(this, message);
        if (!pop) return nullptr;
        // A failed Create either made no window (the object is ours to free) or its window went
        // with the object; only the first leaves the object's window handle unset and alive.
        const int before = CWarningPop::Alive();
        if (!pop->Create(pop->Spec().templateId, this)) {
            // The count is compared first because pop may already be deleted, and the && then
            // keeps it from being touched. With the first pop-up in place, before is 2 while the
            // second is created: still 2 means this object is alive and has to be freed here, 1
            // means PostNcDestroy has already deleted it.
            if (CWarningPop::Alive() == before && !pop->GetSafeHwnd()) delete pop;
            return nullptr;
        }
        pop->ShowWindow(SW_HIDE);
        return pop;
    };
    m_pLostPacketPop = make("");
    // The members are filled one after the other, so if the second pop-up fails the first stays in
    // m_pLostPacketPop, where destroyPops finds it.
    if (!m_pLostPacketPop) return false;
    m_pRelayNotePop = make(LoadResString(app::kTextRelayNote));
    return m_pRelayNotePop != nullptr;
}

// Clears the shown flag even when the window is already hidden, so that the flag is right again
// after the user has closed the pop-up with its own button.
void CShowVideo::hidePop(CWnd* pop) {
    if (pop == m_pLostPacketPop) m_bLossPopShown = false;
    if (pop == m_pRelayNotePop) m_bRelayNoteShown = false;
    if (pop && pop->GetSafeHwnd() && ::IsWindowVisible(pop->GetSafeHwnd())) ::ShowWindow(pop->GetSafeHwnd(), SW_HIDE);
}

void CShowVideo::destroyPops() {
    m_bLossPopShown = m_bRelayNoteShown = false;
    // Each member is emptied before its window is destroyed, because DestroyWindow ends in
    // PostNcDestroy, which deletes the object. Code that runs during the destruction then finds
    // null and not a dying pop-up.
    for (CWnd** pop : {&m_pLostPacketPop, &m_pRelayNotePop}) {
        CWnd* p = *pop;
        *pop = nullptr;
        if (p && p->GetSafeHwnd()) p->DestroyWindow(); // deletes itself
    }
}

// Returns false, and moves nothing, when the pop-up has no window or the skin has no "HorUI3"
// control; the callers then leave the pop-up as it was. The origin is worked out in client
// coordinates and has to be turned into screen coordinates before the move. The zero width and
// height are ignored because of SWP_NOSIZE.
bool CShowVideo::PlaceWarningPop(CWnd* pop) {
    auto* warning = dynamic_cast<CWarningPop*>(pop);
    DuiLib::CControlUI* anchor = Control("HorUI3");
    if (!warning || !warning->GetSafeHwnd() || !anchor) return false;
    POINT at = app::WarningPopOrigin(anchor->GetPos(), warning->Size());
    ::ClientToScreen(m_hWnd, &at);
    ::SetWindowPos(warning->GetSafeHwnd(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

void CShowVideo::ShowLossPopup(bool show) {
    CWnd* pop = m_pLostPacketPop;
    if (!pop || !pop->GetSafeHwnd()) return;
    // With the warning option off, a request to show counts as a request to hide, so a pop-up that
    // is still up also goes.
    if (!show || !m_settings.options.enableShowWarningPop) {
        hidePop(pop);
        return;
    }
    // The call is a toggle, so it may be made only while the panel is closed; otherwise it would
    // shut the panel.
    if (!m_bRightPanelOpen) ToggleRightPanel();
    if (!PlaceWarningPop(pop)) return;
    ::ShowWindow(pop->GetSafeHwnd(), SW_SHOWNOACTIVATE);
    m_bLossPopShown = true;
}

void CShowVideo::ShowRelayNote(bool show, bool keepTimer) {
    CWnd* pop = m_pRelayNotePop;
    if (!pop || !pop->GetSafeHwnd()) return;
    if (!show) {
        hidePop(pop);
        return;
    }
    if (!PlaceWarningPop(pop)) return;
    ::ShowWindow(pop->GetSafeHwnd(), SW_SHOWNOACTIVATE);
    m_bRelayNoteShown = true;
    // SetTimer with the same id replaces the running timer, so a plain call starts the full time
    // again. With keepTimer the note is placed and shown but its time is left alone.
    if (!keepTimer) SetTimer(app::kRelayNoteTimer, app::kRelayNoteMs, nullptr);
}

// The pop-ups are placed in screen coordinates and do not follow the window by themselves, so they
// are placed anew while it moves.
void CShowVideo::OnWindowMoving() {
    if (!m_bConnected || !m_bRightPanelOpen) return;
    for (auto [pop, shown] :
         {std::pair{m_pLostPacketPop, m_bLossPopShown}, std::pair{m_pRelayNotePop, m_bRelayNoteShown}})
        if (shown && pop && pop->GetSafeHwnd() && ::IsWindowVisible(pop->GetSafeHwnd())) PlaceWarningPop(pop);
}

// ---- Timers ----------------------------------------------------------------------------------------------------
void CShowVideo::ReadSignal() {
    if (!m_bConnected) return;
    const int32_t rate = m_ctl.GetRtpPacketLostRate(m_strAccount.c_str());
    const std::string number = std::to_string(rate);
    if (DuiLib::CControlUI* c = Control("TxtSignalNum")) c->SetText(number);
    if (DuiLib::CControlUI* c = Control("CtlLostPercent")) c->SetText(number);
    if (DuiLib::CControlUI* c = Control("CtlSignal")) c->SetBkImage(app::SignalImageFor(rate));
    setNetMode(m_ctl.GetRtpStyle(m_strAccount.c_str()));
    // The image is taken from m_nNetMode, so setNetMode has to run first.
    setNetModeImage(m_nNetMode);
    if (m_fnLimitRelayBitrate) m_fnLimitRelayBitrate();
}

// Small mode is tested before the connection, so the pop-up is hidden there even when no video is
// connected. The remaining checks leave it as it is until a reading can be trusted to mean
// something.
void CShowVideo::CheckPacketLoss() {
    if (m_nSizeMode == Small) {
        ShowLossPopup(false);
        return;
    }
    if (!m_bConnected) return;
    if (m_nEncrypted != 0 && !m_bKeyAccepted) return; // the stream cannot be read yet
    if (m_nLostTicks < 1) {
        ++m_nLostTicks; // the first reading after the stream starts counts the start-up
        return;
    }
    const int32_t rate = m_ctl.GetRtpPacketLostRate(m_strAccount.c_str());
    if (rate > app::kLossPopupRate) {
        ShowLossPopup(true);
        // Each high reading starts the countdown again, so the pop-up goes kLossPopupMs after the
        // last high reading, or at once with the first reading that is not above the limit.
        SetTimer(app::kLossPopupTimer, app::kLossPopupMs, nullptr);
    } else {
        ShowLossPopup(false);
        KillTimer(app::kLossPopupTimer);
    }
}

// Returns true for the timers handled here and false for others, so the caller can deal with
// those. The signal and loss readings go on repeating, while the two pop-up timers are killed when
// they fire and so run once.
bool CShowVideo::OnEventTimer(UINT_PTR timer) {
    switch (timer) {
    case app::kSignalTimer:
        ReadSignal();
        return true;
    case app::kLostPacketTimer:
        CheckPacketLoss();
        return true;
    case app::kLossPopupTimer:
        if (m_bLossPopShown) ShowLossPopup(false);
        KillTimer(app::kLossPopupTimer);
        return true;
    case app::kRelayNoteTimer:
        if (m_bRelayNoteShown) ShowRelayNote(false);
        KillTimer(app::kRelayNoteTimer);
        return true;
    default:
        return false;
    }
}

// ---- Events ------------------------------------------------------------------------------------------------------
void CShowVideo::eventBox(const std::string& message, UINT style, int32_t action) {
    auto* hint = new (std::nothrow) CMessageHint(this);
    if (!hint) return;
    // Owner kind and action are set before the window is created and the message shown; the action
    // is what RunBoxAction later compares to tell which question was answered.
    hint->m_nOwnerKind = kBoxPlayer;
    hint->m_nAction = action;
    if (!hint->Create(266, this)) return;
    hint->ShowMessage(nullptr, message, LoadResString(app::kTextHintCaption), style);
}

// Both ways end with no connection, net mode -1 and the loss pop-up hidden; the bye way leaves the
// first two to endVideo, the other sets them here. Once m_bConnected is false, ReadSignal returns
// at once and CheckPacketLoss no longer shows anything.
void CShowVideo::endVideoOnEvent(bool bye) {
    if (bye) {
        ResetVideoState();
        setNetModeImage(0);
        endVideo(); // Bye, overlay 331, not connected, net mode -1
    } else {
        ShowOverlayText(app::kTextVideoClosed);
        ResetVideoState();
        setNetModeImage(0);
        m_bConnected = false;
        setNetMode(-1);
    }
    ShowLossPopup(false);
}

BOOL CShowVideo::OnExceptionNotify(LONG command, LONG status, BSTR, BSTR, BSTR, BSTR) {
    switch (command) {
    case app::kCallLost:
        endVideoOnEvent(true);
        break;
    case app::kCallEnded:
        endVideoOnEvent(false);
        break;
    case app::kNoVideoInTime:
        // The video is ended before the box is raised, so the question or notice appears over a
        // window that is already reset.
        endVideoOnEvent(true);
        if (m_bCloud)
            eventBox(LoadResString(app::kTextRepairQuestion), MB_YESNO, kActionRepairNetwork);
        else
            eventBox(LoadResString(app::kTextLanReceiveTimeout));
        break;
    case app::kStreamEncrypted:
        // A repeated event while the key dialog is open must not open a second one. Clearing
        // m_bKeyAccepted also holds back the loss pop-up in CheckPacketLoss for an encrypted
        // stream.
        if (status == 1 && !m_bKeyDialogOpen) {
            openKeyPrompt(false);
            m_bKeyAccepted = false;
        }
        break;
    case app::kVideoUnusable:
        if (m_ctl.GetRtpAssembleMode(0) == 1) eventBox(LoadResString(app::kTextHeavyLoss));
        break;
    default:
        break;
    }
    return TRUE;
}

void CShowVideo::RepairNetworkConfig() {
    // The Yes comes through RunBoxAction, apart from the event that asked, so the control is
    // checked for its window again. RepairCameraNetwork gives back the id of a text, and that text
    // is shown as the result.
    if (!m_ctl.GetSafeHwnd()) return;
    eventBox(LoadResString(app::RepairCameraNetwork(m_ctl, m_strAccount)));
}

BOOL CShowVideo::OnAlarmNotify(BSTR msgId, BSTR reason, BSTR serial, BSTR name, BSTR account, BSTR, BSTR utc, BSTR zone,
                               BSTR, BSTR, BSTR, BSTR) {
    const std::string id = text(msgId);
    // Only the latest id is kept, so ids A, A, B, A give three boxes, not four. An empty id is
    // never taken for a repeat.
    if (!id.empty() && id == m_strLastAlarmId) return TRUE;
    const std::string why = text(reason), seconds = text(utc), hours = text(zone);
    uint32_t textId = 0;
    if (why == "VMD") textId = app::kTextMotionAlarm;
    if (why == "DIDO") textId = app::kTextInputAlarm;
    if (textId == 0) return TRUE; // the id stays unseen
    // The zone conversion needs both values; with either one empty, the time in the message stays
    // blank.
    const std::string when = !seconds.empty() && !hours.empty() ? zoneTime(seconds, hours) : "";
    const std::string message =
        app::FillTextFields(LoadResString(textId), {when, text(serial), text(name), text(account)});
    m_strLastAlarmId = id;
    eventBox(message);
    return TRUE;
}

BOOL CShowVideo::OnStatusChangeNotify(BSTR msgId, BSTR reason, BSTR, BSTR utc, BSTR serial, BSTR name, BSTR account,
                                      BSTR, BSTR, BSTR, BSTR) {
    const std::string id = text(msgId);
    if (!id.empty() && id == m_strLastStatusId) return TRUE;
    // Other reasons leave before the id is stored, so they do not displace the last id that was
    // shown.
    if (text(reason) != "ServiceConfig") return TRUE;
    const std::string message = app::FillTextFields(LoadResString(app::kTextServiceConfigChanged),
                                                    {localTime(text(utc)), text(serial), text(name), text(account)});
    m_strLastStatusId = id;
    eventBox(message);
    return TRUE;
}

BOOL CShowVideo::OnAdNotify(BSTR msgId, BSTR utc, BSTR, BSTR name, BSTR, BSTR, BSTR message) {
    const std::string id = text(msgId);
    if (!id.empty() && id == m_strLastAdId) return TRUE;
    const std::string seconds = text(utc);
    // The order of the list is the order of the markers in the text: time, name, message. The
    // message may hold "%s" itself, since FillTextFields does not scan what it inserts.
    const std::string filled = app::FillTextFields(
        LoadResString(app::kTextAdvert), {seconds.empty() ? "" : localTime(seconds), text(name), text(message)});
    m_strLastAdId = id;
    eventBox(filled);
    return TRUE;
}
