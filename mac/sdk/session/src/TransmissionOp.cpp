/*
 * Receives a camera's video and audio through two sockets, sends audio and sends the traversal
 * packets that go with both streams. Video is read in one of two ways: a thread files batches of
 * datagrams into engine_ and queues finished frames for getVideoFrame(), or a caller pulls packets
 * itself through syncRead() and pVideoBuf. setupMu_ guards the call's texts, keyMu_ the key,
 * frameMu_ the frame ring, and threadMu_ start and stop. A new key reaches the filing thread
 * through keyGeneration_, which every key change raises. The security text has to be set before a
 * password can be accepted.
 */
#include "session/TransmissionOp.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace vq::sdk {

using namespace rtp;

// The resend callback captures this, so it is tied to this object's address. videoPass() hands it
// to the engine, which passes it the sequence number of a packet to ask for again.
TransmissionOp::TransmissionOp(const vq::Clock& clock)
    : clock_(clock), resend_([this](std::uint16_t seq) { sendVideoRtpReSendPacket(seq); }) {
    engine_.stats().receiveBufferBytes = static_cast<std::uint32_t>(videoOp.receiveBufferBytes());
}

// The receive thread uses this object's members, and destroying a std::thread that is still
// joinable ends the program, so the thread is stopped before any member goes.
TransmissionOp::~TransmissionOp() {
    endReceiveVideo();
}

// Returns the sockets, the security text and the key to their starting state. The link id, the
// session number, the accepted password and the queued frames stay as they are.
void TransmissionOp::reset() {
    received = false;
    audioOp.reset();
    videoOp.reset();
    engine_.stats().receiveBufferBytes = static_cast<std::uint32_t>(videoOp.receiveBufferBytes());
    {
        std::lock_guard<std::mutex> lk(setupMu_);
        securityString.reset();
    }
    std::lock_guard<std::mutex> lk(keyMu_);
    std::memset(videoKey, 0, sizeof videoKey);
    key_ = VideoHeaderKey{};
    // Raised while keyMu_ is held, so whoever reads key and number under the lock gets a matching
    // pair; a filing thread then drops the old key at its next batch.
    ++keyGeneration_;
}

// Null stands for no security information and is kept apart from an empty text; the re-invite
// handling compares the two states.
void TransmissionOp::setSecurityInfo(const std::string* info) {
    std::lock_guard<std::mutex> lk(setupMu_);
    if (info)
        securityString = *info;
    else
        securityString.reset();
}

// Hands out a copy, so the caller can go on using it after the lock is released.
std::optional<std::string> TransmissionOp::securityInfo() const {
    std::lock_guard<std::mutex> lk(setupMu_);
    return securityString;
}

// Null keeps the former id. The field is zeroed first so that a shorter id leaves no tail of a
// longer one. An id that fills the field is cut there and stored without a terminator, which is
// why linkId() adds its own.
void TransmissionOp::setCallID(const char* id) {
    if (id == nullptr) return;
    std::lock_guard<std::mutex> lk(setupMu_);
    std::memset(sipCallId, 0, sizeof sipCallId);
    std::memcpy(sipCallId, id, strnlen(id, sizeof sipCallId));
}

void TransmissionOp::linkId(char out[kLinkIdSize + 1]) const {
    std::lock_guard<std::mutex> lk(setupMu_);
    std::memcpy(out, sipCallId, kLinkIdSize);
    out[kLinkIdSize] = '\0';
}

// Null or empty text keeps the former number. "123" builds up as 1, 12, 123, and "4294967297"
// wraps to 1. The result is in host order; the senders convert it with htonl().
void TransmissionOp::setSessionID(const char* text) {
    if (text == nullptr || *text == '\0') return;
    // Each character's value minus '0', times its power of ten, summed modulo 2^32.
    std::uint32_t v = 0;
    for (const char* c = text; *c; ++c)
        v = v * 10u + static_cast<std::uint32_t>(*c - '0');
    intSessinId = v;
}

// A missing text counts as not encrypted.
bool TransmissionOp::streamIsEncrypted() const {
    std::lock_guard<std::mutex> lk(setupMu_);
    return securityString && securityInfoIsEncrypted(&*securityString);
}

// Only checks and derives: nothing in the object changes, unlike authenPassword(), which installs
// the key. The unnamed length argument is ignored. The call is qualified with vq::sdk because the
// bare name would find this member instead of the free function.
bool TransmissionOp::authenStreamPassword(const char* password, int, int* encryptType, std::uint8_t decrpt[16],
                                          int* keyLength) const {
    if (password == nullptr) return false;
    std::optional<std::string> info = securityInfo();
    return vq::sdk::authenStreamPassword(info ? &*info : nullptr, password, encryptType, decrpt, keyLength);
}

// Checks the password against the current security text, then remembers it and installs its key.
// It returns false when there is no text or the text is "None", so false does not always mean a
// wrong password.
bool TransmissionOp::authenPassword(const char* password) {
    if (password == nullptr) return false;
    std::optional<std::string> info = securityInfo();
    if (!info || *info == "None") return false;
    int type = 0, keyLength = 0;
    std::uint8_t material[16];
    if (!authenStreamPassword(password, static_cast<int>(std::strlen(password)), &type, material, &keyLength))
        return false;
    {
        // Stored only after the check has passed, so that a receive thread started later can
        // derive the key again. The lock ends with this block, before setDecryptKey() takes
        // keyMu_, so the two locks are not nested.
        std::lock_guard<std::mutex> lk(setupMu_);
        videoStreamEncryptionPwd = password;
    }
    // Passes all 16 bytes rather than the reported keyLength; with a length of 8 the
    // initialisation value would stay zero.
    setDecryptKey(material, static_cast<int>(sizeof material), type);
    return true;
}

void TransmissionOp::setDecryptKey(const std::uint8_t* key, int length, int encryptType) {
    enableDecryptionWithPassword(key, length, encryptType);
}

// Builds the complete key state in locals and swaps it in under the lock, so no reader sees half a
// key. Another encryption type, a null key or one that is too short does not keep the previous
// key: a default VideoHeaderKey and a zeroed videoKey replace it.
void TransmissionOp::enableDecryptionWithPassword(const std::uint8_t* key, int keyLength, int enryptionType) {
    VideoHeaderKey k;
    std::uint8_t store[64] = {};
    // The schedule is made from the first 8 bytes, the length the password check reports; bytes 8
    // to 15, when given, are kept as the initialisation value.
    if (enryptionType == kEncryptDes && key != nullptr && keyLength >= static_cast<int>(crypto::kDesKeySize)) {
        // With keyLength 16, bytes 0 to 7 feed the schedule and 8 to 15 become ivc. With 8, ivc is
        // zero, because store starts out zeroed. More than 64 bytes are cut to the size of store.
        std::memcpy(store, key, std::min<std::size_t>(static_cast<std::size_t>(keyLength), sizeof store));
        k.on = true;
        k.encryptType = kEncryptDes;
        k.schedule = crypto::DesKey(store);
        std::memcpy(k.ivc, store + 8, 8);
    }
    std::lock_guard<std::mutex> lk(keyMu_);
    std::memcpy(videoKey, store, sizeof videoKey);
    key_ = k;
    ++keyGeneration_;
}

// Only the switch is cleared, the schedule stays in key_. The raised generation makes a running
// filing thread notice at its next batch.
void TransmissionOp::disableDecryption() {
    std::lock_guard<std::mutex> lk(keyMu_);
    key_.on = false;
    ++keyGeneration_;
}

// Joins the thread of an earlier start first, even one that has already left its loop: assigning
// to a joinable std::thread ends the program, and engine_ and the frame ring may be cleared only
// when no thread is filing into them.
void TransmissionOp::startReceiveVideo() {
    std::lock_guard<std::mutex> lk(threadMu_);
    if (videoRtpReceiveThread_.joinable()) {
        videoRtpShouldReceive = false;
        videoRtpReceiveThread_.join();
    }
    audioSendPacketCount = 0;
    videoSendPacketCount = 0;
    engine_.reset();
    {
        std::lock_guard<std::mutex> fl(frameMu_);
        for (auto& f : videoFrameArray)
            f.reset();
        frameHead_ = frameCount_ = 0;
        // Forgets the frame last handed out, so that the first getVideoFrame() after a start does
        // not take a new frame for one already used.
        videoFrameObj = nullptr;
    }
    videoRtpShouldReceive = true;
    // Set before the thread exists, because the thread clears it on leaving; setting it afterwards
    // could overwrite that.
    running_ = true;
    videoRtpReceiveThread_ = std::thread([this] { videoRtpReceiveThread(); });
}

// Stops the thread and forgets the password. The next start therefore begins without decryption,
// even though key_ still holds the old key, until a password is accepted again.
void TransmissionOp::endReceiveVideo() {
    std::lock_guard<std::mutex> lk(threadMu_);
    videoRtpShouldReceive = false;
    {
        std::lock_guard<std::mutex> sl(setupMu_);
        videoStreamEncryptionPwd.reset();
    }
    // A thread cannot join itself, so a call from the receive thread only clears the flag and
    // leaves the join to a later start or end. For other callers the join lasts until the current
    // pass of the loop is over.
    if (videoRtpReceiveThread_.joinable() && videoRtpReceiveThread_.get_id() != std::this_thread::get_id())
        videoRtpReceiveThread_.join();
}

// The frame handed out keeps its place at the head of the ring until the next call, which removes
// it. With A and B queued, the first call returns A, the second drops A and returns B, and the
// third drops B and returns null.
std::shared_ptr<VideoFrame> TransmissionOp::getVideoFrame() {
    std::lock_guard<std::mutex> lk(frameMu_);
    if (videoFrameObj && frameCount_ > 0 && videoFrameArray[frameHead_].get() == videoFrameObj) {
        videoFrameArray[frameHead_].reset();
        frameHead_ = (frameHead_ + 1) % kMaxQueuedFrames;
        --frameCount_;
    }
    videoFrameObj = frameCount_ > 0 ? videoFrameArray[frameHead_].get() : nullptr;
    return frameCount_ > 0 ? videoFrameArray[frameHead_] : nullptr;
}

// When the ring is full the new frame is dropped, not the oldest, because the head may be the one
// the reader is using. A frame the reader still holds therefore takes up one of the places.
void TransmissionOp::pushFrame(std::shared_ptr<VideoFrame> frame) {
    std::lock_guard<std::mutex> lk(frameMu_);
    if (frameCount_ < kMaxQueuedFrames) {
        videoFrameArray[(frameHead_ + frameCount_) % kMaxQueuedFrames] = std::move(frame);
        ++frameCount_;
    } else {
        ++engine_.stats().framesListFull;
        engine_.giveBack(std::move(frame)); // filled again with the next frame, not freed
    }
}

namespace {
// Stores the numbers unconverted, so the session number must already be in network byte order, as
// the callers in this class make it with htonl().
NatFields natFields(std::uint8_t pt, std::uint32_t ssrc, std::uint16_t version, std::uint16_t port, std::uint32_t addr,
                    const char* magic, const char* linkId) {
    NatFields f;
    f.payloadType = pt;
    f.ssrcNet = ssrc;
    f.version = version;
    f.portNet = port;
    f.addrNet = addr;
    f.magic = magic;
    f.linkId = linkId;
    return f;
}

// The traversal packet is the same for both streams; only the socket it leaves by differs.
bool sendTraversalVia(RtpOp& op, const NatFields& f) {
    std::uint8_t pkt[kTraversalPacketSize];
    const std::size_t n = writeTraversalPacket(pkt, sizeof pkt, f);
    return op.sendDatagram(pkt, n);
}
} // namespace

// Fills the packet from the current call: its link id, its session number and the given socket's
// own address and port. It carries version 1, where a resend request carries 2.
bool TransmissionOp::sendTraversal(RtpOp& op) {
    char id[kLinkIdSize + 1];
    linkId(id);
    return sendTraversalVia(
        op, natFields(kPayloadControl, htonl(intSessinId.load()), 1, op.getlocalPort(), op.getLocalIp(), "FNAT", id));
}

// SessionID is written as given, so the caller has to pass it in network byte order.
bool TransmissionOp::sendAudioTraversalPacket(std::uint8_t payloadType, std::uint32_t SessionID, std::uint16_t Version,
                                              std::uint16_t Port, std::uint32_t OriIP, const char* MagicNo,
                                              const char* LinkID) {
    return sendTraversalVia(audioOp, natFields(payloadType, SessionID, Version, Port, OriIP, MagicNo, LinkID));
}

bool TransmissionOp::sendVideoTraversalPacket(std::uint8_t payloadType, std::uint32_t SessionID, std::uint16_t Version,
                                              std::uint16_t Port, std::uint32_t OriIP, const char* MagicNo,
                                              const char* LinkID) {
    return sendTraversalVia(videoOp, natFields(payloadType, SessionID, Version, Port, OriIP, MagicNo, LinkID));
}

// Has the fields of a traversal packet plus the wanted sequence number, and leaves by the video
// socket only.
bool TransmissionOp::sendVideoRtpReSendPacket(std::uint8_t payloadType, std::uint32_t SessionID, std::uint16_t Version,
                                              std::uint16_t Port, std::uint32_t OriIP, const char* MagicNo,
                                              const char* LinkID, std::uint16_t Seq) {
    std::uint8_t pkt[kResendPacketSize];
    const std::size_t n = writeResendPacket(
        pkt, sizeof pkt, natFields(payloadType, SessionID, Version, Port, OriIP, MagicNo, LinkID), Seq);
    return videoOp.sendDatagram(pkt, n);
}

// Called through resend_, so it runs on whichever thread is filing packets; linkId() takes a
// locked copy of the id for that reason.
bool TransmissionOp::sendVideoRtpReSendPacket(std::uint16_t seq) {
    char id[kLinkIdSize + 1];
    linkId(id);
    return sendVideoRtpReSendPacket(kPayloadControl, htonl(intSessinId.load()), 2, videoOp.getlocalPort(),
                                    videoOp.getLocalIp(), "FNAT", id, seq);
}

void TransmissionOp::videoRtpReceiveThread() {
    // Starting from the current second delays the first probe until the clock reaches the next
    // one.
    videoRecvLastTime = nowSec();
    engine_.setDecryption(VideoHeaderKey{});
    engine_.stats().zeroPacketCounters();
    // The generation is read before the password: a password the main thread accepts from here on
    // changes it, and each batch below takes that key even when no password was seen here.
    seenGeneration_ = keyGeneration_.load();
    std::optional<std::string> pwd;
    {
        std::lock_guard<std::mutex> lk(setupMu_);
        pwd = videoStreamEncryptionPwd;
    }
    // Checking the password again derives the key from the security text as it stands now. It also
    // raises the generation, which is why that is read a second time below.
    if (pwd && streamIsEncrypted()) authenPassword(pwd->c_str());
    if (pwd) {
        std::lock_guard<std::mutex> lk(keyMu_);
        seenGeneration_ = keyGeneration_.load();
        engine_.setDecryption(key_);
    }

    while (videoRtpShouldReceive.load()) {
        const std::int64_t sec = nowSec();
        // Times are whole seconds. An accepted datagram in second 100 sets the mark to 100, so the
        // next probe goes out in second 101 unless another has arrived by then. The count of
        // setPacket() calls is cleared only by a start, so they stop after kKeepAliveProbes.
        if (sec > videoRecvLastTime) {
            sendvideoRtpTraversalWifiPacket();
            if (videoSendPacketCount < kKeepAliveProbes) {
                videoOp.setPacket();
                ++videoSendPacketCount;
            }
            videoRecvLastTime = sec;
        }
        // The wait is limited so that a silent camera does not keep the loop from its stop flag,
        // its probes and its resend requests.
        videoOp.receiveBatch(*videoBatch_, RtpOp::kVideoWaitMs);
        fileBatch(*videoBatch_, videoBatch_.get());
    }
    running_ = false;
}

// Inline: it runs after every datagram, and does nothing in most passes.
inline void TransmissionOp::videoPass(std::int64_t nowMs) {
    engine_.scheduleResends(nowMs, resend_);
    // Takes at most one frame per pass; a further one that is ready waits for the pass after the
    // next datagram or empty wait.
    if (engine_.reorderCount() > 0)
        if (auto frame = engine_.buildFrame()) pushFrame(std::move(frame));
}

// Files a batch whose buffers stay with the caller. The engine and seenGeneration_ are used
// without a lock, so only one thread at a time may file batches.
void TransmissionOp::handleVideoBatch(const RtpBatch& batch) {
    fileBatch(batch, nullptr);
}

namespace {
// Asks for a datagram's bytes in the first-level cache. A long one (video packets are) by a fixed
// run of line fetches that covers any length up to a full datagram, without a test per line
// (fetching a line or two past the end costs less than the tests).
inline void prefetchDatagram(const std::uint8_t* d, std::size_t len) {
    constexpr std::size_t kLine = 64, kLong = 1024;
    if (len > kLong) {
#pragma GCC unroll 24
        for (std::size_t o = 0; o < kMaxDatagram; o += kLine)
            __builtin_prefetch(d + o);
        return;
    }
    // A length of 200 gives four fetches, at offsets 0, 64, 128 and 192.
    for (std::size_t o = 0; o < len; o += kLine)
        __builtin_prefetch(d + o);
}
} // namespace

// Works in three steps: parse every header, decrypt the stream's heads together, then file the
// packets in order of arrival. A non-null own batch lets the engine keep a received buffer in
// exchange for another instead of copying it.
void TransmissionOp::fileBatch(const RtpBatch& batch, RtpBatch* own) {
    // A password accepted meanwhile: take the complete new key state at once.
    if (keyGeneration_.load() != seenGeneration_) {
        std::lock_guard<std::mutex> lk(keyMu_);
        // Read again under the lock: the key may have changed once more since the test, and the
        // number kept must belong to the key taken.
        seenGeneration_ = keyGeneration_.load();
        engine_.setDecryption(key_);
    }
    // One reading of the clock serves the whole batch: its datagrams arrived together.
    const std::int64_t us = clock_.nowUs();
    const std::int64_t ms = us / 1000;
    // An empty batch means the wait ran out. Resends depend on time, so they still need their
    // pass.
    if (batch.count == 0) {
        videoPass(ms);
        return;
    }
    constexpr std::size_t kMax = RtpBatch::kMaxDatagrams;
    const std::size_t count = std::min(batch.count, kMax);
    // Read once, so that a change of payload type in the meantime cannot split a batch.
    const int streamPt = videoStreamPayloadType.load();
    // Per datagram: its header fields, its payload, and the payload's length when it is a packet
    // of the stream (0 for any other datagram: nothing of it is decrypted).
    struct Parsed {
        std::uint32_t timeStamp;
        std::uint16_t seq;
        bool accepted;
        bool marker;
        bool stream; // of the video stream's payload type
    };
    Parsed parsed[kMax];
    const std::uint8_t* payload[kMax];
    std::size_t streamLength[kMax];
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* d = batch.data[i];
        parsed[i].accepted = batch.fromCamera[i] && checkRtpInfo(d, batch.length[i]);
        // The length is set for every datagram, but payload and the other fields only for accepted
        // ones. Later steps must therefore test the length or accepted before they read those.
        streamLength[i] = 0;
        if (!parsed[i].accepted) continue;
        const RtpHeader h = parseRtpHeader(d);
        parsed[i].timeStamp = h.timeStamp;
        parsed[i].seq = h.seq;
        parsed[i].marker = h.marker;
        parsed[i].stream = h.payloadType == streamPt;
        payload[i] = d + kRtpHeaderSize;
        if (parsed[i].stream) streamLength[i] = batch.length[i] - kRtpHeaderSize;
    }
    // The stream's packet headers decrypted side by side (the others' heads left null).
    std::uint8_t clearStorage[kMax * kEncryptedHeaderSize];
    const std::uint8_t* clear[kMax];
    const bool decrypting = engine_.decryptionOn();
    // The datagrams are reached through const pointers, so the clear heads go to clearStorage.
    // That ends with this call, so filing must be finished with them by then.
    if (decrypting) engine_.decryptHeads(payload, streamLength, count, clearStorage, clear);
    bool any = false;
    engine_.beginBatch();
    for (std::size_t i = 0; i < count; ++i) {
        // The next datagram's bytes on their way to the first-level cache while this one is
        // copied: most are copied into a frame next.
        if (i + 1 < count && parsed[i + 1].accepted) prefetchDatagram(batch.data[i + 1], batch.length[i + 1]);
        if (parsed[i].accepted) {
            any = true;
            const Parsed& h = parsed[i];
            if (h.stream) {
                const std::uint8_t* head = decrypting ? clear[i] : nullptr;
                const std::size_t len = streamLength[i];
                if (own == nullptr)
                    engine_.filePacket(payload[i], len, h.marker, h.seq, h.timeStamp, ms, head);
                else if (engine_.fileReceived(own->slot(i), len, h.marker, h.seq, h.timeStamp, ms, head))
                    own->setSlot(i, engine_.takeBuffer()); // the packet waits in the one it came in
            }
        }
        videoPass(ms);
    }
    engine_.endBatch();
    // Written and read on this thread (the probe step); the one clock reading holds for all.
    if (any) videoRecvLastTime.store(us / 1000000, std::memory_order_relaxed);
}

// The probe for callers that read without the thread: at most one in each second, and without the
// setPacket() calls the thread adds.
void TransmissionOp::videoProbeStep() {
    const std::int64_t sec = nowSec();
    if (sec <= videoRecvLastTime.load()) return;
    sendvideoRtpTraversalWifiPacket();
    videoRecvLastTime = sec;
}

// Decrypts the head in place. A payload of exactly kEncryptedHeaderSize bytes or fewer is left as
// it came, as is everything while the key is off.
void TransmissionOp::decryptHeader(std::uint8_t* payload, std::uint32_t len) const {
    if (len <= kEncryptedHeaderSize) return;
    std::lock_guard<std::mutex> lk(keyMu_);
    if (!key_.on) return;
    std::uint8_t out[kEncryptedHeaderSize];
    decryptVideoHeader(key_, payload, key_.ivc, out, key_.encryptType);
    if (key_.encryptType == kEncryptDes) std::memcpy(payload, out, sizeof out);
}

// The readers look at the flag between packets and set it again on entry, so this ends a read in
// progress but does not hold back a later one.
void TransmissionOp::abortReceiveVideo() {
    shouldReceiveVideo = false;
    received = false;
}

// Judges the codec by the first packet of the stream's payload type and returns false if that one
// shows neither start code. The packet is used up: it is not passed on to pVideoBuf.
bool TransmissionOp::getCodecType(int* codeType) {
    received = false;
    shouldReceiveVideo = true;
    std::uint8_t payload[kMaxPayload];
    while (shouldReceiveVideo.load()) {
        videoProbeStep();
        std::uint32_t len = 0, ssrc = 0, csrc = 0;
        std::uint8_t pt = 0, cc = 0;
        std::uint16_t seq = 0;
        bool marker = false;
        if (!videoOp.receiveRtpPacket(payload, &len, &pt, &marker, &seq, &ssrc, &csrc, &cc, 0)) return false;
        received = true;
        updateVideoConnection();
        if (pt != videoStreamPayloadType.load()) continue;
        decryptHeader(payload, len);
        const std::uint8_t* p = payload;
        std::size_t n = len;
        if (hasStrictPrivateHeader(p, n)) { // by its byte 7 as well, like the synchronous readers
            p += kPrivateHeaderSize;
            n -= kPrivateHeaderSize;
        }
        // Tested after any private header is skipped: 00 00 00 01 means H.264, 00 00 01 00 means
        // MPEG-4.
        if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1) {
            if (codeType) *codeType = kCodeH264;
            return true;
        }
        if (n >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0) {
            if (codeType) *codeType = kCodeMpeg4;
            return true;
        }
        return false;
    }
    return false;
}

bool TransmissionOp::receiveVideo(const std::uint8_t** data, int* length, int* codeType) {
    videoProbeStep();
    return receiveVideoForced(data, length, codeType);
}

// Unlike receiveVideo(), this sends no probe.
bool TransmissionOp::receiveVideoForced(const std::uint8_t** data, int* length, int* codeType) {
    return syncRead(SyncFrameBuilder::Mode::Forced, data, length, codeType);
}

bool TransmissionOp::receivevideoUnforced(const std::uint8_t** data, int* length, int* codeType) {
    return syncRead(SyncFrameBuilder::Mode::Unforced, data, length, codeType);
}

// Feeds packets to pVideoBuf until a frame is complete. The data handed out is pVideoBuf's own
// memory, so it must be used before the next read. If the socket gives nothing, the result is
// false, but the packets gathered so far stay and the next call goes on from them.
bool TransmissionOp::syncRead(SyncFrameBuilder::Mode mode, const std::uint8_t** data, int* length, int* codeType) {
    shouldReceiveVideo = true;
    // The exchange consumes the request, so one request causes one reset, made on the reader's own
    // thread where pVideoBuf is not in use.
    if (shouldResetVideo.exchange(false)) pVideoBuf->reset();
    std::uint8_t payload[kMaxPayload];
    while (shouldReceiveVideo.load()) {
        std::uint32_t len = 0, ssrc = 0, csrc = 0;
        std::uint8_t pt = 0, cc = 0;
        std::uint16_t seq = 0;
        bool marker = false;
        if (!videoOp.receiveRtpPacket(payload, &len, &pt, &marker, &seq, &ssrc, &csrc, &cc, 0)) return false;
        received = true;
        // A control packet refreshes the connection always in forced mode, but in unforced mode
        // only once pVideoBuf reports private headers.
        if (pt == kPayloadControl && (mode == SyncFrameBuilder::Mode::Forced || pVideoBuf->privateHeaders()))
            updateVideoConnection();
        if (pt != videoStreamPayloadType.load()) continue;
        decryptHeader(payload, len);
        const std::uint32_t missingBefore = pVideoBuf->missingSeen();
        const bool done = pVideoBuf->feed(mode, payload, len, marker, seq);
        // Despite its name this counts packets fed in, not frames. The loss grows by the
        // difference: 5 missing before and 8 after adds 3.
        ++engine_.stats().nFrameReceived;
        engine_.stats().nFrameLost += pVideoBuf->missingSeen() - missingBefore;
        if (done) {
            if (data) *data = pVideoBuf->data();
            if (length) *length = static_cast<int>(pVideoBuf->length());
            if (codeType) *codeType = pVideoBuf->codeType();
            return true;
        }
    }
    return false;
}

bool TransmissionOp::sendAudio(const std::uint8_t* data, std::uint32_t length) {
    return sendAudio(data, length, htonl(intSessinId.load()));
}

// sessionID must be in network byte order. The length check also ensures that the later cast to 16
// bits loses nothing.
bool TransmissionOp::sendAudio(const std::uint8_t* data, std::uint32_t length, std::uint32_t sessionID) {
    // A datagram holds 1488 bytes of payload; longer payloads are refused rather than cut.
    if (data == nullptr || length == 0 || length > kMaxPayload) return false;
    std::uint16_t seq = audioSeq.fetch_add(1);
    if (seq == 0) seq = 1;
    return audioOp.sendRtpPacket(2, 0, 0, 0, 1, kPayloadAudio, htons(seq), 0, sessionID, nullptr, data,
                                 static_cast<std::uint16_t>(length));
}

// Sends at most one traversal packet per second. keepAlive adds a setPacket() call, up to
// kKeepAliveProbes in total.
void TransmissionOp::audioProbeStep(bool keepAlive) {
    const std::int64_t sec = nowSec();
    if (sec <= audioRecvLastTime.load()) return;
    sendAudioTraversalWifiPacket();
    if (keepAlive && audioSendPacketCount.load() < kKeepAliveProbes) {
        audioOp.setPacket();
        ++audioSendPacketCount;
    }
    audioRecvLastTime = sec;
}

bool TransmissionOp::receiveAudio(std::uint8_t* buffer, std::uint32_t* length, std::uint32_t* timeStamp,
                                  std::uint16_t* sequence) {
    audioProbeStep(true);
    return readAudio(buffer, length, timeStamp, sequence);
}

// Besides leaving out time stamp and sequence, this form probes without the keep-alive packets.
bool TransmissionOp::receiveAudio(std::uint8_t* buffer, std::uint32_t* length) {
    audioProbeStep(false);
    return readAudio(buffer, length, nullptr, nullptr);
}

// Reads one packet per call. A control packet refreshes the connection and returns false with
// length, timeStamp and sequence untouched, so false need not mean the socket failed; buffer has
// been written to by then. No buffer size is passed on, so the caller must provide room for a full
// payload.
bool TransmissionOp::readAudio(std::uint8_t* buffer, std::uint32_t* length, std::uint32_t* timeStamp,
                               std::uint16_t* sequence) {
    if (buffer == nullptr) return false;
    std::uint32_t len = 0, ts = 0, ssrc = 0, csrc = 0;
    std::uint8_t pt = 0, cc = 0;
    std::uint16_t seq = 0;
    bool marker = false;
    if (!audioOp.receiveAudioRtpPacket(buffer, &len, &pt, &marker, &seq, &ssrc, &csrc, &cc, &ts, 0)) return false;
    if (pt == kPayloadControl) {
        updateAudioConnection();
        return false;
    }
    if (length) *length = len;
    if (timeStamp) *timeStamp = ts;
    if (sequence) *sequence = seq;
    return true;
}

} // namespace vq::sdk
