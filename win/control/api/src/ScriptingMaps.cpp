// One list of the scripting interface's members feeds both the dispatch map and the type
// library; where a member appears (both, the type library only, the map only) is a column of it.
// A member whose method is not built yet carries kNotBound and answers E_NOTIMPL.
#include "ctl/ScriptingMaps.h"

#include "ScriptingStubs.h"
#include "ctl/CtlGuids.h"

namespace ctl {

namespace {

using vq::com::Bind;
using vq::com::DispHandler;
using vq::com::kBytes;
using vq::com::kLong;
using vq::com::kNotBound;
using vq::com::kText;
using vq::com::kULong;
using vq::com::TypeParam;

// Each consumer leaves out one value: DispatchMap skips TypeLibOnly and TypeLibrary skips MapOnly.
// Both therefore needs no test of its own, and a new value would land in both tables until each
// filter learned of it.
enum class In { Both, TypeLibOnly, MapOnly };

// The rows of Members() fill this struct by position, so the order of the fields is part of the
// table: moving a field means rewriting each row.
struct Row {
    // The key by which DispatchMapWith finds a row, so it must be unique: two rows with one number
    // would both receive the same handler. Hosts that bind early keep the number from the type
    // library, so a published one must not be given to another member.
    DISPID dispid;
    const char* name;
    // Goes unchanged into both the dispatch entry and the type library member, so the two cannot
    // disagree about the return type.
    VARTYPE result;
    // The dispatch map takes only the kinds, through Kinds(); the names and type names serve the
    // type library. That is why the map-only rows can leave their parameter names empty.
    std::vector<TypeParam> params;
    In in;
    // Used by the dispatch map only. A row with kNotBound is still described in the type library,
    // and it stays unbound in the map until DispatchMapWith is given a handler for its dispid.
    DispHandler handler;
};

// The empty third field means that the parameter has no named type; Pixels() is the variant that
// gives one to a long.
TypeParam L(const char* name) {
    return {kLong, name, ""};
}
// The unsigned form, used mainly for flag words. It is a different kind from L(), so swapping the
// two changes both the dispatch entry and what hosts read in the type library.
TypeParam U(const char* name) {
    return {kULong, name, ""};
}
// A text passed by value, unlike TRef(), through which the receiver can hand back another string.
TypeParam T(const char* name) {
    return {kText, name, ""};
}
// Only SetVideoCallback and SetAudioCallback use this kind, for the callback and for its
// arguments.
TypeParam B(const char* name) {
    return {kBytes, name, ""};
}

// Every method table is derived from these rows. Row 10, for example, becomes the dispatch entry
// RecordStart with the kinds {kText} and the result kLong, and also a type library member whose
// parameter is named fileName. Rows without a method of the control behind them carry a stub:
// ReturnMinusOne stands in the handler column directly, without Bind, so one function serves rows
// with different parameters, such as the text of row 17 and the long of row 19.
const std::vector<Row>& Members() {
    // Built on the first call, and the language makes that first call thread-safe. The rows are
    // constant and live until the process ends, so the references given out stay valid.
    static const std::vector<Row> rows = {
        {1, "Init", kLong, {L("width"), L("height"), L("timeout")}, In::Both, kNotBound},
        {2, "Register", kLong, {T("sipAccount"), L("expiry"), L("timeout")}, In::Both, kNotBound},
        {3, "UnRegister", kLong, {T("sipAccount"), L("bRemoveImmediately"), L("timeout")}, In::Both, kNotBound},
        {4, "Invite", kText, {T("sipAccount"), L("expiry"), L("timeout")}, In::Both, kNotBound},
        {5, "Bye", kLong, {T("sipAccount"), L("timeout")}, In::Both, kNotBound},
        {6, "UnInit", kLong, {L("timeout")}, In::Both, kNotBound},
        {7,
         "SetDefaultConfigInfo",
         kLong,
         {L("bClear"), T("sipServerIp"), L("sipServerPort"), T("sipServerDomain"), T("sipServerName"),
          T("stunServerIp"), L("stunServerPort"), T("clientAccount"), T("clientPassword"), T("clientOEMID")},
         In::Both,
         kNotBound},
        {8,
         "AddDeviceServiceInfo",
         kLong,
         {L("bOverwrite"), T("sipAccount"), T("serialNo"), T("sipServerIp"), L("sipServerPort"), T("sipServerDomain"),
          T("sipServerName"), T("stunServerIp"), L("stunServerPort"), T("sipOEMID")},
         In::Both,
         kNotBound},
        {9, "DelDeviceServiceInfo", kLong, {L("bDelAll"), T("sipAccount")}, In::Both, kNotBound},
        {10, "RecordStart", kLong, {T("fileName")}, In::Both, kNotBound},
        {11, "RecordStop", kLong, {}, In::Both, kNotBound},
        {12, "SnapPicture", kLong, {T("fileName")}, In::Both, kNotBound},
        {13, "SetPayloadType", kLong, {L("payloadtype")}, In::Both, kNotBound},
        {14, "SetVideoEncryptionInfo", kLong, {L("nEncryptType"), T("password")}, In::Both, kNotBound},
        {15, "SetBack2BackMode", kLong, {L("mode")}, In::Both, kNotBound},
        {16, "SetB2BUserAuth", kLong, {T("username"), T("userpass")}, In::Both, kNotBound},
        {17, "SetOEMID", kLong, {T("strOEMID")}, In::Both, &stubs::ReturnMinusOne},
        {18, "SetLocalQueryTimeout", kLong, {L("timeout")}, In::Both, kNotBound},
        {19, "SetNatMode", kLong, {L("bEnable")}, In::Both, &stubs::ReturnMinusOne},
        {20, "SetNatType", kLong, {L("nNattype")}, In::Both, &stubs::ReturnMinusOne},
        {21, "SetBackgroundImage", kLong, {T("imageName")}, In::Both, kNotBound},
        {22, "SetDebugMessage", kLong, {T("destIP"), L("destPort"), L("msgLevel")}, In::Both, kNotBound},
        {23, "DisplayMessage", kLong, {L("xAlignmentMode"), L("yAlignmentMode"), T("content")}, In::Both, kNotBound},
        {24, "DisplayMessageEx", kLong, {L("xPos"), L("yPos"), T("content")}, In::Both, kNotBound},
        {25, "GetRtpPacketLostRate", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {26, "GetRtpStyle", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {27, "RemoteConfigInit", kLong, {T("sipAccount"), L("timeout"), L("remote_config_type")}, In::Both, kNotBound},
        {28,
         "RemoteConfigAdd",
         kLong,
         {L("config_slot"), L("config_id"), T("config_arg"), L("over_write")},
         In::Both,
         kNotBound},
        {29, "RemoteConfigRemove", kLong, {L("config_slot"), L("config_id")}, In::Both, kNotBound},
        {30, "RemoteConfigRemoveAll", kLong, {L("config_slot")}, In::Both, kNotBound},
        {31, "RemoteConfigQuery", kLong, {L("config_slot")}, In::Both, kNotBound},
        {32, "RemoteConfigExport", kText, {L("config_slot"), L("config_id")}, In::Both, kNotBound},
        {33, "RemoteConfigCommit", kLong, {L("config_slot")}, In::Both, kNotBound},
        {34, "RemoteConfigUninit", kLong, {L("config_slot")}, In::Both, kNotBound},
        {35, "RemoteConfigQueryErrorCode", kLong, {L("config_slot")}, In::Both, kNotBound},
        {36, "SetBrightness", kLong, {T("sipAccount"), L("nNewValue")}, In::Both, kNotBound},
        {37, "GetBrightness", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {38, "GetContrast", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {39, "SetContrast", kLong, {T("sipAccount"), L("nNewValue")}, In::Both, kNotBound},
        {40, "GetSaturation", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {41, "SetSaturation", kLong, {T("sipAccount"), L("nNewValue")}, In::Both, kNotBound},
        {42, "GetImageQuality", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {43, "SetImageQuality", kLong, {T("sipAccount"), L("nNewValue")}, In::Both, kNotBound},
        {44, "GetNightSion", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {45, "SetNightSion", kLong, {T("sipAccount"), L("nNewValue")}, In::Both, kNotBound},
        {46, "GetAudioInput", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {47, "SetAudioInput", kLong, {T("sipAccount"), L("nNewValue")}, In::Both, kNotBound},
        {48, "GetRegisterExpiry", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {49, "SetRegisterExpiry", kLong, {T("sipAccount"), L("nNewValue")}, In::Both, kNotBound},
        {50, "GetReboot", kText, {T("sipAccount")}, In::Both, kNotBound},
        {51, "SetReboot", kLong, {T("sipAccount"), L("type"), L("delayTime")}, In::Both, kNotBound},
        {52, "GetVisualEffect", kText, {T("sipAccount")}, In::Both, kNotBound},
        {53,
         "SetVisualEffect",
         kLong,
         {T("sipAccount"), L("nFrameSize"), L("nImageQulity"), L("nBitrate")},
         In::Both,
         kNotBound},
        {54, "GetPanAbility", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {55, "GetZoomAbility", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {56, "GetTotalAlert", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {57,
         "SetTotalAlert",
         kLong,
         {T("sipAccount"), L("bSwitch"), T("startTime"), T("stopTime")},
         In::Both,
         kNotBound},
        {58, "GetVmdAlert", kText, {T("sipAccount")}, In::Both, kNotBound},
        {59,
         "SetVmdAlert",
         kLong,
         {T("sipAccount"), L("bSwitch"), T("startTime"), T("stopTime"), L("interval"), L("left"), L("top"), L("right"),
          L("bottom"), L("sensitivity")},
         In::Both,
         kNotBound},
        {60, "GetDido", kText, {T("sipAccount")}, In::Both, kNotBound},
        {61,
         "SetDido",
         kLong,
         {T("sipAccount"), L("line"), L("value"), T("startTime"), T("stopTime"), L("interval")},
         In::Both,
         kNotBound},
        {62, "QueryNumOfRtpLinks", kText, {T("sipAccount")}, In::Both, kNotBound},
        {63,
         "QueryFirmware",
         kText,
         {T("sipAccount"), T("manufacturer"), T("model"), T("latestVersion")},
         In::Both,
         kNotBound},
        {64,
         "UpdateFirmware",
         kLong,
         {T("sipAccount"), L("transport"), T("server"), T("user"), T("password"), T("manufacturer"), T("model"),
          T("version"), T("fileName")},
         In::Both,
         kNotBound},
        {65, "GetFrameSize", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {66, "SetFrameSize", kLong, {T("sipAccount"), L("nNewValue")}, In::Both, kNotBound},
        {67, "GetFrameRate", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {68, "SetFrameRate", kLong, {T("sipAccount"), L("nNewValue")}, In::Both, kNotBound},
        {69, "GetBitrate", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {70, "SetBitrate", kLong, {T("sipAccount"), L("nNewValue")}, In::Both, kNotBound},
        {71, "PanControl", kLong, {T("sipAccount"), T("action"), L("value")}, In::Both, kNotBound},
        {72, "ZoomIn", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {73, "ZoomOut", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {74, "ZoomReset", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {75, "CamInfoTrim", kLong, {T("sipAccount"), L("type"), L("stepValue")}, In::Both, kNotBound},
        {76, "GetClientVersion", kText, {}, In::Both, kNotBound},
        {77, "SetConfigTimeout", kLong, {L("timeout")}, In::Both, kNotBound},
        // Described to hosts, but calls of it fail in the dispatcher.
        {78, "SetRtpTimeout", kLong, {L("timeout")}, In::TypeLibOnly, kNotBound},
        {79, "SetVideoRotate", kLong, {T("sipAccount"), L("nRotateStyle"), L("nDegree")}, In::Both, kNotBound},
        {80, "SetExceptionFilter", kLong, {L("bInstall"), T("strMessage"), T("strDumpFileName")}, In::Both, kNotBound},
        {81, "RemoteUpdateConfigInfo", kLong, {T("sipAccount"), L("value"), L("flags")}, In::Both, kNotBound},
        {82, "TalkStart", kLong, {T("arg")}, In::Both, kNotBound},
        {83, "TalkStop", kLong, {}, In::Both, kNotBound},
        {84, "RegisterEx", kLong, {T("sipAccount"), L("expiry"), L("timeout"), U("flags")}, In::Both, kNotBound},
        {85,
         "UnRegisterEx",
         kLong,
         {T("sipAccount"), L("bRemoveImmediately"), L("timeout"), U("flags")},
         In::Both,
         kNotBound},
        {86, "InviteEx", kText, {T("sipAccount"), L("expiry"), L("timeout"), T("arg")}, In::Both, kNotBound},
        {87, "ByeEx", kLong, {T("sipAccount"), L("timeout"), T("arg")}, In::Both, kNotBound},
        {88, "SetSignalingEncryptionInfo", kLong, {U("flags"), U("value"), L("timeout")}, In::Both, kNotBound},
        {89, "GetRtpAssembleMode", kLong, {U("flags")}, In::Both, kNotBound},
        {90, "SetRtpAssembleMode", kLong, {L("mode"), U("flags")}, In::Both, kNotBound},
        {91,
         "ReportRtpLinkStatus",
         kLong,
         {T("sipAccount"), T("MsgID"), L("nUtcTime"), L("status"), T("OEMID"), T("charset"), T("type"), T("message")},
         In::Both,
         kNotBound},
        {92, "GetRealTimeFrameRate", kLong, {T("sipAccount"), L("bUpdate")}, In::Both, kNotBound},
        {93, "GetRealTimeFrameSize", kLong, {T("sipAccount"), L("bUpdate")}, In::Both, kNotBound},
        {94, "SetVideoWindowSize", kLong, {T("sipAccount"), L("width"), L("height")}, In::Both, kNotBound},
        {95, "CheckDirectoryWritable", kLong, {T("dir")}, In::Both, kNotBound},
        {96, "GetBlockingMode", kLong, {}, In::Both, kNotBound},
        {97, "SetBlockingMode", kLong, {L("bBlockingMode")}, In::Both, kNotBound},
        {98, "AcquireSessionIdleStatus", kLong, {}, In::Both, kNotBound},
        {99, "ReleaseSessionIdleStatus", kLong, {}, In::Both, kNotBound},
        {100, "QueryAgentRegMode", kLong, {}, In::Both, kNotBound},
        {101, "QueryConcurrentMode", kLong, {}, In::Both, kNotBound},
        {102,
         "InitEx",
         kLong,
         {L("width"), L("height"), L("timeout"), L("bAgentRegMode"), L("bConcurrentMode")},
         In::Both,
         kNotBound},
        {103, "GetVideoPlayback", kLong, {}, In::Both, kNotBound},
        {104, "SetVideoPlayback", kLong, {L("bPlayback")}, In::Both, kNotBound},
        {105, "GetAudioPlayback", kLong, {}, In::Both, kNotBound},
        {106, "SetAudioPlayback", kLong, {L("bPlayback")}, In::Both, kNotBound},
        {107,
         "SetVideoCallback",
         kLong,
         {L("bClearCallback"), B("fnCallback"), B("lpCallbackArgs")},
         In::Both,
         kNotBound},
        {108,
         "SetAudioCallback",
         kLong,
         {L("bClearCallback"), B("fnCallback"), B("lpCallbackArgs")},
         In::Both,
         kNotBound},
        {109, "GetVideoBufferingLength", kLong, {}, In::Both, kNotBound},
        {110, "SetVideoBufferingMode", kLong, {L("bEnable"), L("nBufferingLength")}, In::Both, kNotBound},
        {111, "GetAudioBufferingLength", kLong, {}, In::Both, kNotBound},
        {112, "SetAudioBufferingMode", kLong, {L("bEnable"), L("nBufferingLength")}, In::Both, kNotBound},
        {113, "PanControlEx", kLong, {T("sipAccount"), T("action"), L("speed"), L("value")}, In::Both, kNotBound},
        {114, "GetRtpIntelliECMode", kLong, {}, In::Both, kNotBound},
        {115, "SetRtpIntelliECMode", kLong, {L("bEnable")}, In::Both, kNotBound},
        {116, "GetRtpFixMode", kLong, {}, In::Both, kNotBound},
        {117, "SetRtpFixMode", kLong, {L("nFixNum")}, In::Both, kNotBound},
        {118,
         "ListMediaStorage",
         kText,
         {T("sipAccount"), T("fDir"), L("fFNR"), L("fFilterAlg"), T("fFilterContent"), L("fSort")},
         In::Both,
         kNotBound},
        {119, "QueryMediaStorageInfo", kText, {T("sipAccount"), T("dummy")}, In::Both, kNotBound},
        {120, "GetMFileAttr", kText, {T("sipAccount")}, In::Both, kNotBound},
        {121, "SetMFileAttr", kLong, {T("sipAccount"), T("fMFile")}, In::Both, kNotBound},
        {122, "QueryPTimeAttr", kLong, {T("sipAccount")}, In::Both, kNotBound},
        {123, "QueryVideoRtpTraffic", kLong, {T("sipAccount"), L("bAverage")}, In::Both, kNotBound},
        {124, "QueryAudioRtpTraffic", kLong, {T("sipAccount"), L("bAverage")}, In::Both, kNotBound},
        {125, "GetPluginPath", kText, {}, In::Both, kNotBound},
        {126, "SetBorder", kLong, {L("nMode")}, In::Both, kNotBound},
        {127, "GetBorder", kLong, {}, In::Both, kNotBound},
        {128, "SetTextColor", kLong, {L("nTextColor")}, In::Both, kNotBound},
        {129, "GetTextColor", kLong, {}, In::Both, kNotBound},
        // Callable by dispid, and by name through the map, but not described to hosts.
        {130, "GetRtpSessionId", kULong, {T("")}, In::MapOnly, Bind<&stubs::GetRtpSessionId>()},
        {131, "SetVideoForwardAddr", kLong, {L(""), T(""), L("")}, In::MapOnly, Bind<&stubs::SetForwardAddr>()},
        {132, "SetAudioForwardAddr", kLong, {L(""), T(""), L("")}, In::MapOnly, Bind<&stubs::SetForwardAddr>()},
        {133, "SetLocalCharSet", kLong, {T(""), T(""), U("")}, In::MapOnly, Bind<&stubs::SetLocalCharSet>()},
        {134, "GetPanMode", kLong, {}, In::MapOnly, Bind<&stubs::GetPanMode>()},
        {135, "SetPanMode", kLong, {L("")}, In::MapOnly, &stubs::ReturnMinusOne},
    };
    return rows;
}

// The event counterpart of Row. It has no column for where an event appears, because each event
// goes into both the event map and the type library.
struct Event {
    // The control's own events take 201 to 204; the stock events use the framework's constants, so
    // that hosts recognise them by number.
    DISPID dispid;
    const char* name;
    // The parameters as the type library describes them. The event map can add one more, depending
    // on the flag below.
    std::vector<TypeParam> params;
    // The framework passes the ready state, which the type library does not name.
    bool firedWithReadyState = false;
};

// A 16-bit integer, the width the stock events use for mouse buttons, shift state and the error
// number. L() would describe a different signature to the host.
TypeParam S(const char* name) {
    return {VT_I2, name, ""};
}
// By reference, so that a host's handler can change the key code or cancel the key by writing to
// it. The argument is then a pointer to the firing side's variable, which must live until the
// event call returns.
TypeParam SRef(const char* name) {
    return {VT_I2 | VT_BYREF, name, ""};
}
// A handler may replace this string. By COM's rules it frees the old BSTR and stores a newly
// allocated one, and the side that fired the event frees whatever is there afterwards.
TypeParam TRef(const char* name) {
    return {VT_BSTR | VT_BYREF, name, ""};
}
// Points to a VARIANT_BOOL, which is 16 bits wide with -1 for true; a C++ bool behind this pointer
// would be too small.
TypeParam BoolRef(const char* name) {
    return {VT_BOOL | VT_BYREF, name, ""};
}
// The kind stays kLong, so the event map treats a coordinate like any other long. The type name
// reaches only the type library, where hosts read the value as a pixel position.
TypeParam Pixels(const char* name, const char* typeName) {
    return {kLong, name, typeName};
}

// EventMap() and TypeLibrary() both walk this list without a filter, so an event added here
// appears in both. The Scode parameter of Error is written out in place because no helper makes
// its kind, VT_ERROR with the type name SCODE.
const std::vector<Event>& Events() {
    static const std::vector<Event> events = {
        {201, "OnExceptionNotify", {L("OpCommand"), L("OpStatus"), T("Arg1"), T("Arg2"), T("Arg3"), T("Arg4")}},
        {202,
         "OnAlarmNotify",
         {T("MsgID"), T("Reason"), T("SN"), T("Name"), T("Account"), T("OEMID"), T("UTC"), T("Zone"), T("line"),
          T("charset"), T("type"), T("message")}},
        {203,
         "OnStatusChangeNotify",
         {T("MsgID"), T("Reason"), T("Online"), T("UTC"), T("SN"), T("Name"), T("Account"), T("OEMID"), T("charset"),
          T("type"), T("message")}},
        {204, "OnAdNotify", {T("MsgID"), T("UTC"), T("OEMID"), T("Name"), T("charset"), T("type"), T("message")}},
        {kDispidClick, "Click", {}},
        {kDispidDblClick, "DblClick", {}},
        {kDispidKeyDown, "KeyDown", {SRef("KeyCode"), S("Shift")}},
        {kDispidKeyPress, "KeyPress", {SRef("KeyAscii")}},
        {kDispidKeyUp, "KeyUp", {SRef("KeyCode"), S("Shift")}},
        {kDispidMouseDown,
         "MouseDown",
         {S("Button"), S("Shift"), Pixels("x", "OLE_XPOS_PIXELS"), Pixels("y", "OLE_YPOS_PIXELS")}},
        {kDispidMouseMove,
         "MouseMove",
         {S("Button"), S("Shift"), Pixels("x", "OLE_XPOS_PIXELS"), Pixels("y", "OLE_YPOS_PIXELS")}},
        {kDispidMouseUp,
         "MouseUp",
         {S("Button"), S("Shift"), Pixels("x", "OLE_XPOS_PIXELS"), Pixels("y", "OLE_YPOS_PIXELS")}},
        {kDispidError,
         "Error",
         {S("Number"),
          TRef("Description"),
          {VT_ERROR, "Scode", "SCODE"},
          T("Source"),
          T("HelpFile"),
          L("HelpContext"),
          BoolRef("CancelDisplay")}},
        {kDispidReadyStateChange, "ReadyStateChange", {}, true},
    };
    return events;
}

// Reduces a parameter list to what a call needs, in the same order, since arguments are matched by
// position. KeyDown's {SRef("KeyCode"), S("Shift")} gives {VT_I2 | VT_BYREF, VT_I2}, and a member
// without parameters, such as RecordStop, gives an empty list.
std::vector<VARTYPE> Kinds(const std::vector<TypeParam>& params) {
    std::vector<VARTYPE> kinds;
    for (const TypeParam& p : params)
        kinds.push_back(p.kind);
    return kinds;
}

} // namespace

// The map as the rows state it, before any method of the control is bound: its handlers are
// kNotBound or stubs. Of the 135 rows it takes 134, leaving out dispid 78. It is built once and
// shared, and DispatchMapWith works on a copy so that this one stays as it is.
const vq::com::DispatchTable& DispatchMap() {
    static const vq::com::DispatchTable map = [] {
        std::vector<vq::com::DispEntry> entries;
        // Map-only rows pass this test, which makes dispids 130 to 135 callable although no host
        // finds them in the type library.
        for (const Row& r : Members())
            if (r.in != In::TypeLibOnly) entries.push_back({r.name, r.dispid, Kinds(r.params), r.result, r.handler});
        return vq::com::DispatchTable(std::move(entries));
    }();
    return map;
}

// Makes a map with real handlers from the shared one. Only the handler of a matching entry
// changes: the pair for dispid 10 replaces kNotBound there, while the name RecordStart, the kinds
// {kText} and the result kLong remain, so the bound method has to fit them. An entry without a
// pair keeps its stub or kNotBound. Each call builds a new table, so a caller that needs it
// repeatedly should keep the result.
vq::com::DispatchTable DispatchMapWith(const std::vector<std::pair<DISPID, vq::com::DispHandler>>& handlers) {
    // A copy of the entries; binding must not reach the shared map.
    std::vector<vq::com::DispEntry> entries = DispatchMap().Entries();
    // The entry is taken by reference, or the new handler would be lost with the loop variable.
    // The inner loop runs to its end, so the last pair for a dispid wins, and a pair that matches
    // no entry, as one for 78 would, has no effect and gives no error.
    for (vq::com::DispEntry& e : entries)
        for (const auto& [dispid, handler] : handlers)
            if (e.dispid == dispid) e.handler = handler;
    return vq::com::DispatchTable(std::move(entries));
}

// Holds the argument kinds with which each event is fired, which for ReadyStateChange differ from
// those the type library describes. Like the dispatch map it is built on first use and then
// shared.
const vq::com::EventTable& EventMap() {
    static const vq::com::EventTable map = [] {
        std::vector<vq::com::EventEntry> entries;
        for (const Event& e : Events()) {
            // A separate list, so the extra kind added below does not reach Events(), from which
            // the type library is built.
            std::vector<VARTYPE> kinds = Kinds(e.params);
            // ReadyStateChange has no parameters in Events(), so its kinds go from {} to {kLong}
            // here, and the ready state the framework passes finds its place.
            if (e.firedWithReadyState) kinds.push_back(kLong);
            entries.push_back({e.name, e.dispid, kinds});
        }
        return vq::com::EventTable(std::move(entries));
    }();
    return map;
}

// Describes the control to hosts: the library's identity, the method interface, the event
// interface and the class that joins them. Handlers play no part, so a member is described whether
// or not it is bound. The resource table hands out a pointer to this object, so it has to stay a
// static and not become a temporary.
const vq::com::TypeLibTable& TypeLibrary() {
    static const vq::com::TypeLibTable lib = [] {
        vq::com::TypeLibTable t;
        // A registered type library is found by this id together with its version and locale.
        // Changing one of them makes it a different library to hosts that hold a reference to the
        // old one.
        t.libid = LIBID_CTLQORVIPCAMLib;
        t.name = "CTLQORVIPCAMLib";
        t.major = kTypeLibMajor;
        t.minor = kTypeLibMinor;
        t.lcid = kTypeLibLocale;
        // Marks the library as one that describes controls, so that browsers meant for nonvisual
        // objects can leave it out.
        t.flags = LIBFLAG_FCONTROL;
        t.helpString = "CtlQORVIpcam2 ActiveX Control module";
        t.helpFile = "CtlQORVIpcam.hlp";

        vq::com::TypeInterface methods;
        // The class entry below refers to this interface by the same id; the two must stay equal
        // or the class points to an interface the library does not hold.
        methods.iid = DIID__DCtlQORVIpcam;
        methods.name = "_DCtlQORVIpcam";
        methods.helpString = "Dispatch interface for CtlQORVIpcam2 Control";
        // Hidden keeps the interface out of object browsers, where users see the control's class
        // instead; hosts can still call through it. The event interface below does not carry this
        // flag.
        methods.flags = TYPEFLAG_FHIDDEN | TYPEFLAG_FDISPATCHABLE;
        // Takes 129 of the 135 rows, dispids 1 to 129. Number 78 is among them, while the map-only
        // numbers from 130 on are not. Here the parameters go over whole, with their names.
        for (const Row& r : Members())
            if (r.in != In::MapOnly) methods.members.push_back({r.dispid, r.name, r.params, r.result});

        // The outgoing interface: the control calls it and the host implements it, so its members
        // must match what EventMap() fires, apart from the ready state.
        vq::com::TypeInterface events;
        events.iid = DIID__DCtlQORVIpcamEvents;
        events.name = "_DCtlQORVIpcamEvents";
        events.helpString = "Event interface for CtlQORVIpcam2 Control";
        events.flags = TYPEFLAG_FDISPATCHABLE;
        // Events give nothing back, so VT_EMPTY stands where a method has its result type. The
        // parameters are taken as listed, which leaves ReadyStateChange without any.
        for (const Event& e : Events())
            events.members.push_back({e.dispid, e.name, e.params, VT_EMPTY});

        // Both interfaces are copied into the table at this point, so members added to methods or
        // events after this line would not appear in the library.
        t.interfaces = {methods, events};
        // Joins the class id to its two interfaces: the first DIID is the one scripts call, the
        // second the source of its events. The flags say that a host may create the class itself
        // and that it is a control.
        t.coclasses = {{CLSID_CtlQORVIpcam, "CtlQORVIpcam", "CtlQORVIpcam2 Control",
                        TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL, DIID__DCtlQORVIpcam, DIID__DCtlQORVIpcamEvents}};
        return t;
    }();
    return lib;
}

} // namespace ctl
