#include <gtest/gtest.h>

#include <vector>

#include "config/ListNode.h"

namespace {

struct Item {
    ListNode node; // first, as the records of the libraries have it
    int value;
};

void init(ListNode* head) {
    head->next = head->prev = head;
}

// Values walking forward, checked against walking back.
std::vector<int> values(const ListNode* head) {
    std::vector<int> fwd, back;
    for (const ListNode* n = head->next; n != head; n = n->next)
        fwd.push_back(reinterpret_cast<const Item*>(n)->value);
    for (const ListNode* n = head->prev; n != head; n = n->prev)
        back.insert(back.begin(), reinterpret_cast<const Item*>(n)->value);
    EXPECT_EQ(fwd, back);
    return fwd;
}

TEST(ListNode, AddDelAndEmpty) {
    ListNode head;
    init(&head);
    EXPECT_EQ(IsListEmpty(&head), 1);
    Item a{{}, 1}, b{{}, 2}, c{{}, 3};
    EXPECT_EQ(ListAddTail(&a.node, &head), &a.node);
    EXPECT_EQ(IsListEmpty(&head), 0);
    ListAddTail(&b.node, &head);
    EXPECT_EQ(ListAdd(&c.node, &head), &c.node);
    EXPECT_EQ(values(&head), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(ListDel(&a.node), &a.node);
    EXPECT_EQ(a.node.next, nullptr);
    EXPECT_EQ(a.node.prev, nullptr);
    EXPECT_EQ(values(&head), (std::vector<int>{3, 2}));
    EXPECT_EQ(ListDelInit(&c.node), &c.node);
    EXPECT_EQ(IsListEmpty(&c.node), 1);
    ListDel(&b.node);
    EXPECT_EQ(IsListEmpty(&head), 1);
}

TEST(ListNode, MoveAndSplice) {
    ListNode head, other;
    init(&head);
    init(&other);
    Item it[4] = {{{}, 1}, {{}, 2}, {{}, 3}, {{}, 4}};
    for (auto& i : it)
        ListAddTail(&i.node, &head);
    EXPECT_EQ(ListMove(&it[2].node, &head), &it[2].node);
    EXPECT_EQ(values(&head), (std::vector<int>{3, 1, 2, 4}));
    EXPECT_EQ(ListMoveTail(&it[0].node, &head), &it[0].node);
    EXPECT_EQ(values(&head), (std::vector<int>{3, 2, 4, 1}));
    ListMoveTail(&it[3].node, &other);
    EXPECT_EQ(values(&other), (std::vector<int>{4}));

    // Splicing an empty list changes nothing.
    ListNode empty;
    init(&empty);
    ListSplice(&empty, &head);
    EXPECT_EQ(values(&head), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(IsListEmpty(&empty), 1);

    // Three nodes into an empty head, in order; the source is left empty.
    ListNode dest;
    init(&dest);
    EXPECT_EQ(ListSpliceInit(&head, &dest), &head);
    EXPECT_EQ(values(&dest), (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(IsListEmpty(&head), 1);

    // Into a non-empty head: after the head, ahead of what it held.
    ListSplice(&other, &dest);
    EXPECT_EQ(values(&dest), (std::vector<int>{4, 3, 2, 1}));
    EXPECT_EQ(other.next, &it[3].node); // the spliced-from head still points at the moved node
}

} // namespace
