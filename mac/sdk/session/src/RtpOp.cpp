/*
 * Carries RTP over one UDP socket: it binds, sends packets and raw datagrams to a set destination,
 * and receives singly or in batches. The mutex guards the three addresses and the send buffer,
 * while waits for data run outside it, so a waiting receiver does not hold up a sender. Set the
 * destination before receiving as well as before sending, because its address decides whether a
 * datagram counts as the camera's. Addresses are stored in network byte order.
 */
#include "session/RtpOp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vq::sdk {

using namespace rtp;

RtpOp::RtpOp() {
    rtpSock = openSocket();
    std::memset(pSendBuf, 0, sizeof pSendBuf);
}

RtpOp::~RtpOp() {
    if (rtpSock >= 0) ::close(rtpSock);
}

// The pointers lead into this object's own storage, so they are valid only while the batch stays
// alive and in place.
RtpBatch::RtpBatch() {
    for (std::size_t i = 0; i < kMaxDatagrams; ++i) {
        slots_[i] = storage_[i];
        data[i] = storage_[i];
        length[i] = 0;
        fromCamera[i] = false;
    }
}

// Returns -1 when no socket could be made. A refused buffer size is merely reported, and the
// socket is still used with the size it has.
int RtpOp::openSocket() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = kReceiveBufferBytes;
    // The ordinary option is capped at the system's limit (often some 200 KiB, a fraction of a key
    // frame's burst); the privileged one is not.
    if (fd < 0 || (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0 &&
                   setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size) != 0))
        std::fprintf(stderr, "setsockopt Failed\n");
    // Linux doubles the requested size for its own bookkeeping, so the figure read back can be
    // twice what was asked for.
    int granted = 0;
    socklen_t gl = sizeof granted;
    if (fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &granted, &gl) != 0) granted = 0;
    receiveBufferBytes_ = granted;
    return fd;
}

// Exchanges the socket for a new one and clears both addresses, so the caller must bind and set
// the destination again before going on.
void RtpOp::reset() {
    std::lock_guard<std::mutex> lk(mu_);
    // The replacement gets the same receive buffer: a camera bursts a key frame at once.
    const int fresh = openSocket();
    const int old = rtpSock.load();
    // Swaps the socket behind the number a receive may be waiting on in one step.
    if (fresh >= 0 && old >= 0 && ::dup3(fresh, old, O_CLOEXEC) == old) {
        ::close(fresh);
    } else {
        // Reached when no new socket could be made or the swap did not work. The stored number
        // then changes, or becomes -1, after which the receive calls return at once.
        if (old >= 0) ::close(old);
        rtpSock = fresh;
    }
    localAddr = {};
    dstAddr = {};
}

// A null address fails, but unreadable text binds to all interfaces. Port 0 lets the system
// choose, and the choice is then read back for getlocalPort.
bool RtpOp::bindLocalAddress(const char* addr, std::uint16_t port) {
    std::lock_guard<std::mutex> lk(mu_);
    localAddr = {};
    if (addr == nullptr) return false;
    localAddr.sin_family = AF_INET;
    localAddr.sin_port = htons(port);
    if (inet_pton(AF_INET, addr, &localAddr.sin_addr) != 1) localAddr.sin_addr.s_addr = INADDR_ANY;
    const int fd = rtpSock.load();
    if (fd < 0) return false;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&localAddr), sizeof localAddr) != 0) return false;
    if (port == 0) { // learn the port the system chose
        sockaddr_in bound{};
        socklen_t l = sizeof bound;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &l) == 0) localAddr.sin_port = bound.sin_port;
    }
    return true;
}

// Unreadable text leaves the earlier destination address in place and changes the port alone,
// still returning true.
bool RtpOp::setDstAddress(const char* addr, std::uint16_t port) {
    if (addr == nullptr) return false;
    std::lock_guard<std::mutex> lk(mu_);
    dstAddr.sin_family = AF_INET;
    dstAddr.sin_port = htons(port);
    in_addr a{};
    if (inet_pton(AF_INET, addr, &a) == 1) dstAddr.sin_addr = a;
    return true;
}

// Builds header, CSRC list and payload in the shared buffer and sends them as one datagram. SEQ,
// TimeStamp, SSRC and CSRCS are copied byte for byte without conversion, so their wire order is up
// to the caller.
bool RtpOp::sendRtpPacket(std::uint8_t V, std::uint8_t P, std::uint8_t X, std::uint8_t CC, std::uint8_t M,
                          std::uint8_t PT, std::uint16_t SEQ, std::uint32_t TimeStamp, std::uint32_t SSRC,
                          const std::uint32_t* CSRCS, const std::uint8_t* Data, std::uint16_t Len) {
    // The masked count sizes the packet: CC 2 with 160 payload bytes gives 12 + 8 + 160 = 180. The
    // sum is checked before the buffer is touched, so an oversized packet is refused, not cut.
    const std::size_t cc = CC & 0x0F;
    const std::size_t total = kRtpHeaderSize + 4 * cc + Len;
    if (total > kMaxDatagram || (Len > 0 && Data == nullptr) || (cc > 0 && CSRCS == nullptr)) return false;
    // Held until sendto returns, because a second sender would overwrite pSendBuf and the
    // destination could change in between.
    std::lock_guard<std::mutex> lk(mu_);
    std::uint8_t* b = pSendBuf;
    // Masks keep an oversized argument out of its neighbours' bits. V 2 with the rest 0 gives
    // 0x80; in the next byte M 1 and PT 96 give 0xE0.
    b[0] = static_cast<std::uint8_t>((V & 3) << 6 | (P & 1) << 5 | (X & 1) << 4 | cc);
    b[1] = static_cast<std::uint8_t>((M & 1) << 7 | (PT & 0x7F));
    std::memcpy(b + 2, &SEQ, 2);
    std::memcpy(b + 4, &TimeStamp, 4);
    std::memcpy(b + 8, &SSRC, 4);
    if (cc > 0) std::memcpy(b + kRtpHeaderSize, CSRCS, 4 * cc);
    if (Len > 0) std::memcpy(b + kRtpHeaderSize + 4 * cc, Data, Len);
    return ::sendto(rtpSock, b, total, 0, reinterpret_cast<const sockaddr*>(&dstAddr), sizeof dstAddr) ==
           static_cast<ssize_t>(total);
}

bool RtpOp::sendDatagram(const std::uint8_t* data, std::size_t len) {
    if (data == nullptr || len == 0 || len > kMaxDatagram) return false;
    std::lock_guard<std::mutex> lk(mu_);
    return ::sendto(rtpSock, data, len, 0, reinterpret_cast<const sockaddr*>(&dstAddr), sizeof dstAddr) ==
           static_cast<ssize_t>(len);
}

// Reads what is queued, up to kMaxDatagrams, and waits at most once for waitMs if nothing is
// there. Zero covers time-out and error alike. The slots are reused by the next call, so the data
// must be consumed before then.
std::size_t RtpOp::receiveBatch(RtpBatch& batch, int waitMs) {
    constexpr unsigned kMax = RtpBatch::kMaxDatagrams;
    batch.count = 0;
    const int fd = rtpSock.load();
    if (fd < 0) return 0;
    mmsghdr msgs[kMax];
    iovec iov[kMax];
    sockaddr_in from[kMax];
    for (unsigned i = 0; i < kMax; ++i) {
        iov[i] = {batch.slot(i), kMaxDatagram};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = &from[i];
        msgs[i].msg_hdr.msg_namelen = sizeof from[i];
    }
    // While datagrams keep coming the wait is skipped: one call per batch.
    int n = ::recvmmsg(fd, msgs, kMax, MSG_DONTWAIT, nullptr);
    if (n <= 0) {
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, waitMs) <= 0 || (pfd.revents & POLLIN) == 0) return 0;
        // Still non-blocking: Linux may report a socket readable and then have nothing to deliver,
        // for instance after a bad checksum.
        n = ::recvmmsg(fd, msgs, kMax, MSG_DONTWAIT, nullptr);
        if (n <= 0) return 0;
    }
    // The destination is copied once under the lock, so the whole batch is judged against the same
    // address.
    in_addr_t camera;
    {
        std::lock_guard<std::mutex> lk(mu_);
        // The last sender is kept even if it is not the destination, which lets retargetToSource
        // adopt it.
        srcAddr = from[n - 1];
        camera = dstAddr.sin_addr.s_addr;
    }
    for (int i = 0; i < n; ++i) {
        batch.data[i] = batch.slot(static_cast<std::size_t>(i));
        batch.length[i] = msgs[i].msg_len;
        // Addresses alone are compared, so the camera may send from another port. Foreign
        // datagrams stay in the batch, marked false, for the caller to skip.
        batch.fromCamera[i] = from[i].sin_addr.s_addr == camera;
    }
    batch.count = static_cast<std::size_t>(n);
    return batch.count;
}

// Sends a single byte to the destination through the raw path, without an RTP header.
bool RtpOp::setPacket() {
    const std::uint8_t b = kKeepAliveByte;
    return sendDatagram(&b, 1);
}

// Takes one datagram and strips its header. The payload buffer needs room for kMaxPayload bytes
// and hdr must not be null. False can also mean that a datagram was read and dropped because of
// its sender or header.
bool RtpOp::receive(int waitMs, std::uint8_t* payload, std::uint32_t* bytesReceived, RtpHeader* hdr) {
    const int fd = rtpSock.load();
    if (fd < 0 || payload == nullptr) return false;
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, waitMs) <= 0 || (pfd.revents & POLLIN) == 0) return false;
    std::uint8_t buf[kMaxDatagram];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    const ssize_t n = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) return false;
    {
        std::lock_guard<std::mutex> lk(mu_);
        srcAddr = from;
        if (from.sin_addr.s_addr != dstAddr.sin_addr.s_addr) return false;
    }
    const auto len = static_cast<std::size_t>(n);
    // This must pass before the header is parsed and its size subtracted, since a datagram shorter
    // than the header would make the unsigned length wrap.
    if (!checkRtpInfo(buf, len)) return false;
    *hdr = parseRtpHeader(buf);
    const std::size_t pl = len - kRtpHeaderSize; // at most kMaxPayload: the datagram was read into 1500 bytes
    std::memcpy(payload, buf + kRtpHeaderSize, pl);
    if (bytesReceived) *bytesReceived = static_cast<std::uint32_t>(pl);
    return true;
}

namespace {
// Null outputs are skipped, so callers pass only the fields they want.
void fill(const RtpHeader& h, std::uint8_t* pt, bool* m, std::uint16_t* seq, std::uint32_t* ssrc, std::uint32_t* csrcs,
          std::uint8_t* cc) {
    if (pt) *pt = h.payloadType;
    if (m) *m = h.marker;
    if (seq) *seq = h.seq;
    if (ssrc) *ssrc = h.ssrc;
    if (csrcs) *csrcs = 0; // the header test admits no CSRCs
    if (cc) *cc = 0;
}
} // namespace

// The last argument is ignored; the wait is kWaitMs whatever is passed.
bool RtpOp::receiveRtpPacket(std::uint8_t* payload, std::uint32_t* bytesReceived, std::uint8_t* payloadType, bool* MBit,
                             std::uint16_t* sequence, std::uint32_t* SSRC, std::uint32_t* CSRCS, std::uint8_t* CC,
                             int) {
    RtpHeader h;
    if (!receive(kWaitMs, payload, bytesReceived, &h)) return false;
    fill(h, payloadType, MBit, sequence, SSRC, CSRCS, CC);
    return true;
}

// Differs from the overload above in its wait, kVideoWaitMs, and in handing out the timestamp.
bool RtpOp::receiveRtpPacket(std::uint8_t* payload, std::uint32_t* bytesReceived, std::uint8_t* payloadType, bool* MBit,
                             std::uint16_t* sequence, std::uint32_t* SSRC, std::uint32_t* CSRCS, std::uint8_t* CC,
                             std::uint32_t* timeStamp, int) {
    RtpHeader h;
    if (!receive(kVideoWaitMs, payload, bytesReceived, &h)) return false;
    fill(h, payloadType, MBit, sequence, SSRC, CSRCS, CC);
    if (timeStamp) *timeStamp = h.timeStamp;
    return true;
}

bool RtpOp::receiveAudioRtpPacket(std::uint8_t* payload, std::uint32_t* bytesReceived, std::uint8_t* payloadType,
                                  bool* MBit, std::uint16_t* sequence, std::uint32_t* SSRC, std::uint32_t* CSRCS,
                                  std::uint8_t* CC, std::uint32_t* timeStamp, int) {
    RtpHeader h;
    if (!receive(kWaitMs, payload, bytesReceived, &h)) return false;
    fill(h, payloadType, MBit, sequence, SSRC, CSRCS, CC);
    if (timeStamp) *timeStamp = h.timeStamp;
    return true;
}

std::string RtpOp::getSrcIp() const {
    char s[INET_ADDRSTRLEN] = {};
    std::lock_guard<std::mutex> lk(mu_);
    inet_ntop(AF_INET, &srcAddr.sin_addr, s, sizeof s);
    return s;
}

std::uint16_t RtpOp::getSrcPort() const {
    std::lock_guard<std::mutex> lk(mu_);
    return ntohs(srcAddr.sin_port);
}

// Network byte order, unlike getSrcPort: port 5000 (0x1388) reads as 0x8813, 34835, on a
// little-endian machine.
std::uint16_t RtpOp::getlocalPort() const {
    std::lock_guard<std::mutex> lk(mu_);
    return localAddr.sin_port;
}
std::uint32_t RtpOp::getLocalIp() const {
    std::lock_guard<std::mutex> lk(mu_);
    return localAddr.sin_addr.s_addr;
}

std::uint16_t RtpOp::getDstPort() const {
    std::lock_guard<std::mutex> lk(mu_);
    return dstAddr.sin_port;
}

std::uint32_t RtpOp::getDstIp() const {
    std::lock_guard<std::mutex> lk(mu_);
    return dstAddr.sin_addr.s_addr;
}

// Sends from now on to the last sender recorded by a receive call, and treats its datagrams as the
// camera's. Both fields are already in network order, so they are copied without conversion.
void RtpOp::retargetToSource() {
    std::lock_guard<std::mutex> lk(mu_);
    dstAddr.sin_family = AF_INET;
    dstAddr.sin_addr = srcAddr.sin_addr;
    dstAddr.sin_port = srcAddr.sin_port;
}

} // namespace vq::sdk
