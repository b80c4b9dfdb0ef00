// The live sessions by handle. A call looks its session up and keeps it alive (shared_ptr) for its
// duration, so that a session freed by another thread fails the lookup instead of being used.
#pragma once

#include "Session.h"

#include <memory>

namespace vq::rtpcore {

constexpr std::uint32_t kMaxSessions = 0xFFFF; // session indexes fit 16 bits of a source handle

class Registry {
public:
    static Registry& instance();
    // A new session holding the bound in force; 0 when none can be made.
    std::uint64_t add();
    std::shared_ptr<Session> find(std::uint64_t handle);
    std::shared_ptr<Session> findByIndex(std::uint32_t index);
    // Takes the session out; later lookups fail.
    std::shared_ptr<Session> remove(std::uint64_t handle);

    std::atomic<std::uint32_t> packetBound{kDefaultPacketBound};
    std::atomic<int32_t> seqNrProcessingFlags{0};

private:
    struct Entry {
        std::uint32_t generation = 0;
        std::shared_ptr<Session> session;
    };
    std::mutex mu_;
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> free_;
};

} // namespace vq::rtpcore
