// The application: windows and their order, the key window, passes and the journal, modal sessions.
#include "ui/Application.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vq::ui {

namespace {
Application* running = nullptr;
} // namespace

// One application at a time: a second one aborts the process. The pass hook and the quit handler
// capture this object, so the destructor must take both away.
Application::Application(Loop& loop) : loop_(loop), animator_(loop) {
    loop.checkUiThread("Application::Application");
    if (running) {
        std::fprintf(stderr, "vq::ui: a second ui::Application while one runs\n");
        std::abort();
    }
    running = this;
    passHook_ = loop_.addPassHook([this] { endPass(); });
    loop_.setQuitHandler([this](int) { terminate(); });
}

// The hooks go first, so the loop can't call into a half-destroyed object. The running pointer
// goes last, so shared() still works in the completions called here.
Application::~Application() {
    loop_.removePassHook(passHook_);
    loop_.setQuitHandler(nullptr);
    // Sessions still open complete (their windows may be gone already).
    while (!sessions_.empty()) {
        // Moved out and removed before its completion runs, so each session completes once. Unlike
        // endModal, this touches no window.
        ModalSession s = std::move(sessions_.back());
        sessions_.pop_back();
        if (s.completion) s.completion(ModalResult::Aborted);
    }
    running = nullptr;
}

Application& Application::shared() {
    if (!running) {
        std::fprintf(stderr, "vq::ui: no ui::Application runs\n");
        std::abort();
    }
    return *running;
}

// Null when no application runs, where shared() aborts.
Application* Application::current() {
    return running;
}

// A view may be queued more than once; endPass asks each one again whether it still needs drawing.
void Application::needsDisplay(View* v) {
    dirty_.push_back(v);
}

void Application::endPass() {
    // Drawing first, so a backend gets the new drawing with the other changes of the pass.
    for (int round = 0; round < 4 && !dirty_.empty(); ++round) {
        // Takes the whole list, so views marked while others draw go into the next round. Four
        // rounds at most keep views that mark each other from holding up the pass; what is left
        // waits in the list for the next one.
        std::vector<View*> views = std::exchange(dirty_, {});
        for (View* v : views)
            if (v->needsDisplay()) v->displayNow();
    }
    if (!journal_.pending()) return;
    // Drained even when there is no sink, so changes don't pile up.
    std::vector<Change> changes = journal_.drain();
    if (sink_) sink_(changes);
}

void Application::setScreens(std::vector<Screen> screens) {
    checkUiThread("Application::setScreens");
    // An empty list is replaced by one default screen, so there is a first screen to ask for.
    if (screens.empty()) screens.push_back(Screen{});
    screens_ = std::move(screens);
    changed(Property::Frame);
}

Window* Application::findWindow(const std::string& name) const {
    for (Window* w : windows_)
        if (w->name() == name) return w;
    return nullptr;
}

// order_ runs from front to back, so the first match is the topmost window.
Window* Application::windowAt(Point screen) const {
    for (Window* w : order_)
        if (w->alpha() > 0 && w->frame().contains(screen)) return w; // a window faded out lets clicks through
    return nullptr;
}

void Application::windowMade(Window* w) {
    windows_.push_back(w);
}

void Application::windowGone(Window* w) {
    // A session of a window that goes completes; one that has it as owner loses its owner.
    for (size_t i = sessions_.size(); i-- > 0;)
        if (sessions_[i].window == w) endModal(*w, ModalResult::Aborted);
    // With the owner cleared, a later endModal neither lowers the hold count of a window that has
    // gone nor makes it key.
    for (auto& s : sessions_)
        if (s.owner == w) s.owner = nullptr;
    for (Window* other : windows_)
        if (other->owner_ == w) other->owner_ = nullptr;
    std::erase(windows_, w);
    std::erase(order_, w);
    // Unlike orderOut, this tells no delegate and picks no successor for the key.
    if (keyWindow_ == w) keyWindow_ = nullptr;
    if (dragWindow_ == w) dragWindow_ = nullptr;
    if (capturedWindow_ == w) {
        capturedWindow_ = nullptr;
        captured_ = nullptr;
    }
    // What is captured can be the window itself and not one of its views.
    if (captured_ == w) captured_ = nullptr;
}

void Application::viewGone(View* v) {
    std::erase(dirty_, v);
    viewDetached(v);
}

// Clears references to the view and everything below it, since the capture or the focus may sit
// deep in the subtree. No responder is told of the loss. A queued redraw stays; only viewGone
// removes that, for its own view.
void Application::viewDetached(View* root) {
    std::vector<View*> subtree;
    std::function<void(View*)> collect = [&](View* v) {
        subtree.push_back(v);
        for (auto& s : v->subviews())
            collect(s.get());
    };
    collect(root);
    auto inTree = [&](const Responder* r) { return std::find(subtree.begin(), subtree.end(), r) != subtree.end(); };
    if (captured_ && inTree(captured_)) {
        captured_ = nullptr;
        capturedWindow_ = nullptr;
    }
    std::erase_if(inside_, [&](const Inside& i) { return inTree(i.view); });
    for (Window* w : windows_)
        if (w->firstResponder_ && inTree(w->firstResponder_)) w->firstResponder_ = nullptr;
}

void Application::orderFront(Window* w) {
    std::erase(order_, w);
    // In front of its level, behind higher levels.
    auto it = std::find_if(order_.begin(), order_.end(), [w](Window* o) { return o->level_ <= w->level_; });
    // With levels 3, 1, 1, 0 in the list, a window of level 1 goes in at index 1, ahead of its
    // equals and behind the 3.
    order_.insert(it, w);
    if (!w->visible_) {
        w->visible_ = true;
        w->changed(Property::Shown);
    }
    w->changed(Property::Order);
    // Owned windows stay in front of their owner.
    for (Window* o : std::vector<Window*>(windows_))
        if (o->owner_ == w && o->visible_) orderFront(o);
}

void Application::orderOut(Window* w) {
    // Owned windows go first, at any depth. The list is copied because the delegates called on the
    // way may make or destroy windows.
    for (Window* o : std::vector<Window*>(windows_))
        if (o->owner_ == w && o->visible_) orderOut(o);
    std::erase(order_, w);
    if (w->visible_) {
        w->visible_ = false;
        w->changed(Property::Shown);
    }
    if (dragWindow_ == w) dragWindow_ = nullptr;
    if (keyWindow_ == w) {
        // The window has already left order_, so the search below can't pick it again. If no other
        // window takes input, there is no key window.
        keyWindow_ = nullptr;
        w->changed(Property::Key);
        if (w->delegate_) w->delegate_->windowDidResignKey(*w);
        // The key goes to the front-most window that takes input.
        for (Window* o : order_)
            if (o->acceptsInput()) {
                makeKey(o);
                break;
            }
    }
}

// Null is accepted and leaves no key window. Whether the window takes input isn't checked here;
// orderOut and endModal ask that before they call.
void Application::makeKey(Window* w) {
    if (keyWindow_ == w) return;
    Window* old = keyWindow_;
    // Set before either delegate is told, so both already see the new key window. The old one
    // hears first.
    keyWindow_ = w;
    if (old) {
        old->changed(Property::Key);
        if (old->delegate_) old->delegate_->windowDidResignKey(*old);
    }
    if (w) {
        w->changed(Property::Key);
        if (w->delegate_) w->delegate_->windowDidBecomeKey(*w);
    }
}

// ---- Modal sessions --------------------------------------------------------------------------------

bool Application::blockedBySession(const Window* w) const {
    // The innermost application-wide session lets only its window and the windows it owns through.
    for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) {
        // Sheets and dialogs are passed over: they hold only their owner, through sessionHolds_.
        if (it->kind != SessionKind::Application) continue;
        // Walks up the owners. If C is owned by B and B by the session's window, C gets through; a
        // window whose chain ends without meeting the session's window is blocked.
        for (const Window* o = w; o; o = o->owner_)
            if (o == it->window) return false;
        return true;
    }
    return false;
}

bool Application::inModalSession(const Window& window) const {
    return std::any_of(sessions_.begin(), sessions_.end(), [&](const ModalSession& s) { return s.window == &window; });
}

void Application::beginSession(SessionKind kind, Window& window, Window* owner, std::function<void(int)> completion) {
    if (terminated_ || inModalSession(window)) {
        // Nothing can be shown any more, or the window is in a session already: done at once.
        if (completion) completion(ModalResult::Aborted);
        return;
    }
    ModalSession s;
    s.id = nextSession_++;
    s.kind = kind;
    s.window = &window;
    s.owner = owner;
    s.completion = std::move(completion);
    if (owner) {
        window.setOwner(owner);
        // Several sessions may hold one owner. The count reports a change of Enabled only on going
        // from 0 to 1 here and back to 0 in endModal.
        if (owner->sessionHolds_++ == 0) owner->changed(Property::Enabled);
        if (kind == SessionKind::Sheet) {
            const Rect of = owner->frame(), f = window.frame();
            // Centred across the owner, just under its title bar: an owner at x 100 and 400 wide
            // puts a sheet 200 wide at x 200.
            window.setFrameOrigin({of.x + (of.width - f.width) / 2, of.y + owner->titleBarHeight()});
        }
    }
    // Listed before the window comes up, so blockedBySession already counts the session while the
    // window is made key.
    sessions_.push_back(std::move(s));
    window.makeKeyAndOrderFront();
}

// Returns at once and doesn't wait for the window to close; the result arrives through the
// completion.
void Application::runModal(Window& window, std::function<void(int)> completion) {
    checkUiThread("Application::runModal");
    beginSession(SessionKind::Application, window, nullptr, std::move(completion));
}

void Application::beginSheet(Window& sheet, Window& owner, std::function<void(int)> completion) {
    checkUiThread("Application::beginSheet");
    beginSession(SessionKind::Sheet, sheet, &owner, std::move(completion));
}

// Holds the owner as a sheet does, but leaves the window where it is.
void Application::beginDialog(Window& dialog, Window& owner, std::function<void(int)> completion) {
    checkUiThread("Application::beginDialog");
    beginSession(SessionKind::Dialog, dialog, &owner, std::move(completion));
}

// Returns false, with no completion called, if the window is in no session.
bool Application::endModal(Window& window, int result) {
    checkUiThread("Application::endModal");
    auto it =
        std::find_if(sessions_.rbegin(), sessions_.rend(), [&](const ModalSession& s) { return s.window == &window; });
    if (it == sessions_.rend()) return false;
    ModalSession s = std::move(*it);
    // The base of a reverse iterator points one past its element, hence the next. The session is
    // removed before any callback, so a completion may open a new one on the same window.
    sessions_.erase(std::next(it).base());
    orderOut(&window);
    if (s.owner) {
        if (--s.owner->sessionHolds_ == 0) {
            s.owner->changed(Property::Enabled);
            // The key goes back to the owner only when the last session holding it has ended.
            if (s.owner->visible_ && s.owner->acceptsInput()) makeKey(s.owner);
        }
    }
    // After the window has gone from the screen, once.
    if (s.completion) s.completion(result);
    return true;
}

void Application::terminate() {
    checkUiThread("Application::terminate");
    if (terminated_) return;
    // Set before the sessions end, so a completion that tries to begin another gets Aborted at
    // once and the loop below can finish.
    terminated_ = true;
    while (!sessions_.empty())
        endModal(*sessions_.back().window, ModalResult::Aborted);
    // The hooks are moved out first, so one that registers another doesn't change the list being
    // walked.
    for (auto& hook : std::exchange(terminateHooks_, {}))
        hook();
}

} // namespace vq::ui
