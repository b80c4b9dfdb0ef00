#pragma once
// The media endpoint of one camera: two RTP endpoints, the video receive thread around the
// receive engine, the locked frame list the live view drains, audio send and receive, the stream
// password and the packet counters.
#include "foundation/Clock.h"
#include "session/RtpOp.h"
#include "session/SyncFrameBuilder.h"
#include "session/VideoRtpAssembler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vq::sdk {

class TransmissionOp {
public:
    // Frames kept for a live view that stopped taking them; later frames are dropped and counted.
    static constexpr std::size_t kMaxQueuedFrames = 64;
    static constexpr int kKeepAliveProbes = 8;

    explicit TransmissionOp(const vq::Clock& clock = vq::SystemClock::instance()); // init
    ~TransmissionOp();
    TransmissionOp(const TransmissionOp&) = delete;
    TransmissionOp& operator=(const TransmissionOp&) = delete;

    // Set-up, main thread.
    void reset();
    bool setLocalAudioAddress(const char* addr, std::uint16_t port) { return audioOp.bindLocalAddress(addr, port); }
    bool setLocalVideoAddress(const char* addr, std::uint16_t port) { return videoOp.bindLocalAddress(addr, port); }
    bool setTargetAudioAddress(const char* addr, std::uint16_t port) { return audioOp.setDstAddress(addr, port); }
    bool setTargetVideoAddress(const char* addr, std::uint16_t port) { return videoOp.setDstAddress(addr, port); }
    void setSecurityInfo(const std::string* info);
    std::optional<std::string> securityInfo() const;
    void setVideoStreamPayloadType(int pt) { videoStreamPayloadType = pt; }
    int getVideoStreamPayloadType() const { return videoStreamPayloadType; }
    void setCallID(const char* linkId);
    void setSessionID(const char* text);
    std::uint32_t sessionID() const { return intSessinId; }
    std::uint16_t getAudioLocalPort() const { return audioOp.getlocalPort(); }
    std::uint16_t getVideoLocalPort() const { return videoOp.getlocalPort(); }
    std::uint32_t getAudioLocalAddr() const { return audioOp.getLocalIp(); }
    std::uint32_t getVideoLocalAddr() const { return videoOp.getLocalIp(); }
    std::uint16_t getAudioDstPort() const { return audioOp.getDstPort(); }
    std::uint16_t getVideoDstPort() const { return videoOp.getDstPort(); }
    std::uint32_t getAudioDstAddr() const { return audioOp.getDstIp(); }
    std::uint32_t getVideoDstAddr() const { return videoOp.getDstIp(); }

    // Stream password, main thread.
    bool streamIsEncrypted() const;
    bool authenStreamPassword(const char* password, int passwordLen, int* encryptType, std::uint8_t decrpt[16],
                              int* keyLength) const;
    bool authenPassword(const char* password);
    void setDecryptKey(const std::uint8_t* key, int length, int encryptType);
    void enableDecryptionWithPassword(const std::uint8_t* key, int keyLength, int enryptionType);
    void disableDecryption();

    // Video, live view.
    void startReceiveVideo();
    // Stops the receive thread and waits for it (one 50 ms receive and one pass at most).
    void endReceiveVideo();
    bool videoRtpReceiveThreadIsRunning() const { return running_.load(); }
    // Removes the frame returned last time, then returns the first queued frame (or null).
    std::shared_ptr<VideoFrame> getVideoFrame();
    void resetQualityStatistics() { engine_.stats().zeroPacketCounters(); }
    std::uint32_t receiveFrameCount() const { return stats().nFrameReceived.load(); }
    std::uint32_t lostFrameCount() const { return stats().nFrameLost.load(); }
    const VideoRtpStats& stats() const { return const_cast<VideoRtpAssembler&>(engine_).stats(); }

    // Audio, live view's audio thread and capture callback.
    bool sendAudio(const std::uint8_t* data, std::uint32_t length);
    bool sendAudio(const std::uint8_t* data, std::uint32_t length, std::uint32_t sessionID);
    // buffer must hold rtp::kMaxPayload bytes.
    bool receiveAudio(std::uint8_t* buffer, std::uint32_t* length, std::uint32_t* timeStamp, std::uint16_t* sequence);
    bool receiveAudio(std::uint8_t* buffer, std::uint32_t* length);

    // Synchronous video reads, for callers that read frames on their own thread instead of the
    // receive thread (not both at once). A frame stays valid until the next read.
    bool getCodecType(int* codeType);
    bool receiveVideo(const std::uint8_t** data, int* length, int* codeType);
    bool receiveVideoForced(const std::uint8_t** data, int* length, int* codeType);
    bool receivevideoUnforced(const std::uint8_t** data, int* length, int* codeType);
    void resetReceiveVideo() { shouldResetVideo = true; }
    void abortReceiveVideo();
    void abortReceiveAudio() { shouldReceiveAudio = false; }
    bool dataReceived() const { return received.load(); }

    // The receive thread's work on one batch of datagrams from the video endpoint: the header
    // test, then per datagram one pass of filing, the resend schedule and the frame build; the
    // stream's packet headers are decrypted side by side first. Public so that tests and
    // benchmarks can drive the real path without a socket (not while the thread runs).
    void handleVideoBatch(const RtpBatch& batch);

    // Other operations.
    void updateVideoConnection() { videoOp.retargetToSource(); }
    void updateAudioConnection() { audioOp.retargetToSource(); }
    void handleRtpResend(const ReSendRtp& r) { sendVideoRtpReSendPacket(static_cast<std::uint16_t>(r.lostSeq)); }
    // The packet writers, with the values their callers pass: payload type 48, the session id in
    // network order, version 1 (2 for the resend request), the endpoint's local port and address
    // (network order), "FNAT" and the link id.
    bool sendAudioTraversalPacket(std::uint8_t payloadType, std::uint32_t SessionID, std::uint16_t Version,
                                  std::uint16_t Port, std::uint32_t OriIP, const char* MagicNo, const char* LinkID);
    bool sendVideoTraversalPacket(std::uint8_t payloadType, std::uint32_t SessionID, std::uint16_t Version,
                                  std::uint16_t Port, std::uint32_t OriIP, const char* MagicNo, const char* LinkID);
    bool sendVideoRtpReSendPacket(std::uint8_t payloadType, std::uint32_t SessionID, std::uint16_t Version,
                                  std::uint16_t Port, std::uint32_t OriIP, const char* MagicNo, const char* LinkID,
                                  std::uint16_t Seq);
    // The traversal packet of each endpoint with its own values.
    bool sendAudioTraversalWifiPacket() { return sendTraversal(audioOp); }
    bool sendvideoRtpTraversalWifiPacket() { return sendTraversal(videoOp); }
    bool sendVideoRtpReSendPacket(std::uint16_t seq);

    RtpOp audioOp;
    RtpOp videoOp;

private:
    void videoRtpReceiveThread();
    void videoPass(std::int64_t nowMs);
    // handleVideoBatch; own is the batch itself when it is the endpoint's, whose buffers a
    // waiting packet may keep (they come from the engine, or are the batch's, which lives as long
    // as the engine).
    void fileBatch(const RtpBatch& batch, RtpBatch* own);
    void pushFrame(std::shared_ptr<VideoFrame> frame);
    bool syncRead(SyncFrameBuilder::Mode mode, const std::uint8_t** data, int* length, int* codeType);
    void videoProbeStep();
    void decryptHeader(std::uint8_t* payload, std::uint32_t len) const;
    void audioProbeStep(bool keepAlive);
    // One audio packet into buffer, after the probe step of either receiveAudio.
    bool readAudio(std::uint8_t* buffer, std::uint32_t* length, std::uint32_t* timeStamp, std::uint16_t* sequence);
    std::int64_t nowSec() const { return clock_.nowUs() / 1000000; }
    std::int64_t nowMs() const { return clock_.nowUs() / 1000; }
    bool sendTraversal(RtpOp& op);
    void linkId(char out[rtp::kLinkIdSize + 1]) const;

    const vq::Clock& clock_;

    mutable std::mutex setupMu_; // security information, link id, password
    std::optional<std::string> securityString;
    char sipCallId[rtp::kLinkIdSize] = {};
    std::optional<std::string> videoStreamEncryptionPwd;
    std::atomic<std::uint32_t> intSessinId{0};
    std::atomic<int> videoStreamPayloadType{0};

    // Written on the main thread, read by the receive thread: the whole key state is replaced
    // under the lock and the generation tells the thread to take a fresh copy.
    mutable std::mutex keyMu_;
    VideoHeaderKey key_;
    std::uint8_t videoKey[64] = {};
    std::atomic<std::uint64_t> keyGeneration_{0};
    std::uint64_t seenGeneration_ = 0; // the generation the engine's key comes from (receive side)

    std::atomic<std::uint16_t> audioSeq{1};
    std::atomic<std::int64_t> audioRecvLastTime{0};
    std::atomic<int> audioSendPacketCount{0};
    std::atomic<std::int64_t> videoRecvLastTime{0};
    int videoSendPacketCount = 0; // receive thread

    VideoRtpAssembler engine_; // receive thread only, while it runs

    VideoRtpAssembler::ResendFn resend_; // the engine's resend requests go out on the video endpoint
    std::unique_ptr<RtpBatch> videoBatch_ = std::make_unique<RtpBatch>();

    // videoFrameArray: a ring of kMaxQueuedFrames, so that queueing a frame never allocates.
    std::mutex frameMu_;
    std::array<std::shared_ptr<VideoFrame>, kMaxQueuedFrames> videoFrameArray;
    std::size_t frameHead_ = 0, frameCount_ = 0;
    // The frame returned last time; the list's head holds it until the next call removes it.
    const VideoFrame* videoFrameObj = nullptr;

    std::unique_ptr<SyncFrameBuilder> pVideoBuf = std::make_unique<SyncFrameBuilder>();
    std::atomic<bool> received{false};
    std::atomic<bool> shouldReceiveVideo{true};
    std::atomic<bool> shouldResetVideo{false};
    std::atomic<bool> shouldReceiveAudio{true};

    std::mutex threadMu_; // start and end
    std::thread videoRtpReceiveThread_;
    std::atomic<bool> videoRtpShouldReceive{false};
    std::atomic<bool> running_{false};
};

} // namespace vq::sdk
