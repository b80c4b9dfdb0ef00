#pragma once
// The video receive engine: files packets in sequence order, keeps the resend schedule, decrypts
// packet headers and builds frames. No threads, no sockets: the receive thread (or a test, a
// fuzzer, a benchmark) feeds it packets and the time.
//
// A packet that joins the frame being gathered as it arrives (the next in sequence with the
// frame's timestamp) is copied once, from the caller's bytes into a pooled frame; one that must
// wait (after a gap, or the start of the next frame) is kept in a pooled package until its turn.
// Which packets make a frame, and when, does not depend on this: the choice walks the reorder list
// as before, only it goes on from where it stopped instead of starting again at the head.
#include "session/StreamSecurity.h"
#include "session/VideoFrame.h"
#include "session/VideoFramePool.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vq::sdk {

// Counters of one receiver. The receive thread writes them; the main thread reads and zeroes
// them.
struct VideoRtpStats {
    std::atomic<std::uint32_t> nFrameReceived{0}; // packets accepted in order or after a gap
    std::atomic<std::uint32_t> nFrameLost{0};     // sequence numbers found missing
    std::atomic<std::uint32_t> framesBuilt{0};
    std::atomic<std::uint32_t> framesTooLarge{0};    // dropped: over VideoFrame::kCapacity
    std::atomic<std::uint32_t> framesNoStartCode{0}; // dropped: first packet had no start code
    std::atomic<std::uint32_t> framesListFull{0};    // dropped: the viewer stopped taking frames
    std::atomic<std::uint32_t> resendsRequested{0};
    std::atomic<std::uint32_t> resendsGivenUp{0};
    // The video socket's receive buffer as the system granted it (it reports twice the bytes
    // asked for, the other half being its own bookkeeping).
    std::atomic<std::uint32_t> receiveBufferBytes{0};
    void zeroPacketCounters() {
        nFrameReceived = 0;
        nFrameLost = 0;
    }
};

class VideoRtpAssembler {
public:
    static constexpr std::size_t kMaxAwaited = 128;
    static constexpr std::uint16_t kMaxForwardJump = 32763;
    // Resend request times after the loss was seen, and the give-up.
    static constexpr std::int64_t kResendAtMs[5] = {10, 50, 100, 500, 1000};
    static constexpr std::int64_t kGiveUpMs = 1500;
    // A frame of more packets is dropped as too large, like one of more bytes than a frame holds:
    // a frame that never gets its marker bit must not keep its packets without end.
    static constexpr std::size_t kMaxFramePackets = 2048;

    using ResendFn = std::function<void(std::uint16_t lostSeq)>;

    VideoRtpAssembler();
    VideoRtpAssembler(const VideoRtpAssembler&) = delete;
    VideoRtpAssembler& operator=(const VideoRtpAssembler&) = delete;

    // Empties the reorder, resend and chosen lists and forgets the sequence state.
    void reset();
    // Installs a complete key state (or turns decryption off when key.on is false).
    void setDecryption(const VideoHeaderKey& key) { key_ = key; }
    bool decryptionOn() const { return key_.on; }

    // Files one packet of the stream's payload type received at nowMs. clearHead, when given, is
    // the packet's first 32 bytes already decrypted (decryptHeads); otherwise they are decrypted
    // here when decryption is on.
    void filePacket(const std::uint8_t* payload, std::size_t len, bool marker, std::uint16_t seq,
                    std::uint32_t timeStamp, std::int64_t nowMs, const std::uint8_t* clearHead = nullptr) {
        if (!joinOpenFrame(payload, len, marker, seq, timeStamp, nowMs, clearHead))
            fileAny(payload, len, marker, seq, timeStamp, nowMs, clearHead);
    }
    // The same for a packet given as the whole datagram in the receiver's buffer of
    // rtp::kMaxDatagram bytes (payload after the RTP header), valid as long as the engine: a
    // packet that must wait keeps the buffer instead of being copied, which the result tells (the
    // receiver then receives into another one, from takeBuffer). Buffers the engine is done with
    // come back out of takeBuffer.
    bool fileReceived(std::uint8_t* datagram, std::size_t len, bool marker, std::uint16_t seq, std::uint32_t timeStamp,
                      std::int64_t nowMs, const std::uint8_t* clearHead) {
        lendable_ = datagram;
        lent_ = false;
        filePacket(datagram + rtp::kRtpHeaderSize, len, marker, seq, timeStamp, nowMs, clearHead);
        lendable_ = nullptr;
        return lent_;
    }
    // A buffer of rtp::kMaxDatagram bytes for fileReceived, valid as long as the engine.
    std::uint8_t* takeBuffer();
    // Decrypts the first 32 bytes of many payloads side by side into storage (32 bytes each) and
    // points clearHeads[i] at them, or sets it null where filePacket would decrypt nothing.
    void decryptHeads(const std::uint8_t* const* payloads, const std::size_t* lens, std::size_t count,
                      std::uint8_t* storage, const std::uint8_t** clearHeads) const;
    // Sends due resend requests through fn and gives up on old ones.
    void scheduleResends(std::int64_t nowMs, const ResendFn& fn) {
        if (!resend_.empty() && (nowMs >= nextDueMs_ || resend_.size() > kMaxAwaited)) scheduleDueResends(nowMs, fn);
    }
    // Tries to build the next frame; null when none is ready (or the one found was dropped).
    std::shared_ptr<VideoFrame> buildFrame() {
        // Every packet chosen and the frame still growing: nothing to do (most passes).
        // Or the walk stopped at a gap still awaited and nothing it looks at changed since: it would
        // stop there again (the passes while a resend is awaited).
        if (nodes_.size == 0 || walkBlocked_ || (chosen_ == nodes_.size && !lastMarker_ && !cannotFit()))
            return nullptr;
        return buildChosenFrame();
    }

    std::size_t reorderCount() const { return nodes_.size; }
    std::size_t awaitedCount() const { return resend_.size(); }
    bool isAwaited(std::uint16_t seq) const { return testBit(awaitedBits_, seq); }

    VideoRtpStats& stats() { return stats_; }
    const VideoFramePool& framePool() const { return pool_; }
    // A built frame no one took (the viewer's list was full) comes back here, and the next frame
    // is filled into it when the pool has no idle frame: a stalled viewer then costs no new frame
    // per frame. One is kept at most; another one given back replaces it.
    void giveBack(std::shared_ptr<VideoFrame> frame) { spare_ = std::move(frame); }

    // While a batch is filed the packet counts are gathered here and added to the shared counters
    // once, at the end or before a frame is counted as built (so that a reader who sees the frame
    // also sees its packets); a locked add per packet would cost more than filing it. Between the
    // two calls the bytes given to filePacket (and their decrypted heads) must stay as they are: a
    // packet that must wait refers to them, and is copied only if it still waits at the end.
    void beginBatch() { batching_ = true; }
    void endBatch() {
        batching_ = false;
        if (borrowed_ > 0) keepBorrowed();
        publishCounts();
    }

private:
    // The bytes of a payload: its first 32 bytes from clear when set (decrypted), the rest from
    // data.
    struct Payload {
        const std::uint8_t* data = nullptr;
        std::size_t len = 0;
        const std::uint8_t* clear = nullptr;
        void copy(std::size_t from, std::size_t n, std::uint8_t* to) const;
    };
    // One packet of the reorder list. Its bytes are either in a package (parked) or, once chosen
    // for the frame being filled, in that frame (placed: from frameOffset on, without the first
    // min(len, o) bytes, which head keeps).
    struct Node {
        std::uint16_t seq = 0;
        bool marker = false;
        bool placed = false;
        std::uint32_t ts = 0;
        std::uint32_t len = 0;
        std::int64_t timeMs = 0;
        RtpPackage* parked = nullptr;
        std::uint8_t* held = nullptr; // or: the buffer it was received in (lent by the receiver)
        // or, during a batch: the caller's bytes and decrypted head (see beginBatch)
        const std::uint8_t* borrowed = nullptr;
        const std::uint8_t* borrowedClear = nullptr;
        std::size_t frameOffset = 0;
        std::uint8_t head[rtp::kPrivateHeaderSize] = {};
    };
    // The reorder list in sequence order, as a ring that grows by doubling and is never shrunk, so
    // that filing allocates nothing once warm; a resent packet is inserted by moving the later
    // ones up.
    struct Ring {
        // The nodes stay where they are; the ring holds their numbers, so that a resent packet's
        // insertion moves four bytes per later packet, not a node. A new position gets the node
        // let go last (free's top), still in the cache, rather than the one let go longest ago.
        std::vector<Node> pool = std::vector<Node>(64);
        std::vector<std::uint32_t> slots = std::vector<std::uint32_t>(64); // position's node, by slot
        std::vector<std::uint32_t> free = initialFree();                   // nodes at no position
        // Each slot's sequence number again, side by side, for the search of a resent packet's
        // place; written when its node is filled (setSeq).
        std::vector<std::uint16_t> seqs = std::vector<std::uint16_t>(64);
        std::size_t head = 0, size = 0;
        std::size_t mask = 63; // slots.size() - 1, kept so that indexing needs no division
        Node& operator[](std::size_t k) { return pool[slots[(head + k) & mask]]; }
        const Node& operator[](std::size_t k) const { return pool[slots[(head + k) & mask]]; }
        Node& insert(std::size_t k);
        // The node of position size (there is room: size <= mask), for the caller to fill and count.
        Node& claimNext() {
            const std::uint32_t n = free.back();
            free.pop_back();
            slots[(head + size) & mask] = n;
            return pool[n];
        }
        void setSeq(std::size_t k, Node& q, std::uint16_t seq) {
            q.seq = seq;
            seqs[(head + k) & mask] = seq;
        }
        // The first position whose packet follows seq (modulo 65536), else size.
        std::size_t firstAfter(std::uint16_t seq) const;
        void popFront(std::size_t n) {
            // free holds every node at no position, so it has room for n more (reserved as the
            // pool grows): the numbers go in without a test each.
            const std::size_t at = free.size();
            free.resize(at + n);
            for (std::size_t i = 0; i < n; ++i)
                free[at + i] = slots[(head + n - 1 - i) & mask];
            head = (head + n) & mask;
            size -= n;
        }
        static std::vector<std::uint32_t> initialFree() {
            std::vector<std::uint32_t> v(64);
            for (std::uint32_t i = 0; i < v.size(); ++i)
                v[i] = static_cast<std::uint32_t>(v.size() - 1 - i);
            return v;
        }
    };
    enum class Stop { End, Awaited, NextFrame };
    // The resend list in its order, as three arrays side by side (sequence number, when the loss
    // was seen, requests sent) read from a first position that moves: a packet that comes back is
    // found by comparing sequence numbers eight at a time, and taking its entry out moves the
    // shorter side of the list (nothing at all for the first one, the usual case).
    struct Awaited {
        std::vector<std::uint16_t> seq;
        std::vector<std::int64_t> start;
        std::vector<std::uint8_t> count;
        std::size_t head = 0; // where entry 0 is

        std::size_t size() const { return seq.size() - head; }
        bool empty() const { return seq.size() == head; }
        std::uint16_t seqAt(std::size_t i) const { return seq[head + i]; }
        std::int64_t startAt(std::size_t i) const { return start[head + i]; }
        std::uint8_t& countAt(std::size_t i) { return count[head + i]; }
        void reserve(std::size_t n) {
            seq.reserve(n);
            start.reserve(n);
            count.reserve(n);
        }
        void clear() {
            seq.clear();
            start.clear();
            count.clear();
            head = 0;
        }
        // n entries for from, from + 1, ... (modulo 65536), all seen at nowMs.
        void append(std::uint16_t from, std::size_t n, std::int64_t nowMs);
        // The first entry of sequence number s, else size().
        std::size_t find(std::uint16_t s) const;
        void erase(std::size_t i);
    };

    static bool testBit(const std::vector<std::uint64_t>& bits, std::uint16_t seq) {
        return (bits[seq >> 6] >> (seq & 63)) & 1;
    }
    // Inline everywhere: the compiler would otherwise call it, for two instructions, per packet.
    [[gnu::always_inline]] static void setBit(std::vector<std::uint64_t>& bits, std::uint16_t seq, bool on) {
        if (on)
            bits[seq >> 6] |= std::uint64_t(1) << (seq & 63);
        else
            bits[seq >> 6] &= ~(std::uint64_t(1) << (seq & 63));
    }

    bool cannotFit() const { return chosen_ > kMaxFramePackets || bytes_ > VideoFrame::kCapacity; }
    // The node at position k of the reorder list.
    void fill(std::size_t k, Node& q, std::uint16_t seq, bool marker, std::uint32_t ts, std::size_t len,
              std::int64_t nowMs) {
        nodes_.setSeq(k, q, seq);
        q.marker = marker;
        q.placed = false;
        q.ts = ts;
        q.len = static_cast<std::uint32_t>(len);
        q.timeMs = nowMs;
        q.parked = nullptr;
        q.held = nullptr;
        q.borrowed = nullptr;
        setBit(presentBits_, seq, true);
    }
    // The payload copy, out of line so that it is the C library's (quicker for a packet's
    // kilobyte or so than the string instruction the compiler puts inline).
    static void copyBody(std::uint8_t* to, const std::uint8_t* from, std::size_t n);
    // filePacket in every case.
    void fileAny(const std::uint8_t* payload, std::size_t len, bool marker, std::uint16_t seq, std::uint32_t timeStamp,
                 std::int64_t nowMs, const std::uint8_t* clearHead);
    // The most common case of filePacket inline, with the same outcome: the next packet in
    // sequence, neither present nor awaited, that extends the frame being filled (extendOpenFrame
    // past the frame's first packet), its header already decrypted when decryption is on. False,
    // nothing changed, for any other packet.
    bool joinOpenFrame(const std::uint8_t* payload, std::size_t len, bool marker, std::uint16_t seq, std::uint32_t ts,
                       std::int64_t nowMs, const std::uint8_t* clearHead) {
        if (payload == nullptr || !last_ || seq != static_cast<std::uint16_t>(*last_ + 1)) return false;
        if (testBit(presentBits_, seq) || testBit(awaitedBits_, seq)) return false;
        const std::size_t n = len < RtpPackage::kBufSize ? len : RtpPackage::kBufSize;
        const bool clearGiven = key_.on && key_.encryptType == kEncryptDes && n > rtp::kEncryptedHeaderSize;
        if (clearGiven && clearHead == nullptr) return false;
        if (chosen_ == 0 || chosen_ != nodes_.size || nodes_.size > nodes_.mask) return false;
        if (!copying_ || ts != frameTs_ || seq != static_cast<std::uint16_t>(lastChosen_ + 1) ||
            chosen_ >= kMaxFramePackets)
            return false;
        const std::size_t body = n > offset_ ? n - offset_ : 0;
        if (body > VideoFrame::kCapacity - static_cast<std::size_t>(open_->frameDataLength())) return false;
        Node& q = nodes_.claimNext();
        fill(nodes_.size++, q, seq, marker, ts, n, nowMs);
        q.frameOffset = static_cast<std::size_t>(open_->frameDataLength());
        std::uint8_t* to = open_->extendFrameData(body);
        std::size_t from = n < offset_ ? n : offset_;
        std::size_t left = body;
        constexpr std::size_t kClearBody = rtp::kEncryptedHeaderSize - rtp::kPrivateHeaderSize;
        if (clearGiven && from == rtp::kPrivateHeaderSize && left >= kClearBody) {
            // The usual packet: its clear head after the private header, a copy of fixed size.
            std::memcpy(to, clearHead + from, kClearBody);
            to += kClearBody, from += kClearBody, left -= kClearBody;
        } else if (clearGiven && from < rtp::kEncryptedHeaderSize) {
            const std::size_t k = left < rtp::kEncryptedHeaderSize - from ? left : rtp::kEncryptedHeaderSize - from;
            std::memcpy(to, clearHead + from, k);
            to += k, from += k, left -= k;
        }
        if (left > 0) copyBody(to, payload + from, left);
        if (offset_ > 0) {
            if (n >= rtp::kPrivateHeaderSize)
                std::memcpy(q.head, clearGiven ? clearHead : payload, rtp::kPrivateHeaderSize);
            else
                std::memcpy(q.head, payload, n); // shorter than 32 bytes: never decrypted
        }
        q.placed = true;
        bytes_ += body;
        ++chosen_;
        lastChosen_ = seq;
        lastMarker_ = marker;
        last_ = seq;
        countReceived();
        return true;
    }
    bool awaitedBetween(std::uint16_t from, std::uint16_t to) const; // any in [from, to)
    void eraseAwaited(std::size_t index);
    void scheduleDueResends(std::int64_t nowMs, const ResendFn& fn);
    // Places the packet at position k of the reorder list (the walk examines it when it stands
    // there), lets the walk choose what it can, and parks the packet if it is not in the frame.
    void commit(std::size_t k, std::uint16_t seq, bool marker, std::uint32_t ts, const Payload& bytes,
                std::int64_t nowMs);
    // The common case in one step: the next packet in sequence, with the frame's timestamp (or the
    // first of the next frame), while the walk has chosen everything before it and the frame still
    // takes bytes. False, nothing filed, otherwise.
    bool extendOpenFrame(std::uint16_t seq, bool marker, std::uint32_t ts, const Payload& bytes, std::int64_t nowMs);
    Stop advanceWalk();
    // The frame gathered from its first chosen packet on: its fields, and a pooled frame to fill
    // when it can be built at all.
    void openFrame(std::uint32_t ts, std::int64_t timeMs, const Payload& bytes);
    // A chosen packet's bytes into the open frame (body: those after the private header).
    void place(Node& q, const Payload& bytes, std::size_t body);
    std::shared_ptr<VideoFrame> buildChosenFrame();
    void choose(Node& q);
    Payload bytesOf(const Node& q) const;
    void park(Node& q, const Payload& bytes);
    RtpPackage* takePackage();
    void releasePackage(RtpPackage* p) { freePackages_.push_back(p); }
    static bool waiting(const Node& q) { return q.parked != nullptr || q.held != nullptr || q.borrowed != nullptr; }
    void release(Node& q) { // its package or buffer back to the free ones
        if (q.parked) releasePackage(q.parked);
        if (q.held) freeBuffers_.push_back(q.held);
        if (q.borrowed) --borrowed_;
        q.parked = nullptr;
        q.held = nullptr;
        q.borrowed = nullptr;
    }
    // The packets still waiting on the caller's bytes at the end of a batch go into packages.
    void keepBorrowed();
    // A resent packet lands ahead of packets already in the frame being filled (possible only on a
    // stream whose reorder list spans half the sequence space): their bytes go back to packages
    // and the walk starts again at the head.
    void unchooseAll();
    void dropChosen();
    std::shared_ptr<VideoFrame> finishFrame();
    void countReceived() {
        ++pendingReceived_;
        if (!batching_) publishCounts();
    }
    void publishCounts() {
        // The losses first: a reader waiting for a packet count then finds the losses seen before.
        if (pendingLost_ != 0) stats_.nFrameLost += pendingLost_;
        if (pendingReceived_ != 0) stats_.nFrameReceived += pendingReceived_;
        pendingReceived_ = pendingLost_ = 0;
    }

    Ring nodes_;                             // videoRtpReceiveArray
    std::vector<std::uint64_t> presentBits_; // sequence numbers in the reorder list
    Awaited resend_;                         // rtpResendArray
    // No entry of resend_ is due before this time: passes before it skip the walk of the list.
    std::int64_t nextDueMs_ = INT64_MAX;
    bool twiceAwaited_ = false;              // some number entered resend_ while already in it
    std::vector<std::uint64_t> awaitedBits_; // sequence numbers in the resend list
    std::optional<std::uint16_t> last_;      // L
    std::optional<std::uint16_t> lastBuilt_; // B
    VideoHeaderKey key_;
    VideoRtpStats stats_;
    bool batching_ = false;
    std::uint32_t pendingReceived_ = 0, pendingLost_ = 0; // not yet in stats_

    // The walk: the first chosen_ packets of the reorder list are chosen for the next frame
    // (rtpReadyToFrameArray); the walk goes on at position chosen_.
    std::size_t chosen_ = 0;
    // The walk's last stop was at a gap still awaited; cleared by whatever may change that: the
    // resend list, the reorder list at or before the stop, the chosen packets.
    bool walkBlocked_ = false;
    std::uint16_t lastChosen_ = 0;
    bool lastMarker_ = false;
    // The frame being gathered, set by its first chosen packet.
    std::uint32_t frameTs_ = 0;
    std::int64_t frameTimeMs_ = 0;
    std::size_t offset_ = 0; // o: 8 when the first packet carries the private header
    int codeType_ = rtp::kCodeNone;
    bool keyFrame_ = false;
    bool gapInside_ = false;
    bool copying_ = false; // the frame can still be built: its bytes go into open_
    std::size_t bytes_ = 0;
    std::shared_ptr<VideoFrame> open_;
    VideoFramePool pool_;
    std::shared_ptr<VideoFrame> spare_; // giveBack

    // The packet being filed, while the walk may choose it straight from the caller's bytes.
    const Node* incomingNode_ = nullptr;
    const Payload* incoming_ = nullptr;

    std::vector<std::unique_ptr<RtpPackage>> packages_;
    std::vector<RtpPackage*> freePackages_;
    // Datagram buffers (rtp::kMaxDatagram bytes) the receiver receives into; one holding a packet
    // that must wait stays with it (Node::held) and the receiver gets another.
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
    std::vector<std::uint8_t*> freeBuffers_;
    std::uint8_t* lendable_ = nullptr; // the buffer of the packet being filed, when lent
    bool lent_ = false;                // kept by the packet
    // The packet being filed may wait on its bytes as given (in a batch, its head not decrypted
    // here into a local buffer); the nodes that do.
    const std::uint8_t* borrowable_ = nullptr;
    std::size_t borrowed_ = 0;
};

} // namespace vq::sdk
