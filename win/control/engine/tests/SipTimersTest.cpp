// The SIP thread's timed work and readers as plain functions of its context, with the tick moved.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NetUtil/NetUtil.h"
#include "PostBox/PostBox.h"
#include "engine/EngineMessages.h"
#include "engine/SipThread.h"
#include "engine/SipThreadParts.h"
#include "testsupport/Udp.h"

namespace {

// The tick moved forward from where the test began; back to no offset at the end.
struct MovedTick {
    ~MovedTick() { W32SetTickCountOffset(0); }
    // The offset is set, not added up: by(60000) after by(59000) stands 60 s ahead, not 119 s.
    void by(DWORD ms) { W32SetTickCountOffset(ms); }
};

// A SIP context without its thread, so that a test can call the timer functions directly. Declare
// a Call after it: the Call then goes first, and the list is cleared last.
struct Context {
    SipThreadContext sip{};
    HWND window = nullptr;
    Context() {
        InitWinSocketIntf();
        LocalMessage m{};
        int32_t c = 0, f = 0;
        LocalPeekMessage(&m, nullptr, 0, &c, &f, nullptr, 0, 0, 0, 0, 0);
        window = W32CreateWindowHandle();
        sip.hiddenWindow = window; // the timers' re-INVITE comes to the test
        sip.callList = ListCreate();
        for (FifoList*& l : sip.pending)
            l = ListCreate();
        CopyText(sip.localAddress, "127.0.0.1");
        CopyText(sip.logPrefix, "SipProc-test:");
    }
    ~Context() {
        for (FifoList* l :
             {sip.callList, sip.pending[0], sip.pending[1], sip.pending[2], sip.pending[3], sip.pending[4]}) {
            // The mutex handle is stored in the list, so it is closed before the list's memory is
            // freed.
            ListClear(l);
            CloseHandle(l->mutex);
            free(l);
        }
        LocalFlushMessageQueue(window, 0, 0, 0, 0);
        DestroyWindow(window);
        DeinitWinSocketIntf();
    }
    void addPending(PendingListKind kind, uint32_t tick, int count = 1) {
        for (int i = 0; i < count; ++i) {
            auto* r = static_cast<PendingRequestRecord*>(calloc(1, sizeof(PendingRequestRecord)));
            r->tick = tick;
            r->cseqNumber = i + 1;
            ListAppend(sip.pending[kind], r, sizeof *r);
        }
    }
};

TEST(SipTimers, PendingRecordsExpireAfterSixtySecondsAndFullListsAreEmptied) {
    MovedTick tick;
    Context c;
    tick.by(5000);
    // With the offset at 5000 this is the real tick, so a later offset of N makes these records N
    // ms old, plus the few ms the test has run.
    const DWORD start = GetTickCount() - 5000; // the older records; the REGISTER one is 5 s younger
    c.addPending(PENDING_MESSAGE, start, 2);
    c.addPending(PENDING_REGISTER, start + 5000);
    c.addPending(PENDING_INFO, start, 30);
    c.addPending(PENDING_BYE, start, 31);
    // No record is much older than 5 s here, so the count alone can empty a list.
    MaintainPendingLists(c.sip);
    EXPECT_EQ(ListGetCount(c.sip.pending[PENDING_MESSAGE]), 2);
    EXPECT_EQ(ListGetCount(c.sip.pending[PENDING_INFO]), 30) << "30 records are kept";
    EXPECT_EQ(ListGetCount(c.sip.pending[PENDING_BYE]), 0) << "31 records: the list is emptied";
    // 10 ms short of the limit, which leaves room for the real time the test takes, as the tick
    // goes on running under the offset.
    tick.by(59990);
    MaintainPendingLists(c.sip);
    EXPECT_EQ(ListGetCount(c.sip.pending[PENDING_MESSAGE]), 2);
    tick.by(60001);
    MaintainPendingLists(c.sip);
    EXPECT_EQ(ListGetCount(c.sip.pending[PENDING_MESSAGE]), 0);
    EXPECT_EQ(ListGetCount(c.sip.pending[PENDING_INFO]), 0);
    EXPECT_EQ(ListGetCount(c.sip.pending[PENDING_REGISTER]), 1) << "5 s younger";
    // 65001 - 5000 = 60001 ms, the age at which the older records went.
    tick.by(65001);
    MaintainPendingLists(c.sip);
    EXPECT_EQ(ListGetCount(c.sip.pending[PENDING_REGISTER]), 0);
}

// One control's records for the call timers.
// The call record goes to the context's list, which frees it.
struct Call {
    // The call record points at these three members, so no timer pass may run once this object is
    // gone.
    SessionStateRecord session{};
    CallCopyRecord copy{};
    NatKeepAliveRecord nat{};
    Call(Context& c) {
        auto* record = static_cast<CallRecord*>(calloc(1, sizeof(CallRecord)));
        session.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        record->controlWindow = c.window;
        record->sessionState = &session;
        record->callCopy = &copy;
        record->natKeepAlive = &nat;
        ListAppend(c.sip.callList, record, sizeof *record);
        copy.call.sessionExpirySec = 60;
        copy.call.dialogId = 3;
        copy.call.head.sequence = 5;
    }
    ~Call() { CloseHandle(session.mutex); }
};

// Takes one re-INVITE request out of the window's local queue and tells whether there was one. The
// range starts and ends at REQ_REINVITE, so other messages stay, and a second call shows whether
// it was posted twice.
bool takeReinvite(HWND window, LocalMessage* m) {
    int32_t c = 0, f = 0;
    return LocalPeekMessage(m, nullptr, 0, &c, &f, window, REQ_REINVITE, REQ_REINVITE, 0, 0, POSTBOX_PM_REMOVE) != 0;
}
// Empties the window of exception messages and counts them, so a report made twice shows as 2. The
// detail is that of the last message and stays untouched when there is none.
int exceptions(HWND window, LPARAM* detail) {
    int n = 0;
    MSG msg;
    while (PeekMessageA(&msg, window, WM_CAM_EXCEPTION, WM_CAM_EXCEPTION, PM_REMOVE)) {
        EXPECT_EQ(static_cast<int32_t>(msg.wParam), CAM_EXCEPTION_CALL_LOST);
        *detail = msg.lParam;
        ++n;
    }
    return n;
}

TEST(SipTimers, ReinviteAtExpiryUnlessTheDialogIsBusy) {
    MovedTick tick;
    Context c;
    Call call(c);
    call.copy.call.callState = CALL_CONNECTED;
    // The period of 60 s counts from postingTick, so 59000 is early and 60000 is due.
    call.copy.call.head.postingTick = GetTickCount();
    call.session.frameSizeIndex = 2;
    call.session.frameRate = 15;
    LocalMessage m{};
    tick.by(59000);
    RunCallTimers(c.sip);
    EXPECT_FALSE(takeReinvite(c.window, &m)) << "not due yet";
    tick.by(60000);
    // A busy dialog puts the re-INVITE off without using up the period: the next pass at the same
    // tick posts it once the flag is clear.
    call.session.dialogBusy = 1;
    RunCallTimers(c.sip);
    EXPECT_FALSE(takeReinvite(c.window, &m)) << "an INFO is open";
    call.session.dialogBusy = 0;
    RunCallTimers(c.sip);
    ASSERT_TRUE(takeReinvite(c.window, &m));
    // The message carries the address of the head inside the call copy, so the call copy must live
    // until the message has been handled.
    EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(&call.copy.call.head));
    EXPECT_EQ(m.lParam, 6);
    EXPECT_EQ(call.copy.call.head.sequence, 6);
    EXPECT_EQ(call.copy.call.head.requestCode, REQ_REINVITE);
    EXPECT_EQ(call.copy.call.frameSizeIndex, 2);
    EXPECT_EQ(call.copy.call.frameRate, 15);
    EXPECT_EQ(call.session.reinvitePosted, 1);
    RunCallTimers(c.sip);
    EXPECT_FALSE(takeReinvite(c.window, &m)) << "the period starts again";
}

TEST(SipTimers, UnansweredReinviteIsReportedOnceAfter32Seconds) {
    MovedTick tick;
    Context c;
    Call call(c);
    call.copy.call.callState = CALL_CONNECTED;
    call.copy.call.head.postingTick = GetTickCount();
    call.copy.reinviteOpen = 1;
    call.session.dialogBusy = 1;
    call.session.reinvitePosted = 1;
    LPARAM detail = 0;
    // The session period of 60 s is not over at 32 s, so the time-out is the one call timer that
    // can be due.
    tick.by(31999);
    RunCallTimers(c.sip);
    EXPECT_EQ(exceptions(c.window, &detail), 0);
    tick.by(32000);
    RunCallTimers(c.sip);
    RunCallTimers(c.sip);
    EXPECT_EQ(exceptions(c.window, &detail), 1);
    EXPECT_EQ(detail, SIP_RESULT_NO_ANSWER);
    EXPECT_EQ(call.copy.reinviteOpen, 0);
    // The time-out also releases the dialog. Were this flag left at 1, later re-INVITEs would be
    // held back, as the test above shows.
    EXPECT_EQ(call.session.dialogBusy, 0);
    EXPECT_EQ(call.session.reinvitePosted, 0);
    // The same re-INVITE's tick is not reported twice, should the flag come back.
    call.copy.reinviteOpen = 1;
    RunCallTimers(c.sip);
    EXPECT_EQ(exceptions(c.window, &detail), 0);
}

TEST(SipTimers, NatKeepAliveEveryTenSecondsFromTheVideoThenTheAudioPort) {
    MovedTick tick;
    Context c;
    Call call(c);
    // A local socket plays the STUN server, and the source port of a datagram tells which of the
    // two media ports sent it.
    vq::test::UdpSocket stun;
    const uint16_t video = vq::test::freeUdpPort(), audio = vq::test::freeUdpPort();
    call.copy.call.callState = CALL_INVITING;
    CopyText(call.copy.call.server.stunServerAddress, "127.0.0.1");
    call.copy.call.server.stunServerPort = stun.port();
    call.nat.active = 1;
    call.nat.localVideoPort = video;
    call.nat.localAudioPort = audio;
    call.nat.lastTick = GetTickCount();
    RunCallTimers(c.sip);
    EXPECT_FALSE(stun.receive(50).has_value()) << "not due";
    // The second round shows that the next period runs from the last keep-alive, not from the
    // first tick.
    for (DWORD at : {10000u, 20000u}) {
        tick.by(at);
        RunCallTimers(c.sip);
        for (uint16_t port : {video, audio}) {
            sockaddr_in from{};
            auto d = stun.receive(2000, &from);
            ASSERT_TRUE(d.has_value());
            EXPECT_EQ(*d, std::string(1, '\xFF'));
            EXPECT_EQ(ntohs(from.sin_port), port);
        }
        RunCallTimers(c.sip);
        EXPECT_FALSE(stun.receive(50).has_value()) << "once per period";
    }
    call.nat.active = 0;
    // 20 s after the last keep-alive one would be due, so the cleared flag is what holds it back.
    tick.by(40000);
    RunCallTimers(c.sip);
    EXPECT_FALSE(stun.receive(50).has_value()) << "inactive";
}

// The SIP thread's pass on a virtual clock: the re-INVITE period and the re-INVITE time-out come
// by the clock the context is given, with no real time spent waiting for them.
std::atomic<DWORD> g_virtualNow{0};
// The context's clock is a plain function without arguments, so the time it returns has to live in
// a global.
DWORD virtualTick() {
    return g_virtualNow.load();
}

TEST(SipPass, ReinvitePeriodAndTimeOutRunOnTheGivenClock) {
    Context c;
    c.sip.clock.tick = virtualTick;
    c.sip.sip = eXosip_malloc();
    ASSERT_TRUE(c.sip.sip);
    ASSERT_EQ(eXosip_init(c.sip.sip), OSIP_SUCCESS);
    ASSERT_EQ(eXosip_listen_addr(c.sip.sip, IPPROTO_UDP, "127.0.0.1", vq::test::freeUdpPort(), AF_INET, 0),
              OSIP_SUCCESS);
    const HWND control = W32CreateWindowHandle(); // where the call's exceptions go
    Call call(c);
    static_cast<CallRecord*>(c.sip.callList->head->data)->controlWindow = control;
    // Far from the system's tick, so a pass that read it would see nothing due or everything.
    const DWORD start = GetTickCount() + 0x40000000u;
    g_virtualNow = start;
    call.copy.call.callState = CALL_CONNECTED;
    call.copy.call.head.postingTick = start;
    auto passAt = [&](DWORD ms) {
        g_virtualNow = start + ms;
        RunSipPass(c.sip);
    };

    passAt(59999);
    EXPECT_EQ(call.session.reinvitePosted, 0) << "not due yet";
    EXPECT_EQ(call.copy.call.head.sequence, 5);
    passAt(60000);
    EXPECT_EQ(call.session.reinvitePosted, 1) << "the period is 60 s of the given clock";
    EXPECT_EQ(call.copy.call.head.sequence, 6);
    EXPECT_EQ(call.copy.call.head.postingTick, start + 60000) << "posted at the given clock's tick";

    // The re-INVITE went out and stays unanswered: reported lost 32 s later, once.
    call.copy.reinviteOpen = 1;
    call.session.dialogBusy = 1;
    LPARAM detail = 0;
    // The 32 s run from the re-INVITE's own postingTick, set at 60000, so the limit is 92000 on
    // this clock.
    passAt(60000 + 31999);
    EXPECT_EQ(exceptions(control, &detail), 0);
    passAt(60000 + 32000);
    passAt(60000 + 32001);
    EXPECT_EQ(exceptions(control, &detail), 1);
    EXPECT_EQ(detail, SIP_RESULT_NO_ANSWER);
    EXPECT_EQ(call.session.dialogBusy, 0);
    EXPECT_EQ(call.session.reinvitePosted, 0);

    eXosip_quit(c.sip.sip);
    c.sip.sip = nullptr;
    DestroyWindow(control);
}

TEST(SipRegisterAnswer, BodyReaderAndTheFirstAddressKept) {
    struct Case {
        const char* body;
        // Which parts were found: 1 for the address, 2 for the port, 3 for both. An element that
        // is empty or has no end tag counts as not found.
        int32_t found;
        const char *address, *port;
    } cases[] = {
        {"<?xml version=\"1.0\"?><ipcam><SipIpAddr>10.1.2.3</SipIpAddr><SipPort>4262</SipPort></ipcam>", 3, "10.1.2.3",
         "4262"},
        {"<ipcam><SipPort>5000</SipPort></ipcam>", 2, "", "5000"},
        {"<ipcam><SipIpAddr></SipIpAddr></ipcam>", 0, "", ""},
        {"not xml at all", 0, "", ""},
        {"<ipcam><SipIpAddr>1.2.3.4", 0, "", ""},
        {"", 0, "", ""},
        {"<a><SipIpAddr>255.255.255.255-and-far-too-long-for-the-field-xx</SipIpAddr></a>", 1,
         "255.255.255.255-and-far-too-lon", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Filled beforehand, so a case that finds nothing also proves that both fields are
        // emptied. The address field holds 31 characters and the terminator, which is where the
        // long address is cut.
        char address[kIpTextSize] = "stale", port[kSipPortTextSize] = "stale";
        EXPECT_EQ(ReadRegisterAnswerBody(c.body, strlen(c.body), address, sizeof address, port, sizeof port), c.found);
        EXPECT_STREQ(address, c.address);
        EXPECT_STREQ(port, c.port);
    }
    SipThreadContext sip{};
    const std::string first = "<ipcam><SipIpAddr>10.0.0.1</SipIpAddr><SipPort>4300</SipPort></ipcam>";
    const std::string second = "<ipcam><SipIpAddr>10.0.0.2</SipIpAddr><SipPort>4302</SipPort></ipcam>";
    NoteRegistrationAddress(sip, first.data(), first.size());
    NoteRegistrationAddress(sip, second.data(), second.size());
    EXPECT_STREQ(sip.registrationAddress, "10.0.0.1");
    EXPECT_STREQ(sip.registrationPort, "4300");
}

TEST(SipRegisterRequest, ExpiryCTypeAndBody) {
    struct {
        // 0 gives the default of 3600. Other values below 100, negative ones too, are raised to
        // 100.
        int32_t in, out;
    } expiries[] = {{0, 3600}, {50, 100}, {99, 100}, {100, 100}, {3000, 3000}, {-5, 100}};
    for (const auto& e : expiries)
        EXPECT_EQ(RegisterExpiry(e.in), e.out) << e.in;
    // The value acts as two bits, 1 for Notify and 2 for Ad: both make All, and neither gives a
    // null pointer, which a caller must check for.
    EXPECT_STREQ(RegisterCType(3), "All");
    EXPECT_STREQ(RegisterCType(1), "Notify");
    EXPECT_STREQ(RegisterCType(2), "Ad");
    EXPECT_EQ(RegisterCType(0), nullptr);
    char body[4096];
    const UINT acp = GetACP();
    // The CharSet element follows the ANSI code page, so the page is fixed here to make the
    // expected text the same on each machine.
    W32SetACP(1252);
    ASSERT_GT(WriteRegisterBody(body, sizeof body, "", 4), 0);
    EXPECT_STREQ(body, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<ipcam>\r\n<CharSet>ISO-8859-1</CharSet>\r\n"
                       "<OEMID>0</OEMID>\r\n<DeviceType>2</DeviceType>\r\n<SubType>1</SubType>\r\n<nat>4</nat>\r\n"
                       "</ipcam>\r\n");
    EXPECT_EQ(WriteRegisterBody(body, 20, "", 4), -1) << "never cut";
    W32SetACP(acp);
    char auth[256];
    // HTTP Basic joins name and password with a colon before Base64. A colon inside the password
    // is allowed, as the reader splits at the first one.
    EXPECT_GT(B2BAuthorization("relay", "pass:word", auth, sizeof auth), 0);
    EXPECT_STREQ(auth, "Basic cmVsYXk6cGFzczp3b3Jk");
}

TEST(SipThreadHelpers, SplitAtSeparatorAndProbe) {
    InitWinSocketIntf();
    char buffer[8];
    const char* rest = SplitAtSeparator("ab&cd&ef", "&", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_STREQ(rest, "cd&ef");
    // Without a separator the whole text is the part, cut to 7 characters and the terminator, and
    // null says that nothing follows.
    EXPECT_EQ(SplitAtSeparator("whole-text-longer", "&", buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "whole-t");
    EXPECT_EQ(SplitAtSeparator("", "&", buffer, sizeof buffer), nullptr);
    EXPECT_STREQ(buffer, "");
    vq::test::UdpSocket held("0.0.0.0");
    EXPECT_EQ(ProbeUdpPort(held.port()), -1);
    EXPECT_EQ(ProbeUdpPort(vq::test::freeUdpPort("0.0.0.0")), 0);
    // Beyond 65535. Cut to 16 bits it would be 4464, which could pass for a free port.
    EXPECT_EQ(ProbeUdpPort(70000), -1);
    DeinitWinSocketIntf();
}

} // namespace
