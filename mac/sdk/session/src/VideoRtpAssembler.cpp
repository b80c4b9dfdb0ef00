#include "session/VideoRtpAssembler.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vq::sdk {

using namespace rtp;

namespace {
constexpr std::size_t kSeqWords = 65536 / 64;

// Calls f(word, mask) for the words of the bits of n sequence numbers from from on (modulo
// 65536); stops when f returns true, and tells whether it did.
template <typename F> bool forBitRange(std::uint16_t from, std::uint32_t n, F&& f) {
    std::uint32_t at = from;
    for (std::uint32_t left = n; left > 0;) {
        const std::uint32_t bit = at & 63, k = std::min<std::uint32_t>(left, 64 - bit);
        const std::uint64_t mask = (k == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << k) - 1)) << bit;
        if (f((at & 0xffff) >> 6, mask)) return true;
        at = (at + k) & 0xffff;
        left -= k;
    }
    return false;
}

bool anyBit(const std::vector<std::uint64_t>& bits, std::uint16_t from, std::uint32_t n) {
    return forBitRange(from, n, [&](std::size_t w, std::uint64_t mask) { return (bits[w] & mask) != 0; });
}

void setBits(std::vector<std::uint64_t>& bits, std::uint16_t from, std::uint32_t n) {
    forBitRange(from, n, [&](std::size_t w, std::uint64_t mask) {
        bits[w] |= mask;
        return false;
    });
}

void clearBits(std::vector<std::uint64_t>& bits, std::uint16_t from, std::uint32_t n) {
    forBitRange(from, n, [&](std::size_t w, std::uint64_t mask) {
        bits[w] &= ~mask;
        return false;
    });
}
} // namespace

void VideoRtpAssembler::Payload::copy(std::size_t from, std::size_t n, std::uint8_t* to) const {
    if (clear != nullptr && from < kEncryptedHeaderSize) {
        const std::size_t k = std::min(n, kEncryptedHeaderSize - from);
        std::memcpy(to, clear + from, k);
        from += k, to += k, n -= k;
    }
    if (n > 0) std::memcpy(to, data + from, n);
}

void VideoRtpAssembler::copyBody(std::uint8_t* to, const std::uint8_t* from, std::size_t n) {
    std::memcpy(to, from, n);
}

VideoRtpAssembler::Node& VideoRtpAssembler::Ring::insert(std::size_t k) {
    static_assert(std::is_trivially_copyable_v<Node>);
    if (size > mask) {
        // Full: twice the slots, in list order from the first; the new nodes are free.
        const std::size_t cap = mask + 1;
        pool.resize(2 * cap);
        std::vector<std::uint32_t> grown(2 * cap);
        std::vector<std::uint16_t> grownSeqs(2 * cap);
        for (std::size_t i = 0; i < size; ++i) {
            grown[i] = slots[(head + i) & mask];
            grownSeqs[i] = seqs[(head + i) & mask];
        }
        free.reserve(2 * cap);
        for (std::size_t i = 2 * cap; i-- > cap;)
            free.push_back(static_cast<std::uint32_t>(i));
        slots.swap(grown);
        seqs.swap(grownSeqs);
        head = 0;
        mask = 2 * cap - 1;
    }
    // A free node goes to position k; positions k to size - 1 move up.
    const std::uint32_t spare = free.back();
    free.pop_back();
    const std::size_t from = (head + k) & mask;
    if (from + (size - k) <= mask) {
        // Positions k to size lie in one stretch of slots: one move.
        std::memmove(&slots[from + 1], &slots[from], (size - k) * sizeof(std::uint32_t));
        std::memmove(&seqs[from + 1], &seqs[from], (size - k) * sizeof(std::uint16_t));
    } else {
        for (std::size_t i = size; i > k; --i) {
            slots[(head + i) & mask] = slots[(head + i - 1) & mask];
            seqs[(head + i) & mask] = seqs[(head + i - 1) & mask];
        }
    }
    slots[from] = spare;
    ++size;
    return pool[spare];
}

namespace {
// The first of n sequence numbers that follows seq (its difference from seq, as a 16-bit signed
// number, above 0), or n.
std::size_t firstFollowing(const std::uint16_t* s, std::size_t n, std::uint16_t seq) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi16(static_cast<short>(seq));
    const __m128i zero = _mm_setzero_si128();
    // Thirty-two at a time while none follows, then eight at a time for the first that does.
    const auto follows = [&](std::size_t at) {
        const __m128i d = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)), t);
        return _mm_cmpgt_epi16(d, zero);
    };
    for (; i + 32 <= n; i += 32) {
        const __m128i any =
            _mm_or_si128(_mm_or_si128(follows(i), follows(i + 8)), _mm_or_si128(follows(i + 16), follows(i + 24)));
        if (_mm_movemask_epi8(any) != 0) break;
    }
    for (; i + 8 <= n; i += 8) {
        const __m128i d = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), t);
        const int m = _mm_movemask_epi8(_mm_cmpgt_epi16(d, zero));
        if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m))) / 2;
    }
#endif
    for (; i < n; ++i) {
        const std::uint16_t d = seqDiff(s[i], seq);
        if (d != 0 && d < 0x8000) return i;
    }
    return n;
}
} // namespace

std::size_t VideoRtpAssembler::Ring::firstAfter(std::uint16_t seq) const {
    // The ring's positions in at most two stretches of slots.
    const std::size_t first = std::min(size, mask + 1 - head);
    const std::size_t k = firstFollowing(seqs.data() + head, first, seq);
    if (k < first) return k;
    return first + firstFollowing(seqs.data(), size - first, seq);
}

void VideoRtpAssembler::Awaited::append(std::uint16_t from, std::size_t n, std::int64_t nowMs) {
    // The entries taken out at the front are reused once they are as many as those left.
    if (head > 0 && head >= size()) {
        const std::size_t live = size();
        std::memmove(seq.data(), seq.data() + head, live * sizeof seq[0]);
        std::memmove(start.data(), start.data() + head, live * sizeof start[0]);
        std::memmove(count.data(), count.data() + head, live * sizeof count[0]);
        seq.resize(live);
        start.resize(live);
        count.resize(live);
        head = 0;
    }
    const std::size_t at = seq.size();
    seq.resize(at + n);
    start.resize(at + n, nowMs);
    count.resize(at + n, 0);
    for (std::size_t i = 0; i < n; ++i)
        seq[at + i] = static_cast<std::uint16_t>(from + i);
}

std::size_t VideoRtpAssembler::Awaited::find(std::uint16_t s) const {
    const std::uint16_t* p = seq.data() + head;
    const std::size_t n = size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i t = _mm_set1_epi16(static_cast<short>(s));
    const auto equal = [&](std::size_t at) {
        return _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), t);
    };
    for (; i + 32 <= n; i += 32) {
        const __m128i any =
            _mm_or_si128(_mm_or_si128(equal(i), equal(i + 8)), _mm_or_si128(equal(i + 16), equal(i + 24)));
        if (_mm_movemask_epi8(any) != 0) break;
    }
    for (; i + 8 <= n; i += 8) {
        const int m = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)), t));
        if (m != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(m))) / 2;
    }
#endif
    for (; i < n; ++i)
        if (p[i] == s) return i;
    return n;
}

void VideoRtpAssembler::Awaited::erase(std::size_t i) {
    const std::size_t at = head + i;
    if (i < size() / 2) {
        // The entries before it move up by one, and the list starts one later.
        std::memmove(seq.data() + head + 1, seq.data() + head, i * sizeof seq[0]);
        std::memmove(start.data() + head + 1, start.data() + head, i * sizeof start[0]);
        std::memmove(count.data() + head + 1, count.data() + head, i * sizeof count[0]);
        ++head;
    } else {
        seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(at));
        start.erase(start.begin() + static_cast<std::ptrdiff_t>(at));
        count.erase(count.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (empty()) clear();
}

VideoRtpAssembler::VideoRtpAssembler() : presentBits_(kSeqWords), awaitedBits_(kSeqWords) {
    resend_.reserve(kMaxAwaited + 1);
}

void VideoRtpAssembler::reset() {
    for (std::size_t k = 0; k < nodes_.size; ++k) {
        Node& q = nodes_[k];
        release(q);
        setBit(presentBits_, q.seq, false);
    }
    nodes_.popFront(nodes_.size);
    for (std::size_t i = 0; i < resend_.size(); ++i)
        setBit(awaitedBits_, resend_.seqAt(i), false);
    resend_.clear();
    twiceAwaited_ = false;
    chosen_ = 0;
    walkBlocked_ = false;
    open_.reset();
    last_.reset();
    lastBuilt_.reset();
}

bool VideoRtpAssembler::awaitedBetween(std::uint16_t from, std::uint16_t to) const {
    const std::uint16_t span = seqDiff(to, from);
    // A short gap: its sequence numbers' bits, a word at a time (the bits mirror the list).
    if (span <= 64 * 16) return anyBit(awaitedBits_, from, span);
    for (std::size_t i = 0; i < resend_.size(); ++i)
        if (seqDiff(resend_.seqAt(i), from) < span) return true;
    return false;
}

void VideoRtpAssembler::eraseAwaited(std::size_t index) {
    const std::uint16_t seq = resend_.seqAt(index);
    resend_.erase(index);
    walkBlocked_ = false;
    // The same number may be awaited twice when the sequence wrapped within the give-up time;
    // unless that happened since the list was last empty, the number is no longer awaited.
    if (resend_.empty()) twiceAwaited_ = false;
    setBit(awaitedBits_, seq, twiceAwaited_ && resend_.find(seq) < resend_.size());
}

RtpPackage* VideoRtpAssembler::takePackage() {
    if (freePackages_.empty()) {
        packages_.push_back(std::make_unique<RtpPackage>());
        return packages_.back().get();
    }
    RtpPackage* p = freePackages_.back();
    freePackages_.pop_back();
    return p;
}

VideoRtpAssembler::Payload VideoRtpAssembler::bytesOf(const Node& q) const {
    if (&q == incomingNode_) return *incoming_;
    if (q.held) return Payload{q.held + kRtpHeaderSize, q.len, nullptr};
    if (q.borrowed) return Payload{q.borrowed, q.len, q.borrowedClear};
    return Payload{q.parked->getPOutBuf(), q.len, nullptr};
}

std::uint8_t* VideoRtpAssembler::takeBuffer() {
    if (freeBuffers_.empty()) {
        // Not zeroed: a datagram is received into it before anything reads it, and a stream held at
        // a gap takes thousands at once.
        buffers_.push_back(std::unique_ptr<std::uint8_t[]>(new std::uint8_t[kMaxDatagram]));
        return buffers_.back().get();
    }
    std::uint8_t* b = freeBuffers_.back();
    freeBuffers_.pop_back();
    return b;
}

void VideoRtpAssembler::keepBorrowed() {
    for (std::size_t k = 0; k < nodes_.size && borrowed_ > 0; ++k) {
        Node& q = nodes_[k];
        if (!q.borrowed) continue;
        const Payload bytes{q.borrowed, q.len, q.borrowedClear};
        q.borrowed = nullptr;
        --borrowed_;
        park(q, bytes);
    }
}

void VideoRtpAssembler::park(Node& q, const Payload& bytes) {
    if (lendable_ != nullptr && bytes.data == lendable_ + kRtpHeaderSize) {
        // The packet waits in the buffer it came in, its header decrypted in place.
        if (bytes.clear) std::memcpy(lendable_ + kRtpHeaderSize, bytes.clear, kEncryptedHeaderSize);
        q.held = lendable_;
        lendable_ = nullptr;
        lent_ = true;
        return;
    }
    if (borrowable_ != nullptr && bytes.data == borrowable_) {
        q.borrowed = bytes.data;
        q.borrowedClear = bytes.clear;
        ++borrowed_;
        return;
    }
    RtpPackage* p = takePackage();
    bytes.copy(0, bytes.len, p->getPOutBuf());
    p->setNReceiveLength(bytes.len);
    q.parked = p;
}

void VideoRtpAssembler::commit(std::size_t k, std::uint16_t seq, bool marker, std::uint32_t ts, const Payload& bytes,
                               std::int64_t nowMs) {
    if (k <= chosen_) walkBlocked_ = false; // the walk's stop moves; a packet filed behind it leaves it
    const bool atEnd = k == nodes_.size && nodes_.size <= nodes_.mask;
    Node& q = atEnd ? nodes_.claimNext() : nodes_.insert(k);
    if (atEnd) ++nodes_.size;
    fill(k, q, seq, marker, ts, bytes.len, nowMs);
    if (k != chosen_) {
        park(q, bytes); // behind the walk: it waits (fill left it neither placed nor waiting)
        return;
    }
    incomingNode_ = &q;
    incoming_ = &bytes;
    advanceWalk(); // it stands next in the walk: it may go straight into the frame
    incomingNode_ = nullptr;
    incoming_ = nullptr;
    if (!q.placed && !waiting(q)) park(q, bytes);
}

bool VideoRtpAssembler::extendOpenFrame(std::uint16_t seq, bool marker, std::uint32_t ts, const Payload& bytes,
                                        std::int64_t nowMs) {
    if (chosen_ != nodes_.size || nodes_.size > nodes_.mask) return false;
    if (chosen_ == 0) {
        // The next frame's first packet, right after the last frame built.
        if (!lastBuilt_ || seq != static_cast<std::uint16_t>(*lastBuilt_ + 1)) return false;
        openFrame(ts, nowMs, bytes);
        if (!copying_) return false; // the walk opens it again and keeps its bytes
    } else if (!copying_ || ts != frameTs_ || seq != static_cast<std::uint16_t>(lastChosen_ + 1) ||
               chosen_ >= kMaxFramePackets) {
        return false;
    }
    const std::size_t body = bytes.len > offset_ ? bytes.len - offset_ : 0;
    if (body > VideoFrame::kCapacity - static_cast<std::size_t>(open_->frameDataLength())) return false;
    Node& q = nodes_.claimNext();
    fill(nodes_.size++, q, seq, marker, ts, bytes.len, nowMs);
    place(q, bytes, body);
    bytes_ += body;
    ++chosen_;
    lastChosen_ = seq;
    lastMarker_ = marker;
    return true;
}

void VideoRtpAssembler::fileAny(const std::uint8_t* payload, std::size_t len, bool marker, std::uint16_t seq,
                                std::uint32_t timeStamp, std::int64_t nowMs, const std::uint8_t* clearHead) {
    if (payload == nullptr && len > 0) return;
    if (testBit(presentBits_, seq)) return; // duplicate
    Payload bytes{payload, std::min(len, RtpPackage::kBufSize), nullptr};
    std::uint8_t clear[kEncryptedHeaderSize];
    borrowable_ = batching_ && payload != nullptr ? payload : nullptr;
    if (key_.on && key_.encryptType == kEncryptDes && bytes.len > kEncryptedHeaderSize) {
        if (clearHead == nullptr) {
            decryptVideoHeader(key_, payload, key_.ivc, clear, key_.encryptType);
            clearHead = clear;
            borrowable_ = nullptr; // its head is in this call's buffer
        }
        bytes.clear = clearHead;
    }
    struct Done {
        const std::uint8_t*& b;
        ~Done() { b = nullptr; }
    } done{borrowable_};

    if (last_ && seq == static_cast<std::uint16_t>(*last_ + 1) && !testBit(awaitedBits_, seq) &&
        extendOpenFrame(seq, marker, timeStamp, bytes, nowMs)) {
        last_ = seq;
        countReceived();
        return;
    }

    if (nodes_.size == 0 && !last_) {
        // Nothing accepted yet: the stream starts at a packet that opens with a start code.
        std::uint8_t front[kPrivateHeaderSize + 4];
        std::size_t n = std::min(bytes.len, sizeof front);
        bytes.copy(0, n, front);
        const std::uint8_t* b = front;
        if (hasPrivateHeader(b, n)) {
            const std::size_t skip = std::min(bytes.len, kPrivateHeaderSize);
            b += skip;
            n -= std::min(n, skip);
        }
        if (startCodeType(b, n) == kCodeNone) return;
        commit(nodes_.size, seq, marker, timeStamp, bytes, nowMs);
        last_ = seq;
        countReceived();
        return;
    }

    if (testBit(awaitedBits_, seq)) {
        // A resent packet goes to its place in sequence order: before the first packet that
        // follows it (modulo 65536), else at the end.
        const std::size_t awaited = resend_.find(seq);
        const std::size_t k = nodes_.firstAfter(seq);
        if (k < chosen_) unchooseAll();
        eraseAwaited(awaited);
        commit(k, seq, marker, timeStamp, bytes, nowMs);
        return;
    }

    const std::uint16_t d = seqDiff(seq, *last_);
    if (d == 0 || d > kMaxForwardJump) return; // late, duplicate or stray
    if (d > 1) {
        // Every missing number from L + 1 to seq - 1 becomes awaited, in order.
        const auto from = static_cast<std::uint16_t>(*last_ + 1);
        const std::uint16_t missing = d - 1;
        if (anyBit(awaitedBits_, from, missing)) twiceAwaited_ = true;
        resend_.append(from, missing, nowMs);
        nextDueMs_ = std::min(nextDueMs_, nowMs + kResendAtMs[0]);
        setBits(awaitedBits_, from, missing);
        walkBlocked_ = false;
        pendingLost_ += missing;
    }
    commit(nodes_.size, seq, marker, timeStamp, bytes, nowMs);
    last_ = seq;
    countReceived();
}

void VideoRtpAssembler::decryptHeads(const std::uint8_t* const* payloads, const std::size_t* lens, std::size_t count,
                                     std::uint8_t* storage, const std::uint8_t** clearHeads) const {
    constexpr std::size_t kGroup = 64;
    const std::uint8_t* in[kGroup];
    std::uint8_t* out[kGroup];
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        clearHeads[i] = nullptr;
        if (!key_.on || key_.encryptType != kEncryptDes ||
            std::min(lens[i], RtpPackage::kBufSize) <= kEncryptedHeaderSize)
            continue;
        in[n] = payloads[i];
        out[n] = storage + kEncryptedHeaderSize * i;
        clearHeads[i] = out[n];
        if (++n == kGroup) {
            key_.schedule.ecbDecryptMany(in, out, n, kEncryptedHeaderSize);
            n = 0;
        }
    }
    if (n > 0) key_.schedule.ecbDecryptMany(in, out, n, kEncryptedHeaderSize);
}

void VideoRtpAssembler::scheduleDueResends(std::int64_t nowMs, const ResendFn& fn) {
    if (resend_.size() > kMaxAwaited) {
        stats_.resendsGivenUp += static_cast<std::uint32_t>(resend_.size());
        for (std::size_t i = 0; i < resend_.size(); ++i)
            setBit(awaitedBits_, resend_.seqAt(i), false);
        resend_.clear();
        twiceAwaited_ = false;
        walkBlocked_ = false;
        return;
    }
    std::int64_t nextDue = INT64_MAX;
    // Taking entry i out leaves the positions of the entries before it as they are.
    for (std::size_t i = resend_.size(); i-- > 0;) {
        std::uint8_t& count = resend_.countAt(i);
        const std::int64_t start = resend_.startAt(i);
        const std::int64_t age = nowMs - start;
        if (count < 5 && age >= kResendAtMs[count]) {
            if (fn) fn(resend_.seqAt(i));
            ++count;
            ++stats_.resendsRequested;
        } else if (count == 5 && age >= kGiveUpMs) {
            eraseAwaited(i);
            ++stats_.resendsGivenUp;
            continue;
        }
        // When this entry has its next step.
        if (count < 5)
            nextDue = std::min(nextDue, start + kResendAtMs[count]);
        else
            nextDue = std::min(nextDue, start + kGiveUpMs);
    }
    nextDueMs_ = nextDue;
}

// Chooses the packets of the next frame from where the walk stopped: consecutive in timestamp,
// waiting at any gap whose packets are still awaited. What it chose stays chosen: packets are
// only appended after them, or resent into gaps after them, and a gap it passed is never filled.
VideoRtpAssembler::Stop VideoRtpAssembler::advanceWalk() {
    walkBlocked_ = false;
    while (chosen_ < nodes_.size) {
        Node& q = nodes_[chosen_];
        if (chosen_ > 0 || lastBuilt_) {
            const std::uint16_t p = chosen_ > 0 ? lastChosen_ : *lastBuilt_;
            if (q.seq != static_cast<std::uint16_t>(p + 1) &&
                awaitedBetween(static_cast<std::uint16_t>(p + 1), q.seq)) {
                walkBlocked_ = true;
                return Stop::Awaited;
            }
            if (chosen_ > 0 && q.ts != frameTs_) return Stop::NextFrame;
        }
        // The packet after this one is likely chosen next; a packet that waited has its bytes
        // out of the cache by now: they are fetched while this one is copied.
        if (chosen_ + 1 < nodes_.size) {
            const Node& next = nodes_[chosen_ + 1];
            const std::uint8_t* b = next.held     ? next.held + kRtpHeaderSize
                                    : next.parked ? next.parked->getPOutBuf()
                                                  : nullptr;
            if (b != nullptr)
                for (std::size_t o = 0; o < next.len; o += 64)
                    __builtin_prefetch(b + o);
        }
        choose(q);
    }
    return Stop::End;
}

void VideoRtpAssembler::openFrame(std::uint32_t ts, std::int64_t timeMs, const Payload& bytes) {
    std::uint8_t front[kPrivateHeaderSize + 4] = {};
    const std::size_t n = std::min(bytes.len, sizeof front);
    if (n == sizeof front)
        // All from one place: a decrypted head holds 32 bytes.
        std::memcpy(front, bytes.clear ? bytes.clear : bytes.data, sizeof front);
    else
        bytes.copy(0, n, front);
    frameTs_ = ts;
    frameTimeMs_ = timeMs;
    offset_ = hasPrivateHeader(front, n) ? kPrivateHeaderSize : 0;
    keyFrame_ = offset_ > 0 && privateHeaderKeyFrame(front, n);
    codeType_ = bytes.len >= offset_ ? startCodeType(front + offset_, n - std::min(n, offset_)) : int(kCodeNone);
    gapInside_ = false;
    bytes_ = 0;
    copying_ = codeType_ != kCodeNone;
    if (copying_ && !open_) {
        // The spare was never handed out: besides this engine only the pool may hold it, and the
        // pool hands out only frames no one else holds.
        if (spare_ && pool_.idle() == 0) {
            open_ = std::move(spare_);
            open_->clear();
        } else {
            open_ = pool_.acquire();
        }
    }
}

void VideoRtpAssembler::place(Node& q, const Payload& bytes, std::size_t body) {
    q.frameOffset = static_cast<std::size_t>(open_->frameDataLength());
    bytes.copy(std::min(bytes.len, offset_), body, open_->extendFrameData(body));
    if (offset_ > 0) {
        if (bytes.len >= kPrivateHeaderSize)
            std::memcpy(q.head, bytes.clear ? bytes.clear : bytes.data, kPrivateHeaderSize);
        else
            bytes.copy(0, bytes.len, q.head);
    }
    q.placed = true;
}

void VideoRtpAssembler::choose(Node& q) {
    const Payload bytes = bytesOf(q);
    if (chosen_ == 0)
        openFrame(q.ts, q.timeMs, bytes);
    else if (q.seq != static_cast<std::uint16_t>(lastChosen_ + 1))
        gapInside_ = true;
    const std::size_t body = bytes.len > offset_ ? bytes.len - offset_ : 0;
    bytes_ += body;
    ++chosen_; // the walk moves past q
    lastChosen_ = q.seq;
    lastMarker_ = q.marker;
    if (copying_ && (chosen_ > kMaxFramePackets || body > VideoFrame::kCapacity - open_->frameDataLength()))
        copying_ = false; // the frame is dropped when built
    if (copying_) {
        place(q, bytes, body);
        release(q);
    } else if (!waiting(q)) {
        // Kept even though the frame will be dropped: a resent packet that lands ahead of it
        // would start the walk anew.
        park(q, bytes);
    }
}

void VideoRtpAssembler::unchooseAll() {
    for (std::size_t k = 0; k < chosen_; ++k) {
        Node& q = nodes_[k];
        if (!q.placed) continue;
        RtpPackage* p = takePackage();
        const std::size_t head = std::min<std::size_t>(q.len, offset_);
        std::memcpy(p->getPOutBuf(), q.head, head);
        if (q.len > head) std::memcpy(p->getPOutBuf() + head, open_->getFrameData() + q.frameOffset, q.len - head);
        p->setNReceiveLength(q.len);
        q.parked = p;
        q.placed = false;
    }
    open_.reset();
    chosen_ = 0;
    walkBlocked_ = false;
}

void VideoRtpAssembler::dropChosen() {
    if (copying_ && !gapInside_) {
        // The usual frame: every chosen packet was copied into it (none holds a package or a
        // buffer) and their sequence numbers are one run ending at the last chosen.
        clearBits(presentBits_, static_cast<std::uint16_t>(lastChosen_ - chosen_ + 1),
                  static_cast<std::uint32_t>(chosen_));
        nodes_.popFront(chosen_);
        chosen_ = 0;
        walkBlocked_ = false;
        return;
    }
    for (std::size_t k = 0; k < chosen_; ++k) {
        Node& q = nodes_[k];
        setBit(presentBits_, q.seq, false);
        release(q);
    }
    nodes_.popFront(chosen_);
    chosen_ = 0;
    walkBlocked_ = false;
}

std::shared_ptr<VideoFrame> VideoRtpAssembler::buildChosenFrame() {
    const Stop stop = advanceWalk();
    if (chosen_ == 0 || stop == Stop::Awaited) return nullptr;             // the frame waits for its resends
    if (stop == Stop::End && !lastMarker_ && !cannotFit()) return nullptr; // the frame may still grow
    return finishFrame();
}

std::shared_ptr<VideoFrame> VideoRtpAssembler::finishFrame() {
    publishCounts();
    bool ok = codeType_ != kCodeNone;
    if (!ok) ++stats_.framesNoStartCode;
    if (ok && (chosen_ > kMaxFramePackets || bytes_ > VideoFrame::kCapacity)) {
        ok = false;
        ++stats_.framesTooLarge;
    }
    std::shared_ptr<VideoFrame> frame = std::move(open_);
    dropChosen();
    lastBuilt_ = lastChosen_;
    if (!ok) return nullptr;
    frame->setTimeStamp(frameTs_);
    frame->setFrameReceiveTime(frameTimeMs_);
    frame->setCodeType(codeType_);
    frame->setIsKeyFrame(keyFrame_);
    frame->setIsShouldForceDecode(gapInside_ || !lastMarker_);
    // Written by this engine's thread alone (no one zeroes it): a plain store, after the packet
    // counts, serves readers as the locked add would.
    stats_.framesBuilt.store(stats_.framesBuilt.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    return frame;
}

} // namespace vq::sdk
