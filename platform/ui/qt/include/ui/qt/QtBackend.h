#pragma once
// The model in real windows: every shown model window becomes a Qt top-level widget and every view
// a child widget at the model's frame (the model is the layout). Widgets follow the change journal
// once per pass; what a user does to a widget is never applied in the Qt handler but posted into
// the model's loop as model input, and the widget then shows the model's answer.
//
// A QApplication must exist on the UI thread before the backend is made. Logic never depends on
// this library: the headless model stays the truth and the default.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/RunLoop.h"
#include "ui/Application.h"
#include "ui/services/Resources.h"

class QImage;
class QWidget;

namespace vq::ui::qt {

// Waits of a run loop or a W32 queue spent running Qt's event processing, so that nested runs keep
// windows painting and taking input. Posts, new timers and queue changes wake it.
class QtWaiter final : public RunLoopWaiter {
public:
    QtWaiter(); // on the UI thread, after the QApplication
    void wait(std::chrono::steady_clock::time_point deadline) override;
    void wake() override;
    // The same waits for the calling thread's W32 message queue (W32SetQueueWaiter).
    void installOnW32Queue();
    // The waiter must outlive its installation on the queue.
    static void removeFromW32Queue();

    struct State;

private:
    std::shared_ptr<State> state_;
};

class QtBackend {
public:
    // Images by resource name (of buttons, image views and recorded drawing) come from resources;
    // without it they show the placeholder. resources must outlive the backend.
    explicit QtBackend(Application& app, const Resources* resources = nullptr);
    ~QtBackend();
    QtBackend(const QtBackend&) = delete;
    QtBackend& operator=(const QtBackend&) = delete;

    // The widget mirroring a window or view; null when it has none (not shown, or gone).
    QWidget* widgetFor(const Object& object) const;
    // How many times the object's widget was brought up to date (once per pass at most).
    uint64_t updatesOf(const Object& object) const;
    // Brings every shown window up to date now (the backend does this itself at each pass end).
    void syncAll();

private:
    struct Mirror {
        QWidget* widget = nullptr;
        uint64_t parentId = 0;
        std::vector<uint64_t> children;
        uint64_t updates = 0;
        // Windows: the frames last given to the widget, newest last. A window system reports moves
        // late, so a report of any of them is the model's own move coming back, not the user's.
        std::vector<Rect> shown;
    };
    void onPass(const std::vector<Change>& changes);
    void syncWindow(Window& w);
    void dropWindow(uint64_t id);
    QWidget* ensureView(View& v, QWidget* parent, uint64_t parentId);
    void refreshView(View& v);
    void reconcileChildren(View& v);
    void drop(uint64_t id);
    QWidget* makeWidget(View& v, QWidget* parent);
    void hookInput(View& v, QWidget* w);
    View* findView(uint64_t id) const;
    Window* findWindow(uint64_t id) const;
    void clickAt(uint64_t viewId);
    void clickAt(uint64_t viewId, Point local);
    void mouseAt(uint64_t viewId, EventType type, Point local, int clicks = 1);
    void userMovedWindow(uint64_t id, Rect frame);
    void userFocused(uint64_t viewId);
    // Decoded once per name; a null image when it is missing or undecodable.
    const QImage& image(const std::string& name);

    Application& app_;
    const Resources* resources_;
    std::unordered_map<std::string, std::shared_ptr<QImage>> images_;
    std::unordered_map<uint64_t, Mirror> mirrors_;
    std::vector<uint64_t> windows_; // mirrored window ids
    std::vector<uint64_t> order_;   // the z-order last shown, front first
    std::shared_ptr<bool> alive_;
};

} // namespace vq::ui::qt
