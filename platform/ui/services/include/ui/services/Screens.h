// The screens the windows are placed on: the main screen first, then the others. They are the
// widget model's own screen records (Application::setScreens takes them as they are).
#pragma once

#include <string>
#include <vector>

#include "ui/Screen.h"

namespace vq::ui {

class Screens {
public:
    virtual ~Screens() = default;
    // Never empty: element 0 is the main screen.
    virtual std::vector<Screen> screens() const = 0;
    Screen mainScreen() const { return screens().front(); }
};

// "WIDTHxHEIGHT" as VQ_SCREEN_SIZE gives it; false for anything else (each side 1 to 32767).
bool ParseScreenSize(const std::string& text, int& width, int& height);

// The real screens of the headless system: one screen of the VQ_SCREEN_SIZE setting (default
// 1920x1080, the size the Win32 layer's desktop has), visible all over.
class SettingScreens final : public Screens {
public:
    std::vector<Screen> screens() const override;
};

// The double: the screens a test sets (one 1920x1080 screen until then).
class FixedScreens final : public Screens {
public:
    FixedScreens();
    std::vector<Screen> screens() const override { return list; }
    std::vector<Screen> list;
};

} // namespace vq::ui
