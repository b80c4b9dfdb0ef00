// The rows of the camera setting and camera control members and the steps every one of them runs.
#include "CameraMethods.h"
#include "ctl/CtlResult.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "CtlQORVIpcamCtrl.h"
#include "engine/DebugLog.h"

namespace ctl {

namespace {

constexpr const char* kLogPrefix = "IEProc:";

// Both ends count as inside.
bool within(int32_t v, int32_t low, int32_t high) {
    return v >= low && v <= high;
}
// The pointer is tested before it is read, so NULL and "" both count as not given.
bool filled(const char* text) {
    return text && *text;
}

// A setter whose one number has a range (the row names it: a level, a switch, a frame rate, ...).
template <int32_t Low, int32_t High> bool firstWithin(const CameraArgs& a) {
    // CameraCheck is a plain function pointer and can carry no data, so the limits are template
    // arguments and each range becomes a function of its own.
    return within(a.n[0], Low, High);
}
// There is a lower limit only: 59 is refused, 60 and everything above it passes.
bool expiryCheck(const CameraArgs& a) {
    return a.n[0] >= 60;
}
// type 0 or 1 with any delay, or 2 with a delay of at least 1.
bool rebootCheck(const CameraArgs& a) {
    // For example (1, 0) and (2, 1) pass, while (2, 0) and (3, 5) are refused.
    return within(a.n[0], 0, 1) || (a.n[0] == 2 && a.n[1] >= 1);
}
// switch, interval, left, top, right, bottom, sensitivity.
bool motionAlertCheck(const CameraArgs& a) {
    // An interval of 0 is accepted. The indexes follow the list SetVmdAlert packs, which leaves
    // out the two times, so sensitivity is n[6].
    if (!within(a.n[0], 0, 1) || a.n[1] < 0 || !within(a.n[6], 0, 10)) return false;
    // Slots 2 to 5 hold the four edges, each tested on its own against 0 to 100.
    for (int i = 2; i <= 5; ++i)
        if (!within(a.n[i], 0, 100)) return false;
    return true;
}
// line (any), value, interval; start and stop time.
bool digitalLineCheck(const CameraArgs& a) {
    // The line number passes unread because SetDido sends a negative one as 0. Both times are
    // required here, unlike in the two alert setters, whose times no check reads.
    return within(a.n[1], 0, 1) && a.n[2] >= 0 && filled(a.t[0]) && filled(a.t[1]);
}
bool panCheck(const CameraArgs& a) {
    // Preset words are refused here; they are taken by PanControlEx only.
    return IsPanAction(a.t[0]) && within(a.n[0], 1, 5);
}
// action; speed, value.
bool panExCheck(const CameraArgs& a) {
    // The speed limit applies to pan and preset actions alike, so it is tested before the action
    // is looked at.
    if (!within(a.n[0], 0, 5)) return false;
    // With a pan action the value may be 0, which PanControl refuses.
    if (IsPanAction(a.t[0])) return within(a.n[1], 0, 5);
    if (!IsPresetAction(a.t[0])) return false;
    // A preset action takes 1 to 128, and 0 only together with ClearPreset: ("ClearPreset", 0)
    // passes, ("GoToPreset", 0) does not.
    return within(a.n[1], 1, 128) || (a.n[1] == 0 && strcmp(a.t[0], "ClearPreset") == 0);
}
bool bitrateCheck(const CameraArgs& a) {
    // The answer depends on the payload type, so a caller has to fill it in; otherwise the default
    // of 97 selects the standard list.
    return BitrateAccepted(a.payloadType, a.n[0]);
}
// frame size, quality, bit rate.
bool visualEffectCheck(const CameraArgs& a) {
    // These are the limits of the SetFrameSize, SetImageQuality and SetBitrate rows; a change to
    // one of those belongs here too.
    return within(a.n[0], 0, 3) && within(a.n[1], 1, 5) && BitrateAccepted(a.payloadType, a.n[2]);
}

using F = CameraResultForm;
constexpr SipCommandMethod M = SIP_COMMAND_MESSAGE;
constexpr SipCommandMethod I = SIP_COMMAND_INFO;
// RunCameraTextMethod's buffer has this size as well, so a row asking for more is cut down to it.
constexpr size_t kSettingTextSize = 128; // the text getters' answers: 127 characters
constexpr size_t kEffectTextSize = 64;

// Members find their row by name, so the spelling must match the string they pass. An operation
// number is unique only within its family: 1 is GetBrightness over MESSAGE but GetPanAbility over
// INFO. A setter without a check sends its arguments unjudged by the table.
const CameraMethodRow kRows[] = {
    // Settings of the camera as a device, over MESSAGE.
    {37, "GetBrightness", M, 1, F::Value, 0, nullptr},
    {36, "SetBrightness", M, 2, F::Zero, 0, firstWithin<0, 255>},
    {38, "GetContrast", M, 3, F::Value, 0, nullptr},
    {39, "SetContrast", M, 4, F::Zero, 0, firstWithin<0, 255>},
    {40, "GetSaturation", M, 5, F::Value, 0, nullptr},
    {41, "SetSaturation", M, 6, F::Zero, 0, firstWithin<0, 255>},
    {44, "GetNightSion", M, 9, F::Value, 0, nullptr},
    {45, "SetNightSion", M, 16, F::Zero, 0, firstWithin<0, 2>},
    {46, "GetAudioInput", M, 7, F::Value, 0, nullptr},
    {47, "SetAudioInput", M, 8, F::Zero, 0, firstWithin<0, 1>},
    {48, "GetRegisterExpiry", M, 21, F::Value, 0, nullptr},
    {49, "SetRegisterExpiry", M, 22, F::Zero, 0, expiryCheck},
    {50, "GetReboot", M, 25, F::Text, kSettingTextSize, nullptr},
    {51, "SetReboot", M, 32, F::Zero, 0, rebootCheck},
    {56, "GetTotalAlert", M, 17, F::Value, 0, nullptr},
    {57, "SetTotalAlert", M, 18, F::Zero, 0, firstWithin<0, 1>},
    {58, "GetVmdAlert", M, 19, F::Text, kSettingTextSize, nullptr},
    {59, "SetVmdAlert", M, 20, F::Zero, 0, motionAlertCheck},
    {60, "GetDido", M, 33, F::Text, kSettingTextSize, nullptr},
    {61, "SetDido", M, 34, F::Zero, 0, digitalLineCheck},
    {62, "QueryNumOfRtpLinks", M, 35, F::Text, kSettingTextSize, nullptr},
    {81, "RemoteUpdateConfigInfo", M, 38, F::Zero, 0, nullptr},
    // Settings of the running call, over INFO inside its dialog.
    {54, "GetPanAbility", I, 1, F::Value, 0, nullptr},
    {71, "PanControl", I, 2, F::Zero, 0, panCheck},
    {113, "PanControlEx", I, 24, F::Zero, 0, panExCheck},
    {55, "GetZoomAbility", I, 3, F::Value, 0, nullptr},
    {72, "ZoomIn", I, 4, F::Zero, 0, nullptr},
    {73, "ZoomOut", I, 5, F::Zero, 0, nullptr},
    {74, "ZoomReset", I, 6, F::Zero, 0, nullptr},
    {65, "GetFrameSize", I, 7, F::Value, 0, nullptr},
    {66, "SetFrameSize", I, 8, F::Zero, 0, firstWithin<0, 3>},
    {67, "GetFrameRate", I, 9, F::Value, 0, nullptr},
    {68, "SetFrameRate", I, 16, F::Zero, 0, firstWithin<1, 30>},
    {42, "GetImageQuality", I, 17, F::Value, 0, nullptr},
    {43, "SetImageQuality", I, 18, F::Zero, 0, firstWithin<1, 5>},
    {69, "GetBitrate", I, 19, F::Value, 0, nullptr},
    {70, "SetBitrate", I, 20, F::Zero, 0, bitrateCheck},
    {52, "GetVisualEffect", I, 21, F::Text, kEffectTextSize, nullptr},
    {53, "SetVisualEffect", I, 22, F::Zero, 0, visualEffectCheck},
    {91, "ReportRtpLinkStatus", I, 23, F::Zero, 0, nullptr},
};

// Each operation is the one the matching setter uses, 16 being SetFrameRate for instance;
// CamInfoTrim sends it with a step in place of a value. The steps are two exact choices, not a
// range: type 2 takes -10 or 10 but not 5.
const TrimRow kTrimRows[] = {
    {0, I, 16, {-1, 1}},  // frame rate
    {2, M, 2, {-10, 10}}, // luminance
    {3, M, 4, {-10, 10}}, // contrast
    {4, M, 6, {-10, 10}}, // saturation
    {5, I, 18, {-1, 1}},  // image quality
};

const char* const kPanActions[] = {"left",  "top",    "right", "bottom",     "reset",   "vscan",
                                   "hscan", "hvscan", "stop",  "accelerate", "slowdown"};
const char* const kPresetActions[] = {"SetAsInitPos", "SetAsPreset", "ClearInitPos", "ClearPreset", "GoToPreset"};

// strcmp makes the match exact, so "Left" is not "left". NULL has to be turned away first, since
// strcmp may not be given it.
bool oneOf(const char* text, const char* const* list, size_t count) {
    if (!text) return false;
    return std::any_of(list, list + count, [&](const char* a) { return strcmp(a, text) == 0; });
}

} // namespace

// The array is static: the pointer stays valid and must not be freed. The count may be left out by
// passing NULL.
const CameraMethodRow* CameraMethodRows(size_t* count) {
    if (count) *count = std::size(kRows);
    return kRows;
}

// Returns a pointer into the static table, found by a linear search.
const CameraMethodRow* FindCameraMethod(const char* name) {
    if (!name) return nullptr;
    for (const CameraMethodRow& r : kRows)
        if (strcmp(r.name, name) == 0) return &r;
    return nullptr;
}

// A negative rate fails before the payload type is considered, so even 96 refuses it. As an
// example, 32 passes for 98 but not for 97, and 384 the other way round; 0 is in both lists.
bool BitrateAccepted(int32_t payloadType, int32_t bitrate) {
    static const int32_t kStandard[] = {0, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048};
    static const int32_t kLow[] = {0, 32, 64, 128, 192, 256};
    if (bitrate < 0) return false;
    if (payloadType == 96) return true;
    if (payloadType == 98) return std::find(std::begin(kLow), std::end(kLow), bitrate) != std::end(kLow);
    return std::find(std::begin(kStandard), std::end(kStandard), bitrate) != std::end(kStandard);
}

bool IsPanAction(const char* action) {
    return oneOf(action, kPanActions, std::size(kPanActions));
}

bool IsPresetAction(const char* action) {
    return oneOf(action, kPresetActions, std::size(kPresetActions));
}

const TrimRow* FindTrimRow(int32_t type) {
    for (const TrimRow& r : kTrimRows)
        if (r.type == type) return &r;
    return nullptr;
}

// The order decides which code a caller sees when several things are wrong: a control not
// initialised answers first, then the account, then the values. Refusals return before MessageCall
// or InfoCall, so nothing has been sent at that point.
int32_t RunCameraMethod(CCtlQORVIpcamCtrl& control, const CameraMethodRow& row, const char* account,
                        const CameraArgs& args, const void* params, char* text, size_t size, bool takeBusy) {
    if (!control.State().initialised) return CTL_ERROR_NOT_INITIALISED;
    const bool message = row.method == SIP_COMMAND_MESSAGE;
    if (!filled(account)) {
        LogMessage(message ? "%s [MESSAGE]---invalid parameters!" : "%s [INFO]---invalid parameters!", kLogPrefix);
        return CTL_ERROR_ARGUMENT;
    }
    if (row.check && !row.check(args)) return CTL_ERROR_ARGUMENT;
    return message ? control.MessageCall(row.operation, account, params, text, size, takeBusy)
                   : control.InfoCall(row.operation, account, params, text, size, takeBusy);
}

// Passes no answer buffer, so Text rows go through RunCameraTextMethod instead.
int32_t RunCameraMethod(CCtlQORVIpcamCtrl& control, const char* name, const char* account, const CameraArgs& args,
                        const void* params, bool takeBusy) {
    const CameraMethodRow* row = FindCameraMethod(name);
    if (!row) return CTL_ERROR_FAILED;
    return RunCameraMethod(control, *row, account, args, params, nullptr, 0, takeBusy);
}

std::string RunCameraTextMethod(CCtlQORVIpcamCtrl& control, const char* name, const char* account) {
    const CameraMethodRow* row = FindCameraMethod(name);
    // A row of another form is treated like a failure, because its result is a number and no text
    // would be filled in.
    if (!row || row->form != CameraResultForm::Text) return "<NULL>";
    // Zeroed, so a successful call that writes nothing yields an empty string.
    char text[kSettingTextSize] = {};
    // The row decides how much is offered: 64 bytes for GetVisualEffect, 128 for the others.
    const size_t size = std::min(row->textSize, sizeof text);
    return TextOrNull(RunCameraMethod(control, *row, account, CameraArgs{}, nullptr, text, size), text);
}

// The text is not looked at for a negative code, so -10 gives "<NULL>" whatever the buffer holds.
// A code of 0 or above gives the text, with NULL turned into "".
std::string TextOrNull(int32_t code, const char* text) {
    return code < 0 ? std::string("<NULL>") : std::string(text ? text : "");
}

} // namespace ctl
