// The video frame assembly behind the video receive thread: a plain class fed packets and ticks.
// Per packet it decrypts the protected header (CryptKit, DES in ECB mode), removes the camera's
// private header, tells H.264 from MPEG-4, keeps the pane's decoder matching codec and output size,
// accounts sequence gaps, duplicates and the 3 s loss window, joins fragments up to the marker bit,
// drops damaged frames by the assemble mode, and delivers each frame with its presentation tick to
// the raw video callback and to the pane's frame list.
//
// The session-state record's settings (encryption, key and IV, assemble mode, decoder output size)
// are read under its mutex at each packet that may begin a frame (no fragment held); the packets of
// a frame in progress keep what its first packet read; the decoder output size is read again under
// the pane mutex when the decoder is rebuilt. Sequence numbers compare modulo 65536: up to
// 32769 ahead continues the stream, anything else is behind (late).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/BuildPolicy.h"
#include "engine/PlayoutClock.h"
#include "engine/VideoAssembly.h"
#include "media/BitParse.h"

// 1 when a frame of more than 4 bytes opens decodably: an H.264 sequence parameter set (00 00 00 01
// or 00 00 01 and a NAL byte whose low 5 bits are 7), an MPEG-4 video object or object layer
// (00 00 01 00, 00 00 01 20 to 2F), or a visual object sequence or visual object (00 00 01 B0 or B5)
// followed by a layer before the first VOP; else 0. The plug-in's build knows only the first form
// behind four bytes and the two MPEG-4 ones (a three-byte start code before a sequence parameter
// set never passes there).
int32_t IsDecodableFrameStart(const uint8_t* frame, size_t length);

// The codec a payload's start code names (rtpwire's kCodeH264, kCodeMpeg4, or kCodeNone to keep
// the current one): the Windows receiver's rule; in the plug-in's build 00 00 00 01 alone is
// H.264 and 00 00 01 00 alone MPEG-4.
int32_t StartCodeCodec(const uint8_t* data, size_t length);

// Milliseconds between two RTP timestamps at 90 kHz (video) or 8 kHz (audio): 0 when the new one is
// smaller, else (new - old) x 1000 / rate; with plain 0 averaged with previous, (x + previous + 1) / 2.
int32_t TimestampDeltaMs90k(uint32_t newTimestamp, uint32_t oldTimestamp, int32_t previous, int32_t plain);
int32_t TimestampDeltaMs8k(uint32_t newTimestamp, uint32_t oldTimestamp, int32_t previous, int32_t plain);

// Counters of one assembly (cumulative; the loss window's own counts are apart).
struct VideoAssemblyStats {
    uint64_t packets = 0;        // handed in
    uint64_t droppedNoKey = 0;   // protected payloads while no key is set
    uint64_t duplicates = 0;     // the last sequence number again
    uint64_t latePackets = 0;    // behind the last number
    uint64_t missingPackets = 0; // counted from sequence gaps
    uint64_t lostPackets = 0;    // gaps, packets passed over while out of sync, fragments of dropped frames
    uint64_t framesJoined = 0;
    uint64_t framesQueued = 0;    // appended to the pane's frame list
    uint64_t framesDamaged = 0;   // dropped: a gap, more than 1500 fragments or a payload above 2000 bytes
    uint64_t framesListFull = 0;  // dropped: the list held kFrameListLimit frames (or was missing or full of memory)
    uint64_t framesNoDisplay = 0; // freed: no display or video playback off
    uint64_t callbacks = 0;
    uint64_t decryptions = 0;
    uint64_t decryptorsMade = 0;
    uint64_t decodersMade = 0; // made or re-made
    uint64_t listClears = 0;   // codec changes that cleared the pane's list
};

class VideoFrameAssembler final : public IVideoFrameAssembly {
public:
    static constexpr size_t kMaxFragments = 1500;
    static constexpr size_t kMaxFragmentBytes = 2000;
    static constexpr size_t kFramePadding = 256; // zero bytes behind every queued frame
    static constexpr int32_t kFrameListLimit = 300;
    static constexpr uint32_t kLossWindowMs = 3000;
    static constexpr int32_t kMinDecoderSide = 8;

    // The context's pointers must outlive the assembler; sessionState must not be NULL.
    explicit VideoFrameAssembler(const VideoAssemblyContext& context);
    // Frees held fragments, the DES decryptor and the BitParse context, and destroys the pane's
    // decoder under the pane mutex and the decoder lock (its slot is emptied).
    ~VideoFrameAssembler() override;
    VideoFrameAssembler(const VideoFrameAssembler&) = delete;
    VideoFrameAssembler& operator=(const VideoFrameAssembler&) = delete;

    bool AcceptPacket(const VideoPacketView& packet, uint32_t nowTick) override;
    bool PacketSeen() const override { return packetSeen_; }
    bool KeyFrameSeen() const override { return keyFrameSeen_; }

    const VideoAssemblyStats& Stats() const { return stats_; }
    int32_t CodecInUse() const { return codec_; } // 1 H.264, 0 MPEG-4
    bool InSync() const { return inSync_; }
    // The current loss window's packet counts.
    int64_t WindowExpected() const { return windowExpected_; }
    int64_t WindowLost() const { return windowLost_; }
    int64_t WindowUsed() const { return windowUsed_; }
    size_t FragmentsHeld() const { return fragments_; }
    // The size of the pane's decoder as this assembly made it (0 before the first).
    int32_t DecoderWidth() const { return decoderWidth_; }
    int32_t DecoderHeight() const { return decoderHeight_; }

private:
    struct Settings { // what one packet reads from the session-state record
        bool encrypted = false;
        bool keyReady = false;
        uint8_t key[kDesKeyBytes] = {};
        uint8_t iv[kDesKeyBytes] = {};
        int32_t mode = 0; // 0, 1 or 2; other values behave as 1
        int32_t width = 0;
        int32_t height = 0;
        bool decoderReady = false;
    };
    void readSettings(Settings& s);
    bool decrypt(const Settings& s, uint8_t* payload);
    bool detectCodec(bool privateHeader, bool frameStart, const uint8_t* data, size_t length); // true: a start code
    void queryKind(int32_t codec, const uint8_t* data, size_t length);
    void keepDecoder(const Settings& s);
    void rebuildDecoder();
    // The wanted decoder size from the record's values; true when it changed.
    bool takeSize(int32_t width, int32_t height);
    bool decoderMatches() const; // the pane's decoder is of the codec in use and the wanted size
    // Under the pane mutex (the caller's), and the session-state mutex inside it.
    void setDecoderReady(int32_t ready);
    void lossWindow(uint32_t nowTick);
    void closeLossWindow(uint32_t nowTick); // the window has run out: its loss goes to the record
    bool sequence(const VideoPacketView& packet, bool privateHeader, int32_t mode, uint32_t nowTick);
    void dropFrame(bool countCurrent);
    bool storeFragment(const uint8_t* data, size_t length);
    bool growFrame(size_t need); // the frame block holds at least need bytes; false without memory
    void completeFrame(const VideoPacketView& packet, uint32_t nowTick);
    void deliver(uint8_t* frame, size_t length, uint32_t rtpTimestamp, uint32_t nowTick);
    void clearPaneList();
    HANDLE paneMutex() const;
    VDecoder** decoderSlot() const;
    FifoList* frameList() const;

    VideoAssemblyContext context_;
    VideoAssemblyStats stats_;
    Settings settings_; // as the first packet of the frame in progress read them

    // Sequence and sync.
    bool first_ = true;
    bool inSync_ = false;
    bool damaged_ = false;
    bool gapBefore_ = false; // packets were missing just before the one at hand
    uint16_t lastSequence_ = 0;

    // Loss window (packets).
    int64_t windowExpected_ = 0;
    int64_t windowLost_ = 0;
    int64_t windowUsed_ = 0; // packets that went into completed frames
    uint32_t windowStartTick_ = 0;

    // The frame in progress: its fragments joined as they come, in one heap block.
    uint8_t* frame_ = nullptr;
    size_t frameCapacity_ = 0;
    size_t frameLength_ = 0;
    size_t fragments_ = 0;
    uint32_t frameTimestamp_ = 0; // its first packet's
    size_t largestFrame_ = 0;     // with its padding, at most 1 MiB

    // Codec and frame kind.
    int32_t codec_ = buildpolicy::Build::kCallStartsAsMpeg4 ? WBS_CODEC_MPEG4 : WBS_CODEC_H264;
    int32_t frameKind_ = -1;

    // The pane's decoder as this assembly made it.
    int32_t decoderCodec_ = -1;
    int32_t decoderWidth_ = 0;
    int32_t decoderHeight_ = 0;
    int32_t wantWidth_ = 0;
    int32_t wantHeight_ = 0;
    bool decoderFailed_ = false; // the last make failed for these values: not retried until they change

    // Header decryption.
    void* decryptor_ = nullptr;
    uint8_t keyInUse_[8] = {};
    uint8_t ivInUse_[8] = {};

    bool packetSeen_ = false;
    bool keyFrameSeen_ = false;
    PlayoutClock clock_{90000};
    WBS_HANDLE videoInfo_ = nullptr; // the video callback's BitParse context
};
