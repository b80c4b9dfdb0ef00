// The packet buffers of every session: one process-wide pool of slots that grows in chunks and is
// never given back, so that a packet handle can always be checked against its slot (a freed slot
// has a new generation) and receiving allocates nothing once the pool is warm.
#pragma once

#include "Handles.h"
#include "RtpLayout.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vq::rtpcore {

constexpr std::size_t kPacketBytes = 2048; // largest datagram kept; longer ones are truncated
constexpr std::uint32_t kChunkSlots = 256; // slots allocated at a time
constexpr std::uint32_t kMaxChunks = 1024; // 262144 slots, 512 MiB: never reached by the bounds
constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

enum class SlotState : std::uint8_t {
    Free,
    Reading, // owned by a session's reader, not yet delivered
    InHook,  // being shown to the receive hook
    Filed,   // on a source's list
    Taken,   // handed to the caller, not yet deleted
};

struct PacketSlot {
    std::atomic<std::uint32_t> generation{0};
    std::atomic<SlotState> state{SlotState::Free};
    std::atomic<std::uint32_t> owner{0}; // serial of the session holding it
    std::uint32_t next = kNoSlot;        // next packet of the same source
    std::uint32_t length = 0;
    std::uint32_t ip = 0; // source, host order
    std::uint16_t port = 0;
    RtpLayout layout;
    std::uint8_t data[kPacketBytes];
};

class PacketPool {
public:
    static PacketPool& instance();

    // Up to n free slots into out, in state Reading and owned by owner; fewer only when the pool
    // is at its cap. Returns how many.
    std::size_t acquire(std::uint32_t owner, std::uint32_t* out, std::size_t n);
    // Back to the free list; every handle of the slot goes stale.
    void release(std::uint32_t index);
    PacketSlot* slot(std::uint32_t index) const;
    std::uint32_t handleGeneration(std::uint32_t index) const;
    // The slot a packet (or packet address) handle names, when it is in one of the two states.
    PacketSlot* resolve(std::uint64_t handle, HandleKind kind, SlotState a, SlotState b) const;
    std::uint64_t slots() const { return chunks_.load(std::memory_order_acquire) * std::uint64_t(kChunkSlots); }
    // Every slot index that owner holds in state Taken (for a session being destroyed).
    void collectTaken(std::uint32_t owner, std::vector<std::uint32_t>& out) const;

private:
    PacketPool() = default;
    bool grow(); // under mu_

    std::mutex mu_;
    std::vector<std::uint32_t> free_;
    std::atomic<PacketSlot*> table_[kMaxChunks] = {};
    std::atomic<std::uint32_t> chunks_{0};
};

} // namespace vq::rtpcore
