#pragma once
// A live view on the virtual clock with the real camera object and its real receiver: the
// application's model and services (as AppRig) on the process's main run loop, which the camera
// object's time-outs use too; the recording adapter answers nothing by itself (the test gives the
// camera object its answers); the camera's media come from the media sender over loopback.
#include <gtest/gtest.h>

#include <dirent.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AppServices.h"
#include "app/AppResources.h"
#include "app/video/VQVideoViewController.h"
#include "crypto/Crypto.h"
#include "devicetest/RecordingAdapter.h"
#include "foundation/RunLoop.h"
#include "mediasender/MediaSender.h"
#include "testsupport/TempDir.h"
#include "ui/Application.h"
#include "ui/appkit/Application.h"

namespace vq::app::test {

// The window side: every message it answers as one line; it answers those named (all when the
// list is empty and answerAll is set).
class RecordingWindow : public VQVideoViewControllerDelegate {
public:
    std::set<std::string> answers;
    bool answerAll = true;
    std::vector<std::string> got;

    bool respondsToSelector(ui::appkit::Selector s) const override {
        for (const char* name : kVideoViewDelegateSelectors)
            if (ui::appkit::sel(name) == s) return answerAll || answers.count(name) > 0;
        return false;
    }
    void openTermDeviceSuccess(View*) override { got.push_back("openTermDeviceSuccess:"); }
    void openTermDeviceFail(View*) override { got.push_back("openTermDeviceFail:"); }
    void closeTermDeviceSuccess(View*) override { got.push_back("closeTermDeviceSuccess:"); }
    void closeTermDeviceFail(View*) override { got.push_back("closeTermDeviceFail:"); }
    void onMouseDownOnVideoView(View*) override { got.push_back("onMouseDownOnVideoView:"); }
};

inline int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

// A clip and its frames as the camera sends them.
struct Clip {
    vq::test::TempDir dir{"clip"};
    std::vector<peers::EncodedFrame> frames;
    bool make(peers::Codec c, int n, int gop) {
        const std::string path = dir.file(c == peers::Codec::H264 ? "clip.h264" : "clip.m4v");
        return peers::makeClip(path, c, n, gop) && peers::readFrames(path, frames);
    }
};

// The security information a camera answers for a stream password, and the sender's key.
inline std::string securityInfoFor(const std::string& password) {
    const std::string salt = "5b2e11c4";
    return "0x1&0x1&" + salt + "&" + vq::crypto::md5Hex(password + ":" + salt);
}
inline std::array<std::uint8_t, 8> senderKeyFor(const std::string& password) {
    const auto d = vq::crypto::md5(password);
    std::array<std::uint8_t, 8> k;
    std::copy(d.begin(), d.begin() + 8, k.begin());
    return k;
}

// The last picture of an H.264 clip as the libraries alone make it (libavcodec, then sws_scale to
// w x h planar and on to RGB24, with the live view's scaling method).
inline std::vector<uint8_t> lastSourcePicture(const std::vector<peers::EncodedFrame>& frames, int w, int h) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_open2(ctx, codec, nullptr);
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    std::vector<uint8_t> yuv(static_cast<size_t>(w) * static_cast<size_t>(h) * 3 / 2);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3);
    auto drain = [&] {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            SwsContext* toSize = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                                w, h, AV_PIX_FMT_YUV420P, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* planes[3] = {yuv.data(), yuv.data() + w * h, yuv.data() + w * h + (w / 2) * (h / 2)};
            int strides[3] = {w, w / 2, w / 2};
            sws_scale(toSize, frame->data, frame->linesize, 0, frame->height, planes, strides);
            sws_freeContext(toSize);
            SwsContext* toRgb = sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_RGB24, SWS_FAST_BILINEAR,
                                               nullptr, nullptr, nullptr);
            uint8_t* dst[1] = {rgb.data()};
            int stride[1] = {w * 3};
            sws_scale(toRgb, planes, strides, 0, h, dst, stride);
            sws_freeContext(toRgb);
        }
    };
    for (const auto& f : frames) {
        pkt->data = const_cast<uint8_t*>(f.data.data());
        pkt->size = static_cast<int>(f.data.size());
        avcodec_send_packet(ctx, pkt);
        drain();
    }
    avcodec_send_packet(ctx, nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&ctx);
    return rgb;
}

// Peak signal-to-noise ratio of two pictures of the same bytes, in dB (99 when equal).
inline double psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double se = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    const double mse = se / double(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// scripted: the virtual clock and the recording adapter, the receiver bound by the rig; otherwise
// the adapter and the receiver's ports are the real adapter's, on the system clock unless
// virtualTime (the adapter's own thread keeps real time; the main loop's timers wait for advance).
class VideoRig {
public:
    explicit VideoRig(peers::SenderOptions senderOptions = {}, bool scripted = true, bool virtualTime = false)
        : loop(bind(scripted || virtualTime ? &clock : nullptr)), model(*loop), dir("videoview") {
        services = ui::Services::Doubles(dir.path(), [this](const std::string& what) { unscripted.push_back(what); });
        useAppResources(services, model, dir.path());
        registerClasses();
        app = std::make_unique<ui::appkit::AppKitApplication>(model, services);
        if (scripted) sdk::TermDevice::setAdapterSource([a = adapter] { return a; });

        senderOptions.payloadType = sdk::kPayloadTypeFirstStream;
        sender = std::make_unique<peers::CameraMediaSender>(senderOptions);
        EXPECT_TRUE(sender->open());

        camera = sdk::TermDevice::create();
        camera->isOnline = true;
        camera->deviceNumber = "VQ0001234";
        camera->platform = "A2000";
        if (scripted) {
            EXPECT_TRUE(camera->receiver->setLocalVideoAddress("127.0.0.1", 0));
            EXPECT_TRUE(camera->receiver->setLocalAudioAddress("127.0.0.1", 0));
        }

        window = std::make_unique<ui::Window>("pane", ui::Rect{100, 100, 400, 304}, 0);
        view = std::make_shared<VQVideoViewController>();
        ui::View* pane = view->view();
        EXPECT_NE(pane, nullptr) << view->loadResult().failure;
        if (pane) window->contentView().addSubview(pane->shared_from_this());
        window->makeKeyAndOrderFront();
        view->setDelegate(&delegate);
        view->setTermDevice(camera);
    }
    ~VideoRig() {
        if (sender) sender->stop();
        view.reset();
        camera.reset();
        app.reset();
        window.reset();
        sdk::TermDevice::setAdapterSource(nullptr);
        RunLoop::main().runUntilIdle();
        RunLoop::main().setClock(SystemClock::instance());
    }
    static std::unique_ptr<ui::Loop> bind(VirtualClock* clock) {
        RunLoop::main().bindToCurrentThread();
        if (clock) RunLoop::main().setClock(*clock);
        return ui::Loop::onRunLoop(RunLoop::main());
    }

    // What the adapter's answer to the open gives the camera object: the sender's media address,
    // the security information when given, and the attributes.
    void answerOpen(sdk::Dict attributes, const std::string* securityInfo = nullptr) {
        attributes["videoip"] = std::string("127.0.0.1");
        attributes["videoport"] = std::to_string(sender->port());
        attributes["audioip"] = std::string("127.0.0.1");
        attributes["audioport"] = std::to_string(sender->port());
        attributes["linkid"] = std::string("link-under-test");
        attributes["rtpsessionid"] = std::string("305419896");
        if (securityInfo) attributes["securityinfo"] = *securityInfo;
        camera->connectionState = 5; // in the call, as the adapter leaves it
        camera->onOpenSuccess(attributes);
    }
    // playVideo and the camera's answer.
    void open(sdk::Dict attributes, const std::string* securityInfo = nullptr) {
        view->playVideo();
        ASSERT_TRUE(view->isPlaying());
        answerOpen(std::move(attributes), securityInfo);
    }
    void answerClose() {
        camera->connectionState = 0;
        camera->onCloseSuccess(nullptr);
    }
    // Runs the main loop's ready work until pred holds or boundMs of real time passed.
    bool pumpUntil(const std::function<bool()>& pred, int boundMs = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
        for (;;) {
            loop->runReady();
            if (pred()) return true;
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void advance(double sec) { loop->runForSec(sec); }
    // The texts of the prompts on screen.
    std::vector<std::string> prompts() const {
        std::vector<std::string> out;
        for (ui::Window* w : model.windows())
            if (auto* m = dynamic_cast<ui::Label*>(w->findView("message"))) out.push_back(m->text());
        return out;
    }
    int commands(const std::string& call) const {
        int n = 0;
        for (const auto& c : adapter->calls)
            n += c == call;
        return n;
    }

    VirtualClock clock;
    std::unique_ptr<ui::Loop> loop;
    ui::Application model;
    vq::test::TempDir dir;
    ui::Services services;
    std::vector<std::string> unscripted;
    std::unique_ptr<ui::appkit::AppKitApplication> app;
    std::shared_ptr<vq::test::RecordingAdapter> adapter = std::make_shared<vq::test::RecordingAdapter>();
    std::unique_ptr<peers::CameraMediaSender> sender;
    sdk::TermDeviceRef camera;
    std::unique_ptr<ui::Window> window;
    RecordingWindow delegate;
    std::shared_ptr<VQVideoViewController> view;
};

} // namespace vq::app::test
