/*
 * Hands out packet slots by index from a free list and takes them back, adding a chunk when the
 * list runs dry. A mutex guards the list and the growth, while lookups take no lock: chunks
 * neither move nor go away, so a published index keeps its memory. Each release gives the slot a
 * new generation, which is what makes old handles fail to resolve.
 */
#include "PacketPool.h"

#include <new>

namespace vq::rtpcore {

PacketPool& PacketPool::instance() {
    // Never destroyed: handles may be checked by threads that outlive static destruction.
    static PacketPool* pool = new PacketPool();
    return *pool;
}

bool PacketPool::grow() {
    const std::uint32_t c = chunks_.load(std::memory_order_relaxed);
    if (c >= kMaxChunks) return false;
    PacketSlot* chunk = new (std::nothrow) PacketSlot[kChunkSlots];
    if (chunk == nullptr) return false;
    free_.reserve(free_.size() + kChunkSlots);
    // Pushed from the highest index down, so that pop_back gives the lowest first: for c = 1, 511
    // to 256 are pushed and 256 is taken first.
    for (std::uint32_t i = kChunkSlots; i-- > 0;) {
        chunk[i].generation.store(nextGeneration(), std::memory_order_relaxed);
        free_.push_back(c * kChunkSlots + i);
    }
    // The pointer goes in before the count, since slot() reads chunks below the count without the
    // lock.
    table_[c].store(chunk, std::memory_order_release);
    chunks_.store(c + 1, std::memory_order_release);
    return true;
}

std::size_t PacketPool::acquire(std::uint32_t owner, std::uint32_t* out, std::size_t n) {
    std::lock_guard<std::mutex> lk(mu_);
    std::size_t got = 0;
    while (got < n) {
        if (free_.empty() && !grow()) break;
        const std::uint32_t index = free_.back();
        free_.pop_back();
        PacketSlot* s = slot(index);
        if (s == nullptr) continue; // every listed index has its slot; never taken
        s->owner.store(owner, std::memory_order_relaxed);
        s->next = kNoSlot;
        s->state.store(SlotState::Reading, std::memory_order_release);
        out[got++] = index;
    }
    return got;
}

// Call once per acquired slot: a second call would list the index twice and give one buffer to two
// owners.
void PacketPool::release(std::uint32_t index) {
    PacketSlot* s = slot(index);
    if (s == nullptr) return;
    s->generation.store(nextGeneration(), std::memory_order_release);
    s->state.store(SlotState::Free, std::memory_order_release);
    s->owner.store(0, std::memory_order_relaxed);
    std::lock_guard<std::mutex> lk(mu_);
    free_.push_back(index);
}

// Index 600 is offset 88 of chunk 2; an index past the last chunk, kNoSlot included, gives null.
PacketSlot* PacketPool::slot(std::uint32_t index) const {
    const std::uint32_t c = index / kChunkSlots;
    if (c >= chunks_.load(std::memory_order_acquire)) return nullptr;
    PacketSlot* chunk = table_[c].load(std::memory_order_acquire);
    return chunk ? chunk + index % kChunkSlots : nullptr;
}

std::uint32_t PacketPool::handleGeneration(std::uint32_t index) const {
    const PacketSlot* s = slot(index);
    return s ? s->generation.load(std::memory_order_acquire) : 0;
}

PacketSlot* PacketPool::resolve(std::uint64_t handle, HandleKind kind, SlotState a, SlotState b) const {
    HandleParts parts;
    if (!splitHandle(handle, kind, &parts)) return nullptr;
    PacketSlot* s = slot(parts.index);
    if (s == nullptr || s->generation.load(std::memory_order_acquire) != parts.generation) return nullptr;
    const SlotState st = s->state.load(std::memory_order_acquire);
    return st == a || st == b ? s : nullptr;
}

void PacketPool::collectTaken(std::uint32_t owner, std::vector<std::uint32_t>& out) const {
    // Below this total slot(i) is not null, hence no check in the loop.
    const std::uint32_t total = chunks_.load(std::memory_order_acquire) * kChunkSlots;
    for (std::uint32_t i = 0; i < total; ++i) {
        const PacketSlot* s = slot(i);
        if (s->owner.load(std::memory_order_relaxed) == owner &&
            s->state.load(std::memory_order_acquire) == SlotState::Taken)
            out.push_back(i);
    }
}

} // namespace vq::rtpcore
