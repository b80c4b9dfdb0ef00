/*
 * Exercises per-thread message queues through the exported Local* calls. A fixture gives the
 * test's own thread an empty queue before each of its tests, while Worker objects supply further
 * threads whose code runs through run(). Messages go in by window, by thread id, by null handle
 * (the caller's own queue) or by broadcast, and come out through LocalPeekMessage or
 * LocalGetMessage on the thread that owns the queue. A queue has to exist before a post to it
 * succeeds. The last test needs no queue and checks the export ordinals.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "PostBox/PostBox.h"
#include "Worker.h"

namespace {

// Takes every message of the calling thread's queue, oldest first, and returns their codes.
std::vector<uint32_t> drain() {
    std::vector<uint32_t> codes;
    LocalMessage m;
    // The final argument 1 removes each message, so the loop moves on and ends at the first peek
    // that returns 0. The cap of 1000 turns a peek that never runs dry into a wrong list instead
    // of a hang.
    for (int i = 0; i < 1000 && LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 1); ++i)
        codes.push_back(m.msg);
    return codes;
}

// A failed assertion in SetUp keeps the test body from running without a queue. TearDown ignores
// its result because a test may have removed the queue already.
struct QueueTest : ::testing::Test {
    void SetUp() override { ASSERT_EQ(LocalInitMessageQueue(), 1); }
    void TearDown() override { LocalUninitMessageQueue(); }
};

TEST_F(QueueTest, PostingNeverCreatesAQueue) {
    Worker w;
    // The window is created on the worker, so that posts to it belong in the worker's queue and
    // not in this thread's.
    HWND hwnd = w.run([] { return W32CreateWindowHandle(); });
    EXPECT_EQ(LocalPostMessage(hwnd, 1, 0, 0, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(LocalPostThreadMessage(w.id(), 1, 0, 0, nullptr, 0, 0, 0), 0);
    // A length of -1 means there is no queue, as distinct from 0 for an empty one.
    EXPECT_EQ(LocalQueryMessageQueueLength(w.id(), POSTBOX_TARGET_THREAD, 0, 0, 0, 0), -1);
    // The first peek finds nothing and creates the queue.
    EXPECT_EQ(w.run([] { return LocalPeekMessage(nullptr, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 1); }), 0);
    EXPECT_EQ(LocalPostMessage(hwnd, 7, 70, 700, "abc", 3, 0, 0), 1);
    EXPECT_EQ(LocalPostThreadMessage(w.id(), 8, 0, 0, nullptr, 0, 0, 0), 1);
    // Thread id 0 is not shorthand for the caller: the post fails although this thread has a
    // queue.
    EXPECT_EQ(LocalPostThreadMessage(0, 8, 0, 0, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(LocalPostMessage(reinterpret_cast<HWND>(0x12340), 7, 0, 0, nullptr, 0, 0, 0), 0); // no such window
    // Both messages sit in one queue. The window target counts just the one posted to hwnd, the
    // thread target counts both.
    EXPECT_EQ(LocalQueryMessageQueueLength(reinterpret_cast<uintptr_t>(hwnd), POSTBOX_TARGET_WINDOW, 0, 0, 0, 0), 1);
    EXPECT_EQ(LocalQueryMessageQueueLength(w.id(), POSTBOX_TARGET_THREAD, 0, 0, 0, 0), 2);
    // Read here, because inside the lambda the same call would give the worker's id, not the
    // sender's.
    DWORD me = GetCurrentThreadId();
    w.run([&] {
        LocalMessage m;
        // Just 3 bytes were posted, without a terminator, so the zeroed buffer is what ends the
        // string for the comparison.
        char buf[8] = {};
        EXPECT_EQ(LocalPeekMessage(&m, buf, sizeof buf, nullptr, nullptr, nullptr, 0, 0, 0, 0, 1), 1);
        EXPECT_EQ(m.msg, 7u);
        EXPECT_EQ(m.hwnd, hwnd);
        EXPECT_EQ(m.wParam, 70u);
        EXPECT_EQ(m.lParam, 700);
        EXPECT_EQ(m.sender, me);
        EXPECT_NE(m.time, 0u);
        EXPECT_EQ(m.reserved[0] | m.reserved[1], 0u);
        EXPECT_STREQ(buf, "abc");
        EXPECT_EQ(LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 1), 1);
        EXPECT_EQ(m.msg, 8u);
        EXPECT_EQ(m.hwnd, nullptr); // posted by thread id
        return 0;
    });
}

// With 1 and 2 already waiting, sending 3 gives the order 3, 1, 2.
TEST_F(QueueTest, SendGoesToTheFront) {
    EXPECT_EQ(LocalPostMessage(nullptr, 1, 0, 0, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(LocalPostMessage(nullptr, 2, 0, 0, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(LocalSendMessage(nullptr, 3, 0, 0, nullptr, 0, 0, 0), 1);
    EXPECT_EQ(drain(), (std::vector<uint32_t>{3, 1, 2}));
}

TEST_F(QueueTest, BroadcastQueuesOneCopyPerQueue) {
    // The third worker is left without a queue to show that a broadcast passes it by and creates
    // none.
    Worker a, b, none;
    for (Worker* w : {&a, &b})
        w->run([] { return LocalInitMessageQueue(); });
    char data[] = "shared";
    // Length 7 covers the six letters and the terminator.
    EXPECT_EQ(LocalPostMessage(POSTBOX_BROADCAST, 9, 1, 2, data, 7, 0, 0), 1);
    strcpy(data, "gone!"); // every queue holds its own copy
    auto check = [] {
        LocalMessage m;
        char buf[16] = {};
        int32_t full = 0;
        EXPECT_EQ(LocalPeekMessage(&m, buf, sizeof buf, nullptr, &full, nullptr, 0, 0, 0, 0, 1), 1);
        EXPECT_EQ(m.msg, 9u);
        EXPECT_EQ(m.hwnd, nullptr);
        EXPECT_EQ(full, 7);
        EXPECT_STREQ(buf, "shared");
        // This second peek has to return 0, which proves that the queue got one copy and not
        // several.
        return LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0, 1);
    };
    EXPECT_EQ(check(), 0);
    EXPECT_EQ(a.run(check), 0);
    EXPECT_EQ(b.run(check), 0);
    EXPECT_EQ(none.run([] { return LocalQueryMessageQueueLength(0, POSTBOX_TARGET_WINDOW, 0, 0, 0, 0); }), -1);
}

TEST_F(QueueTest, PartialPeekThenPeekAgain) {
    std::vector<unsigned char> block(100);
    // Each byte equals its index, so a copy that starts at the wrong offset fails the comparison.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(LocalPostMessage(nullptr, 5, 0, 0, block.data(), 100, 0, 0), 1);
    LocalMessage m;
    unsigned char small[40], big[200];
    int32_t copied = -1, full = -1;
    // The final 0 leaves the message queued. The result is still 1 with a buffer that is too
    // small: copied and m.dataLength say 40, and full tells the caller how much room a second peek
    // needs.
    EXPECT_EQ(LocalPeekMessage(&m, small, sizeof small, &copied, &full, nullptr, 0, 0, 0, 0, 0), 1);
    EXPECT_EQ(copied, 40);
    EXPECT_EQ(full, 100);
    EXPECT_EQ(m.data, small);
    EXPECT_EQ(m.dataLength, 40u);
    EXPECT_EQ(memcmp(small, block.data(), 40), 0);
    // The message is read from its start again, all 100 bytes and not the 60 that did not fit
    // before.
    EXPECT_EQ(LocalPeekMessage(&m, big, sizeof big, &copied, &full, nullptr, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(copied, 100);
    EXPECT_EQ(m.data, big);
    EXPECT_EQ(memcmp(big, block.data(), 100), 0);
    // Without a buffer: the full length, nothing copied, data words 0.
    ASSERT_EQ(LocalPostMessage(nullptr, 6, 0, 0, block.data(), 100, 0, 0), 1);
    EXPECT_EQ(LocalPeekMessage(&m, nullptr, 0, &copied, &full, nullptr, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(copied, 0);
    EXPECT_EQ(full, 100);
    EXPECT_EQ(m.data, nullptr);
    EXPECT_EQ(m.dataLength, 0u);
}

TEST_F(QueueTest, NoDataMeansZeroDataWords) {
    const char text[] = "x";
    // A null pointer with a length, and a pointer with a zero or negative length, are each
    // accepted as a message without data.
    struct Case {
        const void* data;
        int32_t length;
    } cases[] = {{nullptr, 10}, {text, 0}, {text, -1}};
    for (const Case& c : cases) {
        ASSERT_EQ(LocalPostMessage(nullptr, 1, 0, 0, c.data, c.length, 0, 0), 1);
        LocalMessage m;
        char buf[4];
        // Starting at -1 shows that the peek itself writes the zeros.
        int32_t copied = -1, full = -1;
        EXPECT_EQ(LocalPeekMessage(&m, buf, sizeof buf, &copied, &full, nullptr, 0, 0, 0, 0, 1), 1);
        EXPECT_EQ(m.data, nullptr);
        EXPECT_EQ(m.dataLength, 0u);
        EXPECT_EQ(copied, 0);
        EXPECT_EQ(full, 0);
    }
}

TEST_F(QueueTest, TakenMessagesComeBackWithNothingOfTheirPast) {
    // Messages taken out are reused: blocks kept inside a message and blocks of their own, around
    // the size where one becomes the other, each come back whole, and a message without data after
    // one with data has no data words.
    const std::vector<int32_t> sizes = {256, 0, 257, 1, 4000, 0, 255, 256, 3, 257};
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            // The fill byte is i + round, so leftovers of the previous round show up: entry 2 is
            // 257 bytes of 2 in round 0 and of 3 in round 1.
            std::vector<unsigned char> block(static_cast<size_t>(sizes[i]), static_cast<unsigned char>(i + round));
            ASSERT_EQ(LocalPostMessage(nullptr, static_cast<uint32_t>(i + 1), 0, 0,
                                       block.empty() ? nullptr : block.data(), sizes[i], 0, 0),
                      1);
        }
        for (size_t i = 0; i < sizes.size(); ++i) {
            LocalMessage m;
            // The buffer is larger than the largest block, 4000, and the fill bytes stay at 11 or
            // below, so 0xEE marks bytes that were not written.
            std::vector<unsigned char> buf(5000, 0xEE);
            int32_t copied = -1, full = -1;
            ASSERT_EQ(LocalPeekMessage(&m, buf.data(), static_cast<int32_t>(buf.size()), &copied, &full, nullptr, 0, 0,
                                       0, 0, POSTBOX_PM_REMOVE),
                      1);
            EXPECT_EQ(m.msg, i + 1);
            EXPECT_EQ(full, sizes[i]) << i;
            EXPECT_EQ(copied, sizes[i]) << i;
            EXPECT_EQ(m.dataLength, static_cast<uint32_t>(sizes[i])) << i;
            EXPECT_EQ(m.data, sizes[i] ? buf.data() : nullptr) << i;
            const std::vector<unsigned char> expected(static_cast<size_t>(sizes[i]),
                                                      static_cast<unsigned char>(i + round));
            EXPECT_EQ(std::vector<unsigned char>(buf.begin(), buf.begin() + sizes[i]), expected) << i;
            // The byte just after the copied data must be untouched, for empty messages the very
            // first one.
            EXPECT_EQ(buf[static_cast<size_t>(sizes[i])], 0xEE) << i;
        }
    }
}

TEST_F(QueueTest, Filters) {
    // Created on this thread, so messages for the window land in the same queue as those posted
    // with a null handle.
    HWND mine = W32CreateWindowHandle();
    struct Posted {
        HWND hwnd;
        uint32_t msg, e1, e2;
    } posted[] = {{nullptr, 600, 0, 0}, {nullptr, 100, 1, 0}, {mine, 700, 0, 2}, {mine, 200, 1, 2}};
    // A null window, a 0 to 0 range and a zero e1 or e2 each leave that criterion open, and range
    // ends are inclusive. For example, 600 to 700 passes the codes 600 and 700, while e1 = 1 with
    // e2 = 2 passes just 200.
    struct Case {
        HWND hwnd;
        uint32_t min, max, e1, e2;
        int32_t count;
        uint32_t first; // code of the first message that passes
    } cases[] = {
        {nullptr, 0, 512, 0, 0, 2, 100}, {nullptr, 0, 0, 0, 0, 4, 600},   {nullptr, 600, 700, 0, 0, 2, 600},
        {mine, 0, 0, 0, 0, 2, 700},      {nullptr, 0, 0, 1, 0, 2, 100},   {nullptr, 0, 0, 1, 2, 1, 200},
        {nullptr, 0, 0, 0, 2, 2, 700},   {nullptr, 800, 900, 0, 0, 0, 0}, {nullptr, 200, 200, 0, 0, 1, 200},
    };
    for (const Posted& p : posted)
        ASSERT_EQ(LocalPostMessage(p.hwnd, p.msg, 0, 0, nullptr, 0, p.e1, p.e2), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.min);
        EXPECT_EQ(LocalQueryMessageQueueLength(reinterpret_cast<uintptr_t>(c.hwnd), POSTBOX_TARGET_WINDOW, c.min, c.max,
                                               c.e1, c.e2),
                  c.count);
        LocalMessage m;
        // Peeking without removal keeps all four messages for the next row. The row that matches
        // nothing also expects m.msg to be 0 afterwards.
        EXPECT_EQ(LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, c.hwnd, c.min, c.max, c.e1, c.e2, 0),
                  c.count ? 1 : 0);
        EXPECT_EQ(m.msg, c.first);
    }
    // Removal by range takes the oldest match and keeps the others in order.
    LocalMessage m;
    EXPECT_EQ(LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, nullptr, 0, 512, 0, 0, 1), 1);
    EXPECT_EQ(m.msg, 100u);
    // The queue now holds 600, 700, 200. The flush drops both messages of the window and returns 1
    // for success, not the number removed.
    EXPECT_EQ(LocalFlushMessageQueue(mine, 0, 0, 0, 2), 1);
    EXPECT_EQ(drain(), (std::vector<uint32_t>{600}));
    DestroyWindow(mine);
}

// A range with its minimum above its maximum is refused by each call it is given to, and message 7
// has to survive them all, the flush and the removing peek included.
TEST_F(QueueTest, BadRangesAndTargets) {
    ASSERT_EQ(LocalPostMessage(nullptr, 7, 0, 0, nullptr, 0, 0, 0), 1);
    LocalMessage m;
    EXPECT_EQ(LocalPeekMessage(&m, nullptr, 0, nullptr, nullptr, nullptr, 10, 5, 0, 0, 1), 0);
    EXPECT_EQ(LocalFlushMessageQueue(nullptr, 10, 5, 0, 0), 0);
    EXPECT_EQ(LocalQueryMessageQueueLength(0, POSTBOX_TARGET_WINDOW, 10, 5, 0, 0), -1);
    EXPECT_EQ(LocalGetMessage(&m, nullptr, 0, nullptr, nullptr, nullptr, 10, 5, 0, 0), 0); // returns, does not wait
    // Neither 3 nor 0 is accepted as a kind of target, although this thread's queue exists.
    EXPECT_EQ(LocalQueryMessageQueueLength(0, 3, 0, 0, 0, 0), -1);
    EXPECT_EQ(LocalQueryMessageQueueLength(0, 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(LocalQueryMessageQueueLength(0, POSTBOX_TARGET_WINDOW | 0x10, 0, 0, 0, 0), 1); // other bits ignored
    EXPECT_EQ(LocalTranslateMessage(&m), 0);
    EXPECT_EQ(LocalDispatchMessage(&m), 0);
    EXPECT_EQ(drain(), (std::vector<uint32_t>{7}));
}

TEST_F(QueueTest, GetReturnsZeroForCodeZero) {
    ASSERT_EQ(LocalPostMessage(nullptr, 0, 0, 0, nullptr, 0, 0, 0), 1);
    ASSERT_EQ(LocalPostMessage(nullptr, 4, 0, 0, "hi", 3, 0, 0), 1);
    LocalMessage m;
    // The 0 is the code of the message taken, not a failure. The next call returning "hi" shows
    // that this message did leave the queue.
    EXPECT_EQ(LocalGetMessage(&m, nullptr, 0, nullptr, nullptr, nullptr, 0, 0, 0, 0), 0);
    char buf[4];
    // The message pointer may be null when just the data is wanted.
    EXPECT_EQ(LocalGetMessage(nullptr, buf, sizeof buf, nullptr, nullptr, nullptr, 0, 0, 0, 0), 1);
    EXPECT_STREQ(buf, "hi");
}

TEST_F(QueueTest, GetWaitsForAMessageFromAnotherThread) {
    Worker w;
    DWORD me = GetCurrentThreadId();
    w.run([me] { return LocalPostThreadMessage(me, 11, 0, 0, nullptr, 0, 0, 0); });
    LocalMessage m;
    // The range 11 to 11 admits the worker's message alone, and the sender check ties it to that
    // thread.
    EXPECT_EQ(LocalGetMessage(&m, nullptr, 0, nullptr, nullptr, nullptr, 11, 11, 0, 0), 1);
    EXPECT_EQ(m.sender, w.id());
}

TEST_F(QueueTest, InitEmptiesAndAQueueGoesWithItsThread) {
    ASSERT_EQ(LocalPostMessage(nullptr, 1, 0, 0, "data", 4, 0, 0), 1);
    // Initialising a queue that exists succeeds and discards what it holds.
    EXPECT_EQ(LocalInitMessageQueue(), 1);
    EXPECT_EQ(LocalQueryMessageQueueLength(0, POSTBOX_TARGET_WINDOW, 0, 0, 0, 0), 0);

    Worker w;
    w.run([] { return LocalInitMessageQueue() + LocalPostMessage(nullptr, 1, 0, 0, "data", 4, 0, 0); });
    // Kept in a variable because the id is still needed once the thread has ended.
    DWORD id = w.id();
    EXPECT_EQ(LocalQueryMessageQueueLength(id, POSTBOX_TARGET_THREAD, 0, 0, 0, 0), 1);
    EXPECT_EQ(LocalPostThreadMessage(id, 2, 0, 0, "more", 4, 0, 0), 1);
    w.stop();
    EXPECT_EQ(LocalQueryMessageQueueLength(id, POSTBOX_TARGET_THREAD, 0, 0, 0, 0), -1);
    EXPECT_EQ(LocalPostThreadMessage(id, 3, 0, 0, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(LocalValidateMessageQueues(), 1);
    EXPECT_EQ(LocalQueryMessageQueueLength(0, POSTBOX_TARGET_WINDOW, 0, 0, 0, 0), 0); // ours stays
    // TearDown will call this a second time for the same thread.
    EXPECT_EQ(LocalUninitMessageQueue(), 1);
    EXPECT_EQ(LocalQueryMessageQueueLength(0, POSTBOX_TARGET_WINDOW, 0, 0, 0, 0), -1);
}

// Clients that bind by number depend on these positions, so moving an export breaks them even if
// its name stays. Ordinal 38 must remain unassigned for this test to pass.
TEST(PostBoxExports, BoundByOrdinal) {
    HMODULE m = LoadLibrary("PostBox.dll");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCE(1))),
              reinterpret_cast<void*>(&GlobalConfigureConcurrentModeEx));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCE(18))),
              reinterpret_cast<void*>(&LocalPeekMessage));
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(m, MAKEINTRESOURCE(37))),
              reinterpret_cast<void*>(&LocalValidateMessageQueues));
    EXPECT_EQ(GetProcAddress(m, MAKEINTRESOURCE(38)), nullptr);
    FreeLibrary(m);
}

} // namespace
