// The plug-in's script method table (names, argument kinds, result kinds, in table order) and the
// identifiers the browser gives for its names, "PluginType" and "IPCAMOBJ".
#pragma once

#include <cstddef>

#include "npapi/npapi.h"

namespace np {

// Decides what StoreMethodOutput hands back to the page: Number becomes a 32-bit integer, Text a
// UTF-8 string.
enum class MethodResult { Number, Text };

// A row's position is its identity: the same index finds its identifier in
// PluginIdentifiers::methods and is the only thing CallMethod receives to tell which method is
// wanted. Moving or inserting a row therefore shifts the numbers that implementations of
// CallMethod must agree with.
struct PluginMethod {
    // Script names are matched through their identifiers, and the first matching row wins, so a
    // second row with the same name could never be reached.
    const char* name;
    // Invoke takes any letter other than n as a string, so a mistyped letter is not noticed. For
    // example, "snn" wants a text and then two numbers, and an empty string means the method is
    // called without arguments.
    const char* arguments; // one letter per argument: n a number, s a string
    // Selects which field of MethodOutput is read; a value the control put in the other field is
    // ignored.
    MethodResult result;
};

// Must equal the number of rows below. With more rows than this the table does not compile; with
// fewer, the leftover rows would have null argument strings, which the compile-time check after
// ArgumentCount cannot read, so the build stops as well. It also serves methodRow as the answer
// for a name without a row.
inline constexpr size_t kPluginMethodCount = 109;
// The page reaches nothing of the control beyond these rows (no playback switches, raw callbacks,
// buffering-length readers, media-storage or traffic queries).
inline constexpr PluginMethod kPluginMethods[kPluginMethodCount] = {
    {"Init", "nnn", MethodResult::Number},
    {"Register", "snn", MethodResult::Number},
    {"UnRegister", "snn", MethodResult::Number},
    {"Invite", "snn", MethodResult::Text},
    {"Bye", "sn", MethodResult::Number},
    {"UnInit", "n", MethodResult::Number},
    {"SetDefaultConfigInfo", "nsnsssnsss", MethodResult::Number},
    {"AddDeviceServiceInfo", "nsssnsssns", MethodResult::Number},
    {"DelDeviceServiceInfo", "ns", MethodResult::Number},
    {"RecordStart", "s", MethodResult::Number},
    {"RecordStop", "", MethodResult::Number},
    {"SnapPicture", "s", MethodResult::Number},
    {"SetPayloadType", "n", MethodResult::Number},
    {"SetVideoEncryptionInfo", "ns", MethodResult::Number},
    {"SetBack2BackMode", "n", MethodResult::Number},
    {"SetB2BUserAuth", "ss", MethodResult::Number},
    {"SetOEMID", "s", MethodResult::Number},
    {"SetLocalQueryTimeout", "n", MethodResult::Number},
    {"SetNatMode", "n", MethodResult::Number},
    {"SetNatType", "n", MethodResult::Number},
    {"SetBackgroundImage", "s", MethodResult::Number},
    {"SetDebugMessage", "snn", MethodResult::Number},
    {"DisplayMessage", "nns", MethodResult::Number},
    {"DisplayMessageEx", "nns", MethodResult::Number},
    {"GetRtpPacketLostRate", "s", MethodResult::Number},
    {"GetRtpStyle", "s", MethodResult::Number},
    {"RemoteConfigInit", "snn", MethodResult::Number},
    {"RemoteConfigAdd", "nnsn", MethodResult::Number},
    {"RemoteConfigRemove", "nn", MethodResult::Number},
    {"RemoteConfigRemoveAll", "n", MethodResult::Number},
    {"RemoteConfigQuery", "n", MethodResult::Number},
    {"RemoteConfigExport", "nn", MethodResult::Text},
    {"RemoteConfigCommit", "n", MethodResult::Number},
    {"RemoteConfigUninit", "n", MethodResult::Number},
    {"RemoteConfigQueryErrorCode", "n", MethodResult::Number},
    {"SetBrightness", "sn", MethodResult::Number},
    {"GetBrightness", "s", MethodResult::Number},
    {"GetContrast", "s", MethodResult::Number},
    {"SetContrast", "sn", MethodResult::Number},
    {"GetSaturation", "s", MethodResult::Number},
    {"SetSaturation", "sn", MethodResult::Number},
    {"GetImageQuality", "s", MethodResult::Number},
    {"SetImageQuality", "sn", MethodResult::Number},
    {"GetNightSion", "s", MethodResult::Number},
    {"SetNightSion", "sn", MethodResult::Number},
    {"GetAudioInput", "s", MethodResult::Number},
    {"SetAudioInput", "sn", MethodResult::Number},
    {"GetRegisterExpiry", "s", MethodResult::Number},
    {"SetRegisterExpiry", "sn", MethodResult::Number},
    {"GetReboot", "s", MethodResult::Text},
    {"SetReboot", "snn", MethodResult::Number},
    {"GetVisualEffect", "s", MethodResult::Text},
    {"SetVisualEffect", "snnn", MethodResult::Number},
    {"GetPanAbility", "s", MethodResult::Number},
    {"GetZoomAbility", "s", MethodResult::Number},
    {"GetTotalAlert", "s", MethodResult::Number},
    {"SetTotalAlert", "snss", MethodResult::Number},
    {"GetVmdAlert", "s", MethodResult::Text},
    {"SetVmdAlert", "snssnnnnnn", MethodResult::Number},
    {"GetDido", "s", MethodResult::Text},
    {"SetDido", "snnssn", MethodResult::Number},
    {"QueryNumOfRtpLinks", "s", MethodResult::Text},
    {"QueryFirmware", "ssss", MethodResult::Text},
    {"UpdateFirmware", "snsssssss", MethodResult::Number},
    {"GetFrameSize", "s", MethodResult::Number},
    {"SetFrameSize", "sn", MethodResult::Number},
    {"GetFrameRate", "s", MethodResult::Number},
    {"SetFrameRate", "sn", MethodResult::Number},
    {"GetBitrate", "s", MethodResult::Number},
    {"SetBitrate", "sn", MethodResult::Number},
    {"PanControl", "ssn", MethodResult::Number},
    {"ZoomIn", "s", MethodResult::Number},
    {"ZoomOut", "s", MethodResult::Number},
    {"ZoomReset", "s", MethodResult::Number},
    {"CamInfoTrim", "snn", MethodResult::Number},
    {"GetClientVersion", "", MethodResult::Text},
    {"SetConfigTimeout", "n", MethodResult::Number},
    {"SetRtpTimeout", "n", MethodResult::Number},
    {"SetVideoRotate", "snn", MethodResult::Number},
    {"SetExceptionFilter", "nss", MethodResult::Number},
    {"RemoteUpdateConfigInfo", "snn", MethodResult::Number},
    {"TalkStart", "s", MethodResult::Number},
    {"TalkStop", "", MethodResult::Number},
    {"RegisterEx", "snnn", MethodResult::Number},
    {"UnRegisterEx", "snnn", MethodResult::Number},
    {"InviteEx", "snns", MethodResult::Text},
    {"ByeEx", "sns", MethodResult::Number},
    {"SetSignalingEncryptionInfo", "nnn", MethodResult::Number},
    {"GetRtpAssembleMode", "n", MethodResult::Number},
    {"SetRtpAssembleMode", "nn", MethodResult::Number},
    {"ReportRtpLinkStatus", "ssnnssss", MethodResult::Number},
    {"GetRealTimeFrameRate", "sn", MethodResult::Number},
    {"GetRealTimeFrameSize", "sn", MethodResult::Number},
    {"SetVideoWindowSize", "snn", MethodResult::Number},
    {"CheckDirectoryWritable", "s", MethodResult::Number},
    {"GetBlockingMode", "", MethodResult::Number},
    {"SetBlockingMode", "n", MethodResult::Number},
    {"AcquireSessionIdleStatus", "", MethodResult::Number},
    {"ReleaseSessionIdleStatus", "", MethodResult::Number},
    {"SetVideoBufferingMode", "nn", MethodResult::Number},
    {"SetAudioBufferingMode", "nn", MethodResult::Number},
    {"PanControlEx", "ssnn", MethodResult::Number},
    {"GetRtpIntelliECMode", "", MethodResult::Number},
    {"SetRtpIntelliECMode", "n", MethodResult::Number},
    {"GetRtpFixMode", "", MethodResult::Number},
    {"SetRtpFixMode", "n", MethodResult::Number},
    {"GetPluginPath", "", MethodResult::Text},
    {"SetBorder", "n", MethodResult::Number},
    {"SetTextColor", "n", MethodResult::Number},
};

// The longest argument list of the table.
inline constexpr size_t kMaxMethodArguments = 10;
// Counts the letters up to the terminator, so "snnn" gives 4 and an empty string 0. The string
// must not be null. Being constexpr, it serves both the compile-time check below and the exact
// count test in Invoke.
constexpr size_t ArgumentCount(const PluginMethod& method) {
    size_t n = 0;
    while (method.arguments[n])
        ++n;
    return n;
}
// Invoke converts into fixed arrays of kMaxMethodArguments elements and indexes them by argument
// number, relying on this check instead of testing the bound at run time. SetVmdAlert with
// "snssnnnnnn" already reaches 10; a row with an eleventh letter fails to compile until the
// constant is raised.
static_assert([] {
    for (const PluginMethod& m : kPluginMethods)
        if (ArgumentCount(m) > kMaxMethodArguments) return false;
    return true;
}());

// A property and not a method: it has no row in the table, so HasMethod answers false for it while
// HasProperty answers true.
inline constexpr const char* kPluginTypeProperty = "PluginType";
// Names the script object in the page; it is not a name looked up on that object.
inline constexpr const char* kWindowPropertyName = "IPCAMOBJ";
// "PluginType", the methods, "IPCAMOBJ".
inline constexpr size_t kIdentifierCount = kPluginMethodCount + 2;

// One set for the process: the browser gives the same identifier for the same name.
struct PluginIdentifiers {
    // Null until ObtainIdentifiers has run. HasProperty and GetProperty refuse a null name first,
    // since it would otherwise compare equal to this before then.
    NPIdentifier pluginType = nullptr;
    // Runs parallel to kPluginMethods: methods[i] belongs to kPluginMethods[i].name, so methods[3]
    // is the identifier of "Invite". That lets methodRow use the index of a match directly as the
    // table row.
    NPIdentifier methods[kPluginMethodCount] = {};
    NPIdentifier ipcamObject = nullptr;
};
// Gives a reference to the shared set, not a copy, so a later ObtainIdentifiers shows through it.
// Before the first one every identifier is null and no name matches.
const PluginIdentifiers& Identifiers();
// Asks the browser for all of them (again: every instance does when it is made).
void ObtainIdentifiers();

} // namespace np
