#pragma once
// Frame assembly of the synchronous video reads: one frame at a time, in arrival order, into a
// fixed 81,920-byte buffer. A plain class fed packets; the reads around it own the socket.
#include <cstddef>
#include <cstdint>

namespace vq::sdk {

class SyncFrameBuilder {
public:
    static constexpr std::size_t kBufSize = 81920;
    enum class Mode {
        Forced,  // appends packets after a forward gap
        Unforced // drops the partial frame at a gap; with private headers starts only at key frames
    };

    // The next packet starts the search for a new frame; the stream's private-header state is
    // learnt again from the next packet.
    void reset();
    // Feeds one packet of the stream's payload type, header already decrypted. True when a frame
    // ended with this packet; it is then in data()/length() until the next feed.
    bool feed(Mode mode, const std::uint8_t* payload, std::size_t len, bool marker, std::uint16_t seq);

    const std::uint8_t* data() const { return pVideoBuf; }
    std::size_t length() const { return length_; }
    // 1 for 00 00 00 01, 0 for 00 00 01 00, -1 otherwise, from the frame's first four bytes.
    int codeType() const;
    bool privateHeaders() const { return privateHeaders_ == 1; }
    std::uint32_t framesDropped() const { return dropped_; }
    std::uint32_t missingSeen() const { return missing_; }

private:
    bool tryStart(Mode mode, const std::uint8_t* p, std::size_t n, bool key, bool marker, std::uint16_t seq);
    bool append(const std::uint8_t* p, std::size_t n);
    // Appends the packet; its marker completes the frame. True when a frame is complete.
    bool appendUntilMarker(const std::uint8_t* p, std::size_t n, bool marker);

    std::uint8_t pVideoBuf[kBufSize];
    std::size_t length_ = 0;
    bool started_ = false;
    bool complete_ = false;
    std::uint16_t prevSeq = 0, thisSeq = 0;
    int privateHeaders_ = -1; // unknown until the first packet
    std::uint32_t dropped_ = 0;
    std::uint32_t missing_ = 0;
};

} // namespace vq::sdk
