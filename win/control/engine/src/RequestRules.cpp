/*
 * Carries requests to an engine window and answers back, using a block shared by both sides. Each
 * message bears the block's sequence number, and ending a request raises that number, so late
 * messages and late answers no longer match and are dropped. The block's mutex guards the
 * comparison and whatever is written while it holds. Opening a request returns with that mutex
 * held, and the same thread must close it.
 */
#include "engine/RequestRules.h"

#include "PostBox/PostBox.h"

namespace {

void lock(RequestHead* block) {
    if (block->mutex) WaitForSingleObject(block->mutex, INFINITE);
}

void unlock(RequestHead* block) {
    if (block->mutex) ReleaseMutex(block->mutex);
}

} // namespace

int32_t PostEngineRequest(HWND sipWindow, uint32_t code, RequestHead* block) {
    if (!block) return 0;
    lock(block);
    const int32_t sequence = block->sequence;
    block->postingTick = GetTickCount();
    unlock(block);
    return LocalPostMessage(sipWindow, code, reinterpret_cast<WPARAM>(block), sequence, nullptr, 0,
                            static_cast<uint32_t>(sequence), 0);
}

// If the sequence was 7 it becomes 8, and a message posted with 7 is then refused by
// OpenEngineRequest.
void EndEngineRequest(RequestHead* block) {
    if (!block) return;
    lock(block);
    ++block->sequence;
    unlock(block);
}

// Returns 0 with the sequence untouched when the mutex is not gained within waitMs. A null block
// counts as ended.
int32_t TryEndEngineRequest(RequestHead* block, DWORD waitMs) {
    if (!block) return 1;
    if (block->mutex && WaitForSingleObject(block->mutex, waitMs) != WAIT_OBJECT_0) return 0;
    ++block->sequence;
    unlock(block);
    return 1;
}

// A non-null result means the mutex is still held until CloseEngineRequest; after nullptr there is
// nothing to close.
RequestHead* OpenEngineRequest(WPARAM wParam, LPARAM lParam) {
    auto* block = reinterpret_cast<RequestHead*>(wParam);
    if (!block) return nullptr;
    lock(block);
    if (lParam != block->sequence || !block->replyQueue) {
        unlock(block);
        return nullptr;
    }
    return block;
}

void CloseEngineRequest(RequestHead* block) {
    if (block) unlock(block);
}

// Reads the block without locking it, so call it between opening and closing the request.
int32_t ReplyEngineRequest(const RequestHead* block, uint32_t code, int32_t result) {
    if (!block || !block->replyQueue) return 0;
    return LocalPostMessage(block->replyQueue, code, static_cast<WPARAM>(static_cast<intptr_t>(result)),
                            block->sequence, nullptr, 0, 0, 0);
}

void LockRequestBlock(RequestHead* block) {
    if (block) lock(block);
}

void UnlockRequestBlock(RequestHead* block) {
    if (block) unlock(block);
}

// Runs compute only if the request is still current, and under the mutex, so it may write its
// answer into the block. The block must outlive the record, because its mutex and sequence are
// read even for an ended request.
int32_t ReplyPendingRequestComputed(const PendingRequestRecord* record, uint32_t code, ReplyComputer compute,
                                    void* argument, LPARAM lParam) {
    if (!record || !record->requestBlock || !compute) return 0;
    RequestHead* block = record->requestBlock;
    lock(block);
    int32_t posted = 0;
    if (block->sequence == record->sequence) {
        const int32_t result = compute(block, argument);
        // Set before the post, so the receiver of the message finds the block already marked.
        block->replyValid = 1;
        posted = LocalPostMessage(record->replyQueue, code, static_cast<WPARAM>(static_cast<intptr_t>(result)), lParam,
                                  nullptr, 0, 0, 0);
    }
    unlock(block);
    return posted;
}

// Takes a finished result instead of computing one. The block is marked valid only when a writer
// has filled it, and the record's sequence goes along as lParam.
int32_t ReplyPendingRequest(const PendingRequestRecord* record, uint32_t code, int32_t result, ReplyWriter write,
                            void* argument) {
    if (!record || !record->requestBlock) return 0;
    RequestHead* block = record->requestBlock;
    lock(block);
    int32_t posted = 0;
    if (block->sequence == record->sequence) {
        if (write) {
            write(block, argument);
            block->replyValid = 1;
        }
        posted = LocalPostMessage(record->replyQueue, code, static_cast<WPARAM>(static_cast<intptr_t>(result)),
                                  record->sequence, nullptr, 0, 0, 0);
    }
    unlock(block);
    return posted;
}
