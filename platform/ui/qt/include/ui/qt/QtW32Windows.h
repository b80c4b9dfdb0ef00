#pragma once
// Top-level W32 windows (the skin windows of the Windows application) shown as Qt top-level
// widgets. After every pass of the loop each followed window's widget takes the window's rectangle,
// title, visibility and enabled state; the pointer, wheel and keys a person gives the widget reach
// the window through the input bridge, posted into the loop and never sent inside the Qt handler.
// So a press in a skin's caption band moves the window (the bridge's WM_NCHITTEST answer), and
// the widget then follows it; the close button posts WM_CLOSE.
//
// A QApplication must exist on the UI thread, whose W32 queue the loop runs on.
#include <memory>
#include <unordered_map>

#include "ui/Loop.h"
#include "w32/windows.h"

class QWidget;

namespace vq::ui::qt {

class QtW32Windows {
public:
    explicit QtW32Windows(Loop& loop);
    ~QtW32Windows();
    QtW32Windows(const QtW32Windows&) = delete;
    QtW32Windows& operator=(const QtW32Windows&) = delete;

    // Mirrors a top-level window from now on; it goes with the window.
    void follow(HWND top);
    void forget(HWND top);
    // The widget of a followed window, or null.
    QWidget* widgetFor(HWND top) const;
    // Brings every followed window's widget up to date now (done at each pass end).
    void sync();

private:
    Loop& loop_;
    int hook_ = 0;
    std::unordered_map<HWND, QWidget*> widgets_;
    std::shared_ptr<bool> alive_;
};

} // namespace vq::ui::qt
