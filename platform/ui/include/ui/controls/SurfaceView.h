#pragma once
// A view showing what a window of the Win32 layer draws (a video pane, a control hosted by a dialog
// or a page): the window's framebuffer with its shown children's, copied on the UI thread at most
// once per screen refresh and only when something in it changed, shown as the image view's shared
// picture (scaled into the view's frame by whoever paints it). The drawing threads never wait for
// it beyond one copy under each framebuffer's own lock.
//
// Pointer and keys over the view go through the input bridge to the window's child-most window
// there (double clicks by the bridge's own timing), so a pane's double click and Escape reach it.
#include <memory>
#include <vector>

#include "ui/Loop.h"
#include "ui/controls/Controls.h"
#include "w32/windows.h"

namespace vq::ui {

class SurfaceView : public ImageView {
public:
    static constexpr double kDefaultRefreshSec = 1.0 / 60;

    explicit SurfaceView(std::string name = {}, Rect frame = {});
    ~SurfaceView() override;
    const char* className() const override { return "SurfaceView"; }

    // The window shown (null: none); the copies start at once.
    void setSurface(HWND hwnd);
    HWND surface() const { return hwnd_; }
    // The screen's refresh interval, which bounds how often a copy is taken.
    void setRefreshIntervalSec(double sec);
    double refreshIntervalSec() const { return refreshSec_; }
    // Copies now when something changed (the refresh timer calls this); true when a copy was taken.
    bool refresh();
    // How many copies were taken (each one a new picture).
    uint64_t copies() const { return copies_; }

    bool acceptsFirstResponder() const override { return hwnd_ != nullptr; }
    void describe(State& s) const override;

protected:
    bool handle(const Event& e) override;

private:
    void restartTimer();
    // The window's screen point under a point of this view (scaled from the view to the window).
    POINT surfacePoint(Point inView) const;

    HWND hwnd_ = nullptr;
    double refreshSec_ = kDefaultRefreshSec;
    uint64_t stamp_ = 0;
    uint64_t copies_ = 0;
    Timer timer_;
    // Pictures reused once nobody else holds them (the view holds the newest; a painter may hold one).
    std::vector<std::shared_ptr<std::vector<uint8_t>>> pool_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace vq::ui
