// The display thread with a 642 x 482 control (one 636 x 476 pane) showing a 1280 x 720 H.264 clip:
// the pick-up latency of a frame with buffering off (completion to shown) beside the 10 ms pass
// and that frame's own decode and render times, and a 150-frame backlog drained beside VDecode
// decoding the same frames alone and beside decoding and rendering them without the thread. The
// render time is the DirectDraw stand-in's blit into the window's pixels (packed YUV to 24-bit, giving
// libswscale's bytes), which a display's hardware does on Windows. The drain is timed from its first
// pass on (the wait for that pass is the pick-up latency, measured on its own), over the frames
// still queued then, beside the references' times of those same frames. The display thread and the
// references keep to one processor, as a busy machine's cores differ in speed, and each figure is
// the median of the runs' ratios, as that speed changes from run to run.
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "BenchRatio.h"
#include "engine/EngineUtil.h"
#include "engine/PlayerSurface.h"
#include "mediaclips/MediaClips.h"

using namespace vq::peers;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kDisplayWidth = 642, kDisplayHeight = 482;
constexpr int kBacklog = 150;

const std::vector<EncodedFrame>& clip() {
    static std::vector<EncodedFrame> frames;
    if (frames.empty()) {
        TempDir dir;
        const std::string path = dir.file("clip.h264");
        if (!makeVideoClip(path, {Codec::H264, 1280, 720, kBacklog, 25, {}}) || !readFrames(path, frames)) std::abort();
    }
    return frames;
}

// A control with one pane, its records, and the display thread running with buffering off.
struct Display {
    Display() {
        memset(&state, 0, sizeof state);
        state.mutex = CreateMutexA(nullptr, FALSE, nullptr);
        paneMutex = CreateMutexA(nullptr, FALSE, nullptr);
        list = ListCreate();
        passed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!control.CreateEx(0, nullptr, "", WS_VISIBLE, 0, 0, kDisplayWidth, kDisplayHeight, nullptr, nullptr))
            std::abort();
        surface.SetSessionStates(&state);
        surface.SetPaneMutexes(&paneMutex);
        surface.SetFrameLists(&list);
        surface.SetDecoders(&decoder);
        surface.Create(&control, kDisplayWidth, kDisplayHeight, 1);
        surface.GetPaneSize(&state.decoderWidth, &state.decoderHeight);
        decoder = InitVDecode(VDEC_CODEC_H264, state.decoderWidth, state.decoderHeight, VDEC_FORMAT_YUV420P);
        state.decoderReady = 1;
        surface.SetPassEvent(passed);
        if (!decoder || surface.StartDisplayThread() != 1) std::abort();
    }
    ~Display() {
        surface.StopDisplayThread();
        ListClear(list);
        CloseHandle(list->mutex);
        free(list);
        UnInitVDecode(decoder);
        CloseHandle(paneMutex);
        CloseHandle(state.mutex);
        CloseHandle(passed);
    }
    void append(const EncodedFrame& f) {
        auto* data = static_cast<uint8_t*>(calloc(f.data.size() + 256, 1));
        memcpy(data, f.data.data(), f.data.size());
        const uint32_t now = GetNonZeroTickCount();
        ListAppendEx(list, data, static_cast<int32_t>(f.data.size()), now, now + 500);
    }
    // Until the pass that emptied the list has ended.
    void waitEmpty() {
        for (int i = 0; i < 100000 && ListGetCount(list) > 0; ++i)
            WaitForSingleObject(passed, 1000);
    }
    // Until fewer than count frames are queued.
    void waitBelow(int32_t count) {
        for (int i = 0; i < 100000 && ListGetCount(list) >= count; ++i)
            WaitForSingleObject(passed, 1000);
    }
    // Until no pane visit is under way: the thread pops and renders a frame holding the pane
    // mutex, so every frame taken by then has been shown. (Only once the list is empty: during
    // a drain the thread takes the mutex again as soon as it gives it back.)
    void waitShown() {
        WaitForSingleObject(paneMutex, INFINITE);
        ReleaseMutex(paneMutex);
    }

    CWnd control;
    SessionStateRecord state;
    HANDLE paneMutex;
    FifoList* list;
    VDEC_HANDLE decoder = nullptr;
    HANDLE passed;
    CCamPlayerSurface surface; // goes first
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// The same frames decoded and rendered alone, in the same order, into a pane of the same size.
struct Alone {
    explicit Alone(const Display& d) : width(d.state.decoderWidth), height(d.state.decoderHeight) {
        decoder = InitVDecode(VDEC_CODEC_H264, width, height, VDEC_FORMAT_YUV420P);
        if (!decoder || !control.CreateEx(0, nullptr, "", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr) ||
            renderer.Create(control.m_hWnd, width, height, 1) != 1 ||
            pane.Create(&control, RECT{0, 0, width, height}, width, height, 0, &renderer) != 1)
            std::abort();
    }
    ~Alone() { UnInitVDecode(decoder); }
    uint8_t* decode(const EncodedFrame& f) {
        uint8_t* picture = nullptr;
        int32_t used = 0;
        DecodeVideoFrameEx(decoder, f.data.data(), static_cast<int32_t>(f.data.size()), &picture, &used, 0);
        return picture;
    }
    void render(const uint8_t* picture) {
        if (picture) pane.RenderFrame(picture, width, height);
    }
    int32_t width, height;
    VDEC_HANDLE decoder;
    CWnd control;
    CDirectDraw renderer;
    CDrawWnd pane;
};

void BM_PickUpLatency(benchmark::State& state) {
    const auto& frames = clip();
    Display display;
    Alone alone(display);
    std::mt19937 rng(7);
    std::vector<double> latencyMs, excessMs, passMs;
    size_t next = 0;
    for (auto _ : state) {
        const EncodedFrame& f = frames[next++ % frames.size()];
        // Frames complete at any moment of the thread's pass.
        state.PauseTiming();
        Sleep(rng() % (CCamPlayerSurface::kPassPauseMs + 1));
        state.ResumeTiming();
        const auto t0 = Clock::now();
        display.append(f);
        display.waitEmpty();
        const double latency = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        state.PauseTiming();
        const auto d0 = Clock::now();
        alone.render(alone.decode(f));
        const double work = std::chrono::duration<double, std::milli>(Clock::now() - d0).count();
        latencyMs.push_back(latency);
        excessMs.push_back(latency - work);
        // The reference: how long the thread's pause between passes takes here and now.
        const auto p0 = Clock::now();
        Sleep(CCamPlayerSurface::kPassPauseMs);
        passMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - p0).count());
        state.ResumeTiming();
    }
    state.counters["p50_ms"] = percentile(latencyMs, 0.50);
    state.counters["p99_ms"] = percentile(latencyMs, 0.99);
    // Latency less the frame's own decode and render time: the wait for the pass.
    state.counters["p99_wait_ms"] = percentile(excessMs, 0.99);
    state.counters["pass_p99_ms"] = percentile(passMs, 0.99);
    state.counters["wait_over_pass"] = percentile(excessMs, 0.99) / percentile(passMs, 0.99);
}
BENCHMARK(BM_PickUpLatency)->UseRealTime()->Iterations(400)->Unit(benchmark::kMillisecond);

double median(std::vector<double> v) {
    return percentile(std::move(v), 0.50);
}

// One run of the references: each frame's time, in order, decoded alone (and rendered).
std::vector<double> timeAlone(Alone& alone, const std::vector<EncodedFrame>& frames, bool render) {
    std::vector<double> ns;
    ns.reserve(frames.size());
    for (const auto& f : frames) {
        const auto t0 = Clock::now();
        uint8_t* picture = alone.decode(f);
        if (render) alone.render(picture);
        benchmark::DoNotOptimize(picture);
        ns.push_back(std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
    }
    return ns;
}

// One drain: the time from its first pass on and the number of frames it drained in that time.
struct Drain {
    double ns = 0;
    int32_t frames = 0;
};

Drain timeDrain(Display& display, const std::vector<EncodedFrame>& frames) {
    // Queued all at once (the thread waits on the pane mutex), then drained by the thread.
    const auto queued = static_cast<int32_t>(frames.size());
    WaitForSingleObject(display.paneMutex, INFINITE);
    for (const auto& f : frames)
        display.append(f);
    ReleaseMutex(display.paneMutex);
    // From the first pass on: the frames still queued then (the one being shown is timed but not
    // counted).
    display.waitBelow(queued);
    const int32_t left = ListGetCount(display.list);
    const auto t0 = Clock::now();
    display.waitEmpty();
    display.waitShown(); // the last frame
    return {std::chrono::duration<double, std::nano>(Clock::now() - t0).count(), left};
}

// The references' time of the frames the drain did: the last ones of the clip.
double lastFrames(const std::vector<double>& ns, int32_t count) {
    double sum = 0;
    for (size_t i = ns.size() - std::min(ns.size(), static_cast<size_t>(count)); i < ns.size(); ++i)
        sum += ns[i];
    return sum;
}

// The calling thread on one processor (the one it runs on when made) while held, and as it was
// after. The display thread starts under one, so that it keeps to that processor, and the
// references run under one on the same processor: a busy machine's cores differ in speed from
// one to the next, and the drain and its references must see the same one. The waits for the
// drain run on any other.
class OnProcessor {
public:
    explicit OnProcessor(int cpu) {
        if (cpu < 0 || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        held_ = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OnProcessor() {
        if (held_) sched_setaffinity(0, sizeof saved_, &saved_);
    }
    OnProcessor(const OnProcessor&) = delete;
    OnProcessor& operator=(const OnProcessor&) = delete;

private:
    cpu_set_t saved_{};
    bool held_ = false;
};

void BM_BacklogDrain(benchmark::State& state) {
    const auto& frames = clip();
    const int cpu = sched_getcpu();
    std::unique_ptr<Display> made;
    {
        OnProcessor here(cpu);
        made = std::make_unique<Display>();
    }
    Display& display = *made;
    Alone alone(display);
    std::vector<double> oursUs, vdecodeUs, decodeRenderUs, toVdecode, toDecodeRender;
    size_t turn = 0;
    for (auto _ : state) {
        // In turns that change order each time, so that all three see the same load.
        Drain drain;
        std::vector<double> vdecode, decodeRender;
        for (size_t k = 0; k < 3; ++k) {
            switch ((turn + k) % 3) {
            case 0:
                drain = timeDrain(display, frames);
                break;
            case 1: {
                OnProcessor here(cpu);
                vdecode = timeAlone(alone, frames, false);
                break;
            }
            default: {
                OnProcessor here(cpu);
                decodeRender = timeAlone(alone, frames, true);
                break;
            }
            }
        }
        ++turn;
        if (drain.frames <= 0) continue;
        const double v = lastFrames(vdecode, drain.frames), d = lastFrames(decodeRender, drain.frames);
        oursUs.push_back(drain.ns / drain.frames / 1000.0);
        vdecodeUs.push_back(v / drain.frames / 1000.0);
        decodeRenderUs.push_back(d / drain.frames / 1000.0);
        toVdecode.push_back(v > 0 ? drain.ns / v : 0.0);
        toDecodeRender.push_back(d > 0 ? drain.ns / d : 0.0);
    }
    state.counters["ours_us"] = median(oursUs);
    state.counters["vdecode_alone_us"] = median(vdecodeUs);
    state.counters["decode_render_alone_us"] = median(decodeRenderUs);
    state.counters["ratio_to_vdecode_alone"] = median(toVdecode);
    state.counters["ratio_to_decode_render_alone"] = median(toDecodeRender);
    // The spread of the runs' ratios.
    state.counters["vdecode_ratio_p25"] = percentile(toVdecode, 0.25);
    state.counters["vdecode_ratio_p75"] = percentile(toVdecode, 0.75);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * frames.size()));
}
BENCHMARK(BM_BacklogDrain)->UseRealTime()->Iterations(25)->Unit(benchmark::kMillisecond);

const bool kFigures = [] {
    vqbench::figure("pick-up p99 less the frame's decode and render time / p99 of one 10 ms pause",
                    "BM_PickUpLatency/iterations:400/real_time", "wait_over_pass", 1.1, vqbench::Better::Lower);
    vqbench::figure("150-frame backlog drained / VDecode decoding the frames alone",
                    "BM_BacklogDrain/iterations:25/real_time", "ratio_to_vdecode_alone", 1.2, vqbench::Better::Lower);
    vqbench::figure("150-frame backlog drained / decoding and rendering them without the thread",
                    "BM_BacklogDrain/iterations:25/real_time", "ratio_to_decode_render_alone", 1.2,
                    vqbench::Better::Lower);
    return true;
}();

} // namespace

VQ_BENCHMARK_MAIN();
