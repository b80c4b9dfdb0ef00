// The receive threads' packet work over arbitrary datagrams, without sockets: a video and an audio
// receiver on socketless RtpCore sessions; each datagram is handed to a session as if read from
// its socket (the receive hook runs on it), and passes of the loops take what was filed through the
// per-packet path (probes, filters, the assembly hand-off, audio joining and the audio lists).
// Input: one byte of switches, then records of [op][length][bytes]; op & 3: 0 video datagram,
// 1 audio datagram, 2 a pass of both loops, 3 a queue message (bit 2: start, else a new session
// id from the first four bytes).
#include "ReceiveInternal.h"
#include "Registry.h"
#include "engine/EngineMessages.h"
#include "engine/FifoList.h"
#include "rtpcore/RtpCore.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr uint32_t kSessionId = 0x5A5A0001;

// An assembly that looks at every byte it is given, as the real one would.
class TouchingAssembly : public IVideoFrameAssembly {
public:
    bool AcceptPacket(const VideoPacketView& p, uint32_t) override {
        uint32_t sum = p.sequence + p.timestamp + p.marker;
        for (size_t i = 0; i < p.payloadLength; ++i)
            sum += p.payload[i];
        sink_ = sink_ + sum;
        seen_ = true;
        return (sum & 1) != 0;
    }
    bool PacketSeen() const override { return seen_; }
    bool KeyFrameSeen() const override { return false; }

private:
    volatile uint32_t sink_ = 0;
    bool seen_ = false;
};

void Deliver(RTPSESSION handle, const uint8_t* data, size_t length, uint16_t port) {
    std::shared_ptr<vq::rtpcore::Session> session =
        vq::rtpcore::Registry::instance().find(reinterpret_cast<std::uintptr_t>(handle));
    if (session) session->deliverBytes(data, length, 0x7F000002, port);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = [] {
        ReceiveThreadSeams seams;
        seams.makeAssembly = [](const VideoAssemblyContext&) -> std::unique_ptr<IVideoFrameAssembly> {
            return std::make_unique<TouchingAssembly>();
        };
        seams.decoderPauseMs = 0;
        SetReceiveThreadSeams(seams);
        return true;
    }();
    (void)once;
    const uint8_t switches = size ? data[0] : 0;
    auto state = std::make_unique<SessionStateRecord>();
    *state = SessionStateRecord{};
    state->mutex = CreateMutexA(nullptr, FALSE, nullptr);
    CopyText(state->linkId, "fuzz-link");
    state->sessionId = kSessionId;
    state->videoPayloadType = 96;
    state->audioPayloadType = 8;
    state->videoEncrypted = switches & 1;
    state->keyReady = (switches >> 1) & 1;
    state->errorCorrectionOn = (switches >> 2) & 1;
    state->noDisplay = (switches >> 3) & 1;
    state->audioPlaybackOn = (switches >> 5) & 1;
    FifoList* frames = ListCreate();
    FifoList* play = ListCreate();
    FifoList* recording = ListCreate();
    ListSetFlag(recording, (switches >> 4) & 1);
    CallRecord call{};
    call.sessionState = state.get();
    call.videoFrameList = &frames;
    call.audioList = &play;
    call.secondAudioList = &recording;
    MediaStartRecord start{};
    start.version = 1;
    start.sessionId = kSessionId;
    start.videoPayloadType = 96;
    start.audioPayloadType = 8;
    CopyText(start.cameraVideoAddress, "127.0.0.2");
    CopyText(start.cameraAudioAddress, "127.0.0.2");
    start.cameraVideoPort = 9078;
    start.cameraAudioPort = 7078;
    CopyText(state->videoAddress, start.cameraVideoAddress); // the SIP thread's write of the answer
    CopyText(state->audioAddress, start.cameraAudioAddress);
    state->videoPort = start.cameraVideoPort;
    state->audioPort = start.cameraAudioPort;
    start.callRecord = &call;
    {
        receive_detail::MediaReceiver video(&start, ReceiveStream::kVideo);
        receive_detail::MediaReceiver audio(&start, ReceiveStream::kAudio);
        if (video.Open(false) == kRecvResultOk && audio.Open(false) == kRecvResultOk) {
            video.Apply(REQ_VIDEO_START, WPARAM(&start));
            audio.Apply(REQ_AUDIO_START, WPARAM(&start));
            size_t at = 1;
            for (int round = 0; round < 128 && at + 2 <= size; ++round) {
                const uint8_t op = data[at];
                const size_t length = std::min<size_t>(data[at + 1] * 8u + (op >> 4), size - at - 2);
                const uint8_t* bytes = data + at + 2;
                at += 2 + length;
                switch (op & 3) {
                case 0:
                    Deliver(video.Session(), bytes, length, uint16_t(9000 + (op >> 6)));
                    break;
                case 1:
                    Deliver(audio.Session(), bytes, length, uint16_t(7000 + (op >> 6)));
                    break;
                case 2:
                    video.Pass();
                    audio.Pass();
                    break;
                default:
                    if (op & 4) {
                        video.Apply(REQ_VIDEO_START, WPARAM(&start));
                        audio.Apply(REQ_AUDIO_START, WPARAM(&start));
                    } else if (length >= 4) {
                        uint32_t id;
                        memcpy(&id, bytes, 4);
                        video.Apply(REQ_VIDEO_SESSION_ID, id);
                        audio.Apply(REQ_AUDIO_SESSION_ID, id);
                    }
                }
            }
            video.Pass();
            audio.Pass();
        }
        video.Close();
        audio.Close();
    }
    if (frames || play || recording) __builtin_trap(); // thread end empties every slot
    CloseHandle(state->mutex);
    return 0;
}
