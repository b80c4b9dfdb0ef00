/*
 * Keeps a linked list of caller-supplied pointers that threads share under the list's own mutex.
 * Nodes are made before the mutex is taken, join at the tail, and leave from the head or by a
 * match. The tail's newer link points to itself, so a walk has to stop at the tail rather than at
 * null. A removed node belongs to the caller, together with its data.
 */
#include "engine/FifoList.h"

#include <atomic>
#include <cstdlib>

namespace {

// Null means malloc. Nodes and lists are released with free(), so an installed allocator must
// return memory that free() accepts.
std::atomic<FifoAllocator> allocator{nullptr};

void* allocate(size_t bytes) {
    FifoAllocator a = allocator.load(std::memory_order_relaxed);
    return a ? a(bytes) : malloc(bytes);
}

// Releases the mutex when the scope ends. A return value such as list->count is read before that,
// so it is still read under the mutex.
struct Hold {
    explicit Hold(FifoList* l) : list(l) { WaitForSingleObject(list->mutex, INFINITE); }
    ~Hold() { ReleaseMutex(list->mutex); }
    FifoList* list;
};

// Under the mutex: unlinks the head, which exists.
FifoNode* popHead(FifoList* list) {
    FifoNode* node = list->head;
    // The last node's newer link is itself, so following it would leave the removed node as head.
    if (node == list->tail) {
        list->head = list->tail = nullptr;
        list->count = 0;
    } else {
        list->head = node->newer; // its older link is left as it was; nothing reads it
        --list->count;
    }
    return node;
}

// Under the mutex: the first node from the head whose data matches, or NULL.
FifoNode* findNode(FifoList* list, void* key, FifoMatch match) {
    for (FifoNode* node = list->head; node; node = node->newer) {
        if (match(node->data, key)) return node;
        // Without this stop the tail's link to itself would make the loop endless.
        if (node == list->tail) break;
    }
    return nullptr;
}

// A node for data, made outside the list's mutex so that its holders never wait on the allocator.
FifoNode* makeNode(void* data, int32_t length, uint32_t extra1, uint32_t extra2) {
    auto* node = static_cast<FifoNode*>(allocate(sizeof(FifoNode)));
    if (!node) return nullptr;
    node->data = data;
    node->length = length;
    node->extra1 = extra1;
    node->extra2 = extra2;
    node->newer = node;
    node->older = nullptr;
    return node;
}

// Under the mutex: links the node in as the tail.
void linkTail(FifoList* list, FifoNode* node) {
    if (list->tail) {
        node->older = list->tail;
        list->tail->newer = node;
    } else {
        list->head = node;
    }
    list->tail = node;
    ++list->count;
}

} // namespace

// Affects later allocations only.
void ListSetAllocator(FifoAllocator a) {
    allocator.store(a);
}

FifoList* ListCreate(void) {
    auto* list = static_cast<FifoList*>(allocate(sizeof(FifoList)));
    if (!list) return nullptr;
    *list = FifoList{};
    list->mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (!list->mutex) {
        free(list);
        return nullptr;
    }
    return list;
}

int32_t ListGetFlag(FifoList* list) {
    if (!list) return 0;
    Hold hold(list);
    return list->flag;
}

int32_t ListSetFlag(FifoList* list, int32_t v) {
    if (!list) return -1;
    Hold hold(list);
    list->flag = v;
    return 0;
}

FifoNode* ListAppendEx(FifoList* list, void* data, int32_t length, uint32_t extra1, uint32_t extra2) {
    if (!list) return nullptr;
    FifoNode* node = makeNode(data, length, extra1, extra2);
    if (!node) return nullptr;
    Hold hold(list);
    linkTail(list, node);
    return node;
}

// Counts and links under one hold of the mutex, so concurrent callers cannot together exceed
// limit. With limit 3, a list of 2 accepts the node and a list of 3 refuses it. On null the data
// stays with the caller.
FifoNode* ListAppendBelow(FifoList* list, int32_t limit, void* data, int32_t length, uint32_t extra1, uint32_t extra2) {
    if (!list) return nullptr;
    FifoNode* node = makeNode(data, length, extra1, extra2);
    if (!node) return nullptr;
    {
        Hold hold(list);
        if (list->count < limit) {
            linkTail(list, node);
            return node;
        }
    }
    free(node);
    return nullptr;
}

FifoNode* ListAppend(FifoList* list, void* data, int32_t length) {
    return ListAppendEx(list, data, length, 0, 0);
}

// A nonzero which reads the tail, zero the head. The outputs are cleared first, so an empty list
// gives zeros along with -1.
int32_t ListPeekExtra(FifoList* list, int32_t which, uint32_t* extra1, uint32_t* extra2) {
    if (extra1) *extra1 = 0;
    if (extra2) *extra2 = 0;
    if (!list) return -1;
    Hold hold(list);
    const FifoNode* node = which ? list->tail : list->head;
    if (!node) return -1;
    if (extra1) *extra1 = node->extra1;
    if (extra2) *extra2 = node->extra2;
    return 0;
}

FifoNode* ListPopFront(FifoList* list) {
    if (!list) return nullptr;
    Hold hold(list);
    return list->head ? popHead(list) : nullptr;
}

// The node stays linked and still belongs to the list; match runs while the mutex is held.
FifoNode* ListFind(FifoList* list, void* key, FifoMatch match) {
    if (!list || !key || !match) return nullptr;
    Hold hold(list);
    return findNode(list, key, match);
}

FifoNode* ListRemoveFirstMatch(FifoList* list, void* key, FifoMatch match) {
    if (!list || !key || !match) return nullptr;
    Hold hold(list);
    FifoNode* node = findNode(list, key, match);
    if (!node) return nullptr;
    if (node == list->head && node == list->tail) {
        list->head = list->tail = nullptr;
        list->count = 0;
        return node;
    }
    if (node == list->tail) {
        // The new tail must point to itself again, or a later walk would reach the removed node.
        list->tail = node->older;
        list->tail->newer = list->tail;
    } else if (node == list->head) {
        list->head = node->newer;
        list->head->older = nullptr;
    } else {
        node->older->newer = node->newer;
        node->newer->older = node->older;
    }
    --list->count;
    return node;
}

int32_t ListGetCount(FifoList* list) {
    if (!list) return 0;
    Hold hold(list);
    return list->count;
}

// A null list counts as empty.
int32_t ListIsEmpty(FifoList* list) {
    if (!list) return 1;
    Hold hold(list);
    return !list->head && !list->tail && list->count == 0 ? 1 : 0;
}

// Frees each node and its data, so the data must come from malloc or be null. The mutex is taken
// anew for each node, and the list itself remains usable.
void ListClear(FifoList* list) {
    if (!list) return;
    while (FifoNode* node = ListPopFront(list)) {
        free(node->data);
        free(node);
    }
}
