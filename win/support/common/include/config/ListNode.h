// Intrusive doubly linked list: the node sits at the start of the caller's record; a list is a
// head node whose next and prev point to itself when empty. Nothing here allocates or frees.
#pragma once

#include <cstdint>

#include "config/TextCheck.h"

struct ListNode {
    ListNode* next;
    ListNode* prev;
};

CONFIG_COMMON_API ListNode* ListAdd(ListNode* node, ListNode* head);
CONFIG_COMMON_API ListNode* ListAddTail(ListNode* node, ListNode* head);
CONFIG_COMMON_API ListNode* ListDel(ListNode* node);
CONFIG_COMMON_API ListNode* ListDelInit(ListNode* node);
CONFIG_COMMON_API ListNode* ListMove(ListNode* node, ListNode* head);
CONFIG_COMMON_API ListNode* ListMoveTail(ListNode* node, ListNode* head);
CONFIG_COMMON_API int32_t IsListEmpty(const ListNode* head);
CONFIG_COMMON_API void ListSplice(ListNode* list, ListNode* head);
CONFIG_COMMON_API ListNode* ListSpliceInit(ListNode* list, ListNode* head);
