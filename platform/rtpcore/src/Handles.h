// Handle values. A handle is a 64-bit word: its kind in the top four bits, a generation in the next
// 28 and an index in the low 32, so that a handle of another kind, a stale one (its object was
// freed and the slot reused) or an invented one is recognised without touching freed memory.
#pragma once

#include <atomic>
#include <cstdint>

namespace vq::rtpcore {

static_assert(sizeof(void*) == 8, "handles are 64-bit words");

enum class HandleKind : std::uint64_t {
    Session = 1,
    Packet = 2,
    PacketAddress = 3,
    Source = 4,
    SourceAddress = 5,
};

constexpr std::uint32_t kGenerationMask = 0x0FFFFFFFu;

inline std::uint64_t makeHandle(HandleKind kind, std::uint32_t generation, std::uint32_t index) {
    return static_cast<std::uint64_t>(kind) << 60 | std::uint64_t(generation & kGenerationMask) << 32 | index;
}

struct HandleParts {
    std::uint32_t generation = 0;
    std::uint32_t index = 0;
};

// False when the value is of another kind or carries generation 0 (never handed out).
inline bool splitHandle(std::uint64_t value, HandleKind kind, HandleParts* out) {
    if (value >> 60 != static_cast<std::uint64_t>(kind)) return false;
    out->generation = static_cast<std::uint32_t>(value >> 32) & kGenerationMask;
    out->index = static_cast<std::uint32_t>(value);
    return out->generation != 0;
}

// Generations for new objects: process-wide, never 0.
inline std::uint32_t nextGeneration() {
    static std::atomic<std::uint32_t> counter{0};
    for (;;) {
        const std::uint32_t g = (counter.fetch_add(1, std::memory_order_relaxed) + 1) & kGenerationMask;
        if (g != 0) return g;
    }
}

} // namespace vq::rtpcore
