// The model kept in step with the Win32 layer's windows: here the window handle is the truth. Each
// top-level window of the UI thread (neither a child nor message-only) has a model window that
// is named after the window's class and follows its rectangle, visibility (a minimised window is ordered out),
// enabling, text, style, top-most and tool flags, owner and activation; a skinned window's control tree is its content.
//
// Changes reach the model in a pass of the loop posted after the first change of a batch (the
// journal drains at its end, so a backend updates once per batch); sync() does it at once.
// What a person does to a model window goes back to the handle: the close button is SC_CLOSE,
// a move or resize of the model window moves the handle, and a press where the handle answers
// WM_NCHITTEST with HTCAPTION starts the model's drag loop (a skin's caption band).
// The mirror goes before the application it was made with.
#pragma once

#include <memory>

#include "ui/Application.h"
#include "w32/windows.h"

namespace vq::ui {

class W32WindowMirror {
public:
    // On the UI thread, whose windows it follows; windows already there are mirrored at once.
    explicit W32WindowMirror(Application& app);
    ~W32WindowMirror();
    W32WindowMirror(const W32WindowMirror&) = delete;
    W32WindowMirror& operator=(const W32WindowMirror&) = delete;

    // The mirror of the calling thread, or null.
    static W32WindowMirror* current();

    // The model window of a top-level window of the UI thread (made now when it has none yet), or
    // null for any other handle.
    Window* windowFor(HWND hwnd);
    // The handle a model window mirrors, or null.
    HWND handleFor(const Window& window) const;
    size_t count() const;

    // Brings every window that changed up to date now.
    void sync();

    // The window's content view (the skin's control tree); null gives it an empty view again.
    bool setContent(HWND hwnd, std::shared_ptr<View> content);

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace vq::ui
