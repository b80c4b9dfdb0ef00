// An X server for tests that show real windows: Xvfb on a display number it picks itself
// (-displayfd), one 24-bit screen, no TCP listener. Stopped by its pid with the object.
#pragma once

#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"

namespace vq::test {

// True when the program is found in PATH.
bool ProgramOnPath(const std::string& name);

class Xvfb {
public:
    Xvfb() = default;
    ~Xvfb() { stop(); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // Starts the server and waits (bounded) until it names its display; false when Xvfb is missing
    // or did not come up.
    bool start(int width = 1280, int height = 800, int depth = 24);
    void stop() { process_.stop(); }
    bool running() { return process_.running(); }
    pid_t pid() const { return process_.pid(); }

    // ":N", for DISPLAY.
    const std::string& display() const { return display_; }
    // "DISPLAY=:N" and the settings that keep Qt on this server at scale 1, for a child's environment.
    std::vector<std::string> environment() const;
    // Runs xdotool with args against this display; its exit code (-1 when it could not run).
    int xdotool(const std::vector<std::string>& args, std::string* out = nullptr, int timeoutMs = 10000) const;

private:
    ChildProcess process_;
    std::string display_;
};

} // namespace vq::test
