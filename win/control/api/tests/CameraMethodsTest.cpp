// The camera methods' rows: each check on its edges, read directly from the rows, and the steps
// before any request (not initialised, empty account) through a control that has no SIP thread.
#include <gtest/gtest.h>

#include <string>

#include "CameraMethods.h"
#include "CtlQORVIpcamCtrl.h"
#include "w32/winsock2.h"

using ctl::CameraArgs;
using ctl::CCtlQORVIpcamCtrl;
using ctl::FindCameraMethod;
using vq::com::ComPtr;

namespace {

// Tests the table that describes the camera methods, and the control methods named after its rows,
// without sending a request. The row tests look a row up by method name, call its check with
// numbers and texts packed by this helper, and compare its SIP method, operation and result form.
// Another test joins the same rows to the control's dispatch map through their dispids. The last
// test calls the members on a control that was never initialised, so the answers come from the
// state test alone. The list fills `n` by position, and the payload type is 97 unless a case gives
// another.
CameraArgs args(std::initializer_list<int32_t> n, const char* t0 = nullptr, const char* t1 = nullptr,
                int32_t payloadType = 97) {
    CameraArgs a;
    int i = 0;
    // The list's length is not compared with the size of `n`, so a case must not give more numbers
    // than the array holds.
    for (int32_t v : n)
        a.n[i++] = v;
    a.t[0] = t0;
    a.t[1] = t1;
    a.payloadType = payloadType;
    return a;
}

// Values come in pairs around a limit, so a bound moved by one fails a case: brightness 255 passes
// and 256 does not. Some limits depend on another argument. SetReboot refuses {2, 0} but takes {1,
// -5}, so the second number counts only with type 2. PanControlEx takes value 0 with "left" and
// "ClearPreset" but not with "GoToPreset", which runs from 1 to 128. SetBitrate depends on the
// payload type: 2048 passes with 97 and fails with 98, 32 does the reverse, and 300 passes only
// with 96.
TEST(CameraMethodRows, ChecksOnTheirEdges) {
    struct Case {
        const char* method;
        CameraArgs args;
        bool passes;
    } cases[] = {
        {"SetBrightness", args({255}), true},
        {"SetBrightness", args({0}), true},
        {"SetBrightness", args({256}), false},
        {"SetBrightness", args({-1}), false},
        {"SetContrast", args({256}), false},
        {"SetSaturation", args({-1}), false},
        {"SetNightSion", args({2}), true},
        {"SetNightSion", args({3}), false},
        {"SetAudioInput", args({1}), true},
        {"SetAudioInput", args({2}), false},
        {"SetRegisterExpiry", args({59}), false},
        {"SetRegisterExpiry", args({60}), true},
        {"SetReboot", args({2, 0}), false},
        {"SetReboot", args({2, 1}), true},
        {"SetReboot", args({1, -5}), true},
        {"SetReboot", args({0, -100}), true},
        {"SetReboot", args({3, 10}), false},
        {"SetReboot", args({-1, 10}), false},
        {"SetTotalAlert", args({1}), true},
        {"SetTotalAlert", args({2}), false},
        // switch, interval, left, top, right, bottom, sensitivity
        {"SetVmdAlert", args({1, 0, 0, 0, 100, 100, 0}), true},
        {"SetVmdAlert", args({1, 0, 0, 0, 101, 100, 0}), false},
        {"SetVmdAlert", args({1, 0, 0, 0, 100, 100, 11}), false},
        {"SetVmdAlert", args({1, -1, 0, 0, 100, 100, 0}), false},
        {"SetVmdAlert", args({2, 0, 0, 0, 100, 100, 0}), false},
        {"SetVmdAlert", args({0, 5, -1, 0, 100, 100, 0}), false},
        // line, value, interval; start, stop
        {"SetDido", args({-3, 1, 0}, "08:00", "09:00"), true},
        {"SetDido", args({0, 1, 0}, "08:00", ""), false},
        {"SetDido", args({0, 1, 0}, nullptr, "09:00"), false},
        {"SetDido", args({0, 2, 0}, "08:00", "09:00"), false},
        {"SetDido", args({0, 1, -1}, "08:00", "09:00"), false},
        // value; action
        {"PanControl", args({1}, "left"), true},
        {"PanControl", args({5}, "slowdown"), true},
        {"PanControl", args({1}, "Left"), false},
        {"PanControl", args({1}, "left "), false},
        {"PanControl", args({0}, "left"), false},
        {"PanControl", args({6}, "left"), false},
        {"PanControl", args({1}, "GoToPreset"), false},
        // speed, value; action
        {"PanControlEx", args({0, 0}, "left"), true},
        {"PanControlEx", args({5, 5}, "hvscan"), true},
        {"PanControlEx", args({6, 1}, "left"), false},
        {"PanControlEx", args({0, 6}, "left"), false},
        {"PanControlEx", args({0, 128}, "GoToPreset"), true},
        {"PanControlEx", args({0, 129}, "GoToPreset"), false},
        {"PanControlEx", args({0, 0}, "GoToPreset"), false},
        {"PanControlEx", args({0, 0}, "ClearPreset"), true},
        {"PanControlEx", args({0, 1}, "clearpreset"), false},
        {"SetFrameSize", args({3}), true},
        {"SetFrameSize", args({4}), false},
        {"SetFrameRate", args({0}), false},
        {"SetFrameRate", args({1}), true},
        {"SetFrameRate", args({30}), true},
        {"SetFrameRate", args({31}), false},
        {"SetImageQuality", args({5}), true},
        {"SetImageQuality", args({0}), false},
        {"SetBitrate", args({300}, nullptr, nullptr, 97), false},
        {"SetBitrate", args({300}, nullptr, nullptr, 96), true},
        {"SetBitrate", args({-1}, nullptr, nullptr, 96), false},
        {"SetBitrate", args({2048}, nullptr, nullptr, 97), true},
        {"SetBitrate", args({2048}, nullptr, nullptr, 98), false},
        {"SetBitrate", args({32}, nullptr, nullptr, 98), true},
        {"SetBitrate", args({32}, nullptr, nullptr, 97), false},
        // frame size, quality, bit rate
        {"SetVisualEffect", args({2, 5, 512}), true},
        {"SetVisualEffect", args({4, 5, 512}), false},
        {"SetVisualEffect", args({2, 6, 512}), false},
        {"SetVisualEffect", args({2, 5, 500}), false},
        {"SetVisualEffect", args({2, 5, 500}, nullptr, nullptr, 96), true},
    };
    for (const Case& c : cases) {
        const ctl::CameraMethodRow* row = FindCameraMethod(c.method);
        // A missing row must end the test here, because the lines below read through the pointer.
        ASSERT_NE(row, nullptr) << c.method;
        // A row may have a null check, as the getters do, so a method listed above that lost its
        // check would otherwise be a call through null.
        ASSERT_NE(row->check, nullptr) << c.method;
        // The message shows the first two numbers only; for cases that differ in a later number, a
        // text or the payload type, find the row by its expected result.
        EXPECT_EQ(row->check(c.args), c.passes) << c.method << " " << c.args.n[0] << "," << c.args.n[1];
    }
}

// Guards the table as a whole: its size, the split between the two SIP methods, and the rules that
// tie a row's name to its check and result form. Adding or removing a row means changing the
// counts here.
TEST(CameraMethodRows, OperationsAndForms) {
    size_t count = 0;
    const ctl::CameraMethodRow* rows = ctl::CameraMethodRows(&count);
    EXPECT_EQ(count, 22u + 18u) << "the settings and the controls (CamInfoTrim has rows of its own)";
    int messages = 0;
    for (size_t i = 0; i < count; ++i) {
        const ctl::CameraMethodRow& r = rows[i];
        // The comparison adds 1 for a MESSAGE row and 0 for another; the total of 22 below leaves
        // 18 of the 40 rows for the other method.
        messages += r.method == SIP_COMMAND_MESSAGE;
        // Getters have no check; every setter but the zooms and the two reports has one.
        const std::string name = r.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: "GetReboot" matches and "SetReboot" does not.
        if (name.rfind("Get", 0) == 0 || name.rfind("Query", 0) == 0) {
            EXPECT_EQ(r.check, nullptr) << name;
            // A getter has a value to hand back, so the form Zero would lose it.
            EXPECT_NE(r.form, ctl::CameraResultForm::Zero) << name;
        }
        if (r.form == ctl::CameraResultForm::Text) {
            // The text size belongs to the row: 64 for GetVisualEffect and 128 for the other text
            // results.
            EXPECT_EQ(r.textSize, name == "GetVisualEffect" ? 64u : 128u) << name;
        }
    }
    EXPECT_EQ(messages, 22);
    // An operation number means something only together with its SIP method: 16 is SetNightSion as
    // a MESSAGE and SetFrameRate as an INFO. Both are therefore compared.
    struct Case {
        const char* name;
        SipCommandMethod method;
        int32_t operation;
    } ops[] = {{"SetBrightness", SIP_COMMAND_MESSAGE, 2}, {"SetNightSion", SIP_COMMAND_MESSAGE, 16},
               {"SetReboot", SIP_COMMAND_MESSAGE, 32},    {"RemoteUpdateConfigInfo", SIP_COMMAND_MESSAGE, 38},
               {"PanControlEx", SIP_COMMAND_INFO, 24},    {"SetFrameRate", SIP_COMMAND_INFO, 16},
               {"ZoomReset", SIP_COMMAND_INFO, 6},        {"ReportRtpLinkStatus", SIP_COMMAND_INFO, 23}};
    for (const Case& c : ops) {
        const ctl::CameraMethodRow* row = FindCameraMethod(c.name);
        ASSERT_NE(row, nullptr) << c.name;
        EXPECT_EQ(row->method, c.method) << c.name;
        EXPECT_EQ(row->operation, c.operation) << c.name;
    }
    EXPECT_EQ(FindCameraMethod("setbrightness"), nullptr) << "names compare whole";
}

// Each trim type maps to a SIP method, an operation and two step sizes, the small one at index 0
// and the large one at index 1. Type 2, for example, gives MESSAGE operation 2, the same pair
// SetBrightness has, with steps of -10 and 10.
TEST(CameraMethodRows, TrimTypes) {
    struct Case {
        int32_t type;
        SipCommandMethod method;
        int32_t operation, small, large;
    } cases[] = {{0, SIP_COMMAND_INFO, 16, -1, 1},
                 {2, SIP_COMMAND_MESSAGE, 2, -10, 10},
                 {3, SIP_COMMAND_MESSAGE, 4, -10, 10},
                 {4, SIP_COMMAND_MESSAGE, 6, -10, 10},
                 {5, SIP_COMMAND_INFO, 18, -1, 1}};
    for (const Case& c : cases) {
        const ctl::TrimRow* row = ctl::FindTrimRow(c.type);
        ASSERT_NE(row, nullptr) << c.type;
        EXPECT_EQ(row->method, c.method);
        EXPECT_EQ(row->operation, c.operation);
        EXPECT_EQ(row->steps[0], c.small);
        EXPECT_EQ(row->steps[1], c.large);
    }
    // Type 1 lies between valid types and still has no row, so a plain range test on the type
    // would not be enough; 6 and -1 lie just outside.
    for (int32_t type : {1, 6, -1})
        EXPECT_EQ(ctl::FindTrimRow(type), nullptr) << type;
}

// The rows and the dispatch map are separate tables joined by dispid. A row whose id is missing,
// or belongs to another name, would leave a script calling the wrong member or none.
TEST(CameraMethodRows, EveryRowIsBoundUnderItsDispid) {
    const vq::com::DispatchTable& map = ctl::ControlDispatchMap();
    size_t count = 0;
    const ctl::CameraMethodRow* rows = ctl::CameraMethodRows(&count);
    for (size_t i = 0; i < count; ++i) {
        const vq::com::DispEntry* e = map.Find(rows[i].dispid);
        ASSERT_NE(e, nullptr) << rows[i].name;
        EXPECT_EQ(e->name, rows[i].name);
        // An entry can exist in the map with no handler behind it, so finding the id is not
        // sufficient.
        EXPECT_NE(e->handler, vq::com::kNotBound) << rows[i].name;
        // Both directions are checked: a text row must be declared as text in the map, and a row
        // of another form must not be.
        EXPECT_EQ(e->result == vq::com::kText, rows[i].form == ctl::CameraResultForm::Text) << rows[i].name;
    }
    // These ids are written out instead of being read from the rows. Only a bound handler is asked
    // of them; the name just labels a failure.
    for (DISPID id : {27, 28, 29, 30, 31, 32, 33, 34, 35, 63, 64, 75, 118, 119}) {
        const vq::com::DispEntry* e = map.Find(id);
        ASSERT_NE(e, nullptr) << id;
        EXPECT_NE(e->handler, vq::com::kNotBound) << e->name;
    }
}

// ---- Before any request -------------------------------------------------------------------------

class CameraMethodsUninitialised : public ::testing::Test {
protected:
    void SetUp() override {
        // Winsock is started before the control is made, and a failure here keeps the test body
        // from running.
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        control = ComPtr<CCtlQORVIpcamCtrl>(new CCtlQORVIpcamCtrl);
    }
    void TearDown() override {
        // The control is let go before Winsock is shut down. Left to the member's destructor, it
        // would go only after WSACleanup, since the fixture is destroyed after TearDown.
        control.Reset();
        WSACleanup();
    }
    WSADATA wsa{};
    ComPtr<CCtlQORVIpcamCtrl> control;
};

// Init is never called, so numeric members must answer -2 and text members "<NULL>". An
// out-of-range brightness and an empty account also give -2, which fixes the order: state first,
// then arguments.
TEST_F(CameraMethodsUninitialised, EveryMemberAnswersNotInitialised) {
    CCtlQORVIpcamCtrl& c = *control.Get();
    const char* a = "camera";
    // The calls run in the order written while the array is filled, so the index printed on a
    // failure counts the calls from 0.
    const int32_t longs[] = {c.GetBrightness(a), c.SetBrightness(a, 1), c.SetReboot(a, 1, 0),
                             c.SetTotalAlert(a, 1, "x", "y"), c.SetVmdAlert(a, 1, "", "", 0, 0, 0, 0, 0, 0),
                             c.SetDido(a, 0, 1, "x", "y", 0), c.RemoteUpdateConfigInfo(a, 1, 1), c.GetPanAbility(a),
                             c.PanControl(a, "left", 1), c.PanControlEx(a, "left", 0, 0), c.ZoomIn(a),
                             c.SetFrameRate(a, 10), c.SetBitrate(a, 0), c.SetVisualEffect(a, 2, 5, 512),
                             c.CamInfoTrim(a, 0, 1), c.ReportRtpLinkStatus(a, "", 0, 1, "", "", "", ""),
                             c.UpdateFirmware(a, 0, "s", "u", "p", "m", "o", "v", "f"), c.GetFrameRateHeld(a),
                             // A failed check does not come first: the state does.
                             c.SetBrightness(a, 256), c.SetBrightness("", 1)};
    for (size_t i = 0; i < std::size(longs); ++i)
        EXPECT_EQ(longs[i], -2) << i;
    const std::string texts[] = {c.GetReboot(a),
                                 c.GetVmdAlert(a),
                                 c.GetDido(a),
                                 c.QueryNumOfRtpLinks(a),
                                 c.GetVisualEffect(a),
                                 c.QueryFirmware(a, "m", "o", "v"),
                                 c.ListMediaStorage(a, "", 0, 0, "", 0),
                                 c.QueryMediaStorageInfo(a, "")};
    for (const std::string& t : texts)
        EXPECT_EQ(t, "<NULL>");
    // Remote configuration: Init answers 0 without a session, the others DevSetup's bad handle.
    EXPECT_EQ(c.RemoteConfigInit(a, 5000, 1), 0);
    // Session 1 was not opened by anyone: the Init above answered 0, which here stands for no
    // session, while the calls on a session report failure as -1 or "<NULL>".
    EXPECT_EQ(c.RemoteConfigUninit(1), -1);
    EXPECT_EQ(c.RemoteConfigAdd(1, 0xFD00000B, "yes", 1), -1);
    EXPECT_EQ(c.RemoteConfigExport(1, 0xFD00000B), "<NULL>");
    EXPECT_EQ(c.RemoteConfigQueryErrorCode(1), -1);
}

} // namespace
