// The handles a library has handed out and not yet released. Every export finds its handle here
// before it reads a byte of it, so a pointer never handed out, already released or of another
// family is refused without being touched. Each library that links this archive has its own table.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "config/ConfigError.h"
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

// What the exports of a handle family share. Record has the `mutex` (a Win32 mutex) and
// `lastError` members.

// A new handle: a Record made from `args` and filled by `fill`, with its mutex and in the table of
// live handles; null when memory or the mutex runs out.
template <class Record, class Fill, class... Args> Record* newHandle(uint32_t magic, Fill fill, Args&&... args) {
    Record* record = nullptr;
    try {
        record = new Record(std::forward<Args>(args)...);
        fill(*record);
    } catch (const std::exception&) {
        delete record;
        return nullptr;
    }
    record->mutex = CreateMutexA(nullptr, FALSE, nullptr);
    if (!record->mutex || !liveHandles().add(record, magic)) {
        if (record->mutex) CloseHandle(record->mutex);
        delete record;
        return nullptr;
    }
    return record;
}

// Out of the table first; the record goes once a call still running on it has let go.
template <class Record> int32_t releaseHandle(void* handle, uint32_t magic) {
    if (!handle || !liveHandles().retire(handle, magic)) return -1;
    auto* record = static_cast<Record*>(handle);
    record->lastError = CONFIG_OK;
    CloseHandle(record->mutex);
    delete record;
    return 0;
}

// -1 for a pointer that is not a live handle of the family; otherwise last error 0, the work
// under the handle's mutex, and its code kept when it fails.
template <class Record, class Work> int32_t onLiveHandle(void* handle, uint32_t magic, Work work) {
    HandleCall<Record> call(handle, magic);
    if (!call) return -1;
    call->lastError = CONFIG_OK;
    int32_t code;
    try {
        code = work(*call);
    } catch (const std::exception&) {
        code = CONFIG_ERROR_MEMORY;
    }
    call->lastError = code;
    return code == CONFIG_OK ? 0 : -1;
}

template <class Record> int32_t lastErrorOf(void* handle, uint32_t magic) {
    HandleCall<Record> call(handle, magic);
    return call ? call->lastError : -1;
}

} // namespace config
