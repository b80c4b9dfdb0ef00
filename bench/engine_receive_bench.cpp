// The video receive thread's loop (its passes exactly as RecvVideoProc runs them: queue, traffic,
// traversal, the no-video watch, every packet through the per-packet rules to the assembly)
// beside RtpCore's bare drain loop, on the same loopback traffic in the same run: 1400-byte
// payloads at 2, 8 and 32 Mbit/s and a 150 KB burst. The assembly only reads each payload, so the
// figure is the thread's own cost. Reports packets per second of each, their ratio and the packets
// each lost.
#include "BenchRatio.h"
#include "ReceiveInternal.h"
#include "RtpTraffic.h"

#include "engine/EngineMessages.h"
#include "engine/FifoList.h"

#include <memory>
#include <string>

namespace {

using namespace rtpbench;

class ReadingAssembly : public IVideoFrameAssembly {
public:
    bool AcceptPacket(const VideoPacketView& p, uint32_t) override {
        benchmark::DoNotOptimize(p.payload[p.payloadLength - 1]);
        seen_ = true;
        return p.marker;
    }
    bool PacketSeen() const override { return seen_; }
    bool KeyFrameSeen() const override { return seen_; }

private:
    bool seen_ = false;
};

// One pane's records and a video receiver on a port the system picks.
struct VideoThread {
    VideoThread() {
        state.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        CopyText(state.linkId, "bench-link");
        state.sessionId = kTrafficSsrc;
        state.videoPayloadType = kTrafficPayloadType;
        state.errorCorrectionOn = 1; // the control's default: RtpCore counts the traffic
        state.keyReady = 1;
        frames = ListCreate();
        call.sessionState = &state;
        call.videoFrameList = &frames;
        start.version = 1;
        start.sessionId = kTrafficSsrc;
        start.videoPayloadType = kTrafficPayloadType;
        CopyText(start.cameraVideoAddress, "127.0.0.1");
        start.cameraVideoPort = 9;                              // discard: traversal packets go nowhere
        CopyText(state.videoAddress, start.cameraVideoAddress); // the SIP thread's write of the answer
        state.videoPort = start.cameraVideoPort;
        start.callRecord = &call;
        ReceiveThreadSeams seams;
        seams.makeAssembly = [](const VideoAssemblyContext&) -> std::unique_ptr<IVideoFrameAssembly> {
            return std::make_unique<ReadingAssembly>();
        };
        SetReceiveThreadSeams(seams);
        receiver = std::make_unique<receive_detail::MediaReceiver>(&start, ReceiveStream::kVideo);
        if (receiver->Open(false) != kRecvResultOk || CreateRTPsession(receiver->Session(), 1.0 / 90000, 0) != 0)
            return;
        receiver->Apply(REQ_VIDEO_START, WPARAM(&start));
        sockaddr_in a{};
        socklen_t l = sizeof a;
        getsockname(GetRTPSocketEx(receiver->Session()), reinterpret_cast<sockaddr*>(&a), &l);
        port = ntohs(a.sin_port);
    }
    ~VideoThread() {
        receiver->Close();
        receiver.reset();
        SetReceiveThreadSeams({});
        CloseHandle(state.mutex);
    }
    // One pass; the packets it accepted.
    int pass() {
        const uint64_t before = receiver->Stats().accepted;
        receiver->Pass();
        return int(receiver->Stats().accepted - before);
    }
    SessionStateRecord state{};
    CallRecord call{};
    FifoList* frames = nullptr;
    MediaStartRecord start{};
    std::unique_ptr<receive_detail::MediaReceiver> receiver;
    std::uint16_t port = 0;
};

void BM_VideoThreadReceive(benchmark::State& state) {
    VideoThread ours;
    RtpCoreReceiver drain;
    compareReceivers(state, ours, drain, "thread", "drain");
}

// 0 stands for the burst.
BENCHMARK(BM_VideoThreadReceive)
    ->Arg(2)
    ->Arg(8)
    ->Arg(32)
    ->Arg(0)
    ->Iterations(4)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

std::string RunName(int arg) {
    return "BM_VideoThreadReceive/" + std::to_string(arg) + "/iterations:4/real_time";
}

const bool kFigures = [] {
    for (int arg : {2, 8, 32, 0})
        vqbench::figure(std::string("video thread packets/s / RtpCore's drain loop, ") +
                            (arg ? std::to_string(arg) + " Mbit/s" : "150 KB burst"),
                        RunName(arg), "ratio_to_drain", 0.8);
    vqbench::figure("video thread packets lost at 8 Mbit/s", RunName(8), "thread_lost", 0, vqbench::Better::Lower);
    vqbench::figure("video thread packets lost in the 150 KB burst", RunName(0), "thread_lost", 0,
                    vqbench::Better::Lower);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
