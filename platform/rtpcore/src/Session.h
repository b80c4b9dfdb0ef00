// One RTP session: its socket, its per-source packet lists with the bound, the receive hook, the
// traffic window and its counters. The session reads only when asked to (wait and the first-source
// calls); everything it keeps is guarded by its data lock, which BeginRTPDataAccess also takes.
#pragma once

#include "PacketPool.h"
#include "rtpcore/RtpCore.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

struct mmsghdr;

namespace vq::rtpcore {

constexpr std::uint32_t kDefaultPacketBound = 256;
constexpr std::uint32_t kMaxPacketBound = 65536;
constexpr std::uint32_t kMaxSources = 64;           // per session; a source without packets is reused
constexpr std::size_t kReadBatch = 32;              // datagrams per recvmmsg
constexpr int kMaxBatchesPerRead = 64;              // bounds one read: 2048 datagrams
constexpr int kSocketBufferBytes = 4 * 1024 * 1024; // asked for; the system caps it
constexpr std::size_t kLinkIdCapacity = 128;

// A recursive lock that also knows which thread holds it through BeginRTPDataAccess, so that an
// End from another thread (or without Begin) is refused instead of unlocking what it does not own.
class DataLock {
public:
    void lock() { mu_.lock(); }
    void unlock() { mu_.unlock(); }
    void begin();
    bool end();
    // Gives back every Begin the calling thread still holds (before the session is freed).
    void endAllOfThisThread();

private:
    std::recursive_mutex mu_;
    std::atomic<std::thread::id> owner_{};
    int depth_ = 0; // Begin calls of owner_ not yet ended
};

class Session {
public:
    Session(std::uint32_t serial, std::uint32_t index, std::uint32_t bound);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    std::uint32_t index() const { return index_; }

    int32_t setOption(int32_t option);
    int32_t create(double timestampUnit, std::uint16_t localPort);
    int32_t setAttributes(std::uint32_t ssrc, int32_t payloadType, int32_t controlPayloadType, const char* linkId);
    int32_t updateSsrc(std::uint32_t ssrc);
    int32_t setHook(RtpReceiveHook hook, void* argument);
    int32_t wait(std::uint32_t waitMs);
    int socketFd() const { return fd_.load(std::memory_order_acquire); }
    int32_t destroy();
    RtpCoreStats stats();

    int32_t begin();
    int32_t end();
    void endAllOfThisThread() { lock_.endAllOfThisThread(); }
    int32_t gotoFirst();
    int32_t gotoNext();
    std::uint64_t currentSource();
    // The source handle belongs to this session and names a live source.
    std::uint64_t sourceAddress(std::uint64_t sourceHandle);
    bool sourceEndpoint(std::uint32_t sourceIndex, std::uint32_t generation, std::uint32_t* ip, std::uint16_t* port);
    std::uint64_t nextPacket();
    int32_t deletePacket(std::uint64_t packetHandle);

    std::uint32_t trafficStart() const { return trafficStart_.load(std::memory_order_acquire); }
    std::uint64_t trafficBytes() const { return trafficBytes_.load(std::memory_order_acquire); }
    void resetTraffic(std::uint32_t nowMs);

    // Hands one datagram to the session as if it had been read from its socket (fuzzing and tests
    // of the filing rules without a network). Longer ones than a packet buffer count as truncated.
    void deliverBytes(const std::uint8_t* data, std::size_t len, std::uint32_t ip, std::uint16_t port);

private:
    struct Source {
        std::uint32_t generation = 0; // 0: slot unused
        std::uint32_t ssrc = 0;
        std::uint32_t ip = 0;
        std::uint16_t port = 0;
        std::uint32_t head = kNoSlot, tail = kNoSlot;
        std::uint32_t count = 0;
    };

    // Under lock_. Reads what is waiting without blocking; the number of datagrams read.
    std::size_t drain();
    void deliver(std::uint32_t slotIndex, std::uint32_t len, std::uint32_t ip, std::uint16_t port);
    Source* sourceFor(std::uint32_t ssrc, std::uint32_t ip, std::uint16_t port);
    int32_t gotoFrom(std::uint32_t first);
    void freeEverything();
    std::uint64_t sourceHandle(std::uint32_t i, HandleKind kind) const;

    const std::uint32_t serial_;
    const std::uint32_t index_;
    const std::uint32_t bound_;

    DataLock lock_;
    std::atomic<int> fd_{-1};
    int wakeFd_ = -1;
    std::atomic<bool> closing_{false};
    std::mutex pollMu_;
    std::condition_variable pollDone_;
    int pollers_ = 0;
    bool reading_ = false; // a read (and its hooks) is under way on the lock's owner
    // The last read left the socket empty (under lock_), and when: a wait then polls before it reads
    // (the poll sees anything that came since), and the source walk just after a read skips its own.
    bool emptied_ = false;
    std::chrono::steady_clock::time_point emptiedAt_{};
    std::atomic<std::thread::id> hookThread_{};

    // Settings (under lock_).
    double timestampUnit_ = 0;
    std::uint32_t ssrc_ = 0;
    int32_t payloadType_ = -1, controlPayloadType_ = -1;
    char linkId_[kLinkIdCapacity] = {};
    RtpReceiveHook hook_ = nullptr;
    void* hookArgument_ = nullptr;

    // Lists (under lock_).
    std::vector<Source> sources_;
    std::uint32_t current_ = kNoSlot;
    std::uint32_t held_ = 0;  // filed + taken
    std::uint32_t filed_ = 0; // on the lists
    std::uint32_t reserve_[kReadBatch] = {};
    std::size_t reserveCount_ = 0;
    mmsghdr* messages_ = nullptr; // kReadBatch headers with their iovecs and addresses

    RtpCoreStats stats_{};
    std::atomic<bool> counting_{true};
    std::atomic<std::uint32_t> trafficStart_{0};
    std::atomic<std::uint64_t> trafficBytes_{0};
};

} // namespace vq::rtpcore
