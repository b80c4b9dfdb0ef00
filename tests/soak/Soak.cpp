// The soak and fault run: each camera engine (the Windows control's, the macOS SDK's) watching
// four cameras for as long as it is told, against the test peers, while the network loses,
// duplicates and reorders packets, the registrations refresh every minute, a flood of OPTIONS and MESSAGE hits the
// engine's SIP port, cameras vanish without a BYE and come back, and the SIP server restarts once. It measures what a
// user would notice after an evening of it and writes the figures, with the bound each must stay
// under, as JSON.
//
//   soak [--minutes N] [--engine win|mac|both] [--report FILE] [--fault leak|stall]
//
// The run itself starts one process per engine (`--side win`, `--side mac`), so that the figures of memory,
// descriptors and threads are that engine's process alone; the cameras' media are processes of
// their own (`--camera`, `--camera-mac`), their SIP side sipp, the server kamailio. Everything is stopped by its
// process group at the end or on SIGINT/SIGTERM. SOAK_TRACE_FRAMES=1 prints every frame sent and
// every frame the host took (to stderr), for finding which frames went missing.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SoakCamera.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

#include "WinSide.h"

namespace {

struct Args {
    double minutes = 60;
    std::string engine = "both";
    std::string report;
    std::string side;
    std::string fault;
    soak::CameraArgs camera;
    bool cameraMode = false, macCamera = false;
};

bool parse(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        std::string v;
        if (k == "--camera") {
            a.cameraMode = true;
        } else if (k == "--camera-mac") {
            a.cameraMode = a.macCamera = true;
        } else if (k == "--minutes" && value(v)) {
            a.minutes = std::atof(v.c_str());
        } else if (k == "--engine" && value(v)) {
            a.engine = v;
        } else if (k == "--report" && value(v)) {
            a.report = v;
        } else if (k == "--side" && value(v)) {
            a.side = v;
        } else if (k == "--fault" && value(v)) {
            a.fault = v;
        } else if (k == "--ip" && value(v)) {
            a.camera.ip = v;
        } else if (k == "--session" && value(v)) {
            a.camera.sessionId = static_cast<std::uint32_t>(std::strtoul(v.c_str(), nullptr, 0));
        } else if (k == "--clip" && value(v)) {
            a.camera.clip = v;
        } else if (k == "--alaw" && value(v)) {
            a.camera.alaw = v;
        } else if (k == "--stats" && value(v)) {
            a.camera.stats = v;
        } else if (k == "--seed" && value(v)) {
            a.camera.seed = static_cast<std::uint32_t>(std::strtoul(v.c_str(), nullptr, 0));
        } else {
            std::fprintf(stderr, "soak: unknown or incomplete option %s\n", k.c_str());
            return false;
        }
    }
    if (a.minutes <= 0 || a.minutes > 24 * 60) return false;
    if (a.engine != "win" && a.engine != "mac" && a.engine != "both") return false;
    if (!a.fault.empty() && a.fault != "leak" && a.fault != "stall") return false;
    return true;
}

std::atomic<bool> g_stop{false};
void onSignal(int) {
    g_stop = true;
}

// The whole run: one engine process per side, their reports merged into one.
int runDriver(const Args& a, const char* self) {
    std::vector<std::string> sides;
    if (a.engine == "win" || a.engine == "both") sides.push_back("win");
    if (a.engine == "mac" || a.engine == "both") sides.push_back("mac");
    vq::test::TempDir dir("vq-soak");
    struct Running {
        std::string side, report;
        vq::test::ChildProcess process;
    };
    std::vector<std::unique_ptr<Running>> running;
    for (const std::string& side : sides) {
        auto r = std::make_unique<Running>();
        r->side = side;
        r->report = dir.file(side + ".json");
        std::vector<std::string> argv = {self,       "--side", side, "--minutes", std::to_string(a.minutes),
                                         "--report", r->report};
        if (!a.fault.empty()) {
            argv.push_back("--fault");
            argv.push_back(a.fault);
        }
        vq::test::ChildProcess::Options o;
        o.output = vq::test::ChildProcess::Output::Discard; // the sides print to the run's stderr
        if (!r->process.start(argv, o)) {
            std::fprintf(stderr, "soak: cannot start the %s side\n", side.c_str());
            return 2;
        }
        running.push_back(std::move(r));
    }
    // Each side ends by itself a little after its minutes; the bound leaves room for the close.
    const int64_t until = vq::test::nowMs() + static_cast<int64_t>(a.minutes * 60000) + 180000;
    for (auto& r : running) {
        while (!g_stop && r->process.wait(500) < 0 && vq::test::nowMs() < until) {
        }
        if (g_stop || vq::test::nowMs() >= until) {
            // The side closes its peers on SIGTERM.
            r->process.stop(60000);
        }
    }
    std::string merged = "{\n  \"minutes\": " + std::to_string(a.minutes) + ",\n  \"sides\": [\n";
    bool passed = !g_stop;
    std::vector<std::string> broken;
    for (size_t i = 0; i < running.size(); ++i) {
        std::string text = vq::test::readFile(running[i]->report);
        if (text.empty()) {
            text = "{\"side\": \"" + running[i]->side + "\", \"passed\": false, \"broken\": [\"the run did not end\"]}";
            broken.push_back(running[i]->side + ": the run did not end");
            passed = false;
        } else {
            if (text.find("\"passed\": true") == std::string::npos) passed = false;
            // The broken bounds are listed on one line of the side's report.
            const auto at = text.find("\"broken\": [");
            if (at != std::string::npos) {
                const auto end = text.find(']', at);
                const std::string list = text.substr(at + 11, end - at - 11);
                if (list.find('"') != std::string::npos) broken.push_back(running[i]->side + ": " + list);
            }
        }
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        merged += "  " + text + (i + 1 < running.size() ? ",\n" : "\n");
    }
    merged += "  ],\n  \"passed\": " + std::string(passed ? "true" : "false") + "\n}\n";
    if (!a.report.empty()) {
        std::ofstream out(a.report);
        out << merged;
    }
    std::printf("%s", merged.c_str());
    std::printf("soak: %s\n", passed ? "every bound held" : "FAILED");
    for (const std::string& b : broken)
        std::printf("soak: broken: %s\n", b.c_str());
    return passed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Args a;
    if (!parse(argc, argv, a)) {
        std::fprintf(stderr,
                     "usage: soak [--minutes N] [--engine win|mac|both] [--report FILE] [--fault leak|stall]\n");
        return 2;
    }
    if (a.cameraMode) {
        signal(SIGPIPE, SIG_IGN);
        return a.macCamera ? soak::runMacCamera(a.camera) : soak::runCamera(a.camera);
    }
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
    if (a.side == "win") {
        soak::SideOptions o{a.minutes, a.report, a.fault, argv[0]};
        return soak::runWinSide(o, g_stop);
    }
    if (a.side == "mac") {
        soak::SideOptions o{a.minutes, a.report, a.fault, argv[0]};
        return soak::runMacSide(o, g_stop);
    }
    return runDriver(a, "/proc/self/exe");
}
