// The typed adapters of the plug-in script method table: each row calls the control method of its
// name with the converted arguments, its argument kinds and result kind read off the method's own
// signature and checked against the row at compile time. Written over the control type, so that
// tests can hold a recording stand-in with the same methods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "MediaPaths.h"
#include "ScriptMethods.h"
#include "ScriptValues.h"

namespace np {

// One row of the method table. The call pointer has the same type whatever the method's signature,
// because arguments travel as an array of ScriptArgument and the answer comes back through output;
// the kinds string tells what that array must hold.
template <class Control> struct MethodAdapter {
    const char* arguments; // as the method's signature gives them
    MethodResult result;
    void (*call)(Control& control, const ScriptArgument* arguments, MethodOutput& output);
};

namespace adapters {

// The answer of a row whose method this build of the control does not have (its failure code).
inline constexpr int32_t kMethodMissing = -1;

// Both integer types share the kind 'n', so the table does not tell signed from unsigned;
// ArgumentAs makes that difference from the parameter type itself.
template <class T> constexpr char KindOf() {
    if constexpr (std::is_same_v<T, int32_t> || std::is_same_v<T, uint32_t>)
        return 'n';
    else {
        static_assert(std::is_same_v<T, const char*>, "parameters are int32_t, uint32_t or const char*");
        return 's';
    }
}
template <class R> constexpr MethodResult ResultOf() {
    if constexpr (std::is_same_v<R, int32_t>)
        return MethodResult::Number;
    else {
        static_assert(std::is_same_v<R, std::string> || std::is_same_v<R, std::optional<std::string>>,
                      "results are int32_t or a text");
        return MethodResult::Text;
    }
}
// Reads the field that fits the parameter type without looking at what the script passed, so the
// array must already match the kinds string. For an unsigned parameter, -1 arrives as 4294967295.
// A text is handed on as a bare pointer and must stay valid during the call.
template <class T> T ArgumentAs(const ScriptArgument& argument) {
    if constexpr (std::is_same_v<T, int32_t>)
        return argument.number;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return static_cast<uint32_t>(argument.number);
    else
        return argument.text;
}
// An empty optional leaves hasText false and output.text as it was, while an empty std::string
// still counts as a text, so a method can answer "no text" apart from an empty one.
template <class R> void Store(MethodOutput& output, R&& value) {
    using V = std::decay_t<R>;
    if constexpr (std::is_same_v<V, int32_t>) {
        output.number = value;
    } else if constexpr (std::is_same_v<V, std::string>) {
        output.hasText = true;
        output.text = std::move(value);
    } else {
        output.hasText = value.has_value();
        if (value) output.text = std::move(*value);
    }
}

template <auto Method, class Signature> struct Member;
// Takes the class, result and parameter types from the member pointer's type and derives the kinds
// string, the result kind and the call from them, so the three cannot disagree.
template <auto Method, class C, class R, class... A> struct Member<Method, R (C::*)(A...)> {
    // A method taking (const char*, int32_t) gives "sn". The closing zero makes it a C string and
    // keeps the array from being empty for a method without parameters; sizeof minus 1 is the
    // parameter count.
    static constexpr char kArguments[] = {KindOf<A>()..., '\0'};
    static constexpr MethodResult kResult = ResultOf<R>();
    // Control: the class itself or one that inherits the method.
    template <class Control> static void Call(Control& control, const ScriptArgument* arguments, MethodOutput& output) {
        // The index sequence lets Run pair each parameter type with its array element: for two
        // parameters it reads arguments[0] and arguments[1].
        Run(static_cast<C&>(control), arguments, output, std::index_sequence_for<A...>{});
    }
    template <size_t... N>
    static void Run(C& control, const ScriptArgument* arguments, MethodOutput& output, std::index_sequence<N...>) {
        Store(output, (control.*Method)(ArgumentAs<A>(arguments[N])...));
    }
};

// A const method has another pointer type and needs its own match; Method is passed on unchanged
// and the rest is inherited.
template <auto Method, class C, class R, class... A>
struct Member<Method, R (C::*)(A...) const> : Member<Method, R (C::*)(A...)> {};

// The method, with the path argument at PathIndex confined below the media folder first: a path
// the page may not use answers -10 and the method is not called.
template <auto Method, size_t PathIndex, bool IsFolder> struct Confined : Member<Method, decltype(Method)> {
    using Plain = Member<Method, decltype(Method)>;
    // Hides the inherited Call, so Row, which takes the address by name, picks this one for a
    // confined row.
    template <class Control> static void Call(Control& control, const ScriptArgument* arguments, MethodOutput& output) {
        static_assert(Plain::kArguments[PathIndex] == 's', "the path is a text argument");
        std::string path;
        if (!ConfineMediaPath(MediaFolder(), arguments[PathIndex].text, IsFolder, &path)) {
            output.number = kPathRefused;
            return;
        }
        // The caller's arguments are const, so the changed text goes into a copy; sizeof minus 1
        // leaves the closing zero out of the count.
        ScriptArgument confined[kMaxMethodArguments];
        for (size_t i = 0; i < sizeof Plain::kArguments - 1; ++i)
            confined[i] = arguments[i];
        // path lives until this function returns, which covers the call. A null text has become an
        // empty, non-null one here.
        confined[PathIndex].text = path.c_str();
        Plain::Call(control, confined, output);
    }
};

template <class Control, class Adapter> constexpr MethodAdapter<Control> Row() {
    return {Adapter::kArguments, Adapter::kResult, &Adapter::template Call<Control>};
}

// SetRtpTimeout exists only in the plug-in's build of the control; a build without it answers -1.
template <class Control> void SetRtpTimeout(Control& control, const ScriptArgument* arguments, MethodOutput& output) {
    // Since control's type is a template parameter, a missing method makes the requires expression
    // false instead of an error, and the branch not taken is not instantiated. The row for this
    // method is written out by hand because &C::SetRtpTimeout would not compile without the
    // method.
    if constexpr (requires { control.SetRtpTimeout(int32_t{}); })
        output.number = control.SetRtpTimeout(arguments[0].number);
    else
        output.number = kMethodMissing;
}

// Usable at compile time, where std::strcmp is not. The last comparison settles the length: for
// "sn" and "s" the loop stops with 'n' against the zero, which gives false.
constexpr bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

} // namespace adapters

// The 109 adapters in table order.
template <class Control> const MethodAdapter<Control>* PluginMethodAdapters() {
    using C = Control;
    using adapters::Confined;
    using adapters::Member;
    using adapters::Row;
#define NP_ROW(method) Row<C, Member<&C::method, decltype(&C::method)>>()
#define NP_PATH_ROW(method, index, isFolder) Row<C, Confined<&C::method, index, isFolder>>()
    // A row's position is its identity: CallMethod indexes this array with the table's row number.
    // Adding or moving a method means the same change at the same place in kPluginMethods.
    static constexpr MethodAdapter<C> rows[kPluginMethodCount] = {
        NP_ROW(Init),
        NP_ROW(Register),
        NP_ROW(UnRegister),
        NP_ROW(Invite),
        NP_ROW(Bye),
        NP_ROW(UnInit),
        NP_ROW(SetDefaultConfigInfo),
        NP_ROW(AddDeviceServiceInfo),
        NP_ROW(DelDeviceServiceInfo),
        NP_PATH_ROW(RecordStart, 0, false),
        NP_ROW(RecordStop),
        NP_PATH_ROW(SnapPicture, 0, false),
        NP_ROW(SetPayloadType),
        NP_ROW(SetVideoEncryptionInfo),
        NP_ROW(SetBack2BackMode),
        NP_ROW(SetB2BUserAuth),
        NP_ROW(SetOEMID),
        NP_ROW(SetLocalQueryTimeout),
        NP_ROW(NotSupported), // SetNatMode and SetNatType: one adapter into one method
        NP_ROW(NotSupported),
        NP_PATH_ROW(SetBackgroundImage, 0, false),
        NP_ROW(SetDebugMessage),
        NP_ROW(DisplayMessage),
        NP_ROW(DisplayMessageEx),
        NP_ROW(GetRtpPacketLostRate),
        NP_ROW(GetRtpStyle),
        NP_ROW(RemoteConfigInit),
        NP_ROW(RemoteConfigAdd),
        NP_ROW(RemoteConfigRemove),
        NP_ROW(RemoteConfigRemoveAll),
        NP_ROW(RemoteConfigQuery),
        NP_ROW(RemoteConfigExport),
        NP_ROW(RemoteConfigCommit),
        NP_ROW(RemoteConfigUninit),
        NP_ROW(RemoteConfigQueryErrorCode),
        NP_ROW(SetBrightness),
        NP_ROW(GetBrightness),
        NP_ROW(GetContrast),
        NP_ROW(SetContrast),
        NP_ROW(GetSaturation),
        NP_ROW(SetSaturation),
        NP_ROW(GetImageQuality),
        NP_ROW(SetImageQuality),
        NP_ROW(GetNightSion),
        NP_ROW(SetNightSion),
        NP_ROW(GetAudioInput),
        NP_ROW(SetAudioInput),
        NP_ROW(GetRegisterExpiry),
        NP_ROW(SetRegisterExpiry),
        NP_ROW(GetReboot),
        NP_ROW(SetReboot),
        NP_ROW(GetVisualEffect),
        NP_ROW(SetVisualEffect),
        NP_ROW(GetPanAbility),
        NP_ROW(GetZoomAbility),
        NP_ROW(GetTotalAlert),
        NP_ROW(SetTotalAlert),
        NP_ROW(GetVmdAlert),
        NP_ROW(SetVmdAlert),
        NP_ROW(GetDido),
        NP_ROW(SetDido),
        NP_ROW(QueryNumOfRtpLinks),
        NP_ROW(QueryFirmware),
        NP_ROW(UpdateFirmware),
        NP_ROW(GetFrameSize),
        NP_ROW(SetFrameSize),
        NP_ROW(GetFrameRate),
        NP_ROW(SetFrameRate),
        NP_ROW(GetBitrate),
        NP_ROW(SetBitrate),
        NP_ROW(PanControl),
        NP_ROW(ZoomIn),
        NP_ROW(ZoomOut),
        NP_ROW(ZoomReset),
        NP_ROW(CamInfoTrim),
        NP_ROW(GetClientVersion),
        NP_ROW(SetConfigTimeout),
        MethodAdapter<C>{"n", MethodResult::Number, &adapters::SetRtpTimeout<C>},
        NP_ROW(SetVideoRotate),
        NP_PATH_ROW(SetExceptionFilter, 2, false),
        NP_ROW(RemoteUpdateConfigInfo),
        NP_ROW(TalkStart),
        NP_ROW(TalkStop),
        NP_ROW(RegisterEx),
        NP_ROW(UnRegisterEx),
        NP_ROW(InviteEx),
        NP_ROW(ByeEx),
        NP_ROW(SetSignalingEncryptionInfo),
        NP_ROW(GetRtpAssembleMode),
        NP_ROW(SetRtpAssembleMode),
        NP_ROW(ReportRtpLinkStatus),
        NP_ROW(GetRealTimeFrameRate),
        NP_ROW(GetRealTimeFrameSize),
        NP_ROW(SetVideoWindowSize),
        NP_PATH_ROW(CheckDirectoryWritable, 0, true),
        NP_ROW(GetBlockingMode),
        NP_ROW(SetBlockingMode),
        NP_ROW(AcquireSessionIdleStatus),
        NP_ROW(ReleaseSessionIdleStatus),
        NP_ROW(SetVideoBufferingMode),
        NP_ROW(SetAudioBufferingMode),
        NP_ROW(PanControlEx),
        NP_ROW(GetRtpIntelliECMode),
        NP_ROW(SetRtpIntelliECMode),
        NP_ROW(GetRtpFixMode),
        NP_ROW(SetRtpFixMode),
        NP_ROW(GetPluginPath),
        NP_ROW(SetBorder),
        NP_ROW(SetTextColor),
    };
#undef NP_ROW
#undef NP_PATH_ROW
    // Runs during compilation. A row left out would leave a zero-filled one at the end, and
    // reading its null kinds string is no constant expression, so that stops the build too. Names
    // are not compared: two rows with equal signatures can change places unnoticed, so their order
    // must be kept by hand.
    static_assert(
        [] {
            for (size_t i = 0; i < kPluginMethodCount; ++i)
                if (!adapters::SameText(rows[i].arguments, kPluginMethods[i].arguments) ||
                    rows[i].result != kPluginMethods[i].result)
                    return false;
            return true;
        }(),
        "every adapter's signature matches its row of the table");
    return rows;
}

} // namespace np
