// What the scan and survey lab tests share: cameras of the simulator started in the lab's
// namespaces, and the request lines they log.
#pragma once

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

// The request document of a logged line, with its tag replaced by 4242 so that it compares.
inline std::string normalisedRequest(const std::string& line) {
    std::string request = decodeBase64(field(line, "raw"));
    const size_t open = request.find("<tag>");
    const size_t close = request.find("</tag>");
    if (open == std::string::npos || close == std::string::npos) return request;
    return request.substr(0, open) + "<tag>4242" + request.substr(close);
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

} // namespace camera_lab
