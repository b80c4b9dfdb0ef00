// The screens the windows are placed on: the main screen first, then the others.
#pragma once

#include <string>
#include <vector>

namespace vq::ui {

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ScreenRect&) const = default;
};

struct ScreenInfo {
    ScreenRect frame;   // the whole screen in global coordinates
    ScreenRect visible; // without menu bars, docks and panels
    double scale = 1.0; // device pixels per point
    bool operator==(const ScreenInfo&) const = default;
};

class Screens {
public:
    virtual ~Screens() = default;
    // Never empty: element 0 is the main screen.
    virtual std::vector<ScreenInfo> screens() const = 0;
    ScreenInfo mainScreen() const { return screens().front(); }
};

// "WIDTHxHEIGHT" as VQ_SCREEN_SIZE gives it; false for anything else (each side 1 to 32767).
bool ParseScreenSize(const std::string& text, int& width, int& height);

// The real screens of the headless system: one screen of the VQ_SCREEN_SIZE setting (default
// 1920x1080, the size the Win32 layer's desktop has), visible all over.
class SettingScreens final : public Screens {
public:
    std::vector<ScreenInfo> screens() const override;
};

// The double: the screens a test sets (one 1920x1080 screen until then).
class FixedScreens final : public Screens {
public:
    FixedScreens();
    std::vector<ScreenInfo> screens() const override { return list; }
    std::vector<ScreenInfo> list;
};

} // namespace vq::ui
