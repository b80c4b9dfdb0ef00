// Arbitrary datagrams from a camera's address into the endpoint over loopback: every receive
// operation (the three single ones and the batch), the audio receive with its retargeting, and the
// codec detection of the synchronous reads.
#include "session/RtpOp.h"
#include "session/TransmissionOp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace vq::sdk;

namespace {

struct Camera {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    std::uint16_t port = 0;
    Camera() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t l = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
    }
    ~Camera() { close(fd); }
    void send(std::uint16_t to, const std::uint8_t* d, std::size_t n) const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        sendto(fd, d, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
};

} // namespace

// Input: records of [operation][length high][length low][datagram bytes]; a datagram may be
// longer than the endpoint reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Camera cam;
    TransmissionOp rx;
    if (!rx.setLocalVideoAddress("127.0.0.1", 0) || !rx.setLocalAudioAddress("127.0.0.1", 0)) return 0;
    rx.setTargetVideoAddress("127.0.0.1", cam.port);
    rx.setTargetAudioAddress("127.0.0.1", cam.port);
    rx.setVideoStreamPayloadType(98);
    const std::uint16_t video = ntohs(rx.getVideoLocalPort()), audio = ntohs(rx.getAudioLocalPort());
    RtpBatch batch;
    std::uint8_t payload[rtp::kMaxPayload];
    std::size_t pos = 0;
    for (int records = 0; pos + 3 <= size && records < 64; ++records) {
        const std::uint8_t op = data[pos];
        std::size_t len = static_cast<std::size_t>(data[pos + 1] << 8 | data[pos + 2]) % 1700;
        pos += 3;
        if (len > size - pos) len = size - pos;
        const std::uint8_t* d = data + pos;
        pos += len;
        std::uint32_t got = 0, ssrc = 0, csrc = 0, ts = 0;
        std::uint8_t pt = 0, cc = 0;
        std::uint16_t seq = 0;
        bool marker = false;
        switch (op % 5) {
        case 0:
        case 1: {
            cam.send(video, d, len);
            const bool ok =
                op % 5 == 0 ? rx.videoOp.receiveRtpPacket(payload, &got, &pt, &marker, &seq, &ssrc, &csrc, &cc, 0)
                            : rx.videoOp.receiveRtpPacket(payload, &got, &pt, &marker, &seq, &ssrc, &csrc, &cc, &ts, 0);
            // The datagram just sent, unless the system delivers it late: only what holds for any.
            if (ok && got > rtp::kMaxPayload) __builtin_trap();
            if (ok && pt != 8 && pt != 48 && pt != 97 && pt != 98) __builtin_trap();
            break;
        }
        case 2: {
            cam.send(audio, d, len);
            std::uint16_t aseq = 0;
            const bool ok = rx.receiveAudio(payload, &got, &ts, &aseq);
            if (ok && got > rtp::kMaxPayload) __builtin_trap();
            break;
        }
        case 3: {
            // A batch of as many copies as the operation byte says.
            const std::size_t copies = 1 + op / 5 % 40;
            for (std::size_t i = 0; i < copies; ++i)
                cam.send(video, d, len);
            std::size_t taken = 0;
            for (int calls = 0; calls < 8 && taken < copies; ++calls) {
                const std::size_t n = rx.videoOp.receiveBatch(batch, 200);
                if (n == 0 || n > RtpBatch::kMaxDatagrams) break;
                for (std::size_t i = 0; i < n; ++i) {
                    if (batch.length[i] > rtp::kMaxDatagram || !batch.fromCamera[i]) __builtin_trap();
                    if (rtp::checkRtpInfo(batch.data[i], batch.length[i])) rtp::parseRtpHeader(batch.data[i]);
                }
                taken += n;
            }
            break;
        }
        default: {
            // Codec detection: the datagram, then one the detection takes for sure.
            cam.send(video, d, len);
            const std::uint8_t h264[17] = {0x80, 98, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0x65};
            cam.send(video, h264, sizeof h264);
            int code = -5;
            if (rx.getCodecType(&code) && code != rtp::kCodeH264 && code != rtp::kCodeMpeg4) __builtin_trap();
            // Whatever is left does not reach the next record.
            while (rx.videoOp.receiveBatch(batch, 0) > 0) {
            }
            break;
        }
        }
    }
    return 0;
}
