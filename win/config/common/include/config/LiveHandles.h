// The handles a library has handed out and not yet released. Every export finds its handle here
// before it reads a byte of it, so a pointer never handed out, already released or of another
// family is refused without being touched. Each library that links this archive has its own table.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "w32/windows.h"

namespace config {

class LiveHandles {
public:
    // False when out of memory or when the pointer is already listed.
    bool add(void* handle, uint32_t magic);
    // Counts one call running on the handle; false when it is not a live handle of that family.
    bool enter(void* handle, uint32_t magic);
    void leave(void* handle);
    // True while the handle has not been retired.
    bool live(void* handle) const;
    // The calls counted on the handle right now (0 when it is not listed).
    int calls(void* handle) const;
    // Takes the handle out of the table, then waits until no call counted by enter() is left on
    // it. False when it is not a live handle of that family (or is being retired already).
    bool retire(void* handle, uint32_t magic);

private:
    struct Entry {
        uint32_t magic;
        int calls;
        bool retiring;
    };
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::unordered_map<void*, Entry> entries_;
};

// The table of the library this archive is linked into.
LiveHandles& liveHandles();

// One export's hold on a handle: found in the table and its record's mutex taken (waiting
// without limit). Record has a `mutex` member (a Win32 mutex). A call that was waiting for the
// mutex while the handle was retired lets go and sees no handle.
template <class Record> class HandleCall {
public:
    HandleCall(void* handle, uint32_t magic) {
        if (!handle || !liveHandles().enter(handle, magic)) return;
        Record* record = static_cast<Record*>(handle);
        if (WaitForSingleObject(record->mutex, INFINITE) == WAIT_FAILED) {
            liveHandles().leave(handle);
            return;
        }
        if (!liveHandles().live(handle)) {
            ReleaseMutex(record->mutex);
            liveHandles().leave(handle);
            return;
        }
        record_ = record;
    }
    ~HandleCall() {
        if (!record_) return;
        ReleaseMutex(record_->mutex); // before leave(): a retiring Uninit frees the mutex next
        liveHandles().leave(record_);
    }
    HandleCall(const HandleCall&) = delete;
    HandleCall& operator=(const HandleCall&) = delete;

    explicit operator bool() const { return record_ != nullptr; }
    Record* operator->() const { return record_; }
    Record& operator*() const { return *record_; }

private:
    Record* record_ = nullptr;
};

} // namespace config
