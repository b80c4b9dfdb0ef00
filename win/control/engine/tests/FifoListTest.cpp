/*
 * Exercises a linked FIFO list through a table of single operations, through NULL lists, through
 * failed allocations and through a producer and a consumer thread. Lists are built by listOf,
 * compared node by node with walk and released by discard. A node that a pop or a removal hands
 * back is no longer the list's, so the test frees it, and its data block if there is one.
 * ListSetAllocator takes no list and so affects them all, which is why each swap is undone with
 * nullptr before another list is built.
 */
#include "engine/FifoList.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>
#include <vector>

namespace {

// Data blocks hold their value; extra1 = value * 10, extra2 = value * 100.
FifoList* listOf(const std::vector<int>& values) {
    FifoList* list = ListCreate();
    for (int v : values) {
        int* data = static_cast<int*>(malloc(sizeof(int)));
        *data = v;
        ListAppendEx(list, data, sizeof(int), static_cast<uint32_t>(v * 10), static_cast<uint32_t>(v * 100));
    }
    return list;
}

// ListClear releases the nodes and their data but not the list itself. The mutex handle is stored
// in the list block, so it has to be closed before that block is freed.
void discard(FifoList* list) {
    ListClear(list);
    CloseHandle(list->mutex);
    free(list);
}

// Shows whether the matcher ran at all; it is set back to 0 before each case.
int matchCalls = 0;
// Non-zero means a match. Both pointers are read as int, so a list searched with this must not
// hold NULL data.
int matchValue(void* data, void* key) {
    ++matchCalls;
    return *static_cast<int*>(data) == *static_cast<int*>(key);
}

// Plays exhausted memory for the list block and for the nodes alike.
void* failingAllocate(size_t) {
    return nullptr;
}

// The values from head to tail, checking the links on the way: each node's older link is the node
// before it (the head's is not kept by pops), the tail points to itself, the count agrees.
std::vector<int> walk(FifoList* list) {
    std::vector<int> values;
    if (!list->head) {
        EXPECT_EQ(list->tail, nullptr);
        EXPECT_EQ(list->count, 0);
        return values;
    }
    FifoNode* previous = nullptr;
    // No end condition: the tail's newer link points to itself and never becomes NULL, so the walk
    // ends by comparing with the tail.
    for (FifoNode* n = list->head;; n = n->newer) {
        if (previous) {
            EXPECT_EQ(n->older, previous);
        }
        values.push_back(*static_cast<int*>(n->data));
        if (n == list->tail) break;
        previous = n;
        // Stops a walk through links that form a ring without reaching the tail, which would
        // otherwise never end.
        if (values.size() > 1000) break;
    }
    EXPECT_EQ(list->tail->newer, list->tail);
    EXPECT_EQ(list->count, static_cast<int32_t>(values.size()));
    return values;
}

enum class Op {
    Pop,
    Remove,
    Find,
    FindNullKey,
    PeekNewest,
    PeekOldest,
    AppendNoMemory,
    AppendBelow,
    AppendBelowNoMemory
};

// Each row gets a fresh list and one operation; then the returned value, the remaining order, the
// count and the emptiness are compared.
TEST(FifoList, Cases) {
    // Distinct from the values in the table, which are all positive, and equal to what a failed
    // peek returns.
    constexpr int kNone = -1;
    struct Case {
        const char* what;
        std::vector<int> initial;
        Op op;
        int key;    // AppendBelow: the limit; the node appended holds 9
        int result; // data value of the node returned, or the peeked extra1; kNone for none (peek: -1)
        std::vector<int> after;
    } cases[] = {
        {"pop of the only node empties the list", {1}, Op::Pop, 0, 1, {}},
        {"pop takes the oldest", {1, 2, 3}, Op::Pop, 0, 1, {2, 3}},
        {"pop of an empty list", {}, Op::Pop, 0, kNone, {}},
        {"removing the tail of three leaves the middle as tail", {1, 2, 3}, Op::Remove, 3, 3, {1, 2}},
        {"removing the head", {1, 2, 3}, Op::Remove, 1, 1, {2, 3}},
        {"removing the middle", {1, 2, 3}, Op::Remove, 2, 2, {1, 3}},
        {"removing the only node", {4}, Op::Remove, 4, 4, {}},
        {"removing without a match", {1, 2}, Op::Remove, 9, kNone, {1, 2}},
        {"find leaves the node in place", {1, 2, 3}, Op::Find, 2, 2, {1, 2, 3}},
        {"find of the first of equal nodes", {5, 6, 5}, Op::Find, 5, 5, {5, 6, 5}},
        {"find with a NULL key calls nothing", {1}, Op::FindNullKey, 0, kNone, {1}},
        {"peek of the newest", {1, 2}, Op::PeekNewest, 0, 20, {1, 2}},
        {"peek of the oldest", {1, 2}, Op::PeekOldest, 0, 10, {1, 2}},
        {"one node: newest is the node", {7}, Op::PeekNewest, 0, 70, {7}},
        {"one node: oldest is the same node", {7}, Op::PeekOldest, 0, 70, {7}},
        {"peek of an empty list", {}, Op::PeekNewest, 0, kNone, {}},
        {"append without memory leaves the list as it was", {1, 2}, Op::AppendNoMemory, 0, kNone, {1, 2}},
        {"bounded append below the limit becomes the tail", {1, 2}, Op::AppendBelow, 3, 9, {1, 2, 9}},
        {"bounded append to an empty list", {}, Op::AppendBelow, 1, 9, {9}},
        {"bounded append at the limit is refused", {1, 2, 3}, Op::AppendBelow, 3, kNone, {1, 2, 3}},
        {"bounded append above the limit is refused", {1, 2, 3}, Op::AppendBelow, 2, kNone, {1, 2, 3}},
        {"bounded append without memory is refused", {1}, Op::AppendBelowNoMemory, 5, kNone, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FifoList* list = listOf(c.initial);
        ASSERT_NE(list, nullptr);
        matchCalls = 0;
        FifoNode* node = nullptr;
        int key = c.key;
        switch (c.op) {
        case Op::Pop:
            node = ListPopFront(list);
            break;
        case Op::Remove:
            node = ListRemoveFirstMatch(list, &key, matchValue);
            break;
        case Op::Find:
            node = ListFind(list, &key, matchValue);
            break;
        case Op::FindNullKey:
            node = ListFind(list, nullptr, matchValue);
            EXPECT_EQ(matchCalls, 0);
            break;
        case Op::PeekNewest:
        case Op::PeekOldest: {
            // Starting at 99 tells a zero written by a failed peek from a variable left untouched.
            uint32_t e1 = 99, e2 = 99;
            const int32_t r = ListPeekExtra(list, c.op == Op::PeekNewest, &e1, &e2);
            EXPECT_EQ(r == 0 ? static_cast<int>(e1) : kNone, c.result);
            // For {1, 2} the newest node gives e1 = 20 and e2 = 200; an empty list gives 0 for
            // both.
            EXPECT_EQ(e2, r == 0 ? e1 * 10 : 0u);
            if (r != 0) {
                EXPECT_EQ(e1, 0u);
            }
            break;
        }
        case Op::AppendNoMemory:
            ListSetAllocator(failingAllocate);
            node = ListAppend(list, nullptr, 0);
            // Without this the next row's listOf could not allocate its list.
            ListSetAllocator(nullptr);
            break;
        case Op::AppendBelow:
        case Op::AppendBelowNoMemory: {
            int* data = static_cast<int*>(malloc(sizeof(int)));
            *data = 9;
            if (c.op == Op::AppendBelowNoMemory) ListSetAllocator(failingAllocate);
            // The limit is compared with the count before the append: with limit 3, two nodes
            // accept a third, while three nodes refuse a fourth.
            node = ListAppendBelow(list, c.key, data, sizeof(int), 90, 900);
            ListSetAllocator(nullptr);
            if (node) {
                EXPECT_EQ(node, list->tail);
                EXPECT_EQ(node->length, static_cast<int32_t>(sizeof(int)));
                EXPECT_EQ(node->extra1, 90u);
                EXPECT_EQ(node->extra2, 900u);
            } else {
                free(data); // refused: the data stayed the caller's
            }
            break;
        }
        }
        // A peek returns no node; its result was already checked in the switch.
        if (c.op != Op::PeekNewest && c.op != Op::PeekOldest) {
            EXPECT_EQ(node ? *static_cast<int*>(node->data) : kNone, c.result);
        }
        EXPECT_EQ(walk(list), c.after);
        EXPECT_EQ(ListGetCount(list), static_cast<int32_t>(c.after.size()));
        EXPECT_EQ(ListIsEmpty(list), c.after.empty() ? 1 : 0);
        // Find and a successful bounded append return a node that is still linked. Freeing it here
        // would make discard free it a second time.
        const bool unlinked = node && c.op != Op::Find && c.op != Op::AppendBelow;
        if (unlinked) {
            free(node->data);
            free(node);
        }
        discard(list);
    }
}

TEST(FifoList, NullListGivesNeutralValues) {
    // Non-zero, so that the zeros expected after the peek must have been written by it.
    uint32_t e1 = 5, e2 = 5;
    int key = 1;
    EXPECT_EQ(ListGetFlag(nullptr), 0);
    EXPECT_EQ(ListSetFlag(nullptr, 3), -1);
    EXPECT_EQ(ListAppend(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(ListAppendEx(nullptr, nullptr, 0, 1, 2), nullptr);
    EXPECT_EQ(ListAppendBelow(nullptr, 5, nullptr, 0, 1, 2), nullptr);
    EXPECT_EQ(ListPeekExtra(nullptr, 1, &e1, &e2), -1);
    EXPECT_EQ(e1, 0u);
    EXPECT_EQ(e2, 0u);
    EXPECT_EQ(ListPopFront(nullptr), nullptr);
    EXPECT_EQ(ListFind(nullptr, &key, matchValue), nullptr);
    EXPECT_EQ(ListRemoveFirstMatch(nullptr, &key, matchValue), nullptr);
    EXPECT_EQ(ListGetCount(nullptr), 0);
    EXPECT_EQ(ListIsEmpty(nullptr), 1);
    ListClear(nullptr);
}

TEST(FifoList, CreateWithoutMemoryFlagAndClear) {
    ListSetAllocator(failingAllocate);
    EXPECT_EQ(ListCreate(), nullptr);
    ListSetAllocator(nullptr);

    FifoList* list = listOf({1, 2, 3});
    EXPECT_EQ(ListGetFlag(list), 0);
    EXPECT_EQ(ListSetFlag(list, 1), 0);
    EXPECT_EQ(ListGetFlag(list), 1);
    ListAppend(list, nullptr, 0); // NULL data is allowed and not freed
    ListClear(list);              // frees the data blocks (the sanitizer sees any leak)
    EXPECT_EQ(ListIsEmpty(list), 1);
    EXPECT_EQ(ListGetFlag(list), 1); // the owner's word outlives the nodes
    discard(list);
}

// Each node carries its sequence number three times, as length, as extra1 and inverted as extra2,
// so a node seen half filled does not pass as a good one. Data stays NULL, which leaves the
// consumer only the node to free.
TEST(FifoList, TwoThreadsKeepOrderAndCount) {
    constexpr uint32_t kItems = 200000;
    FifoList* list = ListCreate();
    ASSERT_NE(list, nullptr);
    std::thread producer([&] {
        // A failed assertion returns from this lambda only; the consumer then runs into its
        // deadline and the final comparison fails.
        for (uint32_t i = 1; i <= kItems; ++i)
            ASSERT_NE(ListAppendEx(list, nullptr, static_cast<int32_t>(i), i, ~i), nullptr);
    });
    auto consumer = std::async(std::launch::async, [&] {
        // A lost node ends in a failed comparison after 60 seconds instead of an endless loop.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        uint32_t expected = 1;
        while (expected <= kItems && std::chrono::steady_clock::now() < deadline) {
            FifoNode* n = ListPopFront(list);
            // Empty is normal while the consumer is ahead of the producer, so it retries.
            if (!n) {
                std::this_thread::yield();
                continue;
            }
            const bool inOrder = n->extra1 == expected && n->extra2 == ~expected && n->length == int32_t(expected);
            free(n);
            // Returning the number that was due shows in the failure message where the order
            // broke.
            if (!inOrder) return expected;
            ++expected;
        }
        return expected;
    });
    producer.join();
    // The counter steps past the last item, so a full run ends at 200001.
    EXPECT_EQ(consumer.get(), kItems + 1);
    EXPECT_EQ(ListIsEmpty(list), 1);
    EXPECT_EQ(list->head, nullptr);
    EXPECT_EQ(list->tail, nullptr);
    discard(list);
}

} // namespace
