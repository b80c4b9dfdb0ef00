// The control wrapper: every member one method call by dispid with its arguments in order and
// the control's result unchanged, held against the control's own dispatch map; the failure forms
// of a call that fails in itself; the binding by data exchange in the dialog's place with the
// dialog's event sink; the busy bracket.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "ControlRig.h"
#include "PostBox/PostBox.h"
#include "com/Dispatch.h"
#include "ctl/CtlGuids.h"
#include "ctl/ScriptingMaps.h"

using app::ControlArg;
using controltest::ControlTest;
using controltest::OpenBoxes;
using controltest::VideoHost;
using skinapp::Pump;

namespace {

// Short forms of the two argument kinds, for the argument lists of InvokeLong.
ControlArg L(int32_t v) {
    return ControlArg::Long(v);
}
ControlArg T(const char* v) {
    return ControlArg::Text(v);
}

// One row of the table below. The call turns a number or a text result into a string, so that one
// comparison serves both kinds.
struct MemberCall {
    const char* name;
    DISPID dispid;
    bool named; // a method of its own, else the generic invocation
    std::function<std::string(CCtlQORVIpcam&)> call;
};

// Every member the application calls. Argument i carries 100 + i (long), 200 + i (unsigned) or
// "t<i>" (text), so that the order is seen in what the control receives.
const std::vector<MemberCall>& MemberCalls() {
    // A new entry in ControlMethods needs a row here too, or the coverage check at the end of the
    // first test fails. The number in an argument follows its position, counted from 0:
    // SetRtpAssembleMode takes a long and an unsigned and so gets 100 and 201u. Rows run in this
    // order, which puts acquire (98) directly before release (99).
    static const std::vector<MemberCall> calls = {
        {"Init", 1, true, [](CCtlQORVIpcam& c) { return std::to_string(c.Init(100, 101, 102)); }},
        {"Register", 2, true, [](CCtlQORVIpcam& c) { return std::to_string(c.Register("t0", 101, 102)); }},
        {"Invite", 4, true, [](CCtlQORVIpcam& c) { return c.Invite("t0", 101, 102); }},
        {"Bye", 5, true, [](CCtlQORVIpcam& c) { return std::to_string(c.Bye("t0", 101)); }},
        {"UnInit", 6, true, [](CCtlQORVIpcam& c) { return std::to_string(c.UnInit(100)); }},
        {"SetDefaultConfigInfo", 7, true,
         [](CCtlQORVIpcam& c) {
             // Ten arguments of mixed kinds: longs at positions 0, 2 and 6, texts elsewhere. Two
             // neighbouring texts exchanged by the wrapper would show, as "t3" would arrive where
             // "t4" is expected.
             return std::to_string(c.SetDefaultConfigInfo(100, "t1", 102, "t3", "t4", "t5", 106, "t7", "t8", "t9"));
         }},
        {"AddDeviceServiceInfo", 8, true,
         [](CCtlQORVIpcam& c) {
             // Also ten arguments, but with the longs at 0, 4 and 8, so this call cannot be copied
             // from the one above.
             return std::to_string(c.AddDeviceServiceInfo(100, "t1", "t2", "t3", 104, "t5", "t6", "t7", 108, "t9"));
         }},
        {"RecordStart", 10, true, [](CCtlQORVIpcam& c) { return std::to_string(c.RecordStart("t0")); }},
        {"RecordStop", 11, true, [](CCtlQORVIpcam& c) { return std::to_string(c.RecordStop()); }},
        {"SnapPicture", 12, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SnapPicture("t0")); }},
        {"SetVideoEncryptionInfo", 14, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.SetVideoEncryptionInfo(100, "t1")); }},
        {"SetBack2BackMode", 15, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SetBack2BackMode(100)); }},
        {"SetB2BUserAuth", 16, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SetB2BUserAuth("t0", "t1")); }},
        {"SetBackgroundImage", 21, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SetBackgroundImage("t0")); }},
        {"DisplayMessage", 23, true, [](CCtlQORVIpcam& c) { return std::to_string(c.DisplayMessage(100, 101, "t2")); }},
        {"DisplayMessageEx", 24, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.DisplayMessageEx(100, 101, "t2")); }},
        {"GetRtpPacketLostRate", 25, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.GetRtpPacketLostRate("t0")); }},
        {"GetRtpStyle", 26, true, [](CCtlQORVIpcam& c) { return std::to_string(c.GetRtpStyle("t0")); }},
        {"RemoteConfigInit", 27, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.RemoteConfigInit("t0", 101, 102)); }},
        {"RemoteConfigAdd", 28, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.RemoteConfigAdd(100, 101, "t2", 103)); }},
        {"RemoteConfigQuery", 31, true, [](CCtlQORVIpcam& c) { return std::to_string(c.RemoteConfigQuery(100)); }},
        {"RemoteConfigExport", 32, true, [](CCtlQORVIpcam& c) { return c.RemoteConfigExport(100, 101); }},
        {"RemoteConfigCommit", 33, true, [](CCtlQORVIpcam& c) { return std::to_string(c.RemoteConfigCommit(100)); }},
        {"RemoteConfigUninit", 34, true, [](CCtlQORVIpcam& c) { return std::to_string(c.RemoteConfigUninit(100)); }},
        {"RemoteConfigQueryErrorCode", 35, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.RemoteConfigQueryErrorCode(100)); }},
        {"SetImageQuality", 43, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SetImageQuality("t0", 101)); }},
        {"SetAudioInput", 47, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SetAudioInput("t0", 101)); }},
        {"SetVisualEffect", 53, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.SetVisualEffect("t0", 101, 102, 103)); }},
        {"SetFrameSize", 66, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SetFrameSize("t0", 101)); }},
        {"SetBitrate", 70, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SetBitrate("t0", 101)); }},
        {"PanControl", 71, true, [](CCtlQORVIpcam& c) { return std::to_string(c.PanControl("t0", "t1", 102)); }},
        {"ZoomIn", 72, true, [](CCtlQORVIpcam& c) { return std::to_string(c.ZoomIn("t0")); }},
        {"ZoomOut", 73, true, [](CCtlQORVIpcam& c) { return std::to_string(c.ZoomOut("t0")); }},
        {"SetConfigTimeout", 77, false, [](CCtlQORVIpcam& c) { return std::to_string(c.InvokeLong(77, {L(100)})); }},
        {"SetVideoRotate", 79, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SetVideoRotate("t0", 101, 102)); }},
        {"RemoteUpdateConfigInfo", 81, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.RemoteUpdateConfigInfo("t0", 101, 102)); }},
        {"TalkStart", 82, true, [](CCtlQORVIpcam& c) { return std::to_string(c.TalkStart("t0")); }},
        {"TalkStop", 83, true, [](CCtlQORVIpcam& c) { return std::to_string(c.TalkStop()); }},
        {"GetRtpAssembleMode", 89, true, [](CCtlQORVIpcam& c) { return std::to_string(c.GetRtpAssembleMode(200u)); }},
        {"SetRtpAssembleMode", 90, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.SetRtpAssembleMode(100, 201u)); }},
        {"GetRealTimeFrameSize", 93, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.GetRealTimeFrameSize("t0", 101)); }},
        {"AcquireSessionIdleStatus", 98, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.AcquireSessionIdleStatus()); }},
        {"ReleaseSessionIdleStatus", 99, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.ReleaseSessionIdleStatus()); }},
        {"SetVideoBufferingMode", 110, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.SetVideoBufferingMode(100, 101)); }},
        {"SetAudioBufferingMode", 112, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.SetAudioBufferingMode(100, 101)); }},
        {"PanControlEx", 113, true,
         [](CCtlQORVIpcam& c) { return std::to_string(c.PanControlEx("t0", "t1", 102, 103)); }},
        {"SetRtpIntelliECMode", 115, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SetRtpIntelliECMode(100)); }},
        {"SetRtpFixMode", 117, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SetRtpFixMode(100)); }},
        {"ListMediaStorage", 118, true,
         [](CCtlQORVIpcam& c) { return c.ListMediaStorage("t0", "t1", 102, 103, "t4", 105); }},
        {"SetMFileAttr", 121, true, [](CCtlQORVIpcam& c) { return std::to_string(c.SetMFileAttr("t0", "t1")); }},
        {"QueryPTimeAttr", 122, true, [](CCtlQORVIpcam& c) { return std::to_string(c.QueryPTimeAttr("t0")); }},
        {"QueryVideoRtpTraffic", 123, false,
         [](CCtlQORVIpcam& c) {
             // The generic call takes its dispid and argument kinds from the caller rather than
             // from a method signature, so a mistake here would not be caught at compile time but
             // by the comparison with the two tables.
             return std::to_string(c.InvokeLong(123, {T("t0"), L(101)}));
         }},
    };
    return calls;
}

// Translates a letter of ControlCall::Kinds into the type the control's map uses. Anything other
// than L or U counts as text, so a further kind would need a branch of its own.
VARTYPE KindOf(char k) {
    return k == 'L' ? VT_I4 : k == 'U' ? VT_UI4 : VT_BSTR;
}

// Compares three things for each member: the call that the fake received, the application's row
// for that dispid, and the entry in the control's own dispatch map. A change to one of them
// without the others fails here.
TEST_F(ControlTest, EveryMemberIsOneMethodCallWithTheKindsOfTheControlsOwnMap) {
    VideoHost dialog;
    ASSERT_TRUE(dialog.Open());
    vq::apptest::FakeControl* fake = host.Control(app::kShowVideoControlId);
    ASSERT_NE(fake, nullptr);
    for (const app::ControlMethod& m : app::ControlMethods()) {
        // Gives each dispid an answer of its own, so a result from the wrong method is recognised:
        // 71 answers -1071 and 72 answers -1072. The text answer is set alongside for the members
        // that return text.
        fake->setDefault(m.dispid, -1000 - m.dispid);
        fake->setDefaultText(m.dispid, "answer " + std::to_string(m.dispid));
    }
    // A set, so a dispid called by two rows would count once and could not hide a missing one.
    std::set<DISPID> covered;
    for (const MemberCall& c : MemberCalls()) {
        SCOPED_TRACE(c.name);
        // The calls pile up in the fake over the whole loop, so the check is on growth by one
        // rather than on the total.
        const size_t before = fake->calls.size();
        const std::string answer = c.call(dialog.m_ctl);
        // Fatal, because the checks below read the last recorded call, and that has to be the one
        // just made.
        ASSERT_EQ(fake->calls.size(), before + 1) << "one call per method";
        const vq::apptest::ControlCall& made = fake->calls.back();
        EXPECT_EQ(made.dispid, c.dispid);
        EXPECT_EQ(made.flags, DISPATCH_METHOD);
        covered.insert(made.dispid);

        // The wrapper's row, and the control's own entry, agree with what was sent.
        const app::ControlMethod* row = app::FindControlMethod(c.dispid);
        // Fatal, since the row is dereferenced next. It also rejects a dispid in the test table
        // that the application's table does not have.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->name, c.name);
        EXPECT_EQ(made.Kinds(), row->args);
        EXPECT_EQ(made.result, row->result);
        // This is the map of the real control, not of the fake, so the wrapper is held against
        // what the control declares.
        const vq::com::DispEntry* entry = ctl::DispatchMap().Find(c.dispid);
        ASSERT_NE(entry, nullptr) << "not in the control's map";
        EXPECT_TRUE(vq::com::SameName(entry->name, c.name)) << entry->name;
        // The counts must agree before the loop indexes entry->params by the position of the
        // arguments sent.
        ASSERT_EQ(entry->params.size(), made.args.size());
        for (size_t i = 0; i < made.args.size(); ++i) {
            EXPECT_EQ(entry->params[i], KindOf(made.Kinds()[i])) << "argument " << i;
            const ControlArg& a = made.args[i];
            // The expected value is rebuilt from the position: at position 2 a long must be 102,
            // an unsigned 202 and a text "t2". Arguments in the wrong order fail even when their
            // kinds are the same.
            switch (a.kind) {
            case ControlArg::Kind::Long:
                EXPECT_EQ(a.l, static_cast<int32_t>(100 + i)) << "argument " << i;
                break;
            case ControlArg::Kind::ULong:
                EXPECT_EQ(a.ul, static_cast<uint32_t>(200 + i)) << "argument " << i;
                break;
            case ControlArg::Kind::Text:
                EXPECT_EQ(a.text, "t" + std::to_string(i)) << "argument " << i;
                break;
            }
        }
        // Results come in two forms here: text is VT_BSTR in the control's map, and whatever is
        // not text must be VT_I4.
        EXPECT_EQ(entry->result, made.result == app::ControlResultKind::Text ? VT_BSTR : VT_I4);
        // The control's answer comes back unchanged (the bracket's two are IdleGate's).
        if (c.dispid == app::kDispidAcquireSessionIdleStatus || c.dispid == app::kDispidReleaseSessionIdleStatus)
            EXPECT_EQ(answer, "0");
        else if (made.result == app::ControlResultKind::Text)
            EXPECT_EQ(answer, "answer " + std::to_string(c.dispid));
        else
            EXPECT_EQ(answer, std::to_string(-1000 - c.dispid));
    }
    // Every row was called, and the names the application gives its own methods.
    EXPECT_EQ(covered.size(), app::ControlMethods().size());
    for (const app::ControlMethod& m : app::ControlMethods())
        EXPECT_TRUE(covered.count(m.dispid)) << m.name;
}

TEST_F(ControlTest, ACallThatFailsInItselfGivesMinusOneOrNullAndIsLoggedOnce) {
    VideoHost dialog;
    ASSERT_TRUE(dialog.Open());
    vq::apptest::FakeControl* fake = host.Control(app::kShowVideoControlId);
    ASSERT_NE(fake, nullptr);
    // From here on the fake fails the calls themselves, which is different from a call that
    // succeeds and returns an error number.
    fake->failCalls = true;
    testing::internal::CaptureStderr();
    // The result type decides the failure form: members returning a number give kCtlFailed and
    // members returning text give kCtlNullText. The generic InvokeLong behaves like the named
    // methods.
    EXPECT_EQ(dialog.m_ctl.Init(0, 0, 0), app::kCtlFailed);
    EXPECT_EQ(dialog.m_ctl.Invite("cam", 60, 0), app::kCtlNullText);
    EXPECT_EQ(dialog.m_ctl.InvokeLong(123, {T("cam"), L(1)}), app::kCtlFailed);
    EXPECT_EQ(dialog.m_ctl.ListMediaStorage("cam", "/", 0, 0, "", 0), app::kCtlNullText);
    const std::string log = testing::internal::GetCapturedStderr();
    // Four calls have failed, yet the log holds a single line: repeated failures of the same
    // control are not logged again.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_NE(log.find("camera control 517"), std::string::npos) << log;
    // A wrapper whose control is gone (or never made) gives the same.
    dialog.m_ctl.DestroyControl();
    // The fake can still be questioned after the control is destroyed, because the host keeps it.
    EXPECT_TRUE(fake->Destroyed());
    EXPECT_EQ(dialog.m_ctl.RemoteConfigExport(1, 2), app::kCtlNullText);
    // This wrapper never had a control made for it, so there is nothing to call, and the result
    // must be the ordinary failure value.
    CCtlQORVIpcam never;
    // Captured only to keep the message out of the test output; its text is not checked.
    testing::internal::CaptureStderr();
    EXPECT_EQ(never.Bye("cam", 0), app::kCtlFailed);
    testing::internal::GetCapturedStderr();
}

TEST_F(ControlTest, DataExchangeMakesTheControlInTheDialogsPlaceAndItsEventsReachTheSinkMap) {
    VideoHost dialog;
    ASSERT_TRUE(dialog.Open());
    vq::apptest::FakeControl* fake = host.Control(app::kShowVideoControlId);
    ASSERT_NE(fake, nullptr);
    // Opening the dialog must create one control and no more; the later check after UpdateData
    // relies on this count.
    ASSERT_EQ(host.created.size(), 1u);
    // Holds the class id the host was asked for, the wrapper's own and the control's GUID header
    // together, and does the same for the event interface. If they differed, the real control
    // could not be created or its events would not connect.
    EXPECT_TRUE(IsEqualCLSID(host.created[0], CCtlQORVIpcam::ClassId()));
    EXPECT_TRUE(IsEqualCLSID(CCtlQORVIpcam::ClassId(), CLSID_CtlQORVIpcam));
    EXPECT_TRUE(IsEqualIID(app::kControlEventsIid, DIID__DCtlQORVIpcamEvents));
    // A child of the dialog with its id, over the template's place.
    EXPECT_EQ(dialog.m_ctl.GetSafeHwnd(), fake->Window());
    EXPECT_EQ(::GetParent(fake->Window()), dialog.GetSafeHwnd());
    EXPECT_EQ(::GetDlgCtrlID(fake->Window()), static_cast<int>(app::kShowVideoControlId));
    HWND placeParent = nullptr;
    RECT place{};
    // The place is in the dialog's client coordinates, while GetWindowRect answers in screen
    // coordinates. The client origin converted to the screen bridges the two, so left and top are
    // compared after subtracting it; width and height need no conversion.
    ASSERT_TRUE(dialog.GetControlPlace(app::kShowVideoControlId, &placeParent, &place));
    RECT at{};
    ::GetWindowRect(fake->Window(), &at);
    POINT origin{0, 0};
    ::ClientToScreen(dialog.GetSafeHwnd(), &origin);
    EXPECT_EQ(at.left - origin.x, place.left);
    EXPECT_EQ(at.top - origin.y, place.top);
    EXPECT_EQ(at.right - at.left, place.right - place.left);
    EXPECT_EQ(at.bottom - at.top, place.bottom - place.top);
    // A second exchange keeps the control.
    EXPECT_TRUE(dialog.UpdateData(FALSE));
    EXPECT_EQ(host.created.size(), 1u);

    // The four events with their typed arguments, by control id.
    ASSERT_TRUE(fake->Advised());
    // Recorded as "201 -2 0 |||": the event number, the code, the status, then four empty texts
    // joined by three bars.
    EXPECT_EQ(fake->FireException(app::kExceptionCameraBye, 0), S_OK);
    // The twelve texts all differ, so two arguments exchanged on the way to the handler would
    // change the recorded line.
    std::vector<std::string> alarm = {"m1", "VMD", "s3", "n4", "a5", "o6", "u7", "z8", "l9", "c10", "t11", "x12"};
    EXPECT_EQ(fake->FireTexts(app::kEventAlarm, alarm), S_OK);
    EXPECT_EQ(fake->FireTexts(app::kEventStatusChange,
                              {"m1", "Online", "1", "u4", "s5", "n6", "a7", "o8", "c9", "t10", "x11"}),
              S_OK);
    EXPECT_EQ(fake->FireTexts(app::kEventAd, {"m1", "u2", "o3", "n4", "c5", "t6", "x7"}), S_OK);
    // A count that does not fit the entry is refused before the handler.
    EXPECT_EQ(fake->FireTexts(app::kEventAd, {"m1"}), DISP_E_BADPARAMCOUNT);
    const std::vector<std::string> want = {"201 -2 0 |||", "202 m1|VMD|s3|n4|a5|o6|u7|z8|l9|c10|t11|x12",
                                           "203 m1|Online|1|u4|s5|n6|a7|o8|c9|t10|x11", "204 m1|u2|o3|n4|c5|t6|x7"};
    EXPECT_EQ(dialog.heard, want);

    // It moves with the window's layout; destroyed, nothing reaches the dialog any more.
    EXPECT_TRUE(dialog.m_ctl.MoveControl(RECT{10, 20, 330, 260}));
    ::GetWindowRect(fake->Window(), &at);
    // The rectangle given is relative to the dialog's client area, so the left edge lies 10 from
    // the origin, and the width is 330 - 10 = 320.
    EXPECT_EQ(at.left - origin.x, 10);
    EXPECT_EQ(at.right - at.left, 320);
    dialog.m_ctl.DestroyControl();
    EXPECT_FALSE(fake->Advised());
    // After the control is destroyed an event has nowhere to go: firing reports E_FAIL and the
    // number of recorded lines stays at four.
    EXPECT_EQ(fake->FireException(-1, 0), E_FAIL);
    EXPECT_EQ(dialog.heard.size(), want.size());
    dialog.DestroyWindow();
}

TEST_F(ControlTest, AControlThatCannotBeMadeFailsTheExchange) {
    host.failCreate = true;
    VideoHost dialog;
    testing::internal::CaptureStderr();
    // The failure shows through Open, which also asks for the control's site, so it is reported
    // even if the dialog window itself was created.
    EXPECT_FALSE(dialog.Open());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("camera control 517: not created"), std::string::npos);
    EXPECT_EQ(dialog.m_ctl.Site(), nullptr);
    // The wrapper stays usable without a control: a call gives the failure value instead of
    // reaching through a null site.
    EXPECT_EQ(dialog.m_ctl.Init(0, 0, 0), app::kCtlFailed);
    // Open can fail with the window already made, so the window is removed if there is one.
    if (dialog.GetSafeHwnd()) dialog.DestroyWindow();
    // The properties window's control stays hidden.
    host.failCreate = false;
    // The same host class on another template and control id, which checks that the binding
    // follows the ids passed in and not the defaults.
    VideoHost properties(app::kDevicePropertyTemplate, app::kDevicePropertyControlId);
    ASSERT_TRUE(properties.Open());
    ASSERT_NE(host.Control(app::kDevicePropertyControlId), nullptr);
    EXPECT_FALSE(::IsWindowVisible(host.Control(app::kDevicePropertyControlId)->Window()));
    properties.DestroyWindow();
}

// The bracket over the window's control: taken, the action runs and 99 follows on every way out;
// refused, the busy box shows 323 with the window's owner kind and nothing else is sent.
TEST_F(ControlTest, TheBusyBracketReleasesOnEveryWayOutAndShowsTheBoxWhenRefused) {
    VideoHost dialog;
    ASSERT_TRUE(dialog.Open());
    vq::apptest::FakeControl* fake = host.Control(app::kShowVideoControlId);
    ASSERT_NE(fake, nullptr);
    // Gives Bye (dispid 5) a plain answer of 0. Its result is not used by the action; what counts
    // is the order of the calls.
    fake->setDefault(5, 0);
    // The bracket is a local object, so its destructor runs on whichever return is taken. With
    // leaveEarly the action returns before Bye, the way out on which a release written by hand at
    // the end would be skipped.
    auto action = [&](bool leaveEarly) {
        app::BusyBracket bracket(dialog.m_ctl, &dialog, kBoxPlayer);
        if (!bracket) return false;
        if (leaveEarly) return true;
        dialog.m_ctl.Bye("cam", 0);
        return true;
    };
    EXPECT_TRUE(action(false));
    EXPECT_TRUE(action(true));
    // Two runs in one list: the first has Bye between acquire and release, the second goes
    // straight from acquire to release. Both must be balanced.
    EXPECT_EQ(fake->names(), (std::vector<std::string>{"AcquireSessionIdleStatus", "Bye", "ReleaseSessionIdleStatus",
                                                       "AcquireSessionIdleStatus", "ReleaseSessionIdleStatus"}));
    EXPECT_TRUE(OpenBoxes().empty());

    // Another holder has the status (a control call on another thread of the process, say).
    ASSERT_EQ(LocalAcquireAppIdleStatus(0), 1);
    // Drops the calls of the first two runs, so the list compared below belongs to the refused
    // attempt alone.
    fake->calls.clear();
    EXPECT_FALSE(action(false));
    // Given back before the remaining checks, so that a failed assertion further down does not
    // leave the status held for later tests.
    LocalReleaseAppIdleStatus();
    // The attempt itself is seen, but neither Bye nor a release follows. A bracket that released
    // what it had not obtained would free the status under its real holder.
    EXPECT_EQ(fake->names(), std::vector<std::string>{"AcquireSessionIdleStatus"});
    // OpenBoxes lists visible windows only, so pending messages are handled before it is asked.
    Pump();
    const auto boxes = OpenBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->Text(), "text 323");
    EXPECT_EQ(boxes[0]->Caption(), "text 119");
    EXPECT_EQ(boxes[0]->m_nOwnerKind, kBoxPlayer);
    // The dialog must be the owner window of the box, which keeps the box above it and removes it
    // together with the dialog below.
    EXPECT_EQ(::GetWindow(boxes[0]->GetSafeHwnd(), GW_OWNER), dialog.GetSafeHwnd());
    dialog.DestroyWindow();
}

} // namespace
