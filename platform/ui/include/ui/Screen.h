#pragma once
// A screen: its frame among the screens and the area windows may use (without the menu bar or
// the task bar).
#include "ui/Geometry.h"

namespace vq::ui {

struct Screen {
    Rect frame{0, 0, 1920, 1080};
    Rect visibleFrame{0, 25, 1920, 1055};
    double scale = 1;
    bool operator==(const Screen&) const = default;
};

} // namespace vq::ui
