#pragma once
// The application of the UI model: one per UI thread at a time, on a Loop. It knows the screens and
// windows (z-order, key window), delivers input (hit test, responder chain, pointer capture, drag
// loop, tracking areas, cursor, first responder and Tab), keeps the modal sessions, the animations
// and the change journal, drained at the end of every pass of the loop.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/Animation.h"
#include "ui/Loop.h"
#include "ui/Screen.h"
#include "ui/Window.h"

namespace vq::ui {

// Results a modal session completes with; dialogs add their own (button ids, 1 and 0 for OK and
// Cancel).
namespace ModalResult {
constexpr int OK = 1;
constexpr int Cancel = 0;
constexpr int Stop = -1000;
constexpr int Aborted = -1001; // the application ended with the session open
constexpr int Continue = -1002;
} // namespace ModalResult
// "OK", "cancel", "stop", "aborted", "continue", or the number.
std::string modalResultName(int result);

enum class SessionKind : uint8_t {
    Application, // every other window refuses input
    Sheet,       // over its owner window, which is disabled; shown at the owner's top
    Dialog,      // a window over its owner, which is disabled
};

struct ModalSession {
    uint64_t id = 0;
    SessionKind kind = SessionKind::Application;
    Window* window = nullptr;
    Window* owner = nullptr;
    std::function<void(int)> completion;
};

class Application : public Object {
public:
    explicit Application(Loop& loop);
    ~Application() override;
    const char* className() const override { return "Application"; }

    // The running application; shared() aborts when there is none.
    static Application& shared();
    static Application* current();

    Loop& loop() const { return loop_; }
    Journal& journal() { return journal_; }
    Animator& animator() { return animator_; }
    // Receives the journal at the end of every pass that changed something.
    void setJournalSink(std::function<void(const std::vector<Change>&)> sink) { sink_ = std::move(sink); }
    // Ends a pass now: redraws what needs it and drains the journal to the sink (the loop does this
    // after every pass).
    void endPass();

    const std::vector<Screen>& screens() const { return screens_; }
    void setScreens(std::vector<Screen> screens);
    const Screen& mainScreen() const { return screens_.front(); }

    const std::vector<Window*>& windows() const { return windows_; }      // in creation order
    const std::vector<Window*>& orderedWindows() const { return order_; } // shown, front first
    Window* keyWindow() const { return keyWindow_; }
    Window* findWindow(const std::string& name) const;
    // The shown window at a screen point that would get a click there, or null.
    Window* windowAt(Point screen) const;

    // Input at a point of the screens.
    void mouse(EventType type, Point screen, int clickCount = 1, unsigned modifiers = 0);
    void wheel(Point screen, double deltaX, double deltaY, unsigned modifiers = 0);
    void key(EventType type, Key key, std::string characters = {}, unsigned modifiers = 0);
    Point pointer() const { return pointer_; }
    Cursor cursor() const { return cursor_; }
    // The responder that got the last mouse-down: drags and the release go to it wherever the
    // pointer is.
    Responder* capturedResponder() const { return captured_; }
    Window* draggedWindow() const { return dragWindow_; }

    // Modal sessions nest without a nested loop: each begins, disables what it blocks and returns;
    // endModal hides the window, re-enables the owner and then runs the completion once.
    void runModal(Window& window, std::function<void(int)> completion);
    void beginSheet(Window& sheet, Window& owner, std::function<void(int)> completion);
    void beginDialog(Window& dialog, Window& owner, std::function<void(int)> completion);
    bool endModal(Window& window, int result);
    const std::vector<ModalSession>& modalSessions() const { return sessions_; }
    bool inModalSession(const Window& window) const;

    // Ending the application: every session completes, innermost first, with ModalResult::Aborted,
    // then the terminate hooks run once. The W32 queue's quit message ends it too.
    void terminate();
    bool isTerminated() const { return terminated_; }
    void addTerminateHook(std::function<void()> fn) { terminateHooks_.push_back(std::move(fn)); }

private:
    friend class Window;
    friend class View;
    void windowMade(Window* w);
    void windowGone(Window* w);
    void viewGone(View* v);
    void viewDetached(View* v); // v and its subviews left their window
    void needsDisplay(View* v);
    void orderFront(Window* w);
    void orderOut(Window* w);
    void makeKey(Window* w);
    bool blockedBySession(const Window* w) const;
    void beginSession(SessionKind kind, Window& window, Window* owner, std::function<void(int)> completion);
    void updateTracking(Point screen);
    void deliverToChain(Responder* first, const Event& e);
    Event makeEvent(EventType type, Window* w, Point screen, int clicks, unsigned modifiers) const;

    Loop& loop_;
    Journal journal_;
    Animator animator_;
    std::function<void(const std::vector<Change>&)> sink_;
    int passHook_ = 0;
    std::vector<Screen> screens_{Screen{}};
    std::vector<Window*> windows_;
    std::vector<Window*> order_;
    Window* keyWindow_ = nullptr;
    std::vector<View*> dirty_;
    Point pointer_;
    Cursor cursor_ = Cursor::Arrow;
    Responder* captured_ = nullptr;
    Window* capturedWindow_ = nullptr;
    Window* dragWindow_ = nullptr;
    struct Inside {
        View* view;
        uint64_t area;
        bool operator==(const Inside&) const = default;
    };
    std::vector<Inside> inside_;
    std::vector<ModalSession> sessions_;
    uint64_t nextSession_ = 1;
    bool terminated_ = false;
    std::vector<std::function<void()>> terminateHooks_;
};

} // namespace vq::ui
