/*
 * Checks the rules by which a request block travels to the SIP thread and its reply comes back. A
 * request is accepted when the sequence number sent with it equals the one in the block, and the
 * block's mutex is held from opening to closing. A later reply is posted only if the block still
 * carries the sequence number that the pending record noted. The first tests play both sides on
 * one thread; the last runs the whole exchange between two threads, each polling its own window.
 */
#include "engine/RequestRules.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "PostBox/PostBox.h"
#include "engine/EngineMessages.h"
#include "engine/HiddenWindow.h"

namespace {

constexpr DWORD kBoundMs = 10000;

// The calling thread's PostBox message of that code range for the window, taken out; false when none.
bool takeReply(HWND window, uint32_t code, LocalMessage* out, uint32_t lastCode = 0) {
    int32_t copied = 0, full = 0;
    // With lastCode 0 the range shrinks to the single code; otherwise it runs from code to
    // lastCode, both included.
    return LocalPeekMessage(out, nullptr, 0, &copied, &full, window, code, lastCode ? lastCode : code, 0, 0,
                            POSTBOX_PM_REMOVE) != 0;
}

// As takeReply, polling (as the control does) until the bound.
bool awaitMessage(HWND window, uint32_t code, uint32_t lastCode, LocalMessage* out) {
    const DWORD start = GetTickCount();
    while (!takeReply(window, code, out, lastCode)) {
        // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32 ms.
        if (GetTickCount() - start > kBoundMs) return false;
        Sleep(1);
    }
    return true;
}

// What the SIP thread does with a request: the head rule, then an immediate reply.
void handle(WPARAM wParam, LPARAM lParam, int32_t result) {
    // A null result means the request was dropped, so there is neither a reply to send nor a mutex
    // to release. Otherwise the reply is posted while the block is still locked.
    if (RequestHead* block = OpenEngineRequest(wParam, lParam)) {
        ReplyEngineRequest(block, RPL_MESSAGE, result);
        CloseEngineRequest(block);
    }
}

class RequestRules : public testing::Test {
protected:
    void SetUp() override {
        LocalMessage m{};
        int32_t c = 0, f = 0;
        LocalPeekMessage(&m, nullptr, 0, &c, &f, nullptr, 0, 0, 0, 0, 0); // this thread's queue
        window = W32CreateWindowHandle();
        block.head.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        block.head.replyQueue = window;
        block.head.sequence = 7;
    }
    void TearDown() override {
        // Takes out what a test left in this thread's queue, so that the next test can't mistake
        // it for its own reply.
        LocalFlushMessageQueue(nullptr, 0, 0, 0, 0);
        CloseHandle(block.head.mutex);
        DestroyWindow(window);
    }
    HWND window = nullptr;
    MessageBlock block{};
};

TEST_F(RequestRules, HeadRuleDropsWithoutReply) {
    struct Case {
        const char* what;
        bool nullBlock;
        // Added to the block's sequence 7 to form the lParam: 0 sends 7, -1 sends 6 and 1 sends 8.
        int32_t lParamDelta;
        bool replyQueue;
        bool mutex;
        bool replied;
    } cases[] = {
        {"current sequence", false, 0, true, true, true},
        {"block without mutex is used unlocked", false, 0, true, false, true},
        {"older sequence", false, -1, true, true, false},
        {"newer sequence", false, 1, true, true, false},
        {"no reply queue", false, 0, false, true, false},
        {"NULL block", true, 0, true, true, false},
    };
    // Kept apart because one case takes the mutex out of the block, while the check after each
    // case still needs the handle. It is put back after the loop for TearDown to close.
    HANDLE mutex = block.head.mutex;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        block.head.replyQueue = c.replyQueue ? window : nullptr;
        block.head.mutex = c.mutex ? mutex : nullptr;
        const WPARAM wParam = c.nullBlock ? 0 : reinterpret_cast<WPARAM>(&block);
        handle(wParam, block.head.sequence + c.lParamDelta, -17);
        LocalMessage m{};
        // handle ran on this same thread, so a reply is already queued and one look without
        // waiting is enough.
        const bool replied = takeReply(window, RPL_MESSAGE, &m);
        EXPECT_EQ(replied, c.replied);
        if (replied) {
            EXPECT_EQ(static_cast<int32_t>(m.wParam), -17);
            EXPECT_EQ(m.lParam, block.head.sequence);
        }
        // Whatever the outcome, the block's mutex is free again.
        std::thread([&] {
            // A mutex can be taken again by the thread that owns it, so only another thread can
            // tell whether it was left locked. That thread must release it before ending, or the
            // next wait would report it as abandoned.
            EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
            ReleaseMutex(mutex);
        }).join();
    }
    block.head.mutex = mutex;
}

TEST_F(RequestRules, OpenRequestHoldsTheBlockMutex) {
    RequestHead* open = OpenEngineRequest(reinterpret_cast<WPARAM>(&block), block.head.sequence);
    ASSERT_EQ(open, &block.head);
    // The zero wait must time out here, which shows that the mutex is still held between opening
    // and closing.
    std::thread([&] { EXPECT_EQ(WaitForSingleObject(block.head.mutex, 0), WAIT_TIMEOUT); }).join();
    CloseEngineRequest(open);
}

void writeValue(RequestHead* head, void* argument) {
    // The cast relies on head being the first member of MessageBlock, so that both share one
    // address.
    reinterpret_cast<MessageBlock*>(head)->reply.value = *static_cast<int32_t*>(argument);
}

TEST_F(RequestRules, ReplyRuleNeedsTheSameSequenceAndABlock) {
    struct Case {
        const char* what;
        bool detached;
        int32_t sequenceRaise; // the control gave up and raised the block's number
        bool posted;
    } cases[] = {
        {"same sequence", false, 0, true},
        {"raised sequence", false, 1, false},
        {"detached record", true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        block.reply.value = 0;
        block.head.replyValid = 0;
        PendingRequestRecord record{};
        record.requestBlock = c.detached ? nullptr : &block.head;
        record.replyQueue = window;
        record.sequence = block.head.sequence;
        // Raised after the record has copied the number, so in the second case the record holds 7
        // and the block 8. The raise stays: the third case starts with 8 on both sides, and there
        // the missing block alone prevents the reply.
        block.head.sequence += c.sequenceRaise;
        int32_t value = 55;
        EXPECT_EQ(ReplyPendingRequest(&record, RPL_MESSAGE, SIP_RESULT_DONE, writeValue, &value) != 0, c.posted);
        LocalMessage m{};
        EXPECT_EQ(takeReply(window, RPL_MESSAGE, &m), c.posted);
        // A refused reply must leave the block as it was: writeValue has not run and replyValid is
        // still 0.
        EXPECT_EQ(block.reply.value, c.posted ? 55 : 0);
        EXPECT_EQ(block.head.replyValid, c.posted ? 1 : 0);
        if (c.posted) {
            EXPECT_EQ(static_cast<int32_t>(m.wParam), SIP_RESULT_DONE);
            EXPECT_EQ(m.lParam, record.sequence);
        }
    }
}

// The whole exchange between two threads: the control posts to the SIP thread's hidden window and
// waits for the reply of its sequence number on its own window.
TEST_F(RequestRules, RequestAndReplyBetweenThreads) {
    std::promise<HWND> sipWindow;
    std::thread sip([&] {
        // Created on this thread because a window belongs to the thread that makes it. The window
        // and the queue both exist before the promise is fulfilled, so the control can post as
        // soon as it has the handle.
        HWND hidden = CreateHiddenMessageWindow();
        LocalMessage m{};
        int32_t c = 0, f = 0;
        LocalPeekMessage(&m, nullptr, 0, &c, &f, nullptr, 0, 0, 0, 0, 0);
        sipWindow.set_value(hidden);
        // One request, then the exit code.
        for (int i = 0; i < 2; ++i) {
            if (!awaitMessage(hidden, 1, kSipQueueCodeMax, &m)) break;
            if (m.msg == REQ_SIP_EXIT) break;
            EXPECT_EQ(m.extra1, static_cast<uint32_t>(m.lParam)); // the sequence in the first extra word
            handle(m.wParam, m.lParam, SIP_RESULT_DONE);
        }
        DestroyWindow(hidden);
    });
    HWND hidden = sipWindow.get_future().get();
    ASSERT_NE(hidden, nullptr);
    ASSERT_NE(PostEngineRequest(hidden, REQ_MESSAGE, &block.head), 0);
    LocalMessage m{};
    ASSERT_TRUE(awaitMessage(window, RPL_MESSAGE, RPL_MESSAGE, &m));
    EXPECT_EQ(m.lParam, 7);
    EXPECT_NE(block.head.postingTick, 0u);
    EndEngineRequest(&block.head);
    // Ending the request moves the number from 7 to 8, so a late reply to sequence 7 would no
    // longer match.
    EXPECT_EQ(block.head.sequence, 8);
    LocalPostMessage(hidden, REQ_SIP_EXIT, 0, 0, nullptr, 0, 0, 0);
    // The thread uses locals of this test by reference, so it has to end before they go out of
    // scope.
    sip.join();
}

} // namespace
