// The settings of the running call, each one INFO inside the call's dialog: pan and presets, zoom,
// frame size and rate, picture quality, bit rate and the combined visual effect, the one-step trims
// and the RTP link status report.
#include <cstdio>

#include "CameraMethods.h"
#include "CtlQORVIpcamCtrl.h"
#include "ctl/CtlResult.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/MediaAddresses.h"

namespace ctl {

namespace {

constexpr const char* kLogPrefix = "IEProc:";
constexpr size_t kMessageIdSize = 33; // 32 hex digits

// Puts the number in n[0], the slot the single-value checks read. The payload type matters only to
// the bit-rate check.
CameraArgs number(int32_t value, int32_t payloadType = 97) {
    CameraArgs a;
    a.n[0] = value;
    a.payloadType = payloadType;
    return a;
}

// Serves every member that sends no parameters, so the zoom actions use it as well as the getters.
// takeBusy is false when the caller already holds the busy status.
int32_t get(CCtlQORVIpcamCtrl& c, const char* name, const char* account, bool takeBusy = true) {
    return RunCameraMethod(c, name, account, CameraArgs{}, nullptr, takeBusy);
}

int32_t setValueStep(CCtlQORVIpcamCtrl& c, const char* name, const char* account, int32_t value) {
    // The -1 marks the step word as unused: a frame rate of 15 goes out as {15, -1}, while
    // CamInfoTrim sends {-1, 1} to raise it by a step.
    const OpValueStep p{value, -1};
    return RunCameraMethod(c, name, account, number(value), &p);
}

} // namespace

int32_t CCtlQORVIpcamCtrl::GetPanAbility(const char* sipAccount) {
    return get(*this, "GetPanAbility", sipAccount);
}

// The arguments travel twice: in the CameraArgs, which the check reads, and in the record, which
// is sent only once the check has passed.
int32_t CCtlQORVIpcamCtrl::PanControl(const char* sipAccount, const char* action, int32_t value) {
    CameraArgs a = number(value);
    a.t[0] = action;
    // Zeroing the record leaves its speed at 0, as this member has none to give.
    OpPan p{};
    CopyText(p.action, action);
    p.value = value;
    return RunCameraMethod(*this, "PanControl", sipAccount, a, &p);
}

// The slots differ from PanControl: speed is n[0] and value n[1], the order panExCheck expects.
int32_t CCtlQORVIpcamCtrl::PanControlEx(const char* sipAccount, const char* action, int32_t speed, int32_t value) {
    CameraArgs a;
    a.n[0] = speed;
    a.n[1] = value;
    a.t[0] = action;
    OpPan p{};
    CopyText(p.action, action);
    p.value = value;
    p.speed = speed;
    return RunCameraMethod(*this, "PanControlEx", sipAccount, a, &p);
}

int32_t CCtlQORVIpcamCtrl::GetZoomAbility(const char* sipAccount) {
    return get(*this, "GetZoomAbility", sipAccount);
}
int32_t CCtlQORVIpcamCtrl::ZoomIn(const char* sipAccount) {
    return get(*this, "ZoomIn", sipAccount);
}
int32_t CCtlQORVIpcamCtrl::ZoomOut(const char* sipAccount) {
    return get(*this, "ZoomOut", sipAccount);
}
int32_t CCtlQORVIpcamCtrl::ZoomReset(const char* sipAccount) {
    return get(*this, "ZoomReset", sipAccount);
}

// Turns a zoom window message into the matching call and returns that call's result. Other
// messages fail without anything being sent.
int32_t CCtlQORVIpcamCtrl::ZoomConnectedCall(UINT message, const char* account) {
    switch (message) {
    case WM_CAM_ZOOM_IN:
        return ZoomIn(account);
    case WM_CAM_ZOOM_OUT:
        return ZoomOut(account);
    case WM_CAM_ZOOM_RESET:
        return ZoomReset(account);
    default:
        return CTL_ERROR_FAILED;
    }
}

int32_t CCtlQORVIpcamCtrl::GetFrameSize(const char* sipAccount) {
    return get(*this, "GetFrameSize", sipAccount);
}
// For a caller that already holds the busy status, so the request does not try to take it a second
// time.
int32_t CCtlQORVIpcamCtrl::GetFrameSizeHeld(const char* sipAccount) {
    return get(*this, "GetFrameSize", sipAccount, false);
}
// The body is the bare number, not the value and step pair SetFrameRate sends.
int32_t CCtlQORVIpcamCtrl::SetFrameSize(const char* sipAccount, int32_t nNewValue) {
    return RunCameraMethod(*this, "SetFrameSize", sipAccount, number(nNewValue), &nNewValue);
}
int32_t CCtlQORVIpcamCtrl::GetFrameRate(const char* sipAccount) {
    return get(*this, "GetFrameRate", sipAccount);
}
int32_t CCtlQORVIpcamCtrl::GetFrameRateHeld(const char* sipAccount) {
    return get(*this, "GetFrameRate", sipAccount, false);
}
int32_t CCtlQORVIpcamCtrl::SetFrameRate(const char* sipAccount, int32_t nNewValue) {
    return setValueStep(*this, "SetFrameRate", sipAccount, nNewValue);
}
int32_t CCtlQORVIpcamCtrl::GetImageQuality(const char* sipAccount) {
    return get(*this, "GetImageQuality", sipAccount);
}
int32_t CCtlQORVIpcamCtrl::SetImageQuality(const char* sipAccount, int32_t nNewValue) {
    return setValueStep(*this, "SetImageQuality", sipAccount, nNewValue);
}
int32_t CCtlQORVIpcamCtrl::GetBitrate(const char* sipAccount) {
    return get(*this, "GetBitrate", sipAccount);
}
// The control's current payload type decides which rates pass, so the same number can be accepted
// under one type and refused under another: 384 passes with 97 but not with 98.
int32_t CCtlQORVIpcamCtrl::SetBitrate(const char* sipAccount, int32_t nNewValue) {
    return RunCameraMethod(*this, "SetBitrate", sipAccount, number(nNewValue, state_.videoPayloadType), &nNewValue);
}

std::string CCtlQORVIpcamCtrl::GetVisualEffect(const char* sipAccount) {
    return RunCameraTextMethod(*this, "GetVisualEffect", sipAccount);
}

int32_t CCtlQORVIpcamCtrl::SetVisualEffect(const char* sipAccount, int32_t nFrameSize, int32_t nImageQulity,
                                           int32_t nBitrate) {
    // The slots are those visualEffectCheck reads: size, quality, rate.
    CameraArgs a;
    a.n[0] = nFrameSize;
    a.n[1] = nImageQulity;
    a.n[2] = nBitrate;
    a.payloadType = state_.videoPayloadType;
    char text[kOpTextSize] = {};
    // This operation takes text rather than a record. Size 2, quality 3 and rate 512 give
    // "R=2#Q=3#B=512#". The text is built before the values are checked, and snprintf keeps even
    // out-of-range numbers within the buffer.
    snprintf(text, sizeof text, "R=%d#Q=%d#B=%d#", nFrameSize, nImageQulity, nBitrate);
    const int32_t result = RunCameraMethod(*this, "SetVisualEffect", sipAccount, a, text);
    // Only an accepted change is remembered; after any other result the stored index stays as it
    // was.
    if (result == 0) {
        // The mutex is taken after the request has returned, so it is not held by this method
        // while the camera is being asked.
        HeldMutex hold(state_.sessionState.mutex);
        state_.sessionState.frameSizeIndex = nFrameSize;
    }
    return result;
}

// Has no row in kRows and so does not go through RunCameraMethod; the initialised and account
// checks are therefore repeated here. The log line comes first, so refused calls show up in the
// log too.
int32_t CCtlQORVIpcamCtrl::CamInfoTrim(const char* sipAccount, int32_t type, int32_t stepValue) {
    LogMessage("%s [CamInfoTrim]--", kLogPrefix);
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!sipAccount || !*sipAccount) return CTL_ERROR_ARGUMENT;
    const TrimRow* trim = FindTrimRow(type);
    // The step must equal one of the row's two: type 0 takes -1 or 1, so 2 is refused, and type 1
    // is refused because it has no row.
    if (!trim || (stepValue != trim->steps[0] && stepValue != trim->steps[1])) return CTL_ERROR_ARGUMENT;
    // The step form of the body: the value word says "not a value".
    const OpValueStep p{-1, stepValue};
    // The row picks the family: frame rate and image quality go over INFO, the three picture
    // levels over MESSAGE.
    return trim->method == SIP_COMMAND_MESSAGE ? MessageCall(trim->operation, sipAccount, &p, nullptr, 0)
                                               : InfoCall(trim->operation, sipAccount, &p, nullptr, 0);
}

int32_t CCtlQORVIpcamCtrl::ReportRtpLinkStatus(const char* sipAccount, const char* MsgID, int32_t nUtcTime,
                                               int32_t status, const char* OEMID, const char* charset, const char* type,
                                               const char* message) {
    // RunCameraMethod makes this check and the account check again; they stand here so that their
    // codes come before the B2B answer.
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    auto filled = [](const char* t) { return t && *t; };
    // charset, type and message must be NULL or empty; text in any of them refuses the call.
    if (!filled(sipAccount) || filled(charset) || filled(type) || filled(message)) {
        LogMessage("%s [INFO]---invalid parameters!", kLogPrefix);
        return CTL_ERROR_ARGUMENT;
    }
    // In B2B mode the report ends here, before a message id is made or anything is sent.
    if (state_.b2bMode) {
        LogMessage("%s [INFO]---B2B Mode should not report RTP Status!", kLogPrefix);
        return CTL_ERROR_B2B;
    }
    OpLinkStatus p{};
    CopyText(p.cameraAccount, sipAccount);
    if (filled(MsgID)) {
        CopyText(p.messageId, MsgID);
    } else {
        char fresh[kMessageIdSize] = {};
        // An id is generated only when the caller gave none. If that fails the report is not sent,
        // rather than going out without an id.
        if (GenerateRandomHex(fresh, sizeof fresh) != 0) return CTL_ERROR_FAILED;
        CopyText(p.messageId, fresh);
    }
    // A missing OEM id goes out as "0", so the field is not left empty.
    CopyText(p.oemId, filled(OEMID) ? OEMID : "0");
    p.utcTime = nUtcTime;
    p.status = status;
    // The row has no check, so the time and status are sent just as given.
    return RunCameraMethod(*this, "ReportRtpLinkStatus", sipAccount, CameraArgs{}, &p);
}

} // namespace ctl
