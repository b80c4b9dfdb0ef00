/*
 * Keeps the table that decides whether a pointer may be used as a handle. Calls are counted in by
 * enter and out by leave, while retire marks the entry, waits for the count to reach zero and then
 * erases it. One mutex guards the table, and the wait gives it up so that leave can get in.
 */
#include "config/LiveHandles.h"

#include <new>

namespace config {

bool LiveHandles::add(void* handle, uint32_t magic) {
    if (!handle) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    try {
        return entries_.emplace(handle, Entry{magic, 0, false}).second;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool LiveHandles::enter(void* handle, uint32_t magic) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end() || it->second.magic != magic || it->second.retiring) return false;
    ++it->second.calls;
    return true;
}

void LiveHandles::leave(void* handle) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end() || it->second.calls == 0) return;
    if (--it->second.calls == 0 && it->second.retiring) idle_.notify_all();
}

bool LiveHandles::live(void* handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(handle);
    return it != entries_.end() && !it->second.retiring;
}

int LiveHandles::calls(void* handle) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = entries_.find(handle);
    return it == entries_.end() ? 0 : it->second.calls;
}

bool LiveHandles::retire(void* handle, uint32_t magic) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto it = entries_.find(handle);
    if (it == entries_.end() || it->second.magic != magic || it->second.retiring) return false;
    // From here enter refuses the handle, so the count can only fall. A thread that still has its
    // own call counted must not retire the handle, or it waits for itself.
    it->second.retiring = true;
    // Looked up afresh on each wake, because an add during the wait may rehash the table and
    // invalidate the iterator.
    idle_.wait(lock, [&] { return entries_.at(handle).calls == 0; });
    entries_.erase(handle);
    return true;
}

LiveHandles& liveHandles() {
    static LiveHandles* table = new LiveHandles; // never destroyed: exports may run during exit
    return *table;
}

} // namespace config
