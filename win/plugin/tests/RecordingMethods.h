// A recording stand-in of the control's script methods: every method of the plug-in's table (and
// the one not-supported method SetNatMode and SetNatType share) records its name and arguments as
// "Name(1, \"text\")" and answers the number or text the test set.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ctl/EventOutlet.h"

namespace plugintest {

// Turns every call that script dispatch makes on the control into a line of text a test can
// compare, and answers with values the test chose beforehand. Each script method forwards its own
// name and its arguments, in order, to number() or text(). Both pass them to record(), which
// formats each argument through the matching shown() overload and appends one entry to calls, and
// then they return the shared answer. Nothing here resets that state, so a test that makes several
// calls clears calls and sets the answers itself between them.
class RecordingMethods {
public:
    // One entry per script call, oldest first. An entry is a finished string, so it stays valid
    // after the caller's argument buffers are gone. The size matters as much as the content,
    // because tests use it to prove that a call arrived exactly once or not at all.
    std::vector<std::string> calls;
    // Returned by every method with an int32_t result, whichever one is called, until a test
    // changes it.
    int32_t numberAnswer = 0;
    // Holds two different cases besides ordinary text: an empty optional means the control has no
    // text to give, while an empty string is a text of length zero. Dispatch has to tell the page
    // about them differently, so both must stay expressible.
    std::optional<std::string> textAnswer = std::string("answer");
    // The outlet the instance gave the control for its events (not a script method: not recorded).
    ctl::EventOutlet* eventOutlet = nullptr;
    // Keeps the bare pointer without owning it. An entry in calls here would break the tests that
    // expect the list to be empty when no script method was reached.
    void SetEventOutlet(ctl::EventOutlet* outlet) { eventOutlet = outlet; }

    // The string literal has to equal the method's name in the plug-in's table, since the tests
    // build the expected entry from the table row. The parameters are named by position because
    // only their order and type matter here.
    int32_t Init(int32_t a0, int32_t a1, int32_t a2) { return number("Init", a0, a1, a2); }
    int32_t Register(const char* a0, int32_t a1, int32_t a2) { return number("Register", a0, a1, a2); }
    int32_t UnRegister(const char* a0, int32_t a1, int32_t a2) { return number("UnRegister", a0, a1, a2); }
    // Methods with a text result go through text(), so textAnswer decides what they return and
    // numberAnswer has no effect on them.
    std::optional<std::string> Invite(const char* a0, int32_t a1, int32_t a2) { return text("Invite", a0, a1, a2); }
    int32_t Bye(const char* a0, int32_t a1) { return number("Bye", a0, a1); }
    int32_t UnInit(int32_t a0) { return number("UnInit", a0); }
    // Ten arguments, as many as any method here takes. Numbers and texts alternate irregularly, so
    // the parameter types must follow the table row position by position; a swapped pair would
    // show up as a misplaced value in the recorded entry.
    int32_t SetDefaultConfigInfo(int32_t a0, const char* a1, int32_t a2, const char* a3, const char* a4, const char* a5,
                                 int32_t a6, const char* a7, const char* a8, const char* a9) {
        return number("SetDefaultConfigInfo", a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    }
    int32_t AddDeviceServiceInfo(int32_t a0, const char* a1, const char* a2, const char* a3, int32_t a4, const char* a5,
                                 const char* a6, const char* a7, int32_t a8, const char* a9) {
        return number("AddDeviceServiceInfo", a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    }
    int32_t DelDeviceServiceInfo(int32_t a0, const char* a1) { return number("DelDeviceServiceInfo", a0, a1); }
    int32_t RecordStart(const char* a0) { return number("RecordStart", a0); }
    // With no arguments the pack is empty and the entry is "RecordStop()", parentheses included.
    int32_t RecordStop() { return number("RecordStop"); }
    int32_t SnapPicture(const char* a0) { return number("SnapPicture", a0); }
    int32_t SetPayloadType(int32_t a0) { return number("SetPayloadType", a0); }
    int32_t SetVideoEncryptionInfo(int32_t a0, const char* a1) { return number("SetVideoEncryptionInfo", a0, a1); }
    int32_t SetBack2BackMode(int32_t a0) { return number("SetBack2BackMode", a0); }
    int32_t SetB2BUserAuth(const char* a0, const char* a1) { return number("SetB2BUserAuth", a0, a1); }
    int32_t SetOEMID(const char* a0) { return number("SetOEMID", a0); }
    int32_t SetLocalQueryTimeout(int32_t a0) { return number("SetLocalQueryTimeout", a0); }
    int32_t SetBackgroundImage(const char* a0) { return number("SetBackgroundImage", a0); }
    int32_t SetDebugMessage(const char* a0, int32_t a1, int32_t a2) { return number("SetDebugMessage", a0, a1, a2); }
    int32_t DisplayMessage(int32_t a0, int32_t a1, const char* a2) { return number("DisplayMessage", a0, a1, a2); }
    int32_t DisplayMessageEx(int32_t a0, int32_t a1, const char* a2) { return number("DisplayMessageEx", a0, a1, a2); }
    int32_t GetRtpPacketLostRate(const char* a0) { return number("GetRtpPacketLostRate", a0); }
    int32_t GetRtpStyle(const char* a0) { return number("GetRtpStyle", a0); }
    int32_t RemoteConfigInit(const char* a0, int32_t a1, int32_t a2) { return number("RemoteConfigInit", a0, a1, a2); }
    int32_t RemoteConfigAdd(int32_t a0, int32_t a1, const char* a2, int32_t a3) {
        return number("RemoteConfigAdd", a0, a1, a2, a3);
    }
    int32_t RemoteConfigRemove(int32_t a0, int32_t a1) { return number("RemoteConfigRemove", a0, a1); }
    int32_t RemoteConfigRemoveAll(int32_t a0) { return number("RemoteConfigRemoveAll", a0); }
    int32_t RemoteConfigQuery(int32_t a0) { return number("RemoteConfigQuery", a0); }
    std::optional<std::string> RemoteConfigExport(int32_t a0, int32_t a1) { return text("RemoteConfigExport", a0, a1); }
    int32_t RemoteConfigCommit(int32_t a0) { return number("RemoteConfigCommit", a0); }
    int32_t RemoteConfigUninit(int32_t a0) { return number("RemoteConfigUninit", a0); }
    int32_t RemoteConfigQueryErrorCode(int32_t a0) { return number("RemoteConfigQueryErrorCode", a0); }
    int32_t SetBrightness(const char* a0, int32_t a1) { return number("SetBrightness", a0, a1); }
    int32_t GetBrightness(const char* a0) { return number("GetBrightness", a0); }
    int32_t GetContrast(const char* a0) { return number("GetContrast", a0); }
    int32_t SetContrast(const char* a0, int32_t a1) { return number("SetContrast", a0, a1); }
    int32_t GetSaturation(const char* a0) { return number("GetSaturation", a0); }
    int32_t SetSaturation(const char* a0, int32_t a1) { return number("SetSaturation", a0, a1); }
    int32_t GetImageQuality(const char* a0) { return number("GetImageQuality", a0); }
    int32_t SetImageQuality(const char* a0, int32_t a1) { return number("SetImageQuality", a0, a1); }
    // The name is recorded exactly as spelled here and compared with the table's name, so the
    // spelling of the method and of the literal has to stay in step with the table.
    int32_t GetNightSion(const char* a0) { return number("GetNightSion", a0); }
    int32_t SetNightSion(const char* a0, int32_t a1) { return number("SetNightSion", a0, a1); }
    int32_t GetAudioInput(const char* a0) { return number("GetAudioInput", a0); }
    int32_t SetAudioInput(const char* a0, int32_t a1) { return number("SetAudioInput", a0, a1); }
    int32_t GetRegisterExpiry(const char* a0) { return number("GetRegisterExpiry", a0); }
    int32_t SetRegisterExpiry(const char* a0, int32_t a1) { return number("SetRegisterExpiry", a0, a1); }
    // The getter answers text although the setter below takes two separate numbers, so the two do
    // not mirror each other's types.
    std::optional<std::string> GetReboot(const char* a0) { return text("GetReboot", a0); }
    int32_t SetReboot(const char* a0, int32_t a1, int32_t a2) { return number("SetReboot", a0, a1, a2); }
    std::optional<std::string> GetVisualEffect(const char* a0) { return text("GetVisualEffect", a0); }
    int32_t SetVisualEffect(const char* a0, int32_t a1, int32_t a2, int32_t a3) {
        return number("SetVisualEffect", a0, a1, a2, a3);
    }
    int32_t GetPanAbility(const char* a0) { return number("GetPanAbility", a0); }
    int32_t GetZoomAbility(const char* a0) { return number("GetZoomAbility", a0); }
    int32_t GetTotalAlert(const char* a0) { return number("GetTotalAlert", a0); }
    int32_t SetTotalAlert(const char* a0, int32_t a1, const char* a2, const char* a3) {
        return number("SetTotalAlert", a0, a1, a2, a3);
    }
    std::optional<std::string> GetVmdAlert(const char* a0) { return text("GetVmdAlert", a0); }
    // One text, one number, two texts and then six numbers: the long run of equal types is where a
    // wrong order would compile unnoticed, and only the recorded values reveal it.
    int32_t SetVmdAlert(const char* a0, int32_t a1, const char* a2, const char* a3, int32_t a4, int32_t a5, int32_t a6,
                        int32_t a7, int32_t a8, int32_t a9) {
        return number("SetVmdAlert", a0, a1, a2, a3, a4, a5, a6, a7, a8, a9);
    }
    std::optional<std::string> GetDido(const char* a0) { return text("GetDido", a0); }
    int32_t SetDido(const char* a0, int32_t a1, int32_t a2, const char* a3, const char* a4, int32_t a5) {
        return number("SetDido", a0, a1, a2, a3, a4, a5);
    }
    std::optional<std::string> QueryNumOfRtpLinks(const char* a0) { return text("QueryNumOfRtpLinks", a0); }
    std::optional<std::string> QueryFirmware(const char* a0, const char* a1, const char* a2, const char* a3) {
        return text("QueryFirmware", a0, a1, a2, a3);
    }
    int32_t UpdateFirmware(const char* a0, int32_t a1, const char* a2, const char* a3, const char* a4, const char* a5,
                           const char* a6, const char* a7, const char* a8) {
        return number("UpdateFirmware", a0, a1, a2, a3, a4, a5, a6, a7, a8);
    }
    int32_t GetFrameSize(const char* a0) { return number("GetFrameSize", a0); }
    int32_t SetFrameSize(const char* a0, int32_t a1) { return number("SetFrameSize", a0, a1); }
    int32_t GetFrameRate(const char* a0) { return number("GetFrameRate", a0); }
    int32_t SetFrameRate(const char* a0, int32_t a1) { return number("SetFrameRate", a0, a1); }
    int32_t GetBitrate(const char* a0) { return number("GetBitrate", a0); }
    int32_t SetBitrate(const char* a0, int32_t a1) { return number("SetBitrate", a0, a1); }
    int32_t PanControl(const char* a0, const char* a1, int32_t a2) { return number("PanControl", a0, a1, a2); }
    int32_t ZoomIn(const char* a0) { return number("ZoomIn", a0); }
    int32_t ZoomOut(const char* a0) { return number("ZoomOut", a0); }
    int32_t ZoomReset(const char* a0) { return number("ZoomReset", a0); }
    int32_t CamInfoTrim(const char* a0, int32_t a1, int32_t a2) { return number("CamInfoTrim", a0, a1, a2); }
    std::optional<std::string> GetClientVersion() { return text("GetClientVersion"); }
    int32_t SetConfigTimeout(int32_t a0) { return number("SetConfigTimeout", a0); }
    int32_t SetRtpTimeout(int32_t a0) { return number("SetRtpTimeout", a0); }
    int32_t SetVideoRotate(const char* a0, int32_t a1, int32_t a2) { return number("SetVideoRotate", a0, a1, a2); }
    int32_t SetExceptionFilter(int32_t a0, const char* a1, const char* a2) {
        return number("SetExceptionFilter", a0, a1, a2);
    }
    int32_t RemoteUpdateConfigInfo(const char* a0, int32_t a1, int32_t a2) {
        return number("RemoteUpdateConfigInfo", a0, a1, a2);
    }
    int32_t TalkStart(const char* a0) { return number("TalkStart", a0); }
    int32_t TalkStop() { return number("TalkStop"); }
    // The last parameter is unsigned and selects the uint32_t overload of shown(), so a script
    // value of -1 is recorded as 4294967295 and not as -1.
    int32_t RegisterEx(const char* a0, int32_t a1, int32_t a2, uint32_t a3) {
        return number("RegisterEx", a0, a1, a2, a3);
    }
    int32_t UnRegisterEx(const char* a0, int32_t a1, int32_t a2, uint32_t a3) {
        return number("UnRegisterEx", a0, a1, a2, a3);
    }
    std::optional<std::string> InviteEx(const char* a0, int32_t a1, int32_t a2, const char* a3) {
        return text("InviteEx", a0, a1, a2, a3);
    }
    int32_t ByeEx(const char* a0, int32_t a1, const char* a2) { return number("ByeEx", a0, a1, a2); }
    int32_t SetSignalingEncryptionInfo(uint32_t a0, uint32_t a1, int32_t a2) {
        return number("SetSignalingEncryptionInfo", a0, a1, a2);
    }
    // Its single unsigned parameter makes it the method the tests use to check that a negative
    // script number keeps its bits.
    int32_t GetRtpAssembleMode(uint32_t a0) { return number("GetRtpAssembleMode", a0); }
    int32_t SetRtpAssembleMode(int32_t a0, uint32_t a1) { return number("SetRtpAssembleMode", a0, a1); }
    int32_t ReportRtpLinkStatus(const char* a0, const char* a1, int32_t a2, int32_t a3, const char* a4, const char* a5,
                                const char* a6, const char* a7) {
        return number("ReportRtpLinkStatus", a0, a1, a2, a3, a4, a5, a6, a7);
    }
    int32_t GetRealTimeFrameRate(const char* a0, int32_t a1) { return number("GetRealTimeFrameRate", a0, a1); }
    int32_t GetRealTimeFrameSize(const char* a0, int32_t a1) { return number("GetRealTimeFrameSize", a0, a1); }
    int32_t SetVideoWindowSize(const char* a0, int32_t a1, int32_t a2) {
        return number("SetVideoWindowSize", a0, a1, a2);
    }
    int32_t CheckDirectoryWritable(const char* a0) { return number("CheckDirectoryWritable", a0); }
    int32_t GetBlockingMode() { return number("GetBlockingMode"); }
    int32_t SetBlockingMode(int32_t a0) { return number("SetBlockingMode", a0); }
    int32_t AcquireSessionIdleStatus() { return number("AcquireSessionIdleStatus"); }
    int32_t ReleaseSessionIdleStatus() { return number("ReleaseSessionIdleStatus"); }
    int32_t SetVideoBufferingMode(int32_t a0, int32_t a1) { return number("SetVideoBufferingMode", a0, a1); }
    int32_t SetAudioBufferingMode(int32_t a0, int32_t a1) { return number("SetAudioBufferingMode", a0, a1); }
    int32_t PanControlEx(const char* a0, const char* a1, int32_t a2, int32_t a3) {
        return number("PanControlEx", a0, a1, a2, a3);
    }
    int32_t GetRtpIntelliECMode() { return number("GetRtpIntelliECMode"); }
    int32_t SetRtpIntelliECMode(int32_t a0) { return number("SetRtpIntelliECMode", a0); }
    int32_t GetRtpFixMode() { return number("GetRtpFixMode"); }
    int32_t SetRtpFixMode(int32_t a0) { return number("SetRtpFixMode", a0); }
    std::optional<std::string> GetPluginPath() { return text("GetPluginPath"); }
    int32_t SetBorder(int32_t a0) { return number("SetBorder", a0); }
    int32_t SetTextColor(int32_t a0) { return number("SetTextColor", a0); }
    // Two script names end here, and the entry carries this method's name and not theirs: either
    // one called with 1 gives "NotSupported(1)". A test therefore has to expect this name for
    // both.
    int32_t NotSupported(int32_t a0) { return number("NotSupported", a0); }

private:
    static std::string shown(int32_t value) { return std::to_string(value); }
    // Needed beside the signed overload: without it an unsigned argument would convert to int32_t,
    // and 4294967295 would be recorded as -1.
    static std::string shown(uint32_t value) { return std::to_string(value); }
    // A null pointer is written as null without quotes, which keeps it apart from an empty text,
    // written as "", and from the text "null", which has quotes. The check has to come first
    // because appending a null pointer to a std::string is undefined.
    static std::string shown(const char* value) {
        if (!value) return "null";
        return std::string("\"").append(value).append("\"");
    }
    // Takes the arguments by value and formats them at once, so a char pointer only has to stay
    // valid for the duration of the call.
    template <class... A> void record(const char* name, A... arguments) {
        std::string call = std::string(name) + "(";
        // Empty before the first argument and ", " after it, which puts separators only between
        // arguments. The comma fold runs left to right: for Bye("cam", 2) the string grows from
        // Bye( to Bye("cam" and then to Bye("cam", 2. With an empty pack the fold does nothing and
        // the variable is otherwise unread, hence the cast to void.
        const char* separator = "";
        ((call += separator, call += shown(arguments), separator = ", "), ...);
        (void)separator;
        // The closing parenthesis is added only in the stored copy, which completes the entry.
        calls.push_back(call + ")");
    }
    // Records first and answers second, so the entry exists whatever the answer is. The answer
    // does not depend on the name or the arguments.
    template <class... A> int32_t number(const char* name, A... arguments) {
        record(name, arguments...);
        return numberAnswer;
    }
    // Returns a copy of textAnswer, so the caller may keep or change the result without affecting
    // the next call.
    template <class... A> std::optional<std::string> text(const char* name, A... arguments) {
        record(name, arguments...);
        return textAnswer;
    }
};

} // namespace plugintest
