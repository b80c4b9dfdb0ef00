// The settings the camera keeps as a device, each one MESSAGE operation to the camera account:
// picture levels, night vision, microphone, registration expiry, reboot schedule, the total and
// motion alarms, the digital lines, the RTP link count and the cloud settings update.
#include "CameraMethods.h"
#include "CtlQORVIpcamCtrl.h"
#include "ctl/CtlResult.h"
#include "engine/DebugLog.h"

namespace ctl {

namespace {

// The request builder copies each operation's word count from the parameters given: the records
// passed here are exactly that long.
static_assert(sizeof(OpValueStep) == 2 * 4, "MESSAGE 2, 4, 6, 32, 38");
// That is 132 bytes. If a field is added or resized the build stops here, before the builder could
// copy too few words or read past the record.
static_assert(sizeof(OpAlertTimes) == 33 * 4, "MESSAGE 18");
// Six words more than the alert times record: the interval, the four edges and the sensitivity.
static_assert(sizeof(OpMotionAlert) == 39 * 4, "MESSAGE 20");
static_assert(sizeof(OpDigitalLine) == 35 * 4, "MESSAGE 34");

// The position in the list is the slot the check reads, so the order must match that check.
// CameraArgs has nine slots and the loop does not test for more; the longest list here has seven.
CameraArgs numbers(std::initializer_list<int32_t> values) {
    CameraArgs a;
    int i = 0;
    for (int32_t v : values)
        a.n[i++] = v;
    return a;
}

// The value form of a level body: the step word says "not a step".
int32_t setLevel(CCtlQORVIpcamCtrl& c, const char* name, const char* account, int32_t value) {
    const OpValueStep p{value, -1};
    return RunCameraMethod(c, name, account, numbers({value}), &p);
}

// Sends the bare number as a one-word body, where setLevel sends two words.
int32_t setValue(CCtlQORVIpcamCtrl& c, const char* name, const char* account, int32_t value) {
    return RunCameraMethod(c, name, account, numbers({value}), &value);
}

// Getters have no parameters and their rows have no check, so both are left empty.
int32_t get(CCtlQORVIpcamCtrl& c, const char* name, const char* account) {
    return RunCameraMethod(c, name, account, CameraArgs{}, nullptr);
}

} // namespace

int32_t CCtlQORVIpcamCtrl::GetBrightness(const char* sipAccount) {
    return get(*this, "GetBrightness", sipAccount);
}
// A level of 128 is sent as {128, -1}; 256 fails the row's 0 to 255 range and returns -10 with no
// message sent.
int32_t CCtlQORVIpcamCtrl::SetBrightness(const char* sipAccount, int32_t nNewValue) {
    return setLevel(*this, "SetBrightness", sipAccount, nNewValue);
}
int32_t CCtlQORVIpcamCtrl::GetContrast(const char* sipAccount) {
    return get(*this, "GetContrast", sipAccount);
}
int32_t CCtlQORVIpcamCtrl::SetContrast(const char* sipAccount, int32_t nNewValue) {
    return setLevel(*this, "SetContrast", sipAccount, nNewValue);
}
int32_t CCtlQORVIpcamCtrl::GetSaturation(const char* sipAccount) {
    return get(*this, "GetSaturation", sipAccount);
}
int32_t CCtlQORVIpcamCtrl::SetSaturation(const char* sipAccount, int32_t nNewValue) {
    return setLevel(*this, "SetSaturation", sipAccount, nNewValue);
}
int32_t CCtlQORVIpcamCtrl::GetNightSion(const char* sipAccount) {
    return get(*this, "GetNightSion", sipAccount);
}
// Takes 0 to 2, one value more than the plain switches.
int32_t CCtlQORVIpcamCtrl::SetNightSion(const char* sipAccount, int32_t nNewValue) {
    return setValue(*this, "SetNightSion", sipAccount, nNewValue);
}
int32_t CCtlQORVIpcamCtrl::GetAudioInput(const char* sipAccount) {
    return get(*this, "GetAudioInput", sipAccount);
}
int32_t CCtlQORVIpcamCtrl::SetAudioInput(const char* sipAccount, int32_t nNewValue) {
    return setValue(*this, "SetAudioInput", sipAccount, nNewValue);
}
int32_t CCtlQORVIpcamCtrl::GetRegisterExpiry(const char* sipAccount) {
    return get(*this, "GetRegisterExpiry", sipAccount);
}
// The row refuses anything below 60.
int32_t CCtlQORVIpcamCtrl::SetRegisterExpiry(const char* sipAccount, int32_t nNewValue) {
    return setValue(*this, "SetRegisterExpiry", sipAccount, nNewValue);
}

// The text getters have no error code to return: a failure of any kind comes back as "<NULL>".
std::string CCtlQORVIpcamCtrl::GetReboot(const char* sipAccount) {
    return RunCameraTextMethod(*this, "GetReboot", sipAccount);
}
int32_t CCtlQORVIpcamCtrl::SetReboot(const char* sipAccount, int32_t type, int32_t delayTime) {
    // Borrows the two-word record, so here its second word is the delay and -1 has no "unused"
    // meaning.
    const OpValueStep p{type, delayTime}; // type, delay
    return RunCameraMethod(*this, "SetReboot", sipAccount, numbers({type, delayTime}), &p);
}

int32_t CCtlQORVIpcamCtrl::GetTotalAlert(const char* sipAccount) {
    return get(*this, "GetTotalAlert", sipAccount);
}
// Only the switch is checked, for 0 or 1; the times are passed on without a test.
int32_t CCtlQORVIpcamCtrl::SetTotalAlert(const char* sipAccount, int32_t bSwitch, const char* startTime,
                                         const char* stopTime) {
    // The record is copied out whole, so it is zeroed first to keep stray stack bytes after the
    // texts from being sent.
    OpAlertTimes p{};
    p.enabled = bSwitch;
    CopyText(p.startTime, startTime);
    CopyText(p.stopTime, stopTime);
    return RunCameraMethod(*this, "SetTotalAlert", sipAccount, numbers({bSwitch}), &p);
}

std::string CCtlQORVIpcamCtrl::GetVmdAlert(const char* sipAccount) {
    return RunCameraTextMethod(*this, "GetVmdAlert", sipAccount);
}
// The two times go into the record only. The other seven arguments go to motionAlertCheck as well,
// which refuses the call if one is out of range.
int32_t CCtlQORVIpcamCtrl::SetVmdAlert(const char* sipAccount, int32_t bSwitch, const char* startTime,
                                       const char* stopTime, int32_t interval, int32_t left, int32_t top, int32_t right,
                                       int32_t bottom, int32_t sensitivity) {
    OpMotionAlert p{};
    p.enabled = bSwitch;
    CopyText(p.startTime, startTime);
    CopyText(p.stopTime, stopTime);
    p.interval = interval;
    p.left = left;
    p.top = top;
    p.right = right;
    p.bottom = bottom;
    p.sensitivity = sensitivity;
    // With the times left out, the interval moves up to slot 1 and the edges to slots 2 to 5, as
    // the check expects.
    return RunCameraMethod(*this, "SetVmdAlert", sipAccount,
                           numbers({bSwitch, interval, left, top, right, bottom, sensitivity}), &p);
}

std::string CCtlQORVIpcamCtrl::GetDido(const char* sipAccount) {
    return RunCameraTextMethod(*this, "GetDido", sipAccount);
}
int32_t CCtlQORVIpcamCtrl::SetDido(const char* sipAccount, int32_t line, int32_t value, const char* startTime,
                                   const char* stopTime, int32_t interval) {
    // The interval is the last parameter but goes in slot 2, straight after the value, because the
    // times have slots of their own.
    CameraArgs a = numbers({line, value, interval});
    // The check needs the times here: a NULL or empty start or stop time returns -10.
    a.t[0] = startTime;
    a.t[1] = stopTime;
    OpDigitalLine p{};
    // A negative line is sent as 0, so -3 and 0 ask for the same thing; other numbers go out
    // unchanged.
    p.line = line < 0 ? 0 : line;
    p.value = value;
    CopyText(p.startTime, startTime);
    CopyText(p.stopTime, stopTime);
    p.interval = interval;
    return RunCameraMethod(*this, "SetDido", sipAccount, a, &p);
}

std::string CCtlQORVIpcamCtrl::QueryNumOfRtpLinks(const char* sipAccount) {
    return RunCameraTextMethod(*this, "QueryNumOfRtpLinks", sipAccount);
}

int32_t CCtlQORVIpcamCtrl::RemoteUpdateConfigInfo(const char* sipAccount, int32_t value, int32_t flags) {
    // RunCameraMethod repeats this check and the next. Making them here first keeps the order of
    // answers: not initialised, then the account, then B2B mode.
    if (!state_.initialised) return CTL_ERROR_NOT_INITIALISED;
    if (!sipAccount || !*sipAccount) {
        LogMessage("%s [MESSAGE]---invalid parameters!", "IEProc:");
        return CTL_ERROR_ARGUMENT;
    }
    // The table's checks do not know the mode, so it has to be refused here, before the request.
    if (state_.b2bMode) {
        LogMessage("%s [MESSAGE]---B2B Mode does not do remote configurations!", "IEProc:");
        return CTL_ERROR_B2B;
    }
    // Any non-zero number becomes 1, so (5, 0) is sent as {1, 0}. Despite its name, flags is a
    // switch and its separate bits are lost.
    const OpValueStep p{value ? 1 : 0, flags ? 1 : 0}; // value, flags
    // Both words are 0 or 1 by now, so the row needs no check and the CameraArgs stay empty.
    return RunCameraMethod(*this, "RemoteUpdateConfigInfo", sipAccount, CameraArgs{}, &p);
}

} // namespace ctl
