/*
 * Relinks nodes of circular lists in which the head is itself a node, so no step needs a check for
 * null or for the end. Adding and moving go through link and unlink, while the splices join a
 * whole chain in constant time. A head must point to itself before its first use, and no lock is
 * taken.
 */
#include "config/ListNode.h"

namespace {
void link(ListNode* node, ListNode* prev, ListNode* next) {
    next->prev = node;
    node->next = next;
    node->prev = prev;
    prev->next = node;
}
void unlink(ListNode* node) {
    node->next->prev = node->prev;
    node->prev->next = node->next;
}
} // namespace

CONFIG_COMMON_API ListNode* ListAdd(ListNode* node, ListNode* head) {
    link(node, head, head->next);
    return node;
}

CONFIG_COMMON_API ListNode* ListAddTail(ListNode* node, ListNode* head) {
    link(node, head->prev, head);
    return node;
}

CONFIG_COMMON_API ListNode* ListDel(ListNode* node) {
    unlink(node);
    node->next = nullptr;
    node->prev = nullptr;
    return node;
}

CONFIG_COMMON_API ListNode* ListDelInit(ListNode* node) {
    unlink(node);
    // A node linked to itself can be unlinked again without harm; after ListDel its null pointers
    // would be followed.
    node->next = node->prev = node;
    return node;
}

CONFIG_COMMON_API ListNode* ListMove(ListNode* node, ListNode* head) {
    unlink(node);
    return ListAdd(node, head);
}

CONFIG_COMMON_API ListNode* ListMoveTail(ListNode* node, ListNode* head) {
    unlink(node);
    return ListAddTail(node, head);
}

CONFIG_COMMON_API int32_t IsListEmpty(const ListNode* head) {
    return head->next == head ? 1 : 0;
}

CONFIG_COMMON_API void ListSplice(ListNode* list, ListNode* head) {
    if (IsListEmpty(list)) return;
    ListNode* first = list->next;
    ListNode* last = list->prev;
    // Saved before head->next is overwritten, since the old first node must follow the spliced
    // chain.
    ListNode* at = head->next;
    first->prev = head;
    head->next = first;
    last->next = at;
    at->prev = last;
}

CONFIG_COMMON_API ListNode* ListSpliceInit(ListNode* list, ListNode* head) {
    ListSplice(list, head);
    list->next = list->prev = list;
    return list;
}
