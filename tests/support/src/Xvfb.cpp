/*
 * Runs an Xvfb display for tests and sends it input through xdotool. start() lets the server
 * choose a free display number and keeps it in display_, from which environment() and xdotool()
 * build their DISPLAY entry, so both need a successful start first.
 */
#include "testsupport/Xvfb.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace vq::test {

bool ProgramOnPath(const std::string& name) {
    const char* path = getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
    return false;
}

bool Xvfb::start(int width, int height, int depth) {
    if (!ProgramOnPath("Xvfb")) return false;
    ChildProcess::Options options;
    options.output = ChildProcess::Output::Lines;
    options.keepStderr = false; // its warnings are read with the display number and ignored
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth);
    // -displayfd 1: the display number it chose comes on stdout once it accepts clients.
    if (!process_.start({"Xvfb", "-displayfd", "1", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"}, options))
        return false;
    // Only a line made wholly of digits is the display number: "99" gives ":99", while a warning
    // or an empty line is passed over.
    auto line = process_.waitLine(
        [](const std::string& l) {
            if (l.empty()) return false;
            for (char c : l)
                if (!isdigit(static_cast<unsigned char>(c))) return false;
            return true;
        },
        15000);
    if (!line) {
        process_.stop();
        return false;
    }
    display_ = ":" + *line;
    return true;
}

std::vector<std::string> Xvfb::environment() const {
    // The scale settings keep Qt at one pixel per unit, whatever the user's desktop has set.
    return {"DISPLAY=" + display_,         "QT_QPA_PLATFORM=xcb",           "QT_SCALE_FACTOR=1",
            "QT_ENABLE_HIGHDPI_SCALING=0", "QT_AUTO_SCREEN_SCALE_FACTOR=0", "XDG_SESSION_TYPE=x11"};
}

int Xvfb::xdotool(const std::vector<std::string>& args, std::string* out, int timeoutMs) const {
    // env sets DISPLAY for xdotool alone; the test's own environment stays as it is.
    std::vector<std::string> argv = {"env", "DISPLAY=" + display_, "xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    return ChildProcess::run(argv, timeoutMs, out, false);
}

} // namespace vq::test
