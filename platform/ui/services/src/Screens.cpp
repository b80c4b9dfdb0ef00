/*
 * Reports a single screen with its origin at 0, 0 and a visible frame equal to its full frame.
 * SettingScreens takes the size from VQ_SCREEN_SIZE on each call and keeps 1920 by 1080 when that
 * is unset or does not parse.
 */
#include "ui/services/Screens.h"

#include <cstdlib>

namespace vq::ui {
namespace {

constexpr int kDefaultWidth = 1920;
constexpr int kDefaultHeight = 1080;

bool ParseSide(const std::string& text, int& value) {
    // Five digits give at most 99999, so v cannot overflow before the range check.
    if (text.empty() || text.size() > 5) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < 1 || v > 32767) return false;
    value = v;
    return true;
}

Screen WholeScreen(int width, int height) {
    Screen s;
    s.frame = {0, 0, static_cast<double>(width), static_cast<double>(height)};
    s.visibleFrame = s.frame;
    return s;
}

} // namespace

// Sets both sides or neither: "1280x" and "1280x720x2" fail and leave width and height alone.
bool ParseScreenSize(const std::string& text, int& width, int& height) {
    size_t x = text.find('x');
    if (x == std::string::npos) return false;
    int w = 0, h = 0;
    if (!ParseSide(text.substr(0, x), w) || !ParseSide(text.substr(x + 1), h)) return false;
    width = w;
    height = h;
    return true;
}

std::vector<Screen> SettingScreens::screens() const {
    int width = kDefaultWidth, height = kDefaultHeight;
    if (const char* setting = std::getenv("VQ_SCREEN_SIZE")) ParseScreenSize(setting, width, height);
    return {WholeScreen(width, height)};
}

FixedScreens::FixedScreens() : list{WholeScreen(kDefaultWidth, kDefaultHeight)} {}

} // namespace vq::ui
