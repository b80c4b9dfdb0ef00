/*
 * Hands out 64-bit handles for sessions kept in a table and turns those handles back into shared
 * pointers. A handle carries the table index and a generation, and is honoured only while both
 * match the entry, so an index can be reused without old handles reaching the new session. Adding,
 * finding and removing run under one mutex, while the returned pointer lets the caller use the
 * session after that mutex is released.
 */
#include "Registry.h"

#include <new>

namespace vq::rtpcore {

Registry& Registry::instance() {
    static Registry* registry = new Registry(); // never destroyed, as the pool
    return *registry;
}

std::uint64_t Registry::add() {
    std::lock_guard<std::mutex> lk(mu_);
    std::uint32_t index;
    // Freed indexes are used again, latest first, before the table grows.
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else if (entries_.size() < kMaxSessions) {
        index = static_cast<std::uint32_t>(entries_.size());
        entries_.emplace_back();
    } else {
        return 0;
    }
    const std::uint32_t generation = nextGeneration();
    std::shared_ptr<Session> s(new (std::nothrow)
                                   Session(generation, index, packetBound.load(std::memory_order_acquire)));
    if (!s) {
        free_.push_back(index);
        return 0;
    }
    entries_[index] = {generation, std::move(s)};
    return makeHandle(HandleKind::Session, generation, index);
}

std::shared_ptr<Session> Registry::find(std::uint64_t handle) {
    HandleParts parts;
    if (!splitHandle(handle, HandleKind::Session, &parts)) return nullptr;
    std::lock_guard<std::mutex> lk(mu_);
    if (parts.index >= entries_.size() || entries_[parts.index].generation != parts.generation) return nullptr;
    return entries_[parts.index].session;
}

std::shared_ptr<Session> Registry::findByIndex(std::uint32_t index) {
    std::lock_guard<std::mutex> lk(mu_);
    return index < entries_.size() ? entries_[index].session : nullptr;
}

std::shared_ptr<Session> Registry::remove(std::uint64_t handle) {
    HandleParts parts;
    if (!splitHandle(handle, HandleKind::Session, &parts)) return nullptr;
    std::lock_guard<std::mutex> lk(mu_);
    if (parts.index >= entries_.size() || entries_[parts.index].generation != parts.generation) return nullptr;
    std::shared_ptr<Session> s = std::move(entries_[parts.index].session);
    // Clearing the generation makes a second remove with the same handle fail the check above, so
    // an index enters free_ only once per session.
    entries_[parts.index] = Entry{};
    free_.push_back(parts.index);
    return s;
}

} // namespace vq::rtpcore
