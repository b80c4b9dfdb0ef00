#pragma once
// Test helpers: a recording delegate, a capture socket, the camera simulator process and a fixture
// that runs the main loop on a virtual clock.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/RunLoop.h"
#include "lanconfig/LocalSetting.h"

namespace lantest {

using namespace vq;
using namespace vq::lan;

struct Callback {
    std::string name;
    std::optional<LocalSettingResult> result;            // plain commands; nothing: nil
    std::vector<sdk::TermDeviceRef> devices;             // search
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
#define REC(cb)                                                                                               \
    void cb(LocalSetting&, const LocalSettingResult* r) override {                                           \
        calls.push_back({#cb, r ? std::optional<LocalSettingResult>(*r) : std::nullopt, {}, std::nullopt});  \
    }
    REC(onGetNameAndStatusFinished) REC(onSetNameFinished) REC(onGetVideoConfigFinished)
    REC(onSetVideoConfigFinished) REC(onGetAudioConfigFinished) REC(onSetAudioConfigFinished)
    REC(onGetEthernetConfigFinished) REC(onSetEthernetConfigFinished) REC(onGetWifiConfigFinished)
    REC(onSetWifiConfigFinished) REC(onRestoreConfigFinished) REC(onRestartSystemFinished)
    REC(onFormatMemoryCardFinished) REC(onGetVideoRtpKeyFinished) REC(onSetVideoRtpKeyFinished)
    REC(onAuthAdminInfoFinished) REC(onSetAdminInfoFinished) REC(onAuthUserInfoFinished)
    REC(onSetUserInfoFinished) REC(onGetGeneralConfigFinished) REC(onSetGeneralConfigFinished)
    REC(onRestartHttpFinished) REC(onRestartVideoServiceFinished) REC(onRestartSnapshotFinished)
    REC(onGetModeFinished) REC(onSetModeFinished) REC(onRestoreFirmwareFinished) REC(onGetTimeFinished)
    REC(onSetTimeFinished) REC(onTestFunctionFinished)
#undef REC
};

// A UDP socket on 127.0.0.1 and a free port that plays a silent camera.
class CaptureSocket {
public:
    explicit CaptureSocket(const char* addr = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, addr, &sa.sin_addr);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t len = sizeof sa;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
        port_ = ntohs(sa.sin_port);
    }
    ~CaptureSocket() { ::close(fd_); }
    uint16_t port() const { return port_; }
    // One datagram within the bound, or nothing.
    std::optional<std::string> receive(double sec = 3.0, sockaddr_in* from = nullptr) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(sec * 1000)) <= 0) return std::nullopt;
        char buf[4096];
        sockaddr_in f{};
        socklen_t len = sizeof f;
        ssize_t n = ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&f), &len);
        if (n < 0) return std::nullopt;
        if (from) *from = f;
        return std::string(buf, static_cast<size_t>(n));
    }

    ssize_t sendTo(const std::string& data, const sockaddr_in& to) {
        return ::sendto(fd_, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

inline std::string sourceDir() {
    const char* d = std::getenv("VQ_SOURCE_DIR");
    return d ? d : ".";
}

// The camera simulator (tests/peers/camsim/lanconf.py) as a child process; its JSON event lines
// are collected by a reader thread. Stopped by its pid.
class CamSim {
public:
    explicit CamSim(const std::string& configJson, const std::vector<std::string>& prefix = {}) {
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        std::string script = sourceDir() + "/tests/peers/camsim/lanconf.py";
        std::vector<std::string> args = prefix;
        args.insert(args.end(), {"python3", script, "serve", configJson});
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        fd_ = out[0];
        reader_ = std::thread([this] { readLoop(); });
    }
    ~CamSim() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        if (reader_.joinable()) reader_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    // Waits (real time, bounded) until some line satisfies pred; returns it.
    std::optional<std::string> waitFor(const std::function<bool(const std::string&)>& pred, double sec = 5.0) {
        std::unique_lock<std::mutex> lk(mu_);
        std::optional<std::string> hit;
        cv_.wait_for(lk, std::chrono::milliseconds(static_cast<int>(sec * 1000)), [&] {
            for (const auto& l : lines_)
                if (pred(l)) {
                    hit = l;
                    return true;
                }
            return eof_;
        });
        return hit;
    }
    // Waits (bounded) until at least n lines satisfy pred; the reader thread may lag the process.
    bool waitCount(const std::function<bool(const std::string&)>& pred, size_t n, double sec = 5.0) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(static_cast<int>(sec * 1000)), [&] {
            size_t k = 0;
            for (const auto& l : lines_) k += pred(l);
            return k >= n || eof_;
        }) && [&] {
            size_t k = 0;
            for (const auto& l : lines_) k += pred(l);
            return k >= n;
        }();
    }
    size_t count(const std::function<bool(const std::string&)>& pred) {
        std::lock_guard<std::mutex> lk(mu_);
        size_t n = 0;
        for (const auto& l : lines_) n += pred(l);
        return n;
    }
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lk(mu_);
        return lines_;
    }
    // The port the cameras listen on (from the ready line), or 0.
    uint16_t port() {
        auto l = waitFor([](const std::string& s) { return s.find("\"event\": \"ready\"") != std::string::npos; });
        if (!l) return 0;
        auto at = l->find("\"port\": ");
        return at == std::string::npos ? 0 : static_cast<uint16_t>(std::atoi(l->c_str() + at + 8));
    }

private:
    void readLoop() {
        std::string partial;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            partial.append(buf, static_cast<size_t>(n));
            size_t nl;
            while ((nl = partial.find('\n')) != std::string::npos) {
                std::lock_guard<std::mutex> lk(mu_);
                lines_.push_back(partial.substr(0, nl));
                partial.erase(0, nl + 1);
                cv_.notify_all();
            }
        }
        std::lock_guard<std::mutex> lk(mu_);
        eof_ = true;
        cv_.notify_all();
    }
    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> lines_;
    bool eof_ = false;
};

inline bool has(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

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
