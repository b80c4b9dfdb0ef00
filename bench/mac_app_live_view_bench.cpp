// The live view's path from a frame queued in the receiver to its picture on the main thread
// (the frame thread's take, decode, conversion and copy, and the hand-over), p50 and p99 over the
// frames of a 1280 x 720 H.264 clip; beside the decode and conversion of the same frames alone.
// The receiver is the camera object's own, fed through its receive path without a socket; the
// view is the real one, on the application's model.
#include "BenchRatio.h"
#include "app/AppResources.h"
#include "app/codec/Codec.h"
#include "app/video/VQVideoViewController.h"
#include "devicetest/RecordingAdapter.h"
#include "foundation/RunLoop.h"
#include "mediaclips/MediaClips.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vq::peers;
namespace codec = vq::app::codec;
using Steady = std::chrono::steady_clock;

namespace {

constexpr int kWidth = 1280, kHeight = 720, kFrames = 100;

const std::vector<EncodedFrame>& clip() {
    static std::vector<EncodedFrame> f;
    if (f.empty()) {
        TempDir dir;
        const std::string path = dir.file("clip.h264");
        if (!makeVideoClip(path, {Codec::H264, kWidth, kHeight, kFrames, 25, {}}) || !readFrames(path, f)) std::abort();
    }
    return f;
}

void percentiles(benchmark::State& state, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p99_ms"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)];
}

void BM_QueuedToPicture(benchmark::State& state) {
    const auto& frames = clip();
    vq::RunLoop::main().bindToCurrentThread();
    auto loop = vq::ui::Loop::onRunLoop(vq::RunLoop::main());
    vq::ui::Application model(*loop);
    TempDir dir;
    vq::ui::Services services = vq::ui::Services::Doubles(dir.path(), [](const std::string&) {});
    services.resources = std::make_shared<vq::ui::FolderResources>(vq::app::resourceFolder());
    vq::app::registerClasses();
    auto app = std::make_unique<vq::ui::appkit::AppKitApplication>(model, services);
    auto adapter = std::make_shared<vq::test::RecordingAdapter>();
    vq::sdk::TermDevice::setAdapterSource([adapter] { return adapter; });

    auto camera = vq::sdk::TermDevice::create();
    camera->isOnline = true;
    camera->deviceNumber = "BENCH0001";
    auto view = std::make_shared<vq::app::VQVideoViewController>();
    if (!view->view()) std::abort();
    view->setTermDevice(camera);
    view->playVideo();
    camera->connectionState = 5;
    camera->onOpenSuccess({{"width", std::to_string(kWidth)},
                           {"height", std::to_string(kHeight)},
                           {"videoip", std::string("127.0.0.1")},
                           {"videoport", std::string("9")}});
    // The frames come through the receive path by hand: its thread must not run beside it.
    vq::sdk::TransmissionOp& rx = *camera->receiver;
    rx.endReceiveVideo();

    SenderOptions o;
    o.payloadType = vq::sdk::kPayloadTypeFirstStream;
    o.maxPayload = 1400;
    const auto datagrams = CameraMediaSender(o).packetise(frames);
    // Each frame's datagrams, by their timestamp.
    std::vector<std::vector<const std::vector<uint8_t>*>> byFrame(frames.size());
    for (const auto& d : datagrams) {
        const uint32_t ts = uint32_t(d[4]) << 24 | uint32_t(d[5]) << 16 | uint32_t(d[6]) << 8 | d[7];
        byFrame.at(ts / o.timestampStep).push_back(&d);
    }

    vq::sdk::RtpBatch batch;
    std::vector<double> ms;
    size_t next = 0;
    for (auto _ : state) {
        if (next == byFrame.size()) {
            state.SkipWithError("the clip ran out");
            break;
        }
        const auto& parts = byFrame[next++];
        const uint64_t before = view->videoPlayImageView->frameCounter();
        for (size_t i = 0; i < parts.size(); i += vq::sdk::RtpBatch::kMaxDatagrams) {
            batch.count = std::min(vq::sdk::RtpBatch::kMaxDatagrams, parts.size() - i);
            for (size_t j = 0; j < batch.count; ++j) {
                batch.data[j] = parts[i + j]->data();
                batch.length[j] = static_cast<uint32_t>(parts[i + j]->size());
                batch.fromCamera[j] = true;
            }
            rx.handleVideoBatch(batch);
        }
        const auto queued = Steady::now();
        const auto bound = queued + std::chrono::seconds(5);
        while (view->videoPlayImageView->frameCounter() == before && Steady::now() < bound)
            loop->runReady();
        const double took = std::chrono::duration<double>(Steady::now() - queued).count();
        state.SetIterationTime(took);
        ms.push_back(took * 1000);
    }
    percentiles(state, ms);
    state.SetLabel("H.264 1280x720 frames");

    view->stopVideo();
    view.reset();
    camera.reset();
    app.reset();
    vq::sdk::TermDevice::setAdapterSource(nullptr);
}
BENCHMARK(BM_QueuedToPicture)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same frames decoded and converted alone, as the frame thread does it, one at a time.
void BM_DecodeAndConvertAlone(benchmark::State& state) {
    const auto& frames = clip();
    codec::VDecodeRecord* record = codec::InitVDecode(1, kWidth, kHeight, 0);
    if (!record) std::abort();
    std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 4);
    std::vector<double> ms;
    size_t next = 0;
    for (auto _ : state) {
        const auto& f = frames[next++ % frames.size()];
        const auto start = Steady::now();
        uint8_t* picture = nullptr;
        if (codec::DecodeVideoFrame(record, f.data.data(), int32_t(f.data.size()), &picture, nullptr) == 0)
            codec::RescaleVideoFrame(picture, kWidth, kHeight, 0, rgb.data(), kWidth, kHeight, 1);
        benchmark::DoNotOptimize(rgb.data());
        const double took = std::chrono::duration<double>(Steady::now() - start).count();
        state.SetIterationTime(took);
        ms.push_back(took * 1000);
    }
    percentiles(state, ms);
    state.SetLabel("H.264 1280x720 frames");
    codec::UnInitVDecode(record);
}
BENCHMARK(BM_DecodeAndConvertAlone)->Iterations(kFrames)->UseManualTime()->Unit(benchmark::kMillisecond);

// Shown beside each other, with no figure to reach.
const bool kFigures = [] {
    for (const char* counter : {"p50_ms", "p99_ms"}) {
        vqbench::figure(std::string("queued to picture, ") + counter, "BM_QueuedToPicture/iterations:100/manual_time",
                        counter, 0);
        vqbench::figure(std::string("decode and convert alone, ") + counter,
                        "BM_DecodeAndConvertAlone/iterations:100/manual_time", counter, 0);
    }
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
