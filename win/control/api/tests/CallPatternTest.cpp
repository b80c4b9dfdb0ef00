// The call pattern alone: a control made directly, its window on the test's thread, and a test
// thread in place of the SIP thread that answers the posted blocks. Timed edges run on a moved
// clock (the wait's sleeps move it on), never on real waiting.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "CtlQORVIpcamCtrl.h"
#include "PostBox/PostBox.h"
#include "comwnd/Wnd.h"
#include "engine/EngineMessages.h"
#include "engine/RequestRules.h"
#include "w32/winsock2.h"
#include "w32/winuser.h"

using ctl::CCtlQORVIpcamCtrl;
using vq::com::ComPtr;

namespace {

// The rectangle handed to DoVerb when SetUp activates the control inside the host window.
constexpr RECT kPlace{0, 0, 320, 240};
constexpr UINT kHostMessage = WM_APP + 7;

// ---- The moved clock ----------------------------------------------------------------------------
std::atomic<DWORD> g_now{1000};
// Guards g_sleeps; each test that inspects or clears the list takes it too.
std::mutex g_sleepsLock;
std::vector<DWORD> g_sleeps;
// Gives the control the moved time. g_now is never reset between tests, so timed tests take a
// start value and compare differences.
DWORD movedTick() {
    return g_now.load();
}
// Stands in for a sleep: notes the requested length, then moves the clock on by it, so a wait of
// several seconds ends in almost no real time.
void movedSleep(DWORD ms) {
    {
        std::lock_guard<std::mutex> hold(g_sleepsLock);
        g_sleeps.push_back(ms);
    }
    g_now += ms;
    // Hardly any real time passes here, so the yield gives other threads a chance to run between
    // two polls.
    std::this_thread::yield();
}

// ---- A host window of the test's thread that counts kHostMessage ----------------------------------
std::atomic<int> g_hostMessages{0};
// The counter rises only when the message is dispatched. One that is still queued leaves it at 0,
// which is how the tests tell a served host from a waiting one.
LRESULT CALLBACK hostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == kHostMessage) {
        ++g_hostMessages;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// ---- The SIP thread's stand-in -----------------------------------------------------------------
// Its own window and queue; each REQ_MESSAGE or REQ_INFO goes to answer(code, block, sequence),
// which answers (or not) as the test wants. Bounded by the stop flag and 60 s.
class Responder {
public:
    using Answer = std::function<void(uint32_t code, RequestHead* head, int32_t sequence)>;
    // Starts the thread and waits, for at least 5000 sleeps of 1 ms if need be, until its window
    // exists, because Serve copies the handle at once.
    explicit Responder(Answer answer) : answer_(std::move(answer)) {
        thread_ = std::thread([this] { Run(); });
        for (int i = 0; i < 5000 && !window_.load(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loop sees the flag only between messages, so join also waits for an answer that is still
    // running. Every answer must therefore end by itself.
    ~Responder() {
        stop_ = true;
        thread_.join();
    }
    HWND Window() const { return window_.load(); }
    int Requests() const { return requests_.load(); }

private:
    // The queue and the window are set up and taken down on this thread, as a window's messages
    // belong to the thread that created it.
    void Run() {
        LocalInitMessageQueue();
        HWND w = CreateWindowExA(0, "STATIC", "sip", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
        window_ = w;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            LocalMessage m{};
            // Peeking instead of blocking lets the loop notice the stop flag and the time limit
            // even when no message comes.
            if (!LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, w, 0, 0, 0, 0, POSTBOX_PM_REMOVE)) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            // Other messages have already been removed from the queue by now; they are dropped
            // without being counted.
            if (m.msg != REQ_MESSAGE && m.msg != REQ_INFO) continue;
            // Counted before the answer runs, so a test that reads Requests() after an answered
            // call finds that call included.
            ++requests_;
            answer_(m.msg, reinterpret_cast<RequestHead*>(m.wParam), static_cast<int32_t>(m.lParam));
        }
        DestroyWindow(w);
        LocalUninitMessageQueue();
    }

    Answer answer_;
    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// Writes the reply under the block's mutex and posts it as the SIP thread does.
void reply(RequestHead* head, uint32_t code, int32_t value, const std::function<void(RequestHead*)>& write = {}) {
    // The sequence is read from the block itself, so this always answers the block's current
    // request. A stale reply has to be posted by hand, as the late-reply test does.
    RequestHead* open = OpenEngineRequest(reinterpret_cast<WPARAM>(head), head->sequence);
    // A failed assertion leaves only this helper: the test is marked as failed, but no reply is
    // posted.
    ASSERT_NE(open, nullptr);
    if (write) write(open);
    // Set after the writer has filled the reply and before the message goes out, all while the
    // block is open.
    open->replyValid = 1;
    ReplyEngineRequest(open, code, value);
    CloseEngineRequest(open);
}

// Gives each test an activated control whose state says registered, configured and in a call,
// without real SIP traffic. The static settings are shared by all controls, so both SetUp and
// TearDown set them.
class CallPattern : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
        ASSERT_EQ(LocalInitMessageQueue(), 1);
        WNDCLASSA wc{};
        wc.lpfnWndProc = hostProc;
        wc.lpszClassName = "CallPatternHost";
        // The result is not checked because a later test in the same process finds the class
        // registered already, and the first registration then serves.
        RegisterClassA(&wc);
        host = CreateWindowExA(0, "CallPatternHost", "host", WS_VISIBLE, 0, 0, 642, 482, nullptr, nullptr, nullptr,
                               nullptr);
        ASSERT_NE(host, nullptr);
        control = ComPtr<CCtlQORVIpcamCtrl>(new CCtlQORVIpcamCtrl);
        ASSERT_EQ(control->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, nullptr, 0, host, &kPlace), S_OK);
        // State that a real start and registration would produce is written directly. The refusal
        // test takes these conditions away one at a time to get -2, -4, -7 and -9.
        ctl::ControlState& s = control->MutableState();
        s.controlWindow = control->m_hWnd;
        s.initialised = 1;
        s.registration.status = 1;
        ASSERT_EQ(control->SetDefaultConfigInfo(0, "127.0.0.1", 5060, "example.test", "server", "127.0.0.1", 3478,
                                                "client", "secret", "7"),
                  0);
        // InfoCall needs a connected call, otherwise it returns -9. The dialog number 9 is what
        // the info builder test expects to find in its block.
        s.call.callState = CALL_CONNECTED;
        s.call.head.replyValid = 1;
        s.call.dialogId = 9;
        ctl::Statics().sipReady = 1;
        ctl::Statics().concurrentMode = 0;
        ctl::Statics().blockingMode = 0;
        g_hostMessages = 0;
        std::lock_guard<std::mutex> hold(g_sleepsLock);
        g_sleeps.clear();
    }
    void TearDown() override {
        // Takes the moved clock out even when a test ended early on a failed assertion, so that
        // the next test starts with the normal one.
        ctl::SetCallClock({});
        ctl::Statics().sipReady = 0;
        // The test's Responder was destroyed with the test body, so its window handle must not
        // stay behind.
        ctl::Statics().sipWindow = nullptr;
        ctl::Statics().concurrentMode = 0;
        ctl::Statics().blockingMode = 0;
        control->MutableState().initialised = 0;
        // The control lives in a window under the host, so it is released before the host window
        // is destroyed.
        control.Reset();
        DestroyWindow(host);
        LocalUninitMessageQueue();
        WSACleanup();
    }
    // Stores only the window handle. The Responder must outlive the calls made through it, and a
    // later Serve redirects the calls that follow.
    void Serve(Responder& r) { ctl::Statics().sipWindow = r.Window(); }
    void MoveClock() { ctl::SetCallClock({movedTick, movedSleep}); }
    ctl::ControlState& S() { return control->MutableState(); }
    int32_t Message(int32_t op, char* text = nullptr, size_t size = 0) {
        return control->MessageCall(op, "camera", nullptr, text, size);
    }

    WSADATA wsa{};
    HWND host = nullptr;
    ComPtr<CCtlQORVIpcamCtrl> control;
};

// ---- Results ----------------------------------------------------------------------------------

TEST_F(CallPattern, ReplyValuesBecomeResults) {
    // A reply of 1 means success and yields the block's own value, here 42. Other values that are
    // not negative, such as 0 and 2, become -1, while negative ones pass through unchanged.
    struct Case {
        int32_t value, expected;
    } cases[] = {{1, 42}, {0, -1}, {2, -1}, {-17, -17}, {-404, -404}, {-8, -8}};
    for (const Case& c : cases) {
        Responder r([&](uint32_t code, RequestHead* head, int32_t) {
            // The reply's message code is the request's code plus 10.
            reply(head, code + 10, c.value,
                  [](RequestHead* h) { reinterpret_cast<MessageBlock*>(h)->reply.value = 42; });
        });
        Serve(r);
        EXPECT_EQ(Message(1), c.expected) << c.value;
        // Checked for failed replies as well as for the good one: the block must not carry an old
        // answer into the next call.
        EXPECT_EQ(S().message.head.replyValid, 0) << "the block is cleared";
    }
}

// Operations 19, 23, 25 and 33 end each field with #, 39 and 40 end each number with a line break,
// and 36 passes its text as it stands. Operation 2 has no text.
TEST_F(CallPattern, MessageAnswersAreFormattedByOperation) {
    struct Case {
        int32_t op;
        std::function<void(MessageReply&)> fill;
        const char* text;
        int32_t result;
    } cases[] = {
        {19, [](MessageReply& r) { r.motionAlert = {1, "08:00", "18:00", 5, 1, 2, 3, 4, 6}; },
         "1#08:00#18:00#5#1#2#3#4#6#", 0},
        {23,
         [](MessageReply& r) {
             r.firmware.value = 2;
             strcpy(r.firmware.manufacturer, "Maker");
             strcpy(r.firmware.model, "M1");
             strcpy(r.firmware.currentVersion, "1.0");
         },
         "2#Maker#M1#1.0#", 0},
        {25, [](MessageReply& r) { r.values[0] = 7, r.values[1] = -3; }, "7#-3#", 0},
        {33,
         [](MessageReply& r) {
             r.digitalLine = {1, 0, "a", "b", 9};
         },
         "1#0#a#b#9#", 0},
        {36, [](MessageReply& r) { strcpy(r.text, "<cfg/>"); }, "<cfg/>", 0},
        {39,
         [](MessageReply& r) {
             // The three numbers get a line each; the item lines bring their own line break and
             // are appended as they are, so none is doubled.
             r.recordingList.code = 0, r.recordingList.flags = 1, r.recordingList.encoding = 2;
             strcpy(r.recordingList.itemLines, "x.avi\r\n");
         },
         "0\r\n1\r\n2\r\nx.avi\r\n", 0},
        {40,
         [](MessageReply& r) {
             r.storage = {1, 20, 30};
         },
         "1\r\n20\r\n30\r\n", 0},
        {2, [](MessageReply& r) { r.value = 5; }, "", 0},
    };
    for (const Case& c : cases) {
        Responder r([&](uint32_t code, RequestHead* head, int32_t) {
            reply(head, code + 10, 1, [&](RequestHead* h) { c.fill(reinterpret_cast<MessageBlock*>(h)->reply); });
        });
        Serve(r);
        // The starting text shows that operation 2 really empties the buffer. Its reply value of 5
        // does not become the result either, unlike operation 1 in the test before.
        char text[256] = "untouched";
        EXPECT_EQ(Message(c.op, text, sizeof text), c.result) << c.op;
        EXPECT_STREQ(text, c.text) << c.op;
    }
}

TEST_F(CallPattern, AnswerTextIsCutToTheBufferLessOne) {
    Responder r([](uint32_t code, RequestHead* head, int32_t) {
        reply(head, code + 10, 1,
              [](RequestHead* h) { strcpy(reinterpret_cast<MessageBlock*>(h)->reply.text, "0123456789"); });
    });
    Serve(r);
    // Eight bytes hold seven characters and the terminator, so "0123456789" ends after the 6.
    char text[8];
    EXPECT_EQ(Message(36, text, sizeof text), 0);
    EXPECT_STREQ(text, "0123456");

    Responder info([](uint32_t code, RequestHead* head, int32_t) {
        reply(head, code + 10, 1,
              [](RequestHead* h) { strcpy(reinterpret_cast<InfoBlock*>(h)->reply.text, "abcdefghij"); });
    });
    // Both responders are still running; this sends the info request to the second one.
    Serve(info);
    char small[5];
    EXPECT_EQ(control->InfoCall(21, "camera", nullptr, small, sizeof small), 0);
    EXPECT_STREQ(small, "abcd");
}

// ---- Busy status --------------------------------------------------------------------------------

TEST_F(CallPattern, BusyStatusRefusesOverlappingCalls) {
    Responder r([](uint32_t code, RequestHead* head, int32_t) { reply(head, code + 10, 1); });
    Serve(r);
    // In mode 0 a holder on either thread makes the call fail with -5. In mode 1 only a holder on
    // the calling thread does; with the holder on another thread the call goes through and gives
    // 0.
    struct Case {
        int32_t mode;
        bool otherThread;
        int32_t expected;
    } cases[] = {{0, false, -5}, {0, true, -5}, {1, false, -5}, {1, true, 0}};
    for (const Case& c : cases) {
        ctl::Statics().concurrentMode = c.mode;
        // 0 until the holder has tried, then 1 for acquired or -1 for refused, so the wait below
        // also ends when the acquire fails.
        std::atomic<int> held{0};
        std::atomic<bool> done{false};
        std::thread holder;
        if (c.otherThread) {
            holder = std::thread([&] {
                // Acquire and release run on the same thread, since mode 1 tells the holders apart
                // by thread.
                held = control->AcquireIdleStatus(c.mode) ? 1 : -1;
                for (int i = 0; i < 20000 && !done; ++i)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                control->ReleaseIdleStatus(c.mode);
            });
            for (int i = 0; i < 20000 && !held; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        } else {
            held = control->AcquireIdleStatus(c.mode) ? 1 : -1;
        }
        ASSERT_EQ(held.load(), 1);
        // One responder serves all four cases, so each case looks at the increase and not at the
        // total.
        const int before = r.Requests();
        EXPECT_EQ(Message(2), c.expected) << c.mode << c.otherThread;
        EXPECT_EQ(r.Requests() - before, c.expected == -5 ? 0 : 1) << "a busy call posts nothing";
        if (c.otherThread) {
            done = true;
            holder.join();
        } else {
            control->ReleaseIdleStatus(c.mode);
        }
        EXPECT_EQ(LocalQueryAcquireOpCountEx(), 0) << "every acquire was given back";
    }
    // The last case left concurrent mode at 1, so this call also shows that the calling thread can
    // acquire again in that mode.
    EXPECT_EQ(Message(2), 0) << "free again";
}

// ---- Time-outs and late replies -----------------------------------------------------------------

TEST_F(CallPattern, MissingReplyTimesOutAndALateReplyDoesNotChangeTheNext) {
    std::atomic<int> calls{0};
    std::atomic<int> lateSent{0};
    CCtlQORVIpcamCtrl* c = control.Get();
    Responder r([&](uint32_t code, RequestHead* head, int32_t sequence) {
        // Only the first request takes the slow path; the second is answered at once with -17.
        if (calls++ == 0) {
            // The first request is answered only once the control gave up on it.
            for (int i = 0; i < 20000; ++i) {
                {
                    RequestHead copy{};
                    // The head is copied under its mutex because the control may be changing it at
                    // the same moment. A sequence that differs from the request's shows that the
                    // control has ended that request.
                    WaitForSingleObject(head->mutex, INFINITE);
                    copy = *head;
                    ReleaseMutex(head->mutex);
                    if (copy.sequence != sequence) break;
                }
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            // Posted directly with the old sequence. reply() would read the new one from the block
            // and so would not be late at all.
            LocalPostMessage(c->State().controlWindow, code + 10, 1, sequence, nullptr, 0, 0, 0);
            // Set after the post, so once the test sees it the stale message is already in the
            // control's queue ahead of the second call's reply.
            lateSent = 1;
            return;
        }
        reply(head, code + 10, -17);
    });
    Serve(r);
    S().configTimeoutMs = 7000;
    MoveClock();
    const DWORD start = g_now;
    EXPECT_EQ(Message(1), -8);
    // The wait ends on the first poll past the limit, so more than 7000 ms must have gone by; the
    // upper bound leaves room for the last poll step.
    EXPECT_GT(g_now - start, 7000u);
    EXPECT_LT(g_now - start, 7100u);
    EXPECT_EQ(S().message.head.operation, 0) << "cleared";
    for (int i = 0; i < 20000 && !lateSent; ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    // With the moved clock the second call could run through its whole time-out before the
    // responder thread had a chance to answer.
    ctl::SetCallClock({});
    // The late reply carried 1, which would count as success. Getting -17 shows that it was passed
    // over and the call's own reply was used.
    EXPECT_EQ(Message(1), -17);
}

TEST_F(CallPattern, TimeoutIsNeverBelowFiveSeconds) {
    // Takes each request and never answers, so the call can end only by its time-out.
    Responder r([](uint32_t, RequestHead*, int32_t) {});
    Serve(r);
    // 100 ms is raised to the floor of 5000 ms, so the call ends between 5000 and 5100 ms on the
    // moved clock.
    S().configTimeoutMs = 100;
    MoveClock();
    const DWORD start = g_now;
    EXPECT_EQ(control->InfoCall(1, "camera", nullptr, nullptr, 0), -8);
    EXPECT_GT(g_now - start, 5000u);
    EXPECT_LT(g_now - start, 5100u);
}

// ---- Dialog wait --------------------------------------------------------------------------------

TEST_F(CallPattern, InfoWaitsForAFreeDialogThenGivesUp) {
    Responder r([](uint32_t code, RequestHead* head, int32_t) { reply(head, code + 10, 1); });
    Serve(r);
    // The limits fit half the configured time-out, capped at 3000 ms: 5000 gives 2500, while 7000
    // would give 3500 and is cut to 3000. The largest int32_t checks that the sum does not
    // overflow. A posted re-invite is polled every 250 ms instead of every 10.
    struct Case {
        int32_t configTimeout;
        bool reinvite;
        DWORD limit, step;
    } cases[] = {
        {5000, false, 2500, 10}, {7000, false, 3000, 10}, {0x7fffffff, false, 3000, 10}, {5000, true, 2500, 250}};
    MoveClock();
    for (const Case& c : cases) {
        S().configTimeoutMs = c.configTimeout;
        // Exactly one of the two flags is set per case, so each is shown to hold the call back
        // alone.
        S().sessionState.dialogBusy = c.reinvite ? 0 : 1;
        S().sessionState.reinvitePosted = c.reinvite ? 1 : 0;
        {
            std::lock_guard<std::mutex> hold(g_sleepsLock);
            g_sleeps.clear();
        }
        const DWORD start = g_now;
        EXPECT_EQ(control->InfoCall(1, "camera", nullptr, nullptr, 0), -5) << c.configTimeout;
        const DWORD waited = g_now - start;
        EXPECT_GT(waited, c.limit) << c.configTimeout;
        // The wait may pass its limit by one step at most: up to 2510 ms when polling every 10 ms,
        // up to 2750 ms when polling every 250.
        EXPECT_LE(waited, c.limit + c.step) << c.configTimeout;
        std::lock_guard<std::mutex> hold(g_sleepsLock);
        for (DWORD s : g_sleeps)
            EXPECT_EQ(s, c.step);
    }
    EXPECT_EQ(r.Requests(), 0) << "nothing posted while the dialog was busy";
    S().sessionState.dialogBusy = S().sessionState.reinvitePosted = 0;
    // The next call waits for a real reply from another thread, so it needs the normal clock
    // again.
    ctl::SetCallClock({});
    EXPECT_EQ(control->InfoCall(1, "camera", nullptr, nullptr, 0), 0);
    EXPECT_EQ(r.Requests(), 1);
}

// ---- The host's window during the wait ------------------------------------------------------------

TEST_F(CallPattern, HostMessagesAreHandledDuringTheWaitUnlessBlocking) {
    for (int blocking : {0, 1}) {
        // The responder's answer reads the same loop variable, so the control and the responder
        // agree on the mode.
        ctl::Statics().blockingMode = blocking;
        g_hostMessages = 0;
        Responder r([&](uint32_t code, RequestHead* head, int32_t) {
            // Unless blocking, wait (bounded) until the host's message was handled during the call.
            for (int i = 0; i < 20000 && !blocking && !g_hostMessages; ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            reply(head, code + 10, 1,
                  [&](RequestHead* h) { reinterpret_cast<MessageBlock*>(h)->reply.value = g_hostMessages; });
        });
        Serve(r);
        // Posted before the call, so the message is already queued when the reply wait begins.
        ASSERT_TRUE(PostMessageA(host, kHostMessage, 0, 0));
        // The responder put the host's count into the reply, so the result itself tells whether
        // the message was handled before the reply was sent, not merely before the call returned.
        EXPECT_EQ(Message(1), blocking ? 0 : 1) << blocking;
        EXPECT_EQ(g_hostMessages.load(), blocking ? 0 : 1);
        MSG m{};
        EXPECT_EQ(PeekMessageA(&m, host, kHostMessage, kHostMessage, PM_REMOVE) != 0, blocking == 1)
            << "in blocking mode the message waits for the host";
    }
}

// The SIP thread may still hold a block after the reply wait gave up (a link probe before the
// INVITE): ending the request waits for it with the host's messages dispatched, unless blocking.
TEST_F(CallPattern, EndingARequestTheSipThreadHoldsKeepsTheHostServed) {
    for (int blocking : {0, 1}) {
        g_hostMessages = 0;
        RequestHead& head = S().call.head;
        // Taken before the other thread starts, to compare with the number after the request has
        // ended.
        const int32_t sequence = head.sequence;
        std::atomic<bool> held{false};
        // A mutex belongs to the thread that took it, so this thread both takes and releases it.
        std::thread sip([&] {
            WaitForSingleObject(head.mutex, INFINITE);
            held = true;
            // Held until the host's message was handled (or, blocking, for a bounded while).
            for (int i = 0; i < 4000 && (blocking || !g_hostMessages); ++i)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            ReleaseMutex(head.mutex);
        });
        // EndRequest must find the mutex already held, otherwise there would be nothing to wait
        // for and the test would prove nothing.
        while (!held)
            std::this_thread::yield();
        ASSERT_TRUE(PostMessageA(host, kHostMessage, 0, 0));
        // The second argument asks for the host's messages to be dispatched during the wait. If
        // they were not, the holder would give up only after its 4000 rounds and the count would
        // stay 0.
        control->EndRequest(&head, blocking == 0);
        sip.join();
        // Ending a request moves the sequence on by one, which is what makes a reply with the old
        // number recognisable as stale.
        EXPECT_EQ(head.sequence, sequence + 1);
        EXPECT_EQ(g_hostMessages.load(), blocking ? 0 : 1) << blocking;
        MSG m{};
        // Removes the message that the blocking round left in the queue.
        PeekMessageA(&m, host, kHostMessage, kHostMessage, PM_REMOVE);
    }
}

// ---- Builders -------------------------------------------------------------------------------------

TEST_F(CallPattern, MessageBuilderCopiesTheOperationsWords) {
    // Sizes are in words of 4 bytes: operation 18 copies 33 words, or 132 bytes. Operations 1 and
    // 19 take no parameters and must copy nothing.
    struct Case {
        int32_t op;
        size_t words;
    } cases[] = {{2, 2},   {4, 2},    {6, 2},    {32, 2},  {38, 2},   {8, 1},   {16, 1}, {22, 1}, {18, 33},
                 {20, 39}, {23, 113}, {24, 369}, {34, 35}, {39, 323}, {40, 67}, {1, 0},  {19, 0}};
    // The source is as large as the whole parameter area and filled with one marker byte, so any
    // copied length can be measured.
    std::vector<uint8_t> params(sizeof(MessageParams), 0xAB);
    for (const Case& c : cases) {
        // Zeroed for each case, so marker bytes from a longer copy before it are not counted
        // again.
        S().message.params = MessageParams{};
        ASSERT_EQ(control->BuildMessageRequest(c.op, "camera", params.data()), 0) << c.op;
        const auto* area = reinterpret_cast<const uint8_t*>(&S().message.params);
        size_t copied = 0;
        // Counts the unbroken run of marker bytes from the start; it stops at the first byte the
        // builder did not write.
        while (copied < sizeof(MessageParams) && area[copied] == 0xAB)
            ++copied;
        EXPECT_EQ(copied, c.words * 4) << c.op;
    }
    OpConfigText config{};
    memset(config.text, 'x', sizeof config.text); // no terminator: the builder cuts at 1499
    config.length = 1500;
    ASSERT_EQ(control->BuildMessageRequest(36, "camera", &config), 0);
    EXPECT_EQ(strlen(S().message.params.config.text), 1499u);
    // The length is passed on as given and is not recomputed from the cut text.
    EXPECT_EQ(S().message.params.config.length, 1500);
    const MessageBlock& b = S().message;
    EXPECT_STREQ(b.cameraAccount, "camera");
    EXPECT_STREQ(b.server.sipServerAddress, "127.0.0.1");
    EXPECT_EQ(b.server.sipServerPort, 5060);
    EXPECT_STREQ(b.server.clientPassword, "secret");
    EXPECT_STREQ(b.server.oemId, "7");
    // Replies are to be posted to the control's own window.
    EXPECT_EQ(b.head.replyQueue, control->m_hWnd);
}

TEST_F(CallPattern, InfoBuilderCopiesItsParameters) {
    OpPan pan{};
    strcpy(pan.action, "left");
    pan.value = 3;
    pan.speed = 4;
    ASSERT_EQ(control->BuildInfoRequest(24, "camera", &pan), 0);
    EXPECT_STREQ(S().info.params.pan.action, "left");
    EXPECT_EQ(S().info.params.pan.speed, 4);
    // The number comes from the connected call that SetUp prepared, not from the parameters.
    EXPECT_EQ(S().info.dialogId, 9);
    std::string longText(100, 'v');
    ASSERT_EQ(control->BuildInfoRequest(22, "camera", longText.c_str()), 0);
    // A text that is too long is cut, not refused: 63 of the 100 characters remain.
    EXPECT_EQ(strlen(S().info.params.visualEffect), 63u);
    int32_t two[2] = {5, 6};
    // Operation 18 reads two integers in a row, and the second, 6, becomes the step.
    ASSERT_EQ(control->BuildInfoRequest(18, "camera", two), 0);
    EXPECT_EQ(S().info.params.valueStep.step, 6);
}

TEST_F(CallPattern, RefusedBuildsLeaveTheBlockAndPostNothing) {
    Responder r([](uint32_t code, RequestHead* head, int32_t) { reply(head, code + 10, 1); });
    Serve(r);
    // Each case breaks one condition and then restores it. Without a call only InfoCall is
    // refused, with -9; MessageCall needs no call and still gives 0.
    struct Case {
        const char* name;
        std::function<void()> set, undo;
        int32_t message, info;
    } cases[] = {
        {"SIP thread not ready", [] { ctl::Statics().sipReady = 0; }, [] { ctl::Statics().sipReady = 1; }, -2, -2},
        {"not registered", [&] { S().registration.status = 0; }, [&] { S().registration.status = 1; }, -4, -4},
        {"no call", [&] { S().call.callState = CALL_IDLE; }, [&] { S().call.callState = CALL_CONNECTED; }, 0, -9},
        {"no server data", [&] { control->SetDefaultConfigInfo(1, "", 0, "", "", "", 0, "", "", ""); },
         [&] { control->SetDefaultConfigInfo(0, "127.0.0.1", 5060, "d", "", "", 0, "c", "p", ""); }, -7, -7},
    };
    for (const Case& c : cases) {
        c.set();
        // A request that is really begun and ended moves the block's sequence on, so an unchanged
        // number shows that the refusal came before the block was used.
        const int32_t messageSeq = S().message.head.sequence, infoSeq = S().info.head.sequence;
        const int before = r.Requests();
        EXPECT_EQ(Message(1), c.message) << c.name;
        EXPECT_EQ(control->InfoCall(1, "camera", nullptr, nullptr, 0), c.info) << c.name;
        // In the case without a call the message goes through, so its sequence is allowed to
        // change.
        if (c.message < 0) {
            EXPECT_EQ(S().message.head.sequence, messageSeq) << c.name;
        }
        EXPECT_EQ(S().info.head.sequence, infoSeq) << c.name;
        EXPECT_EQ(r.Requests() - before, c.message < 0 ? 0 : 1) << c.name;
        c.undo();
    }
    // An empty camera account gets a code of its own, although all other conditions are met here.
    EXPECT_EQ(control->MessageCall(1, "", nullptr, nullptr, 0), -10);
    // A control that is not initialised gives the same -2 as a SIP thread that is not ready.
    S().initialised = 0;
    EXPECT_EQ(Message(1), -2);
    S().initialised = 1;
}

} // namespace
