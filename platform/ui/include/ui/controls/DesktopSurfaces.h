#pragma once
// Windows of the Win32 layer hung under its desktop window (a video pane in full screen) shown as
// model windows: each visible one gets a borderless model window at its screen rectangle, holding
// one surface view that fills it and takes the keys; the model window goes when the Win32 window
// leaves the desktop, hides or goes. Looked at on the UI thread once per refresh.
#include <memory>
#include <unordered_map>

#include "ui/Application.h"
#include "ui/Loop.h"
#include "ui/controls/SurfaceView.h"

namespace vq::ui {

class DesktopSurfaces {
public:
    explicit DesktopSurfaces(Application& app, double refreshSec = SurfaceView::kDefaultRefreshSec);
    ~DesktopSurfaces();
    DesktopSurfaces(const DesktopSurfaces&) = delete;
    DesktopSurfaces& operator=(const DesktopSurfaces&) = delete;

    // Follows the desktop's windows now (the refresh timer calls this).
    void follow();
    // The model window showing hwnd, or null.
    Window* windowFor(HWND hwnd) const;
    size_t count() const { return shown_.size(); }

private:
    struct Shown {
        std::unique_ptr<Window> window;
        std::shared_ptr<SurfaceView> view;
        RECT rect{};
    };
    Application& app_;
    double refreshSec_;
    std::unordered_map<HWND, Shown> shown_;
    Timer timer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vq::ui
