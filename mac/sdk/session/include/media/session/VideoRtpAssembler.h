#pragma once
// The video receive engine: files packets in sequence order, keeps the resend schedule, decrypts
// packet headers and builds frames. No threads, no sockets: the receive thread (or a test, a
// fuzzer, a benchmark) feeds it packets and the time.
#include "session/StreamSecurity.h"
#include "session/VideoFrame.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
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

    // Empties the reorder, resend and chosen lists and forgets the sequence state.
    void reset();
    // Installs a complete key state (or turns decryption off when key.on is false).
    void setDecryption(const VideoHeaderKey& key) { key_ = key; }
    bool decryptionOn() const { return key_.on; }

    // Files one packet of the stream's payload type received at nowMs.
    void filePacket(const std::uint8_t* payload, std::size_t len, bool marker, std::uint16_t seq,
                    std::uint32_t timeStamp, std::int64_t nowMs);
    // Sends due resend requests through fn and gives up on old ones.
    void scheduleResends(std::int64_t nowMs, const ResendFn& fn);
    // Tries to build the next frame; null when none is ready (or the one found was dropped).
    std::shared_ptr<VideoFrame> buildFrame();

    std::size_t reorderCount() const { return reorder_.size(); }
    std::size_t awaitedCount() const { return resend_.size(); }
    bool isAwaited(std::uint16_t seq) const;

    VideoRtpStats& stats() { return stats_; }

private:
    using List = std::list<RtpPackage>;

    bool inReorder(std::uint16_t seq) const;
    // The packets chosen so far can no longer make a frame: too many, or more bytes than it holds.
    bool cannotFit() const;
    bool awaitedBetween(std::uint16_t from, std::uint16_t to) const; // any in [from, to)
    void decrypt(RtpPackage& p) const;
    // Moves the spare node (filled with the packet) to the reorder list before pos.
    void commit(List::iterator pos);
    void insertAwaited();
    void discard(List::iterator it) { spare_.splice(spare_.end(), reorder_, it); }

    List reorder_;                           // videoRtpReceiveArray
    List spare_;                             // recycled nodes: no allocation per packet once warm
    std::vector<ReSendRtp> resend_;          // rtpResendArray
    std::vector<List::iterator> chosen_;     // rtpReadyToFrameArray
    std::optional<std::uint16_t> last_;      // L
    std::optional<std::uint16_t> lastBuilt_; // B
    VideoHeaderKey key_;
    VideoRtpStats stats_;
};

} // namespace vq::sdk
