// The control's engine events as an advised sink hears them: exceptions (held back while a call
// holds the busy status), the no-video recovery's decisions, notifications, and the session idle
// status. The engine's messages are posted to the control window as the engine threads post them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CtlQORVIpcamCtrl.h"
#include "PostBox/PostBox.h"
#include "comhost/Host.h"
#include "ctl/CtlGuids.h"
#include "engine/Calls.h"
#include "engine/EngineMessages.h"
#include "engine/ReceiveThreads.h"
#include "engine/SipHandlers.h"
#include "engine/SipThread.h"
#include "w32/winsock2.h"
#include "w32/winuser.h"

#include "LoopbackEngine.h" // last: its socket names are macros

using ctl::CCtlQORVIpcamCtrl;
using vq::com::ComPtr;
using vq::com::host::RecordingSink;

namespace {

// Drives a live control through the messages its engine would post and compares what a connected
// event sink records. The fixture activates the control in a host window, initialises it against a
// loopback engine and advises the sink. A test then posts a message to the control's window, runs
// one delivery pass with DeliverEngineEvents, and reads the new events from the sink and the state
// left in the call block. Two holds shape the results: the busy status, which delays exceptions,
// and the session idle status, which is counted and blocks InitEx.
constexpr RECT kPlace{0, 0, 320, 240};

using ctltest::g_services;

// The engine scope is a member, so it exists before SetUp and outlasts TearDown; the control is
// uninitialised and released while the engine is still there.
class Events : public ::testing::Test {
protected:
    void SetUp() override {
        // The scope's constructor cannot end a test itself, so its outcome is tested here before
        // anything relies on it.
        ASSERT_TRUE(engine.ok);
        host = CreateWindowExA(0, "STATIC", "host", WS_VISIBLE, 0, 0, 642, 482, nullptr, nullptr, nullptr, nullptr);
        control = ComPtr<CCtlQORVIpcamCtrl>(new CCtlQORVIpcamCtrl);
        // Activation comes before the settings because creating the control's window puts values
        // such as the back-to-back mode and the query timeout back to their defaults.
        ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, host, &kPlace), S_OK);
        // No server answers on this port: nothing here needs one.
        ASSERT_EQ(control->SetDefaultConfigInfo(0, "127.0.0.1", 9, "127.0.0.1", "", "", 0, "client", "pw", ""), 0);
        ASSERT_EQ(control->Init(0, 0, 5000), 0);
        // The sink is connected after Init, so a test starts with none of the events from the
        // start-up.
        sink = ComPtr<RecordingSink>(new RecordingSink(DIID__DCtlQORVIpcamEvents));
        ASSERT_EQ(vq::com::host::Advise(control->Unknown(), DIID__DCtlQORVIpcamEvents, sink->Unknown(), &cookie), S_OK);
    }
    // Undoes SetUp in reverse. The sink is disconnected first, so nothing fired during UnInit
    // reaches it, and the host window goes last because the control's window lives inside it. The
    // control is null when SetUp stopped early.
    void TearDown() override {
        if (control) {
            vq::com::host::Unadvise(control->Unknown(), DIID__DCtlQORVIpcamEvents, cookie);
            // A test may call UnInit itself, as the notification test does; a second call is then
            // skipped.
            if (control->State().initialised) {
                EXPECT_EQ(control->UnInit(5000), 0);
            }
            control.Reset();
        }
        DestroyWindow(host);
    }
    HWND window() { return control->State().controlWindow; }
    // A failed assertion here returns from this helper only, and the test goes on. When `w`
    // carries a record, the control takes it over and frees it.
    void post(UINT message, WPARAM w, LPARAM l) {
        ASSERT_TRUE(LocalPostMessage(window(), message, w, l, nullptr, 0, 0, 0));
    }
    // Counts the waiting messages in the range from WM_CAM_EXCEPTION to WM_CAM_ENCRYPTED. This
    // tells a message that was posted again from one that was used up, which the result of a
    // delivery pass does not show.
    int32_t queued() {
        return LocalQueryMessageQueueLength(reinterpret_cast<uintptr_t>(window()), POSTBOX_TARGET_WINDOW,
                                            WM_CAM_EXCEPTION, WM_CAM_ENCRYPTED, 0, 0);
    }
    // The exception events heard since the last look, as (OpCommand, OpStatus) pairs.
    std::vector<std::pair<int32_t, int32_t>> exceptions() {
        std::vector<std::pair<int32_t, int32_t>> out;
        const auto heard = sink->Events();
        for (size_t i = seen; i < heard.size(); ++i) {
            // Any event other than 201 fails here, so a test that also expects notifications must
            // read the sink directly.
            EXPECT_EQ(heard[i].dispid, 201);
            // The size is tested before indexing; an event with another number of arguments is
            // reported and left out of the result.
            if (heard[i].args.size() != 6u) {
                ADD_FAILURE() << "arguments " << heard[i].args.size();
                continue;
            }
            for (int t = 2; t < 6; ++t)
                EXPECT_TRUE(heard[i].args[t].text.empty());
            out.emplace_back(heard[i].args[0].number, heard[i].args[1].number);
        }
        // Moves the mark past everything read, so an event is returned once and a second call
        // straight after gives an empty list.
        seen = heard.size();
        return out;
    }
    // Writes the account and state straight into the call block under its mutex, with no INVITE
    // sent. Other fields, such as the forward mode, keep their earlier values.
    void setCall(const char* account, int32_t state) {
        ctl::HeldMutex hold(control->State().call.head.mutex);
        CallBlock& call = control->MutableState().call;
        CopyText(call.cameraAccount, account);
        call.callState = state;
    }

    ctltest::LoopbackEngineScope engine; // undone after TearDown
    HWND host = nullptr;
    ComPtr<CCtlQORVIpcamCtrl> control;
    ComPtr<RecordingSink> sink;
    DWORD cookie = 0;
    size_t seen = 0;
};

using Pairs = std::vector<std::pair<int32_t, int32_t>>;

// The exception code travels in `w`. Code -1 passes `l` on as the status, -5 reports 0 although
// `l` is 7, and 3 fires nothing. An encrypted-video message becomes code -4 with its `w` as the
// status.
TEST_F(Events, ExceptionsAndEncryptedVideoBecomeExceptionEvents) {
    struct Case {
        UINT message;
        WPARAM w;
        LPARAM l;
        Pairs fired;
    } cases[] = {
        {WM_CAM_EXCEPTION, static_cast<WPARAM>(-1), -8, {{-1, -8}}},
        {WM_CAM_EXCEPTION, static_cast<WPARAM>(-5), 7, {{-5, 0}}},
        {WM_CAM_EXCEPTION, 3, 1, {}},
        {WM_CAM_ENCRYPTED, 1, 0, {{-4, 1}}},
    };
    for (const Case& c : cases) {
        post(c.message, c.w, c.l);
        // The pass returns the number of messages handled, so it is 1 even for code 3, which fires
        // no event.
        EXPECT_EQ(control->DeliverEngineEvents(8), 1);
        EXPECT_EQ(exceptions(), c.fired) << static_cast<intptr_t>(c.w);
    }
}

// While the busy status is held, the message goes back into the queue with its values intact; once
// the status is released, one pass fires it exactly once.
TEST_F(Events, AnExceptionIsHeldBackWhileACallHoldsTheBusyStatus) {
    for (UINT message : {WM_CAM_EXCEPTION, WM_CAM_ENCRYPTED}) {
        // For encrypted video `w` is the status to report, and the -8 posted in `l` must not show
        // up in the event.
        const WPARAM w = message == WM_CAM_EXCEPTION ? static_cast<WPARAM>(-1) : 1;
        ASSERT_TRUE(control->AcquireIdleStatus(0)); // what a running scripting call holds
        post(message, w, -8);
        // A pass may handle up to 8 messages. If it also picked up what it had just posted again,
        // it would go round on the same message and return more than 1.
        for (int turn = 0; turn < 3; ++turn) {
            EXPECT_EQ(control->DeliverEngineEvents(8), 1) << "a re-posted message waits for the next pass";
            EXPECT_EQ(queued(), 1) << "posted again";
        }
        EXPECT_TRUE(exceptions().empty());
        control->ReleaseIdleStatus(0); // the call returned
        EXPECT_EQ(control->DeliverEngineEvents(8), 1);
        const Pairs want = message == WM_CAM_EXCEPTION ? Pairs{{-1, -8}} : Pairs{{-4, 1}};
        EXPECT_EQ(exceptions(), want) << "fired once, with the status unchanged";
        EXPECT_EQ(queued(), 0);
        // Delivering takes the session idle status for a time; a count left above 0 would make
        // later InitEx calls fail with -5.
        EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0) << "the session idle status was given back";
    }
}

TEST_F(Events, ACodeOfNoExceptionIsDroppedAtOnceEvenWhileACallHoldsTheBusyStatus) {
    ASSERT_TRUE(control->AcquireIdleStatus(0));
    // -4 is a code the sink can hear, but only from an encrypted-video message; as the code of
    // WM_CAM_EXCEPTION it is dropped like 7 and 0. Posting such a message again would keep it
    // circling for as long as the call lasts.
    for (WPARAM w : {static_cast<WPARAM>(-4), static_cast<WPARAM>(7), static_cast<WPARAM>(0)}) {
        post(WM_CAM_EXCEPTION, w, -8);
        EXPECT_EQ(control->DeliverEngineEvents(8), 1);
        EXPECT_EQ(queued(), 0) << "not posted again: " << static_cast<intptr_t>(w);
    }
    control->ReleaseIdleStatus(0);
    EXPECT_TRUE(exceptions().empty());
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0);
}

// The other tests call DeliverEngineEvents themselves. Here only the thread's message loop runs,
// so the control has to be woken by window messages to empty its queue.
TEST_F(Events, EventsPostedWhileTheHostIsIdleReachItThroughItsMessageLoop) {
    setCall("camera", CALL_CONNECTED);
    post(WM_CAM_EXCEPTION, static_cast<WPARAM>(-2), 0);
    // The zeroed allocation leaves the unset fields as empty strings, and the record's address is
    // what the message carries.
    auto* notice = static_cast<NotificationRecord*>(calloc(1, sizeof(NotificationRecord)));
    CopyText(notice->kind, "Ad");
    post(WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(notice), 0);
    // The host's own loop, bounded: 500 looks of at most 10 ms.
    for (int i = 0; i < 500 && sink->Events().size() < 2; ++i) {
        MSG m{};
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&m);
        // Waits on input alone, with no handles, and wakes early when a message arrives. The bound
        // of 500 rounds makes a lost event a failure after about 5 seconds instead of a hang.
        if (sink->Events().size() < 2) MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    const auto heard = sink->Events();
    // Must stop the test when an event is missing, because both entries are indexed below. They
    // are expected in the order posted.
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].dispid, 201);
    EXPECT_EQ(heard[0].args[0].number, -2);
    EXPECT_EQ(heard[1].dispid, 204);
    EXPECT_EQ(control->State().call.callState, CALL_IDLE);
    EXPECT_EQ(queued(), 0);
}

// Code -2 resets the call block to idle with an empty account, and the 5 posted in `l` is not
// passed on.
TEST_F(Events, CameraEndingTheCallClearsIt) {
    setCall("camera", CALL_CONNECTED);
    post(WM_CAM_EXCEPTION, static_cast<WPARAM>(-2), 5);
    EXPECT_EQ(control->DeliverEngineEvents(8), 1);
    EXPECT_EQ((Pairs{{-2, 0}}), exceptions());
    EXPECT_EQ(control->State().call.callState, CALL_IDLE);
    EXPECT_STREQ(control->State().call.cameraAccount, "");
}

TEST_F(Events, NoVideoIsReportedWithoutRecoveryWhenOneCannotHelp) {
    // Recovery is possible with back-to-back off, forward mode 2, an account and no forced
    // symmetric NAT. Each row breaks just one of these, so it shows that this condition alone is
    // enough to skip recovery.
    struct Case {
        const char* name;
        int32_t b2b;
        const char* account;
        int32_t forward;
        bool forcedSymmetric; // the flag set with type 4: a recovery under way
    } cases[] = {
        {"back-to-back", 1, "camera", 2, false},
        {"relayed video", 0, "camera", 1, false},
        {"recovery under way", 0, "camera", 2, true},
        {"no account", 0, "", 2, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(control->SetBack2BackMode(c.b2b), 0);
        setCall(c.account, CALL_CONNECTED);
        {
            // The lock taken inside setCall is already released, so the forward mode needs a hold
            // of its own.
            ctl::HeldMutex hold(control->State().call.head.mutex);
            control->MutableState().call.forwardMode = c.forward;
        }
        ASSERT_EQ(control->SetForcedNatType(c.forcedSymmetric ? 4 : 2), 0);
        ASSERT_EQ(control->SetForcedNatFlag(c.forcedSymmetric ? 1 : 0), 0);
        post(WM_CAM_EXCEPTION, static_cast<WPARAM>(-3), 0);
        EXPECT_EQ(control->DeliverEngineEvents(8), 1);
        EXPECT_EQ((Pairs{{-3, 0}}), exceptions()) << c.name;
        // No BYE ran (it would clear the call) and the forced NAT words are as they were.
        EXPECT_EQ(control->State().call.callState, CALL_CONNECTED) << c.name;
        EXPECT_EQ(control->State().call.head.forcedNatType, c.forcedSymmetric ? 4 : 2) << c.name;
        EXPECT_EQ(control->State().call.head.forcedNat, c.forcedSymmetric ? 1 : 0) << c.name;
        // Clears the call before the next row, and after the last one before UnInit runs in
        // TearDown.
        setCall("", CALL_IDLE);
    }
}

// None of the four reasons to skip recovery applies, so it is tried. The control still reports
// (-3, 0) when the new INVITE fails, and the forced type, set to 2 beforehand, ends as 4 in both
// the call and registration blocks.
TEST_F(Events, AFailedRecoveryInviteReportsNoVideoAndLeavesTheSymmetricNatForced) {
    // Not registered: the new INVITE cannot be sent, so it fails after the BYE step.
    ASSERT_EQ(control->SetBack2BackMode(0), 0);
    ASSERT_EQ(control->SetForcedNatType(2), 0);
    setCall("camera", CALL_IDLE);
    {
        ctl::HeldMutex hold(control->State().call.head.mutex);
        control->MutableState().call.forwardMode = 2;
        control->MutableState().call.sessionExpirySec = 10;
    }
    post(WM_CAM_EXCEPTION, static_cast<WPARAM>(-3), 0);
    EXPECT_EQ(control->DeliverEngineEvents(8), 1);
    EXPECT_EQ((Pairs{{-3, 0}}), exceptions());
    EXPECT_EQ(control->State().call.head.forcedNat, 1);
    EXPECT_EQ(control->State().call.head.forcedNatType, 4);
    EXPECT_EQ(control->State().registration.head.forcedNatType, 4);
    EXPECT_EQ(g_services.queries, 0) << "no STUN query";
    // A second no-video now finds the recovery under way.
    setCall("camera", CALL_IDLE);
    // The account was filled in again, so a missing account cannot be the reason for the plain
    // report; the forced NAT left by the first attempt is.
    post(WM_CAM_EXCEPTION, static_cast<WPARAM>(-3), 0);
    EXPECT_EQ(control->DeliverEngineEvents(8), 1);
    EXPECT_EQ((Pairs{{-3, 0}}), exceptions());
}

// Gives the fields different texts, so two arguments swapped in an event show up as a mismatch.
// The caller hands the record over by posting it.
NotificationRecord* record(const char* kind) {
    auto* r = static_cast<NotificationRecord*>(calloc(1, sizeof(NotificationRecord)));
    CopyText(r->kind, kind);
    CopyText(r->msgId, "m1");
    CopyText(r->reason, "r2");
    CopyText(r->sn, "s3");
    CopyText(r->name, "\xC9\xE3\xCF\xF1\xCD\xB7"); // GBK
    CopyText(r->account, "a5");
    CopyText(r->oemId, "o6");
    CopyText(r->utc, "u7");
    CopyText(r->zone, "z8");
    CopyText(r->line, "l9");
    CopyText(r->online, "n10");
    CopyText(r->charSet, "c11");
    CopyText(r->type, "t12");
    CopyText(r->message, "x13");
    return r;
}

TEST_F(Events, NotificationsFireTheirEventWithTheRecordsFieldsAndAreFreed) {
    // The record's name is in GBK, so the ANSI code page is 936 for this test; under another page
    // the name would not convert to the expected text.
    vq::com::host::AnsiCodePage page(936);
    const std::u16string name = u"\u6444\u50CF\u5934";
    // An event of 0 means that nothing may fire. The kind is compared whole and with case, so
    // "alarm" and "Alarm " with a trailing space match nothing.
    struct Case {
        const char* kind;
        DISPID event;
        std::vector<std::u16string> args;
    } cases[] = {
        {"Alarm", 202, {u"m1", u"r2", u"s3", name, u"a5", u"o6", u"u7", u"z8", u"l9", u"c11", u"t12", u"x13"}},
        {"StatusChange", 203, {u"m1", u"r2", u"n10", u"u7", u"s3", name, u"a5", u"o6", u"c11", u"t12", u"x13"}},
        {"Ad", 204, {u"m1", u"u7", u"o6", name, u"c11", u"t12", u"x13"}},
        {"alarm", 0, {}},
        {"Alarm ", 0, {}},
        {"", 0, {}},
    };
    for (const Case& c : cases) {
        const size_t before = sink->Events().size();
        post(WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(record(c.kind)), 0);
        EXPECT_EQ(control->DeliverEngineEvents(8), 1);
        const auto heard = sink->Events();
        if (!c.event) {
            EXPECT_EQ(heard.size(), before) << c.kind;
            continue; // the record was freed all the same: the leak check would say otherwise
        }
        // Exactly one new event is required before back() is read; otherwise an older event could
        // be compared by mistake.
        ASSERT_EQ(heard.size(), before + 1) << c.kind;
        EXPECT_EQ(heard.back().dispid, c.event);
        ASSERT_EQ(heard.back().args.size(), c.args.size());
        for (size_t i = 0; i < c.args.size(); ++i)
            EXPECT_EQ(heard.back().args[i].text, c.args[i]) << c.kind << i;
    }
    // No record: nothing.
    EXPECT_EQ(control->OnNotifyMessage(0, 0), 0);
    // Notifications fire at once, also while a call holds the busy status.
    ASSERT_TRUE(control->AcquireIdleStatus(0));
    const size_t before = sink->Events().size();
    // An exception would be held back at this point, but the notification fires in the same pass
    // although the busy status is taken.
    post(WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(record("Ad")), 0);
    EXPECT_EQ(control->DeliverEngineEvents(8), 1);
    EXPECT_EQ(sink->Events().size(), before + 1);
    control->ReleaseIdleStatus(0);
    // Records still queued at UnInit are freed there (blocking mode: its waits dispatch nothing).
    for (int i = 0; i < 3; ++i)
        post(WM_CAM_NOTIFY, reinterpret_cast<WPARAM>(record("Alarm")), 0);
    {
        // The blocking mode is static, shared beyond this control, so it is changed under its lock
        // and set back to 0 after UnInit to keep it from reaching later tests.
        std::lock_guard<std::mutex> hold(ctl::Statics().blockingLock);
        ctl::Statics().blockingMode = 1;
    }
    EXPECT_EQ(control->UnInit(5000), 0);
    {
        std::lock_guard<std::mutex> hold(ctl::Statics().blockingLock);
        ctl::Statics().blockingMode = 0;
    }
    EXPECT_EQ(sink->Events().size(), before + 1) << "freed, not fired";
}

// Holds add up and need as many releases: after two acquires and one release InitEx still answers
// -5. With none left it gets past that test and answers -1, so the hold is examined before the
// initialised state.
TEST_F(Events, SessionIdleStatusIsCountedPerHoldAndRefusedWhileACallIsBusy) {
    EXPECT_EQ(control->ReleaseSessionIdleStatus(), -1) << "not held";
    EXPECT_EQ(control->AcquireSessionIdleStatus(), 0);
    EXPECT_EQ(control->AcquireSessionIdleStatus(), 0) << "taken again by the same thread";
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 2);
    EXPECT_EQ(control->InitEx(0, 0, 5000, 0, 0), -5);
    EXPECT_EQ(control->ReleaseSessionIdleStatus(), 0);
    EXPECT_EQ(control->InitEx(0, 0, 5000, 0, 0), -5) << "one is still held";
    EXPECT_EQ(control->ReleaseSessionIdleStatus(), 0);
    EXPECT_EQ(control->ReleaseSessionIdleStatus(), -1);
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0);
    EXPECT_EQ(control->InitEx(0, 0, 5000, 0, 0), -1) << "past the hold check: initialised already";

    // A refused acquire must leave the count at 0, so the caller must not release after a -1; the
    // release below confirms there is nothing to give back.
    ASSERT_TRUE(control->AcquireIdleStatus(0));
    EXPECT_EQ(control->AcquireSessionIdleStatus(), -1) << "a call holds the busy status";
    EXPECT_EQ(LocalQueryAtomicQueryCountEx(), 0);
    control->ReleaseIdleStatus(0);
    EXPECT_EQ(control->ReleaseSessionIdleStatus(), -1) << "the refused one was not held";
}

} // namespace
