// What DevSetup's lab tests share: one lab per test suite, cameras of the simulator started in
// the lab's namespaces, and the request lines they log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "DevSetup/DevSetup.h"
#include "netlab/NetLab.h"
#include "testsupport/TestData.h"

namespace camera_lab {

using vq::netlab::Lab;
using vq::netlab::Process;
using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

inline bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The text of a string field of a simulator event line (no escapes inside: tags, Base64, serials).
inline std::string field(const std::string& line, const std::string& name) {
    const std::string key = "\"" + name + "\": \"";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return line.substr(start, line.find('"', start) - start);
}

inline std::string decodeBase64(const std::string& text) {
    std::vector<char> out(text.size() + 4, 0);
    const int n = Base64Decode(out.data(), text.c_str(), static_cast<int>(out.size()));
    return std::string(out.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

// The request lines a camera logs, until `count` have come or the wait is over.
inline std::vector<std::string> requests(Process& cam, size_t count, int waitMs) {
    std::vector<std::string> seen;
    const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
    std::string line;
    while (seen.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0 || !cam.readLine(line, static_cast<int>(left))) break;
        if (has(line, "lanconf request ")) seen.push_back(line);
    }
    return seen;
}

// A request document with its tag replaced by 4242, so that it compares.
inline std::string normaliseTag(const std::string& request) {
    const size_t open = request.find("<tag>");
    const size_t close = request.find("</tag>");
    if (open == std::string::npos || close == std::string::npos) return request;
    return request.substr(0, open) + "<tag>4242" + request.substr(close);
}

// The request document of a logged line, its tag normalised.
inline std::string normalisedRequest(const std::string& line) {
    return normaliseTag(decodeBase64(field(line, "raw")));
}

inline std::string goldenPath(const std::string& name) {
    return vq::test::sourcePath("win/config/DevSetup/tests/golden/" + name + ".xml");
}

// One camera of the simulator in a camera namespace: the serial number and the rest of its
// description (JSON members without braces).
inline std::unique_ptr<Process> startCamera(Lab& lab, const std::string& role, const std::string& sn,
                                            const std::string& description = "") {
    auto p = lab.spawn(role, {"python3", vq::test::sourcePath("tests/peers/camsim/camsim.py"), "--modules", "lanconf",
                              "--serial", sn, "--lan-camera", "{" + description + "}"});
    if (!p || !p->waitFor("ready", 10000)) return nullptr;
    return p;
}

// The fixture of a suite that shares one lab: made before the first test with
// Suite::kCamerasPerSubnet camera namespaces on each subnet, set up further by Suite::prepare (an
// address, a link), its client namespace entered by the thread that runs the tests, and taken
// down after the last test. Without root the tests skip; as root a lab that fails fails them.
template <class Suite> class LabSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        lab_ = Lab::create(vq::netlab::Options{Suite::kCamerasPerSubnet}, &whyNoLab_).release();
        ready_ = lab_ && Suite::prepare(*lab_) && lab_->enterClient();
    }
    static void TearDownTestSuite() {
        delete lab_;
        lab_ = nullptr;
    }
    void SetUp() override {
        VQ_REQUIRE_LAB(lab_, whyNoLab_);
        ASSERT_TRUE(ready_);
    }

    static inline Lab* lab_ = nullptr;
    static inline bool ready_ = false;
    static inline std::string whyNoLab_;
};

} // namespace camera_lab
