// The environment's choice of backend, without opening anything.
#include <string_view>

#include "ui/start/UiStart.h"

namespace vq::ui {

namespace {

// A variable set to empty text counts as not set.
bool set(const char* v) {
    return v && *v;
}

// Platforms Qt runs without any display server.
bool needsNoDisplay(std::string_view platform) {
    // The prefix tests accept a platform name followed by a colon and options.
    return platform == "offscreen" || platform == "minimal" || platform.rfind("offscreen:", 0) == 0 ||
           platform.rfind("minimal:", 0) == 0;
}

} // namespace

const char* uiBackendName(UiBackend backend) {
    return backend == UiBackend::Qt ? "qt" : "headless";
}

// A headless request wins before any display is looked at. Otherwise a display-free Qt platform is
// preferred, then DISPLAY, then WAYLAND_DISPLAY.
UiChoice ChooseUi(const EnvironmentReader& env) {
    UiChoice c;
    const char* ui = env("VQ_UI");
    const std::string wanted = set(ui) ? ui : "auto";
    if (wanted == "headless") {
        c.reason = "VQ_UI=headless";
        return c;
    }
    // An unknown VQ_UI value acts like "auto" but is noted in the reason. VQ_UI=foo with
    // DISPLAY=:1 and no QT_QPA_PLATFORM gives Qt on xcb with "DISPLAY=:1, VQ_UI=foo unknown".
    const bool known = wanted == "auto" || wanted == "qt";
    const char* qpa = env("QT_QPA_PLATFORM");
    const char* display = env("DISPLAY");
    const char* wayland = env("WAYLAND_DISPLAY");
    std::string why;
    if (set(qpa) && needsNoDisplay(qpa)) {
        why = std::string("QT_QPA_PLATFORM=") + qpa;
    } else if (set(display)) {
        why = std::string("DISPLAY=") + display;
    } else if (set(wayland)) {
        why = std::string("WAYLAND_DISPLAY=") + wayland + " through XWayland";
    } else {
        c.reason = wanted == "qt" ? "VQ_UI=qt but no display" : "no display";
        if (!known) c.reason += ", VQ_UI=" + wanted + " unknown";
        return c;
    }
    c.backend = UiBackend::Qt;
    c.platform = set(qpa) ? qpa : "xcb";
    c.reason = known ? why : why + ", VQ_UI=" + wanted + " unknown";
    return c;
}

} // namespace vq::ui
