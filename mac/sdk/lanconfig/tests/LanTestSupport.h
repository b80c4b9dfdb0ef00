#pragma once
// Test helpers: a recording delegate, a capture socket, the camera simulator process and a fixture
// that runs the main loop on a virtual clock.
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "lanconfig/LocalSetting.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"

namespace lantest {

using namespace vq;
using namespace vq::lan;

struct Callback {
    std::string name;
    std::optional<LocalSettingResult> result;                // plain commands; nothing: nil
    std::vector<sdk::TermDeviceRef> devices;                 // search
    std::optional<std::vector<LocalSettingResult>> networks; // survey
};

class RecordingDelegate : public LocalSettingDelegate {
public:
    std::vector<Callback> calls;

    void onSearchCameraFinished(LocalSetting&, const std::vector<sdk::TermDeviceRef>& list) override {
        calls.push_back({"onSearchCameraFinished", std::nullopt, list, std::nullopt});
    }
    void onSearchWifiFinished(LocalSetting&, const std::vector<LocalSettingResult>* result) override {
        Callback c{"onSearchWifiFinished", std::nullopt, {}, std::nullopt};
        if (result) c.networks = *result;
        calls.push_back(std::move(c));
    }
#define REC(cb)                                                                                                        \
    void cb(LocalSetting&, const LocalSettingResult* r) override {                                                     \
        calls.push_back({#cb, r ? std::optional<LocalSettingResult>(*r) : std::nullopt, {}, std::nullopt});            \
    }
    // clang-format off: a list of the macro, one a line, which clang-format would run together
    REC(onGetNameAndStatusFinished)
    REC(onSetNameFinished)
    REC(onGetVideoConfigFinished)
    REC(onSetVideoConfigFinished)
    REC(onGetAudioConfigFinished)
    REC(onSetAudioConfigFinished)
    REC(onGetEthernetConfigFinished)
    REC(onSetEthernetConfigFinished)
    REC(onGetWifiConfigFinished)
    REC(onSetWifiConfigFinished)
    REC(onRestoreConfigFinished)
    REC(onRestartSystemFinished)
    REC(onFormatMemoryCardFinished)
    REC(onGetVideoRtpKeyFinished)
    REC(onSetVideoRtpKeyFinished)
    REC(onAuthAdminInfoFinished)
    REC(onSetAdminInfoFinished)
    REC(onAuthUserInfoFinished)
    REC(onSetUserInfoFinished)
    REC(onGetGeneralConfigFinished)
    REC(onSetGeneralConfigFinished)
    REC(onRestartHttpFinished)
    REC(onRestartVideoServiceFinished)
    REC(onRestartSnapshotFinished)
    REC(onGetModeFinished)
    REC(onSetModeFinished)
    REC(onRestoreFirmwareFinished)
    REC(onGetTimeFinished)
    REC(onSetTimeFinished)
    REC(onTestFunctionFinished)
    // clang-format on
#undef REC
};

// A UDP socket on 127.0.0.1 and a free port that plays a silent camera.
class CaptureSocket : public vq::test::UdpSocket {
public:
    using UdpSocket::UdpSocket;
    // One datagram within the bound, or nothing.
    std::optional<std::string> receive(double sec = 3.0, sockaddr_in* from = nullptr) const {
        return UdpSocket::receive(static_cast<int>(sec * 1000), from);
    }
};

// The camera simulator (tests/peers/camsim/lanconf.py) as a child process; its JSON event lines
// are collected as they come. Stopped with its process group.
class CamSim {
public:
    explicit CamSim(const std::string& configJson, const std::vector<std::string>& prefix = {}) {
        std::vector<std::string> args = prefix;
        args.insert(args.end(),
                    {"python3", vq::test::sourcePath("tests/peers/camsim/lanconf.py"), "serve", configJson});
        vq::test::ChildProcess::Options o;
        o.output = vq::test::ChildProcess::Output::Lines;
        process_.start(args, o);
    }
    // Waits (real time, bounded) until some line satisfies pred; returns it.
    std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& pred, double sec = 5.0) {
        return process_.waitLine(pred, static_cast<int>(sec * 1000));
    }
    // Waits (bounded) until at least n lines satisfy pred; the reader may lag the process.
    bool waitCount(const std::function<bool(const std::string&)>& pred, size_t n, double sec = 5.0) {
        return process_.waitLineCount(pred, n, static_cast<int>(sec * 1000));
    }
    size_t count(const std::function<bool(const std::string&)>& pred) { return process_.countLines(pred); }
    std::vector<std::string> lines() { return process_.lines(); }
    // The port the cameras listen on (from the ready line), or 0.
    uint16_t port() {
        auto l = waitFor([](const std::string& s) { return s.find("\"event\": \"ready\"") != std::string::npos; });
        if (!l) return 0;
        auto at = l->find("\"port\": ");
        return at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(l->c_str() + at + 8));
    }

private:
    vq::test::ChildProcess process_;
};

inline bool has(const std::string& s, const std::string& part) {
    return s.find(part) != std::string::npos;
}

// The main loop on a virtual clock, so time-outs fire only when the test says so.
class LanFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().bindToCurrentThread();
        RunLoop::main().setClock(clock_);
        delegate_ = std::make_shared<RecordingDelegate>();
    }
    void TearDown() override {
        // Let every worker of the test end before the next test changes the clock.
        for (auto& s : settings_) {
            clock_.advanceSec(600);
            RunLoop::main().runUntil([&] { return s->stats().workersEnded == s->stats().workersStarted; }, 15.0);
        }
        RunLoop::main().runUntilIdle();
        RunLoop::main().setClock(SystemClock::instance());
    }

    std::shared_ptr<LocalSetting> makeSetting(InterfaceTable table, uint16_t cameraPort) {
        auto s = LocalSetting::create();
        s->setInterfaceSource([table] { return table; });
        s->setCameraPort(cameraPort);
        LocalSettingTimings t;
        t.exchangeWaitSec = 0.05;
        t.searchWaitSec = 0.05;
        t.surveyWaitSec = 0.05;
        t.surveyIdleSec = 3.0;
        s->setTimings(t);
        s->setDelegate(delegate_);
        settings_.push_back(s);
        return s;
    }

    static sdk::TermDeviceRef camera(const std::string& ip, const std::string& sn, const std::string& sourceIp) {
        auto d = sdk::TermDevice::create();
        d->isLocalDevice = true;
        d->localUsername = "admin";
        d->localPassword = "secret";
        d->localIp = ip;
        d->localAttribute["sn"] = sn;
        d->localAttribute["searchsourceip"] = sourceIp;
        return d;
    }

    // Runs the main loop until n callbacks have arrived (bounded), then returns whether they did.
    bool waitCallbacks(size_t n, double sec = 5.0) {
        return RunLoop::main().runUntil([&] { return delegate_->calls.size() >= n; }, sec);
    }
    bool waitWorkers(const LocalSetting& s, double sec = 10.0) {
        return RunLoop::main().runUntil([&] { return s.stats().workersEnded == s.stats().workersStarted; }, sec);
    }

    VirtualClock clock_;
    std::shared_ptr<RecordingDelegate> delegate_;
    std::vector<std::shared_ptr<LocalSetting>> settings_;
};

} // namespace lantest
