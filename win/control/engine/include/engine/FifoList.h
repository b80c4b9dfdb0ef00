// FifoList: the engine's first-in first-out list between threads (frame lists, audio lists, the SIP
// thread's calls, pending requests and device service records). Doubly linked, every operation
// under the list's own Win32 mutex; it stores data pointers and never copies data.
//
// A node and its data belong to the list from append until a pop or remove hands the node to the
// caller, who frees the node (free) and, as a rule, its data. There is no destroy: an owner that
// discards a list calls ListClear, closes the list's mutex and frees the record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "w32/windows.h"

struct FifoNode {
    FifoNode* newer; // towards the tail; the tail points to itself
    FifoNode* older; // towards the head; NULL in the head (not kept up to date by pops)
    void* data;      // heap block (freed with free) or NULL
    int32_t length;  // bytes, as the caller gave it
    uint32_t extra1; // frame lists: tick at which the frame was received
    uint32_t extra2; // frame lists: tick at which the frame is due
};

struct FifoList {
    FifoNode* tail; // newest, NULL when empty
    FifoNode* head; // oldest, NULL when empty
    HANDLE mutex;   // unnamed; guards every field of the list and its nodes
    int32_t count;
    int32_t flag; // the owner's word; 0 at creation
};

// Match function of ListFind and ListRemoveFirstMatch: non-zero when the node's data matches the
// key. It runs under the list mutex and must not call back into the same list.
typedef int (*FifoMatch)(void* data, void* key);

// Every operation accepts a NULL list and then returns the neutral value noted.
FifoList* ListCreate(void);                                       // NULL when the record or its mutex cannot be made
int32_t ListGetFlag(FifoList* list);                              // NULL: 0
int32_t ListSetFlag(FifoList* list, int32_t v);                   // 0; NULL: -1
FifoNode* ListAppend(FifoList* list, void* data, int32_t length); // NULL when no node could be made
FifoNode* ListAppendEx(FifoList* list, void* data, int32_t length, uint32_t extra1, uint32_t extra2);
// As ListAppendEx, while the list holds fewer than limit nodes (count and append under one hold of
// the mutex); NULL when it holds limit or more, or no node could be made. The data stays the
// caller's when NULL is returned.
FifoNode* ListAppendBelow(FifoList* list, int32_t limit, void* data, int32_t length, uint32_t extra1, uint32_t extra2);
// The extra words of the newest (which != 0) or oldest node: 0, or -1 when empty. Both outs are set
// to 0 first, also for a NULL list.
int32_t ListPeekExtra(FifoList* list, int32_t which, uint32_t* extra1, uint32_t* extra2);
FifoNode* ListPopFront(FifoList* list); // the oldest node, unlinked; NULL when empty
// The first node from the oldest whose data matches; NULL for no match, an empty list or a NULL key.
FifoNode* ListFind(FifoList* list, void* key, FifoMatch match);
FifoNode* ListRemoveFirstMatch(FifoList* list, void* key, FifoMatch match); // as ListFind, unlinked
int32_t ListGetCount(FifoList* list);                                       // NULL: 0
int32_t ListIsEmpty(FifoList* list); // 1 when head, tail and count are all zero; NULL: 1
// Pops every node, freeing its data and the node; each pop takes the mutex on its own, so nodes that
// other threads append meanwhile are cleared too.
void ListClear(FifoList* list);

// Tests: where list records and nodes come from (malloc by default; NULL restores it).
typedef void* (*FifoAllocator)(size_t bytes);
void ListSetAllocator(FifoAllocator allocate);
