// The camera setting members (over MESSAGE) and camera control members (over INFO) as rows: the
// operation each sends, the checks of its arguments and the form of its result. The members pack
// their arguments and their operation parameters and hand both to RunCameraMethod, which runs the
// checks in their order and then the MESSAGE or INFO frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/SipHandlers.h"

namespace ctl {

class CCtlQORVIpcamCtrl;

// A member's arguments after the account, as its checks read them.
struct CameraArgs {
    int32_t n[9] = {};        // the long parameters, in their order
    const char* t[2] = {};    // the text parameters, in their order
    int32_t payloadType = 97; // the control's video payload type (the bit-rate table)
};

using CameraCheck = bool (*)(const CameraArgs& args);

enum class CameraResultForm : int32_t {
    Value, // the reply's value (getters)
    Zero,  // 0 on acceptance
    Text,  // the formatted answer; "<NULL>" for every failure
};

struct CameraMethodRow {
    int32_t dispid;
    const char* name;
    SipCommandMethod method;
    int32_t operation;
    CameraResultForm form;
    size_t textSize;   // the answer text the wait is given (Text rows)
    CameraCheck check; // NULL: no value check
};

// The rows of both families; NULL for a name that has none.
const CameraMethodRow* FindCameraMethod(const char* name);
const CameraMethodRow* CameraMethodRows(size_t* count);

// The bit rates a video payload type takes: 97 (and any other type but 96 and 98) the standard
// list, 98 the low list, 96 any value of 0 or above.
bool BitrateAccepted(int32_t payloadType, int32_t bitrate);
// Compared whole and case for case.
bool IsPanAction(const char* action);
bool IsPresetAction(const char* action);

// CamInfoTrim's settings by type: the family and operation sent and the two steps accepted.
struct TrimRow {
    int32_t type;
    SipCommandMethod method;
    int32_t operation;
    int32_t steps[2];
};
// NULL for a type without a row (1 included).
const TrimRow* FindTrimRow(int32_t type);

// Not initialised -2; an empty account -10 with the family's "invalid parameters" line; a failed
// check -10 without a line; then the family's frame. takeBusy false: the caller holds it.
int32_t RunCameraMethod(CCtlQORVIpcamCtrl& control, const CameraMethodRow& row, const char* account,
                        const CameraArgs& args, const void* params, char* text = nullptr, size_t size = 0,
                        bool takeBusy = true);
// A row by name (it exists: the members name their own rows).
int32_t RunCameraMethod(CCtlQORVIpcamCtrl& control, const char* name, const char* account, const CameraArgs& args,
                        const void* params, bool takeBusy = true);
// A Text row: the answer, or "<NULL>" for any failure.
std::string RunCameraTextMethod(CCtlQORVIpcamCtrl& control, const char* name, const char* account);

// The text result of a text method: "<NULL>" for a negative code.
std::string TextOrNull(int32_t code, const char* text);

} // namespace ctl
