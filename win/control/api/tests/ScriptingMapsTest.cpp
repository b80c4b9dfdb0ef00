// The control's dispatch map, type library and event map, pinned to the published interface.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "comhost/Host.h"
#include "ctl/CtlGuids.h"
#include "ctl/CtlResources.h"
#include "ctl/ScriptingMaps.h"
#include "engine/DrawWnd.h"

using vq::com::ComPtr;
using vq::com::host::Arg;
using vq::com::host::Result;

namespace {

// Says which list holds a member: the dispatch map and the type library are kept apart and differ
// on a few entries.
enum Where { Both, TypeLibOnly, MapOnly };

// Results: L long, U unsigned long, T text. Parameters as kind:name, kinds as for results plus
// B for a byte pointer; members only in the map have no parameter names.
struct Member {
    // One row of the table. The id, name and kinds must agree with the module's own lists, so a
    // changed method needs its row changed as well.
    DISPID id;
    const char* name;
    char result;
    const char* params;
    Where where;
};

// The table drives the map, type library and name tests. It has 135 rows, ids 1 to 135: without
// the one TypeLibOnly row, 78, the map has 134 entries, and without the six MapOnly rows, 130 to
// 135, the type library has 129. A new member changes the fixed totals checked below.
const Member kMembers[] = {
    {1, "Init", 'L', "L:width L:height L:timeout", Both},
    {2, "Register", 'L', "T:sipAccount L:expiry L:timeout", Both},
    {3, "UnRegister", 'L', "T:sipAccount L:bRemoveImmediately L:timeout", Both},
    {4, "Invite", 'T', "T:sipAccount L:expiry L:timeout", Both},
    {5, "Bye", 'L', "T:sipAccount L:timeout", Both},
    {6, "UnInit", 'L', "L:timeout", Both},
    {7, "SetDefaultConfigInfo", 'L',
     "L:bClear T:sipServerIp L:sipServerPort T:sipServerDomain T:sipServerName T:stunServerIp L:stunServerPort "
     "T:clientAccount T:clientPassword T:clientOEMID",
     Both},
    {8, "AddDeviceServiceInfo", 'L',
     "L:bOverwrite T:sipAccount T:serialNo T:sipServerIp L:sipServerPort T:sipServerDomain T:sipServerName "
     "T:stunServerIp L:stunServerPort T:sipOEMID",
     Both},
    {9, "DelDeviceServiceInfo", 'L', "L:bDelAll T:sipAccount", Both},
    {10, "RecordStart", 'L', "T:fileName", Both},
    {11, "RecordStop", 'L', "", Both},
    {12, "SnapPicture", 'L', "T:fileName", Both},
    {13, "SetPayloadType", 'L', "L:payloadtype", Both},
    {14, "SetVideoEncryptionInfo", 'L', "L:nEncryptType T:password", Both},
    {15, "SetBack2BackMode", 'L', "L:mode", Both},
    {16, "SetB2BUserAuth", 'L', "T:username T:userpass", Both},
    {17, "SetOEMID", 'L', "T:strOEMID", Both},
    {18, "SetLocalQueryTimeout", 'L', "L:timeout", Both},
    {19, "SetNatMode", 'L', "L:bEnable", Both},
    {20, "SetNatType", 'L', "L:nNattype", Both},
    {21, "SetBackgroundImage", 'L', "T:imageName", Both},
    {22, "SetDebugMessage", 'L', "T:destIP L:destPort L:msgLevel", Both},
    {23, "DisplayMessage", 'L', "L:xAlignmentMode L:yAlignmentMode T:content", Both},
    {24, "DisplayMessageEx", 'L', "L:xPos L:yPos T:content", Both},
    {25, "GetRtpPacketLostRate", 'L', "T:sipAccount", Both},
    {26, "GetRtpStyle", 'L', "T:sipAccount", Both},
    {27, "RemoteConfigInit", 'L', "T:sipAccount L:timeout L:remote_config_type", Both},
    {28, "RemoteConfigAdd", 'L', "L:config_slot L:config_id T:config_arg L:over_write", Both},
    {29, "RemoteConfigRemove", 'L', "L:config_slot L:config_id", Both},
    {30, "RemoteConfigRemoveAll", 'L', "L:config_slot", Both},
    {31, "RemoteConfigQuery", 'L', "L:config_slot", Both},
    {32, "RemoteConfigExport", 'T', "L:config_slot L:config_id", Both},
    {33, "RemoteConfigCommit", 'L', "L:config_slot", Both},
    {34, "RemoteConfigUninit", 'L', "L:config_slot", Both},
    {35, "RemoteConfigQueryErrorCode", 'L', "L:config_slot", Both},
    {36, "SetBrightness", 'L', "T:sipAccount L:nNewValue", Both},
    {37, "GetBrightness", 'L', "T:sipAccount", Both},
    {38, "GetContrast", 'L', "T:sipAccount", Both},
    {39, "SetContrast", 'L', "T:sipAccount L:nNewValue", Both},
    {40, "GetSaturation", 'L', "T:sipAccount", Both},
    {41, "SetSaturation", 'L', "T:sipAccount L:nNewValue", Both},
    {42, "GetImageQuality", 'L', "T:sipAccount", Both},
    {43, "SetImageQuality", 'L', "T:sipAccount L:nNewValue", Both},
    {44, "GetNightSion", 'L', "T:sipAccount", Both},
    {45, "SetNightSion", 'L', "T:sipAccount L:nNewValue", Both},
    {46, "GetAudioInput", 'L', "T:sipAccount", Both},
    {47, "SetAudioInput", 'L', "T:sipAccount L:nNewValue", Both},
    {48, "GetRegisterExpiry", 'L', "T:sipAccount", Both},
    {49, "SetRegisterExpiry", 'L', "T:sipAccount L:nNewValue", Both},
    {50, "GetReboot", 'T', "T:sipAccount", Both},
    {51, "SetReboot", 'L', "T:sipAccount L:type L:delayTime", Both},
    {52, "GetVisualEffect", 'T', "T:sipAccount", Both},
    {53, "SetVisualEffect", 'L', "T:sipAccount L:nFrameSize L:nImageQulity L:nBitrate", Both},
    {54, "GetPanAbility", 'L', "T:sipAccount", Both},
    {55, "GetZoomAbility", 'L', "T:sipAccount", Both},
    {56, "GetTotalAlert", 'L', "T:sipAccount", Both},
    {57, "SetTotalAlert", 'L', "T:sipAccount L:bSwitch T:startTime T:stopTime", Both},
    {58, "GetVmdAlert", 'T', "T:sipAccount", Both},
    {59, "SetVmdAlert", 'L',
     "T:sipAccount L:bSwitch T:startTime T:stopTime L:interval L:left L:top L:right L:bottom L:sensitivity", Both},
    {60, "GetDido", 'T', "T:sipAccount", Both},
    {61, "SetDido", 'L', "T:sipAccount L:line L:value T:startTime T:stopTime L:interval", Both},
    {62, "QueryNumOfRtpLinks", 'T', "T:sipAccount", Both},
    {63, "QueryFirmware", 'T', "T:sipAccount T:manufacturer T:model T:latestVersion", Both},
    {64, "UpdateFirmware", 'L',
     "T:sipAccount L:transport T:server T:user T:password T:manufacturer T:model T:version T:fileName", Both},
    {65, "GetFrameSize", 'L', "T:sipAccount", Both},
    {66, "SetFrameSize", 'L', "T:sipAccount L:nNewValue", Both},
    {67, "GetFrameRate", 'L', "T:sipAccount", Both},
    {68, "SetFrameRate", 'L', "T:sipAccount L:nNewValue", Both},
    {69, "GetBitrate", 'L', "T:sipAccount", Both},
    {70, "SetBitrate", 'L', "T:sipAccount L:nNewValue", Both},
    {71, "PanControl", 'L', "T:sipAccount T:action L:value", Both},
    {72, "ZoomIn", 'L', "T:sipAccount", Both},
    {73, "ZoomOut", 'L', "T:sipAccount", Both},
    {74, "ZoomReset", 'L', "T:sipAccount", Both},
    {75, "CamInfoTrim", 'L', "T:sipAccount L:type L:stepValue", Both},
    {76, "GetClientVersion", 'T', "", Both},
    {77, "SetConfigTimeout", 'L', "L:timeout", Both},
    {78, "SetRtpTimeout", 'L', "L:timeout", TypeLibOnly},
    {79, "SetVideoRotate", 'L', "T:sipAccount L:nRotateStyle L:nDegree", Both},
    {80, "SetExceptionFilter", 'L', "L:bInstall T:strMessage T:strDumpFileName", Both},
    {81, "RemoteUpdateConfigInfo", 'L', "T:sipAccount L:value L:flags", Both},
    {82, "TalkStart", 'L', "T:arg", Both},
    {83, "TalkStop", 'L', "", Both},
    {84, "RegisterEx", 'L', "T:sipAccount L:expiry L:timeout U:flags", Both},
    {85, "UnRegisterEx", 'L', "T:sipAccount L:bRemoveImmediately L:timeout U:flags", Both},
    {86, "InviteEx", 'T', "T:sipAccount L:expiry L:timeout T:arg", Both},
    {87, "ByeEx", 'L', "T:sipAccount L:timeout T:arg", Both},
    {88, "SetSignalingEncryptionInfo", 'L', "U:flags U:value L:timeout", Both},
    {89, "GetRtpAssembleMode", 'L', "U:flags", Both},
    {90, "SetRtpAssembleMode", 'L', "L:mode U:flags", Both},
    {91, "ReportRtpLinkStatus", 'L', "T:sipAccount T:MsgID L:nUtcTime L:status T:OEMID T:charset T:type T:message",
     Both},
    {92, "GetRealTimeFrameRate", 'L', "T:sipAccount L:bUpdate", Both},
    {93, "GetRealTimeFrameSize", 'L', "T:sipAccount L:bUpdate", Both},
    {94, "SetVideoWindowSize", 'L', "T:sipAccount L:width L:height", Both},
    {95, "CheckDirectoryWritable", 'L', "T:dir", Both},
    {96, "GetBlockingMode", 'L', "", Both},
    {97, "SetBlockingMode", 'L', "L:bBlockingMode", Both},
    {98, "AcquireSessionIdleStatus", 'L', "", Both},
    {99, "ReleaseSessionIdleStatus", 'L', "", Both},
    {100, "QueryAgentRegMode", 'L', "", Both},
    {101, "QueryConcurrentMode", 'L', "", Both},
    {102, "InitEx", 'L', "L:width L:height L:timeout L:bAgentRegMode L:bConcurrentMode", Both},
    {103, "GetVideoPlayback", 'L', "", Both},
    {104, "SetVideoPlayback", 'L', "L:bPlayback", Both},
    {105, "GetAudioPlayback", 'L', "", Both},
    {106, "SetAudioPlayback", 'L', "L:bPlayback", Both},
    {107, "SetVideoCallback", 'L', "L:bClearCallback B:fnCallback B:lpCallbackArgs", Both},
    {108, "SetAudioCallback", 'L', "L:bClearCallback B:fnCallback B:lpCallbackArgs", Both},
    {109, "GetVideoBufferingLength", 'L', "", Both},
    {110, "SetVideoBufferingMode", 'L', "L:bEnable L:nBufferingLength", Both},
    {111, "GetAudioBufferingLength", 'L', "", Both},
    {112, "SetAudioBufferingMode", 'L', "L:bEnable L:nBufferingLength", Both},
    {113, "PanControlEx", 'L', "T:sipAccount T:action L:speed L:value", Both},
    {114, "GetRtpIntelliECMode", 'L', "", Both},
    {115, "SetRtpIntelliECMode", 'L', "L:bEnable", Both},
    {116, "GetRtpFixMode", 'L', "", Both},
    {117, "SetRtpFixMode", 'L', "L:nFixNum", Both},
    {118, "ListMediaStorage", 'T', "T:sipAccount T:fDir L:fFNR L:fFilterAlg T:fFilterContent L:fSort", Both},
    {119, "QueryMediaStorageInfo", 'T', "T:sipAccount T:dummy", Both},
    {120, "GetMFileAttr", 'T', "T:sipAccount", Both},
    {121, "SetMFileAttr", 'L', "T:sipAccount T:fMFile", Both},
    {122, "QueryPTimeAttr", 'L', "T:sipAccount", Both},
    {123, "QueryVideoRtpTraffic", 'L', "T:sipAccount L:bAverage", Both},
    {124, "QueryAudioRtpTraffic", 'L', "T:sipAccount L:bAverage", Both},
    {125, "GetPluginPath", 'T', "", Both},
    {126, "SetBorder", 'L', "L:nMode", Both},
    {127, "GetBorder", 'L', "", Both},
    {128, "SetTextColor", 'L', "L:nTextColor", Both},
    {129, "GetTextColor", 'L', "", Both},
    {130, "GetRtpSessionId", 'U', "T:", MapOnly},
    {131, "SetVideoForwardAddr", 'L', "L: T: L:", MapOnly},
    {132, "SetAudioForwardAddr", 'L', "L: T: L:", MapOnly},
    {133, "SetLocalCharSet", 'L', "T: T: U:", MapOnly},
    {134, "GetPanMode", 'L', "", MapOnly},
    {135, "SetPanMode", 'L', "L:", MapOnly},
};

// The events: kinds I (short), J (short by reference), L (long), T (text), R (text by reference),
// S (SCODE), Q (boolean by reference); P is a pixel position, a long with its own type name.
struct Event {
    // One event as the type library describes it; the text is read by Params in the same way as a
    // method's parameters.
    DISPID id;
    const char* name;
    const char* params;
};

// Ids 201 to 204 are the control's own events and the negative ones are the stock events.
// ReadyStateChange has no parameters here because the type library lists none, although the event
// map fires one.
const Event kEvents[] = {
    {201, "OnExceptionNotify", "L:OpCommand L:OpStatus T:Arg1 T:Arg2 T:Arg3 T:Arg4"},
    {202, "OnAlarmNotify",
     "T:MsgID T:Reason T:SN T:Name T:Account T:OEMID T:UTC T:Zone T:line T:charset T:type T:message"},
    {203, "OnStatusChangeNotify",
     "T:MsgID T:Reason T:Online T:UTC T:SN T:Name T:Account T:OEMID T:charset T:type T:message"},
    {204, "OnAdNotify", "T:MsgID T:UTC T:OEMID T:Name T:charset T:type T:message"},
    {-600, "Click", ""},
    {-601, "DblClick", ""},
    {-602, "KeyDown", "J:KeyCode I:Shift"},
    {-603, "KeyPress", "J:KeyAscii"},
    {-604, "KeyUp", "J:KeyCode I:Shift"},
    {-605, "MouseDown", "I:Button I:Shift P:x P:y"},
    {-606, "MouseMove", "I:Button I:Shift P:x P:y"},
    {-607, "MouseUp", "I:Button I:Shift P:x P:y"},
    {-608, "Error", "I:Number R:Description S:Scode T:Source T:HelpFile L:HelpContext Q:CancelDisplay"},
    {-609, "ReadyStateChange", ""},
};

// Turns a table letter into the variant type COM uses, for results as well as parameters. L and P
// both give VT_I4, so the type alone no longer tells a plain long from a pixel position.
VARTYPE Kind(char c) {
    switch (c) {
    case 'L':
    case 'P':
        return VT_I4;
    case 'U':
        return VT_UI4;
    case 'T':
        return VT_BSTR;
    case 'B':
        // A byte pointer travels as a reference to an unsigned byte, which is how the callback
        // setters 107 and 108 take the function and its argument.
        return VT_BYREF | VT_UI1;
    case 'I':
        return VT_I2;
    case 'J':
        return VT_I2 | VT_BYREF;
    case 'R':
        return VT_BSTR | VT_BYREF;
    case 'S':
        return VT_ERROR;
    case 'Q':
        return VT_BOOL | VT_BYREF;
    }
    // A mistyped letter is reported as a test failure and the parse goes on with VT_EMPTY, so one
    // bad row does not hide the results of the others.
    ADD_FAILURE() << "kind " << c;
    return VT_EMPTY;
}

// `letter` is kept besides the type because Kind maps P and L to the same one, and the event test
// still has to find the pixel positions.
struct Param {
    VARTYPE kind;
    std::string name;
    char letter;
};

// Splits the text at white space and takes the kind from the first character and the name from the
// third on. "T:sipAccount L:timeout" becomes {VT_BSTR, "sipAccount", 'T'} and {VT_I4, "timeout",
// 'L'}. An empty text gives no parameters. A nameless one must still have its colon: "L:" gives an
// empty name, while a bare "L" would make substr throw.
std::vector<Param> Params(const char* text) {
    std::vector<Param> out;
    std::istringstream in(text);
    std::string item;
    while (in >> item)
        out.push_back({Kind(item[0]), item.substr(2), item[0]});
    return out;
}

// Leaves out the names, because entries of the dispatch and event maps are compared by the kinds
// of their parameters.
std::vector<VARTYPE> Kinds(const std::vector<Param>& params) {
    std::vector<VARTYPE> k;
    for (const Param& p : params)
        k.push_back(p.kind);
    return k;
}

// Looks the interface up by its id and dereferences the result, so the tests that use this helper,
// and the one for events below, rely on the library holding both interfaces.
const vq::com::TypeInterface& TypeLibMethods() {
    return *ctl::TypeLibrary().FindInterface(DIID__DCtlQORVIpcam);
}
const vq::com::TypeInterface& TypeLibEvents() {
    return *ctl::TypeLibrary().FindInterface(DIID__DCtlQORVIpcamEvents);
}

// Wraps the dispatch map in an IDispatch without a control behind it, so calls can be made without
// creating one. The type library's interface is handed over too, and GetTypeInfo on the result
// gives it back.
ComPtr<IDispatch> MapDispatch() {
    ComPtr<IDispatch> d;
    EXPECT_EQ(
        vq::com::CreateTableDispatch(vq::com::LayerModule(), ctl::DispatchMap(), nullptr, &TypeLibMethods(), d.Put()),
        S_OK);
    return d;
}

// An argument of each kind, as a host would pass it.
Arg Default(VARTYPE kind) {
    // The kinds named here and the long in the default branch cover the four parameter kinds of
    // the member table: T, U, B and L.
    switch (kind) {
    case VT_BSTR:
        return Arg::AnsiText("x");
    case VT_UI4:
        return Arg::ULong(0);
    case VT_BYREF | VT_UI1:
        return Arg::Bytes(nullptr);
    default:
        return Arg::Long(0);
    }
}

} // namespace

TEST(DispatchMap, HoldsEveryMemberButSetRtpTimeoutWithItsKinds) {
    const auto& entries = ctl::DispatchMap().Entries();
    size_t expected = 0;
    for (const Member& m : kMembers) {
        // A member known to the type library alone must be missing from the map, so the lookup by
        // its id has to answer null.
        if (m.where == TypeLibOnly) {
            EXPECT_EQ(ctl::DispatchMap().Find(m.id), nullptr) << m.id;
            continue;
        }
        ++expected;
        const vq::com::DispEntry* e = ctl::DispatchMap().Find(m.id);
        // Stops the test here, because the entry is dereferenced in the checks that follow.
        ASSERT_NE(e, nullptr) << m.id;
        EXPECT_EQ(e->name, m.name) << m.id;
        EXPECT_EQ(e->result, Kind(m.result)) << m.name;
        EXPECT_EQ(e->params, Kinds(Params(m.params))) << m.name;
    }
    // The loop shows that each row is in the map; the equal size shows that the map has nothing
    // beyond the rows.
    EXPECT_EQ(entries.size(), expected);
    // Pins the table itself: a row added or dropped by mistake in both places would otherwise
    // pass. 135 rows less SetRtpTimeout are 134.
    EXPECT_EQ(expected, 134u);
}

TEST(TypeLibrary, DescribesMembersOneTo129WithParameterNamesAndNotTheMapsOwn) {
    const vq::com::TypeInterface& itf = TypeLibMethods();
    size_t expected = 0;
    for (const Member& m : kMembers) {
        const vq::com::TypeMember* t = itf.Find(m.id);
        // The reverse of the map's test: here the six members from 130 on have to be absent.
        if (m.where == MapOnly) {
            EXPECT_EQ(t, nullptr) << m.id;
            continue;
        }
        ++expected;
        ASSERT_NE(t, nullptr) << m.id;
        EXPECT_EQ(t->name, m.name);
        EXPECT_EQ(t->result, Kind(m.result)) << m.name;
        std::vector<Param> params = Params(m.params);
        // The count must match before the loop, which indexes both lists by the same position.
        ASSERT_EQ(t->params.size(), params.size()) << m.name;
        for (size_t i = 0; i < params.size(); ++i) {
            EXPECT_EQ(t->params[i].kind, params[i].kind) << m.name << " " << i;
            EXPECT_EQ(t->params[i].name, params[i].name) << m.name << " " << i;
        }
    }
    EXPECT_EQ(itf.members.size(), expected);
    // 135 rows less the six that only the map holds.
    EXPECT_EQ(expected, 129u);
}

TEST(TypeLibrary, NamesTheLibraryItsInterfacesAndTheControlClass) {
    // These values also end up in the registry: the registration test expects the same help
    // string, version 1.0, language 409 and control flag under the library's key.
    const vq::com::TypeLibTable& lib = ctl::TypeLibrary();
    EXPECT_EQ(lib.libid, LIBID_CTLQORVIPCAMLib);
    EXPECT_EQ(lib.name, "CTLQORVIPCAMLib");
    EXPECT_EQ(lib.major, 1);
    EXPECT_EQ(lib.minor, 0);
    EXPECT_EQ(lib.lcid, 0x409u);
    EXPECT_EQ(lib.flags, static_cast<uint32_t>(LIBFLAG_FCONTROL));
    EXPECT_EQ(lib.helpString, "CtlQORVIpcam2 ActiveX Control module");
    EXPECT_EQ(lib.helpFile, "CtlQORVIpcam.hlp");
    ASSERT_EQ(lib.interfaces.size(), 2u);
    EXPECT_EQ(TypeLibMethods().name, "_DCtlQORVIpcam");
    EXPECT_EQ(TypeLibMethods().helpString, "Dispatch interface for CtlQORVIpcam2 Control");
    // The method interface is hidden from object browsers and the event interface is not. One bit
    // is tested, so other flags may be set.
    EXPECT_TRUE(TypeLibMethods().flags & TYPEFLAG_FHIDDEN);
    EXPECT_EQ(TypeLibEvents().name, "_DCtlQORVIpcamEvents");
    EXPECT_EQ(TypeLibEvents().helpString, "Event interface for CtlQORVIpcam2 Control");
    EXPECT_FALSE(TypeLibEvents().flags & TYPEFLAG_FHIDDEN);
    // Exactly one class is expected, which also makes taking element 0 below valid.
    ASSERT_EQ(lib.coclasses.size(), 1u);
    const vq::com::TypeCoClass& c = lib.coclasses[0];
    EXPECT_EQ(c.clsid, CLSID_CtlQORVIpcam);
    EXPECT_EQ(c.name, "CtlQORVIpcam");
    EXPECT_EQ(c.helpString, "CtlQORVIpcam2 Control");
    // Compared as a whole and not bit by bit, so an additional class flag would fail the test.
    EXPECT_EQ(c.flags, static_cast<uint32_t>(TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL));
    // A host takes its methods from the default interface and its events from the default source;
    // swapping the two would break scripts that rely on the defaults.
    EXPECT_EQ(c.defaultInterface, DIID__DCtlQORVIpcam);
    EXPECT_EQ(c.defaultSource, DIID__DCtlQORVIpcamEvents);
}

TEST(EventMap, HoldsTheFourCustomAndTenStockEvents) {
    const auto& entries = ctl::EventMap().Entries();
    // The event map and the type library are each checked against the table's 14 rows, so an event
    // added to just one of them is noticed.
    ASSERT_EQ(entries.size(), std::size(kEvents));
    ASSERT_EQ(TypeLibEvents().members.size(), std::size(kEvents));
    for (const Event& ev : kEvents) {
        std::vector<Param> params = Params(ev.params);
        const vq::com::EventEntry* e = ctl::EventMap().Find(ev.id);
        ASSERT_NE(e, nullptr) << ev.id;
        EXPECT_EQ(e->name, ev.name);
        std::vector<VARTYPE> fired = Kinds(params);
        // The one event where the two lists differ: the map fires it with a VT_I4 while the type
        // library shows no parameter. Just the expectation for the map is replaced; `params` stays
        // empty for the type library checks below.
        if (ev.id == ctl::kDispidReadyStateChange) fired = {VT_I4}; // the ready state
        EXPECT_EQ(e->params, fired) << ev.name;
        const vq::com::TypeMember* t = TypeLibEvents().Find(ev.id);
        ASSERT_NE(t, nullptr) << ev.id;
        EXPECT_EQ(t->name, ev.name);
        // An event returns nothing, which the type library records as VT_EMPTY.
        EXPECT_EQ(t->result, VT_EMPTY);
        ASSERT_EQ(t->params.size(), params.size()) << ev.name;
        for (size_t i = 0; i < params.size(); ++i) {
            EXPECT_EQ(t->params[i].kind, params[i].kind) << ev.name << " " << i;
            EXPECT_EQ(t->params[i].name, params[i].name) << ev.name << " " << i;
            // The variant type is VT_I4 for positions and plain longs alike, so the OLE type name
            // is what marks a pixel coordinate, a different one for x and for y.
            if (params[i].letter == 'P') {
                EXPECT_EQ(t->params[i].typeName, params[i].name == "x" ? "OLE_XPOS_PIXELS" : "OLE_YPOS_PIXELS");
            }
        }
    }
}

TEST(DispatchMap, OnlyTheNineStubsAreBoundAndEveryOtherMemberAnswersNotImplemented) {
    // The ids that have a handler in the map itself. Binding another member there means adding its
    // id here, or both checks in the loop fail for it.
    const std::set<DISPID> stubs = {17, 19, 20, 130, 131, 132, 133, 134, 135};
    ComPtr<IDispatch> d = MapDispatch();
    for (const vq::com::DispEntry& e : ctl::DispatchMap().Entries()) {
        // Checked both ways: an id in the set must be bound, and one outside it must not be.
        EXPECT_EQ(e.handler != vq::com::kNotBound, stubs.count(e.dispid) == 1) << e.name;
        // The arguments follow the entry's own kinds, so the call passes the count and type checks
        // and its result comes from the handler, or from there being none.
        std::vector<Arg> args;
        for (VARTYPE k : e.params)
            args.push_back(Default(k));
        Result r;
        // An unbound member is known but answers E_NOTIMPL, unlike an id missing from the map,
        // which gives DISP_E_MEMBERNOTFOUND.
        EXPECT_EQ(vq::com::host::Invoke(d.Get(), e.dispid, args, &r), stubs.count(e.dispid) ? S_OK : E_NOTIMPL)
            << e.name;
    }
}

TEST(DispatchMap, TheStubsAnswerWithoutDoingAnything) {
    ComPtr<IDispatch> d = MapDispatch();
    // One call with its arguments and the expected result. The value is 64 bits wide so that it
    // can hold a signed and an unsigned 32-bit result alike.
    struct Case {
        DISPID id;
        std::vector<Arg> args;
        VARTYPE vt;
        int64_t value;
    };
    // Most stubs answer -1 whatever they are given, and 130 answers an unsigned 0. Method 133
    // looks at its arguments: with an empty or null second text and flags 0 it gives -1, but
    // "UTF-8" as second text or flags of 1 gives -10.
    const std::vector<Case> cases = {
        {17, {Arg::AnsiText("OEM")}, VT_I4, -1},
        {17, {Arg::NullText()}, VT_I4, -1},
        {19, {Arg::Long(1)}, VT_I4, -1},
        {20, {Arg::Long(3)}, VT_I4, -1},
        {135, {Arg::Long(2)}, VT_I4, -1},
        {131, {Arg::Long(1), Arg::AnsiText("10.0.0.1"), Arg::Long(5000)}, VT_I4, -1},
        {132, {Arg::Long(1), Arg::NullText(), Arg::Long(5000)}, VT_I4, -1},
        {130, {Arg::AnsiText("cam")}, VT_UI4, 0},
        {134, {}, VT_I4, -1},
        {133, {Arg::AnsiText("GBK"), Arg::NullText(), Arg::ULong(0)}, VT_I4, -1},
        {133, {Arg::AnsiText("GBK"), Arg::AnsiText(""), Arg::ULong(0)}, VT_I4, -1},
        {133, {Arg::NullText(), Arg::NullText(), Arg::ULong(0)}, VT_I4, -1},
        {133, {Arg::AnsiText("GBK"), Arg::AnsiText("UTF-8"), Arg::ULong(0)}, VT_I4, -10},
        {133, {Arg::AnsiText("GBK"), Arg::NullText(), Arg::ULong(1)}, VT_I4, -10},
    };
    for (const Case& c : cases) {
        Result r;
        ASSERT_EQ(vq::com::host::Invoke(d.Get(), c.id, c.args, &r), S_OK) << c.id;
        EXPECT_EQ(r.value.vt, c.vt) << c.id;
        // Reads the union member that fits the result type and widens it before comparing, so that
        // -1 stays -1 and is not taken for a large unsigned number.
        EXPECT_EQ(c.vt == VT_UI4 ? int64_t{r.value.ulVal} : int64_t{r.value.lVal}, c.value) << c.id;
    }
    // Count and kinds are checked before the stub.
    EXPECT_EQ(vq::com::host::Invoke(d.Get(), 133, {Arg::AnsiText("GBK"), Arg::NullText()}), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(vq::com::host::Invoke(d.Get(), 133, {Arg::Long(1), Arg::NullText(), Arg::ULong(0)}), DISP_E_TYPEMISMATCH);
}

TEST(DispatchMap, TheMapAndTheTypeLibraryResolveNamesEachFromItsOwnList) {
    ComPtr<IDispatch> d = MapDispatch();
    ComPtr<ITypeInfo> info;
    // Works because MapDispatch passed the type library's interface along; its names come from the
    // library and not from the map.
    ASSERT_EQ(d->GetTypeInfo(0, 0, info.Put()), S_OK);
    // Converts the name to a wide string, runs the given lookup and returns both result and id.
    // The id starts at 0, which is not an id in the table.
    auto resolve = [](auto&& lookup, const char* name) {
        vq::com::Bstr n = vq::com::Bstr::FromAnsi(name);
        LPOLESTR names[1] = {n.Get()};
        DISPID id = 0;
        HRESULT hr = lookup(names, &id);
        return std::make_pair(hr, id);
    };
    // The two lookups take different argument lists; these wrappers give them one shape, so that
    // `resolve` can serve both.
    auto byMap = [&](LPOLESTR* names, DISPID* id) { return d->GetIDsOfNames(GUID_NULL, names, 1, 0, id); };
    auto byLib = [&](LPOLESTR* names, DISPID* id) { return info->GetIDsOfNames(names, 1, id); };
    for (const Member& m : kMembers) {
        auto map = resolve(byMap, m.name);
        auto lib = resolve(byLib, m.name);
        EXPECT_EQ(map.first, m.where == TypeLibOnly ? DISP_E_UNKNOWNNAME : S_OK) << m.name;
        EXPECT_EQ(lib.first, m.where == MapOnly ? DISP_E_UNKNOWNNAME : S_OK) << m.name;
        // The id is compared only where the name should be found, as an unknown name has no id to
        // check.
        if (m.where != TypeLibOnly) {
            EXPECT_EQ(map.second, m.id);
        }
        if (m.where != MapOnly) {
            EXPECT_EQ(lib.second, m.id);
        }
    }
    // Names are matched without regard to case, as scripting hosts may send them in any spelling.
    // The next check shows the same for the type library.
    EXPECT_EQ(resolve(byMap, "setlocalcharset").second, 133);
    // A host that found SetRtpTimeout in the type library still cannot call it.
    EXPECT_EQ(resolve(byLib, "SETRTPTIMEOUT").second, 78);
    EXPECT_EQ(vq::com::host::Invoke(d.Get(), 78, {Arg::Long(1000)}), DISP_E_MEMBERNOTFOUND);
}

TEST(Resources, CarryTheModulesStringsBitmapsPageAndTypeLibrary) {
    const vq::com::ResourceTable& r = ctl::Resources();
    // The resources carry language 2052, while the type library is registered under 0x409, which
    // is 1033; the two are separate settings.
    EXPECT_EQ(ctl::ResourceLanguage(), 2052);
    struct Text {
        UINT id;
        const char* text;
    };
    for (const Text& t :
         {Text{1, "CtlQORVIpcam2 Control"}, Text{2, "CtlQORVIpcam2 Property Page"}, Text{200, "General"}}) {
        // Stops before the dereference below if the string is missing.
        ASSERT_NE(r.String(t.id), nullptr) << t.id;
        EXPECT_EQ(*r.String(t.id), t.text);
    }
    const vq::com::BitmapResource* toolbox = r.Bitmap(223);
    ASSERT_NE(toolbox, nullptr);
    EXPECT_EQ(toolbox->width, 16);
    EXPECT_EQ(toolbox->height, 15);
    EXPECT_EQ(toolbox->bitCount, 4);
    // Four bits per pixel can address 16 colours, so the palette must have 16 entries.
    EXPECT_EQ(toolbox->palette.size(), 16u);
    // 16 pixels of 4 bits are 64 bits, or 8 bytes, already a multiple of four, so rows need no
    // padding: 8 * 15 = 120 bytes.
    EXPECT_EQ(toolbox->bits.size(), 8u * 15);
    const vq::com::BitmapResource* background = r.Bitmap(234);
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->width, 640);
    EXPECT_EQ(background->height, 480);
    EXPECT_EQ(background->bitCount, 24);
    // A row is 640 * 3 = 1920 bytes, which also divides by four, so the 480 rows together take
    // 921600 bytes without padding.
    EXPECT_EQ(background->bits.size(), 640u * 3 * 480);
    // One picture: the engine's bitmap 234, as the panes load it, rows bottom up here.
    CDrawWnd pane;
    // Loads the picture through the engine's own path, to compare it with the copy in the module's
    // resource table.
    HBITMAP loaded = pane.LoadBitmapResource(234);
    ASSERT_NE(loaded, nullptr);
    BITMAP bm{};
    // GetObjectA returns the number of bytes it filled in, so anything but the full structure size
    // means the bitmap data cannot be used.
    ASSERT_EQ(GetObjectA(loaded, sizeof bm, &bm), static_cast<int>(sizeof bm));
    // The size has to be right before the loop, which steps through rows up to 479 and reads 640
    // pixels from each.
    ASSERT_EQ(bm.bmWidth, 640);
    ASSERT_EQ(bm.bmHeight, 480);
    const auto* top = static_cast<const uint8_t*>(bm.bmBits);
    // Samples the two rows at the top, the two around the middle and the last one. Row 0 here is
    // row 479 of the resource and row 239 is row 240, so a picture stored the wrong way up would
    // show.
    for (int y : {0, 1, 239, 240, 479}) {
        // Each side steps by its own row length, and just the 1920 bytes of pixels are compared,
        // so any padding would not matter.
        const uint8_t* row = top + static_cast<size_t>(bm.bmWidthBytes) * y;
        EXPECT_TRUE(std::equal(row, row + 640 * 3, background->bits.data() + background->Stride() * (479 - y))) << y;
    }
    const vq::com::DialogResource* page = r.Dialog(200);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->cx, 250);
    EXPECT_EQ(page->cy, 62);
    EXPECT_EQ(page->font, "MS Sans Serif");
    EXPECT_EQ(page->pointSize, 8);
    // The property page has a single item, the static text checked below, which also makes taking
    // element 0 valid.
    ASSERT_EQ(page->items.size(), 1u);
    EXPECT_EQ(page->items[0].windowClass, "STATIC");
    EXPECT_EQ(page->items[0].text,
              "TODO: Place controls to manipulate properties of CtlQORVIpcam2 Control on this dialog.");
    // Compares addresses: the resource must be the very table that the other tests examine, not an
    // equal copy.
    EXPECT_EQ(r.TypeLib(1), &ctl::TypeLibrary());
    // An id that is not in the string table answers null and not an empty string.
    EXPECT_EQ(r.String(3), nullptr);
}
