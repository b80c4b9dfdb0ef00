/*
 * Reads UDP datagrams in batches into slots of the packet pool, shows each one that fits its slot
 * to the receive hook, and files the well-formed version 2 ones on a list per ssrc, address and
 * port. wait() polls without taking the data lock for it, and gotoFirst() may read once more
 * before it starts the walk over sources. gotoFirst(), gotoNext() and nextPacket() share the
 * cursor current_. A packet counts against the bound from filing until deletePacket(), not just
 * until it is taken. destroy() wakes the pollers and waits for them before it closes the
 * descriptors.
 */
#include "Session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace vq::rtpcore {
namespace {

// headers must stay the first member: the session stores only a pointer to it, and buffersOf()
// casts that back to the whole block.
struct ReadBuffers {
    mmsghdr headers[kReadBatch];
    iovec vectors[kReadBatch];
    sockaddr_in addresses[kReadBatch];
};

ReadBuffers* buffersOf(mmsghdr* m) {
    return reinterpret_cast<ReadBuffers*>(m);
}

// The steady clock keeps a deadline in place when the wall clock is changed.
std::int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// ---- DataLock ---------------------------------------------------------------------------------

void DataLock::begin() {
    mu_.lock();
    // depth_ counts Begin calls only. A plain lock() nested inside leaves it alone, so the guards
    // in the session's methods do not disturb the ownership.
    if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_release);
}

bool DataLock::end() {
    // A thread stores only its own id here, and only while holding the mutex. A match therefore
    // means the caller holds it already, and depth_ can be read without locking again.
    if (owner_.load(std::memory_order_acquire) != std::this_thread::get_id() || depth_ == 0) return false;
    // The owner is cleared before the unlock; done afterwards, it could wipe the id of the next
    // thread to begin.
    if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_release);
    mu_.unlock();
    return true;
}

void DataLock::endAllOfThisThread() {
    while (end()) {
    }
}

// ---- Session ----------------------------------------------------------------------------------

Session::Session(std::uint32_t serial, std::uint32_t index, std::uint32_t bound)
    : serial_(serial), index_(index), bound_(bound) {
    // The table gets its full size once and is not resized later, so Source pointers and the
    // indexes inside source handles stay valid.
    sources_.resize(kMaxSources);
    ReadBuffers* b = new ReadBuffers{};
    messages_ = b->headers;
}

Session::~Session() {
    // The result is ignored: without a socket destroy() returns -1 but still gives the pool slots
    // back.
    destroy();
    delete buffersOf(messages_);
}

int32_t Session::setOption(int32_t option) {
    if (option != 0 && option != 1) return -1;
    // Option 0 turns the byte counting on, option 1 turns it off.
    counting_.store(option == 0, std::memory_order_release);
    return 0;
}

int32_t Session::create(double timestampUnit, std::uint16_t localPort) {
    // The test is written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(timestampUnit > 0 && timestampUnit <= 1)) return -1;
    std::lock_guard<DataLock> lk(lock_);
    if (fd_.load() >= 0) return -1;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int size = kSocketBufferBytes;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size); // a smaller buffer still works
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(localPort);
    const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wake < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (wake >= 0) close(wake);
        close(fd);
        return -1;
    }
    timestampUnit_ = timestampUnit;
    wakeFd_ = wake;
    // fd_ is stored last because a non-negative value is what marks the session as open. A failure
    // further up leaves it as if create() had not been called.
    fd_.store(fd, std::memory_order_release);
    return 0;
}

int32_t Session::setAttributes(std::uint32_t ssrc, int32_t payloadType, int32_t controlPayloadType,
                               const char* linkId) {
    if (payloadType < 0 || payloadType > 127 || controlPayloadType < 0 || controlPayloadType > 127) return -1;
    std::lock_guard<DataLock> lk(lock_);
    ssrc_ = ssrc;
    payloadType_ = payloadType;
    controlPayloadType_ = controlPayloadType;
    std::memset(linkId_, 0, sizeof linkId_);
    // At most 127 bytes are copied over the zeroed array, so linkId_ always ends in a null; a
    // longer id is cut and a null pointer leaves it empty.
    if (linkId != nullptr) std::memcpy(linkId_, linkId, strnlen(linkId, sizeof linkId_ - 1));
    return 0;
}

int32_t Session::updateSsrc(std::uint32_t ssrc) {
    std::lock_guard<DataLock> lk(lock_);
    ssrc_ = ssrc;
    return 0;
}

int32_t Session::setHook(RtpReceiveHook hook, void* argument) {
    std::lock_guard<DataLock> lk(lock_);
    hook_ = hook;
    hookArgument_ = hook ? argument : nullptr;
    return 0;
}

// Returns 1 when something was read or is still on the lists, 0 when the time is up, and -1 when
// the session is closed or the poll fails. A result of 1 does not promise a filed packet, as the
// datagrams read may all have been dropped.
int32_t Session::wait(std::uint32_t waitMs) {
    const std::int64_t deadline = monotonicMs() + waitMs;
    // Each pass reads or polls once; a pass ends early only on data, so the count bounds nothing
    // but spurious wake-ups.
    for (int pass = 0; pass < 1000; ++pass) {
        int fd = -1, wake = -1;
        {
            std::lock_guard<DataLock> lk(lock_);
            if (closing_.load() || fd_.load() < 0) return -1;
            // A socket left empty by the last read is polled first (what came since wakes the
            // poll); with packets on the lists the read goes first, as the wait returns at once.
            const bool pollFirst = emptied_ && waitMs > 0 && filed_ == 0;
            const std::size_t read = pollFirst ? 0 : drain();
            if (read > 0 || filed_ > 0) return 1;
            // Nothing now and no time to wait: the poll would only say so again.
            if (waitMs == 0) return 0;
            fd = fd_.load();
            wake = wakeFd_;
            std::lock_guard<std::mutex> pl(pollMu_);
            // The poller is counted while lock_ is still held. destroy() needs lock_ to begin
            // closing, so it either finds this poller in the count or has already made the check
            // above return.
            ++pollers_;
        }
        const std::int64_t left = std::max<std::int64_t>(0, deadline - monotonicMs());
        pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        const int r = poll(p, 2, static_cast<int>(std::min<std::int64_t>(left, 0x7FFFFFFF)));
        {
            std::lock_guard<std::mutex> pl(pollMu_);
            --pollers_;
        }
        pollDone_.notify_all();
        // Nothing reads the eventfd, so it stays readable and wakes every poller. Its revents are
        // tested as well because destroy() may already have set closing_ back to false by the time
        // this thread gets here.
        if (closing_.load() || (r > 0 && (p[1].revents & POLLIN))) return -1;
        {
            std::lock_guard<DataLock> lk(lock_);
            if (r > 0)
                emptied_ = false; // something came: the next pass reads
            else if (r == 0 && emptied_)
                emptiedAt_ = std::chrono::steady_clock::now(); // nothing came: still empty now
        }
        // A poll that ran out with time left at its start goes round again; the wait ends on a
        // poll that was given 0 ms. Refreshing emptiedAt_ above lets a gotoFirst() right after it
        // skip its own read.
        if (r == 0 && left == 0) return 0;
        // An interrupted poll just uses up a pass and goes on with the time that remains.
        if (r < 0 && errno != EINTR) return -1;
    }
    return 0;
}

std::size_t Session::drain() {
    const int fd = fd_.load();
    if (fd < 0 || reading_) return 0; // a hook reading again would reuse the batch under way
    reading_ = true;
    // The thread is noted so that destroy() can turn down a call made from a hook. The lock is
    // recursive and would let that thread in.
    hookThread_.store(std::this_thread::get_id());
    ReadBuffers* b = buffersOf(messages_);
    std::size_t total = 0;
    bool empty = false;
    for (int batch = 0; batch < kMaxBatchesPerRead; ++batch) {
        // Unused slots stay in reserve_ between reads, and only the missing ones are acquired.
        // After 5 datagrams into 32 slots, 27 move to the front and the next batch asks for 5.
        reserveCount_ += PacketPool::instance().acquire(serial_, reserve_ + reserveCount_, kReadBatch - reserveCount_);
        if (reserveCount_ == 0) break;
        for (std::size_t i = 0; i < reserveCount_; ++i) {
            b->vectors[i] = {PacketPool::instance().slot(reserve_[i])->data, kPacketBytes};
            // Headers are rebuilt for each batch because the kernel overwrites fields such as the
            // address length and the flags.
            b->headers[i].msg_hdr = {};
            b->headers[i].msg_hdr.msg_name = &b->addresses[i];
            b->headers[i].msg_hdr.msg_namelen = sizeof b->addresses[i];
            b->headers[i].msg_hdr.msg_iov = &b->vectors[i];
            b->headers[i].msg_hdr.msg_iovlen = 1;
            b->headers[i].msg_len = 0;
        }
        const std::size_t asked = reserveCount_;
        const int n = recvmmsg(fd, b->headers, static_cast<unsigned>(asked), MSG_DONTWAIT, nullptr);
        if (n <= 0) {
            // After any other error the socket does not count as empty, so the next wait reads
            // before it polls.
            empty = n == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
            break;
        }
        for (int i = 0; i < n; ++i) {
            const std::uint32_t slot = reserve_[i];
            // A datagram longer than its slot is dropped before the hook, but it still counts in
            // the number returned.
            if (b->headers[i].msg_hdr.msg_flags & MSG_TRUNC) {
                ++stats_.truncated;
                PacketPool::instance().release(slot);
                continue;
            }
            deliver(slot, b->headers[i].msg_len, ntohl(b->addresses[i].sin_addr.s_addr),
                    ntohs(b->addresses[i].sin_port));
        }
        // The target lies before the source because n is at least 1, which std::copy allows for
        // overlapping ranges.
        std::copy(reserve_ + n, reserve_ + reserveCount_, reserve_);
        reserveCount_ -= static_cast<std::size_t>(n);
        total += static_cast<std::size_t>(n);
        if (static_cast<std::size_t>(n) < asked) {
            empty = true; // the socket is empty
            break;
        }
        // Here every slot offered was filled. With fewer than a full batch the read stops without
        // calling the socket empty, since more may be waiting.
        if (static_cast<std::size_t>(n) < kReadBatch) break; // the pool gave fewer slots
    }
    hookThread_.store(std::thread::id());
    reading_ = false;
    emptied_ = empty;
    if (empty) emptiedAt_ = std::chrono::steady_clock::now();
    return total;
}

void Session::deliverBytes(const std::uint8_t* data, std::size_t len, std::uint32_t ip, std::uint16_t port) {
    std::lock_guard<DataLock> lk(lock_);
    if (len > kPacketBytes) {
        ++stats_.truncated;
        return;
    }
    std::uint32_t slot = kNoSlot;
    if (PacketPool::instance().acquire(serial_, &slot, 1) != 1) return;
    if (len > 0) std::memcpy(PacketPool::instance().slot(slot)->data, data, len);
    // When a hook calls this during a read, the flags already belong to that read. Only the
    // outermost call clears them, otherwise the rest of the batch would run unmarked.
    const bool outer = !reading_;
    reading_ = true;
    hookThread_.store(std::this_thread::get_id());
    deliver(slot, static_cast<std::uint32_t>(len), ip, port);
    if (outer) {
        hookThread_.store(std::thread::id());
        reading_ = false;
    }
}

// Takes over the slot: it ends up either on a source's list or back in the pool.
void Session::deliver(std::uint32_t slotIndex, std::uint32_t len, std::uint32_t ip, std::uint16_t port) {
    PacketPool& pool = PacketPool::instance();
    PacketSlot* s = pool.slot(slotIndex);
    s->length = len;
    s->ip = ip;
    s->port = port;
    s->layout = readRtpLayout(s->data, len);
    ++stats_.datagrams;
    if (counting_.load(std::memory_order_relaxed)) trafficBytes_.fetch_add(len, std::memory_order_relaxed);
    // deletePacket() accepts only the Taken state, so a hook cannot delete the packet it is being
    // shown.
    s->state.store(SlotState::InHook, std::memory_order_release);
    if (RtpReceiveHook hook = hook_) {
        ++stats_.hookCalls;
        hook(reinterpret_cast<RTPPACKET>(makeHandle(HandleKind::Packet, s->generation.load(), slotIndex)),
             hookArgument_);
    }
    // One branch is taken per datagram, so filed and the four drop counters add up to datagrams.
    // The bound is tested before sourceFor(), so that a packet with no room does not claim or
    // recycle a source. With a bound of 16 and 16 packets held, the next one is counted in
    // overBound and released.
    if (!s->layout.wellFormed) {
        ++stats_.notRtp;
    } else if (s->layout.version != 2) {
        ++stats_.otherVersion;
    } else if (held_ >= bound_) {
        ++stats_.overBound;
    } else if (Source* src = sourceFor(s->layout.ssrc, ip, port)) {
        s->next = kNoSlot;
        s->state.store(SlotState::Filed, std::memory_order_release);
        if (src->tail == kNoSlot)
            src->head = slotIndex;
        else
            pool.slot(src->tail)->next = slotIndex;
        src->tail = slotIndex;
        ++src->count;
        ++held_;
        ++filed_;
        ++stats_.filed;
        return;
    } else {
        ++stats_.overSources;
    }
    pool.release(slotIndex);
}

// The whole table is searched before a spare is used, as the matching source may come after it.
// The spare is the lowest index that is unused or has no packets, leaving out the source under the
// cursor.
Session::Source* Session::sourceFor(std::uint32_t ssrc, std::uint32_t ip, std::uint16_t port) {
    Source* spare = nullptr;
    for (std::uint32_t i = 0; i < sources_.size(); ++i) {
        Source& s = sources_[i];
        if (s.generation == 0) {
            if (!spare) spare = &s;
            continue;
        }
        if (s.ssrc == ssrc && s.ip == ip && s.port == port) return &s;
        // An empty source that is not being read is given up when a new one needs room.
        if (!spare && s.count == 0 && i != current_) spare = &s;
    }
    if (spare == nullptr) return nullptr;
    *spare = Source{};
    // A new generation makes handles to the source that was here before fail their lookup.
    spare->generation = nextGeneration();
    spare->ssrc = ssrc;
    spare->ip = ip;
    spare->port = port;
    return spare;
}

std::uint64_t Session::sourceHandle(std::uint32_t i, HandleKind kind) const {
    // The session index fills the upper 16 bits and the source index the lower ones: session 3,
    // source 5 gives 0x00030005. sourceAddress() compares the upper half to refuse another
    // session's handle.
    return makeHandle(kind, sources_[i].generation, index_ << 16 | i);
}

int32_t Session::begin() {
    lock_.begin();
    return 0;
}

int32_t Session::end() {
    return lock_.end() ? 0 : -1;
}

int32_t Session::gotoFrom(std::uint32_t first) {
    for (std::uint32_t i = first; i < sources_.size(); ++i)
        if (sources_[i].generation != 0 && sources_[i].count > 0) {
            current_ = i;
            return 1;
        }
    // Past the last source the cursor is cleared, and gotoNext() then returns 0 until gotoFirst()
    // starts again.
    current_ = kNoSlot;
    return 0;
}

int32_t Session::gotoFirst() {
    std::lock_guard<DataLock> lk(lock_);
    // A read that found the socket empty a moment ago (the wait's, just before) is not repeated.
    constexpr auto kFreshRead = std::chrono::milliseconds(1);
    const bool fresh = emptied_ && std::chrono::steady_clock::now() - emptiedAt_ < kFreshRead;
    if (!closing_.load() && !fresh) drain();
    return gotoFrom(0);
}

int32_t Session::gotoNext() {
    std::lock_guard<DataLock> lk(lock_);
    if (current_ == kNoSlot) return 0;
    return gotoFrom(current_ + 1);
}

std::uint64_t Session::currentSource() {
    std::lock_guard<DataLock> lk(lock_);
    return current_ == kNoSlot ? 0 : sourceHandle(current_, HandleKind::Source);
}

std::uint64_t Session::sourceAddress(std::uint64_t handle) {
    HandleParts parts;
    if (!splitHandle(handle, HandleKind::Source, &parts) || parts.index >> 16 != index_) return 0;
    const std::uint32_t i = parts.index & 0xFFFF;
    std::lock_guard<DataLock> lk(lock_);
    if (i >= sources_.size() || sources_[i].generation != parts.generation) return 0;
    return sourceHandle(i, HandleKind::SourceAddress);
}

bool Session::sourceEndpoint(std::uint32_t i, std::uint32_t generation, std::uint32_t* ip, std::uint16_t* port) {
    std::lock_guard<DataLock> lk(lock_);
    if (i >= sources_.size() || sources_[i].generation != generation) return false;
    *ip = sources_[i].ip;
    *port = sources_[i].port;
    return true;
}

std::uint64_t Session::nextPacket() {
    std::lock_guard<DataLock> lk(lock_);
    if (current_ == kNoSlot) return 0;
    Source& src = sources_[current_];
    if (src.head == kNoSlot) return 0;
    const std::uint32_t index = src.head;
    PacketSlot* s = PacketPool::instance().slot(index);
    src.head = s->next;
    if (src.head == kNoSlot) src.tail = kNoSlot;
    --src.count;
    // held_ is left as it is: a taken packet keeps using up the bound until deletePacket().
    --filed_;
    s->next = kNoSlot;
    s->state.store(SlotState::Taken, std::memory_order_release);
    return makeHandle(HandleKind::Packet, s->generation.load(), index);
}

int32_t Session::deletePacket(std::uint64_t handle) {
    std::lock_guard<DataLock> lk(lock_);
    PacketSlot* s = PacketPool::instance().resolve(handle, HandleKind::Packet, SlotState::Taken, SlotState::Taken);
    // The pool serves all sessions, so the owner has to match as well before the slot is released.
    if (s == nullptr || s->owner.load() != serial_) return -1;
    PacketPool::instance().release(static_cast<std::uint32_t>(handle));
    --held_;
    return 0;
}

void Session::resetTraffic(std::uint32_t nowMs) {
    trafficBytes_.store(0, std::memory_order_release);
    // A clock reading of 0 is stored as 1, which keeps 0 for a window that was never reset.
    trafficStart_.store(nowMs == 0 ? 1 : nowMs, std::memory_order_release);
}

RtpCoreStats Session::stats() {
    std::lock_guard<DataLock> lk(lock_);
    RtpCoreStats s = stats_;
    s.poolSlots = PacketPool::instance().slots();
    return s;
}

void Session::freeEverything() {
    PacketPool& pool = PacketPool::instance();
    for (Source& src : sources_) {
        for (std::uint32_t i = src.head; i != kNoSlot;) {
            // The link is read before the release, since the slot belongs to the pool afterwards.
            const std::uint32_t next = pool.slot(i)->next;
            pool.release(i);
            i = next;
        }
        src = Source{};
    }
    std::vector<std::uint32_t> taken;
    // Packets handed out by nextPacket() are on no list, so the pool has to find them by this
    // session's serial.
    pool.collectTaken(serial_, taken);
    for (std::uint32_t i : taken)
        pool.release(i);
    for (std::size_t i = 0; i < reserveCount_; ++i)
        pool.release(reserve_[i]);
    reserveCount_ = 0;
    current_ = kNoSlot;
    held_ = filed_ = 0;
}

int32_t Session::destroy() {
    // A hook cannot close the session whose read is calling it.
    if (hookThread_.load() == std::this_thread::get_id()) return -1;
    std::lock_guard<DataLock> lk(lock_);
    const int fd = fd_.load();
    if (fd < 0) {
        freeEverything(); // packets handed in without a socket
        return -1;
    }
    closing_.store(true);
    const std::uint64_t one = 1;
    if (write(wakeFd_, &one, sizeof one) < 0) {
        // The counter cannot overflow with one write per close; a failure leaves pollers to their
        // time-outs.
    }
    {
        std::unique_lock<std::mutex> pl(pollMu_);
        // Pollers leave the count under pollMu_ alone, before they ask for lock_ again, so waiting
        // here with lock_ held does not block them.
        pollDone_.wait(pl, [this] { return pollers_ == 0; });
    }
    fd_.store(-1, std::memory_order_release);
    // Closed only once no poll uses the descriptors; the system could otherwise give the same
    // number to another file while it is still being polled.
    close(fd);
    close(wakeFd_);
    wakeFd_ = -1;
    freeEverything();
    // With the flag cleared and fd_ at -1, create() can open a new socket on the same session.
    closing_.store(false);
    return 0;
}

} // namespace vq::rtpcore
