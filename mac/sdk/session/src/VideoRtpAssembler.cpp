#include "session/VideoRtpAssembler.h"

#include <algorithm>

namespace vq::sdk {

using namespace rtp;

VideoRtpAssembler::VideoRtpAssembler() {
    resend_.reserve(kMaxAwaited + 1);
}

void VideoRtpAssembler::reset() {
    spare_.splice(spare_.end(), reorder_);
    resend_.clear();
    chosen_.clear();
    last_.reset();
    lastBuilt_.reset();
}

bool VideoRtpAssembler::inReorder(std::uint16_t seq) const {
    return std::any_of(reorder_.begin(), reorder_.end(), [seq](const RtpPackage& p) { return p.getSeq() == seq; });
}

bool VideoRtpAssembler::isAwaited(std::uint16_t seq) const {
    return std::any_of(resend_.begin(), resend_.end(), [seq](const ReSendRtp& r) { return r.lostSeq == seq; });
}

bool VideoRtpAssembler::awaitedBetween(std::uint16_t from, std::uint16_t to) const {
    const std::uint16_t span = seqDiff(to, from);
    return std::any_of(resend_.begin(), resend_.end(),
                       [&](const ReSendRtp& r) { return seqDiff(static_cast<std::uint16_t>(r.lostSeq), from) < span; });
}

void VideoRtpAssembler::decrypt(RtpPackage& p) const {
    if (!key_.on || p.getNReceiveLength() <= kEncryptedHeaderSize) return;
    std::uint8_t out[kEncryptedHeaderSize];
    decryptVideoHeader(key_, p.getPOutBuf(), key_.ivc, out, key_.encryptType);
    if (key_.encryptType == kEncryptDes) std::memcpy(p.getPOutBuf(), out, sizeof out);
}

void VideoRtpAssembler::commit(List::iterator pos) {
    reorder_.splice(pos, spare_, spare_.begin());
}

void VideoRtpAssembler::filePacket(const std::uint8_t* payload, std::size_t len, bool marker, std::uint16_t seq,
                                   std::uint32_t timeStamp, std::int64_t nowMs) {
    if (payload == nullptr && len > 0) return;
    if (inReorder(seq)) return; // duplicate
    if (spare_.empty()) spare_.emplace_back();
    RtpPackage& p = spare_.front();
    p.setPOutBuf(payload, len);
    p.setMBit(marker);
    p.setSeq(seq);
    p.setTimeStamp(timeStamp);
    p.setRtpReceiveTime(nowMs);

    if (reorder_.empty() && !last_) {
        // Nothing accepted yet: the stream starts at a packet that opens with a start code.
        decrypt(p);
        const std::uint8_t* b = p.getPOutBuf();
        std::size_t n = p.getNReceiveLength();
        if (hasPrivateHeader(b, n)) {
            b += std::min(n, kPrivateHeaderSize);
            n -= std::min(n, kPrivateHeaderSize);
        }
        if (startCodeType(b, n) == kCodeNone) return;
        commit(reorder_.end());
        last_ = seq;
        ++stats_.nFrameReceived;
        return;
    }

    auto awaited = std::find_if(resend_.begin(), resend_.end(), [seq](const ReSendRtp& r) { return r.lostSeq == seq; });
    if (awaited != resend_.end()) {
        // A resent packet goes to its place in sequence order: before the first packet that
        // follows it (modulo 65536), else at the end.
        decrypt(p);
        auto pos = std::find_if(reorder_.begin(), reorder_.end(), [seq](const RtpPackage& q) {
            const std::uint16_t d = seqDiff(q.getSeq(), seq);
            return d != 0 && d < 0x8000;
        });
        commit(pos);
        resend_.erase(awaited);
        return;
    }

    const std::uint16_t d = seqDiff(seq, *last_);
    if (d == 0 || d > kMaxForwardJump) return; // late, duplicate or stray
    for (std::uint16_t m = static_cast<std::uint16_t>(*last_ + 1); m != seq; ++m) {
        ReSendRtp r;
        r.lostSeq = m;
        r.startTimeMs = nowMs;
        resend_.push_back(r);
        ++stats_.nFrameLost;
    }
    decrypt(p);
    commit(reorder_.end());
    last_ = seq;
    ++stats_.nFrameReceived;
}

void VideoRtpAssembler::scheduleResends(std::int64_t nowMs, const ResendFn& fn) {
    if (resend_.empty()) return;
    if (resend_.size() > kMaxAwaited) {
        stats_.resendsGivenUp += static_cast<std::uint32_t>(resend_.size());
        resend_.clear();
        return;
    }
    for (std::size_t i = resend_.size(); i-- > 0;) {
        ReSendRtp& r = resend_[i];
        const std::int64_t age = nowMs - r.startTimeMs;
        if (r.reSendCount >= 0 && r.reSendCount < 5 && age >= kResendAtMs[r.reSendCount]) {
            if (fn) fn(static_cast<std::uint16_t>(r.lostSeq));
            ++r.reSendCount;
            ++stats_.resendsRequested;
        } else if (r.reSendCount == 5 && age >= kGiveUpMs) {
            resend_.erase(resend_.begin() + static_cast<std::ptrdiff_t>(i));
            ++stats_.resendsGivenUp;
        }
    }
}

bool VideoRtpAssembler::cannotFit() const {
    if (chosen_.size() > kMaxFramePackets) return true;
    const RtpPackage& first = *chosen_.front();
    const std::size_t o = hasPrivateHeader(first.getPOutBuf(), first.getNReceiveLength()) ? kPrivateHeaderSize : 0;
    std::size_t bytes = 0;
    for (auto it : chosen_) bytes += it->getNReceiveLength() > o ? it->getNReceiveLength() - o : 0;
    return bytes > VideoFrame::kCapacity;
}

std::shared_ptr<VideoFrame> VideoRtpAssembler::buildFrame() {
    chosen_.clear();
    if (reorder_.empty()) return nullptr;

    // Choose the packets of the next frame: consecutive in timestamp, waiting at any gap whose
    // packets are still awaited.
    std::optional<std::uint16_t> p = lastBuilt_;
    std::uint32_t T = 0;
    bool stoppedEarly = false;
    for (auto it = reorder_.begin(); it != reorder_.end(); ++it) {
        const std::uint16_t s = it->getSeq();
        if (!p) {
            if (chosen_.empty()) T = it->getTimeStamp();
            chosen_.push_back(it);
            p = s;
            continue;
        }
        if (s != static_cast<std::uint16_t>(*p + 1) && awaitedBetween(static_cast<std::uint16_t>(*p + 1), s)) {
            chosen_.clear();
            stoppedEarly = true;
            break;
        }
        if (chosen_.empty()) {
            T = it->getTimeStamp();
            chosen_.push_back(it);
        } else if (it->getTimeStamp() == T) {
            chosen_.push_back(it);
        } else {
            stoppedEarly = true;
            break;
        }
        p = s;
    }
    if (chosen_.empty()) return nullptr;
    if (!stoppedEarly && !chosen_.back()->getmBit() && !cannotFit()) {
        chosen_.clear(); // the frame may still grow
        return nullptr;
    }

    const RtpPackage& first = *chosen_.front();
    auto frame = std::make_shared<VideoFrame>();
    frame->setTimeStamp(first.getTimeStamp());
    frame->setFrameReceiveTime(first.RtpReceiveTime());
    std::size_t o = 0;
    if (hasPrivateHeader(first.getPOutBuf(), first.getNReceiveLength())) {
        o = kPrivateHeaderSize;
        frame->setIsKeyFrame(privateHeaderKeyFrame(first.getPOutBuf(), first.getNReceiveLength()));
    }
    const std::uint16_t lastSeq = chosen_.back()->getSeq();
    const bool lastMarker = chosen_.back()->getmBit();
    const int code = first.getNReceiveLength() >= o
                         ? startCodeType(first.getPOutBuf() + o, first.getNReceiveLength() - o)
                         : int(kCodeNone);
    bool ok = code != kCodeNone;
    if (!ok) ++stats_.framesNoStartCode;
    if (ok && chosen_.size() > kMaxFramePackets) {
        ok = false;
        ++stats_.framesTooLarge;
    }
    frame->setCodeType(code);
    std::optional<std::uint16_t> prev;
    for (auto it : chosen_) {
        if (ok) {
            const std::uint32_t n = it->getNReceiveLength();
            if (n > o && !frame->appendFrameData(it->getPOutBuf() + o, n - o)) {
                ok = false;
                ++stats_.framesTooLarge;
            }
            if (prev && it->getSeq() != static_cast<std::uint16_t>(*prev + 1)) frame->setIsShouldForceDecode(true);
        }
        prev = it->getSeq();
        discard(it);
    }
    if (!lastMarker) frame->setIsShouldForceDecode(true);
    lastBuilt_ = lastSeq;
    chosen_.clear();
    if (!ok) return nullptr;
    ++stats_.framesBuilt;
    return frame;
}

} // namespace vq::sdk
