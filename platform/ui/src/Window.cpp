/*
 * Implements a window as a frame around two view trees, a title bar strip and the content below
 * it. Setters store a value and report it through changed(), and a change of size lays both roots
 * out again. Stacking, key status, modal sessions and drags are shared between windows, so those
 * calls go to the Application. Focus belongs to the window: firstResponder_ holds it, and keyboard
 * traversal builds its list of views anew at each step, so it follows the current layout.
 */
#include "ui/Window.h"

#include <algorithm>
#include <functional>

#include "ui/Application.h"

namespace vq::ui {

namespace {
int64_t now() {
    return Application::shared().loop().nowUs();
}
} // namespace

Window::Window(std::string name, Rect frame, unsigned style)
    : name_(std::move(name)), frame_(frame), style_(style), content_(std::make_shared<View>("content")),
      titleBar_(std::make_shared<View>("titleBar")) {
    checkUiThread("Window::Window");
    content_->setWindowRoot(this);
    titleBar_->setWindowRoot(this);
    layoutRoots();
    // Comes last, so the application meets a window whose two roots are attached and laid out.
    Application::shared().windowMade(this);
}

Window::~Window() {
    if (Application* app = Application::current()) app->windowGone(this);
    // Both roots are shared and may outlive the window, so their pointers back to it are cleared.
    content_->setWindowRoot(nullptr);
    titleBar_->setWindowRoot(nullptr);
}

// A 400 by 300 window with a strip of 22 gets a title bar of 400 by 22 and content of 400 by 278
// starting at y 22. With no strip the title bar is hidden and the content fills the window.
// Content height stops at zero when the window is lower than the strip.
void Window::layoutRoots() {
    const Rect f = frame();
    const double strip = titleBarHeight();
    titleBar_->setFrame({0, 0, f.width, strip});
    titleBar_->setHidden(strip <= 0);
    content_->setFrame({0, strip, f.width, std::max(0.0, f.height - strip)});
}

void Window::setName(std::string n) {
    checkUiThread("Window::setName");
    name_ = std::move(n);
    changed(Property::Name);
}

void Window::setTitle(std::string t) {
    checkUiThread("Window::setTitle");
    title_ = std::move(t);
    changed(Property::Title);
}

Rect Window::frame() const {
    return frameAnim_.running ? frameAnim_.at(now()) : frame_;
}

void Window::setFrame(const Rect& r) {
    checkUiThread("Window::setFrame");
    if (frameAnim_.running) {
        Application::shared().animator().cancel(this, Property::Frame);
        frameAnim_.running = false;
    }
    if (r == frame_) return;
    // Both comparisons need the old frame_, so they are made before it is replaced.
    const bool resized = !(r.size() == frame_.size());
    const bool moved = !(r.origin() == frame_.origin());
    frame_ = r;
    changed(Property::Frame);
    // Done before the delegate is called, so windowDidResize finds the content at its new size.
    if (resized) layoutRoots();
    if (delegate_ && resized) delegate_->windowDidResize(*this);
    // delegate_ is tested again because the resize callback may have cleared it.
    if (delegate_ && moved) delegate_->windowDidMove(*this);
}

void Window::setFrameOrigin(Point p) {
    setFrame({p.x, p.y, frame_.width, frame_.height});
}

void Window::center() {
    checkUiThread("Window::center");
    const Rect v = screen().visibleFrame;
    // A 400 by 300 window on a visible frame of 1000 by 800 at (0, 0) goes to (300, 250). The
    // visible frame's own origin is added, so this also works on a second screen.
    setFrameOrigin({v.x + (v.width - frame_.width) / 2, v.y + (v.height - frame_.height) / 2});
}

Rect Window::contentRect() const {
    const Rect f = frame();
    const double strip = titleBarHeight();
    return {0, strip, f.width, std::max(0.0, f.height - strip)};
}

void Window::setContentView(std::shared_ptr<View> v) {
    checkUiThread("Window::setContentView");
    // Null is ignored, so the window keeps a content view at all times.
    if (!v) return;
    v->removeFromSuperview();
    content_->setWindowRoot(nullptr);
    // Called while content_ still holds the old view, since the assignment below may destroy it.
    if (Application* app = Application::current()) app->viewDetached(content_.get());
    content_ = std::move(v);
    content_->setWindowRoot(this);
    layoutRoots();
    changed(Property::Subviews);
}

double Window::alpha() const {
    return alphaAnim_.running ? alphaAnim_.at(now()) : alpha_;
}

void Window::setAlpha(double a) {
    checkUiThread("Window::setAlpha");
    a = std::clamp(a, 0.0, 1.0);
    if (alphaAnim_.running) {
        Application::shared().animator().cancel(this, Property::Alpha);
        alphaAnim_.running = false;
    }
    if (a == alpha_) return;
    alpha_ = a;
    changed(Property::Alpha);
}

void Window::animateAlpha(double to, double sec, std::function<void()> done) {
    checkUiThread("Window::animateAlpha");
    Application::shared().animator().animate<double>(
        this, Property::Alpha, alphaAnim_, alpha(), std::clamp(to, 0.0, 1.0), sec, [this] { changed(Property::Alpha); },
        [this](const double& value) {
            alpha_ = value;
            changed(Property::Alpha);
        },
        std::move(done));
}

void Window::animateFrame(const Rect& to, double sec, std::function<void()> done) {
    checkUiThread("Window::animateFrame");
    Application::shared().animator().animate<Rect>(
        this, Property::Frame, frameAnim_, frame(), to, sec, [this] { changed(Property::Frame); },
        [this](const Rect& value) {
            // Measured before frame_ changes. The roots are laid out again on a resize, but the
            // delegate is not called from here.
            const bool resized = !(value.size() == frame_.size());
            frame_ = value;
            changed(Property::Frame);
            if (resized) layoutRoots();
        },
        std::move(done));
}

void Window::setOpaque(bool o) {
    checkUiThread("Window::setOpaque");
    opaque_ = o;
    changed(Property::Opaque);
}

void Window::setHasShadow(bool s) {
    checkUiThread("Window::setHasShadow");
    shadow_ = s;
    changed(Property::Shadow);
}

void Window::setCornerRadius(double r) {
    checkUiThread("Window::setCornerRadius");
    cornerRadius_ = std::max(0.0, r);
    changed(Property::Corner);
}

void Window::setStyle(unsigned s) {
    checkUiThread("Window::setStyle");
    style_ = s;
    changed(Property::Style);
    layoutRoots();
}

void Window::setLevel(int l) {
    checkUiThread("Window::setLevel");
    level_ = l;
    changed(Property::Level);
    // A visible window is ordered again so its place follows the new level; a hidden one only
    // stores it.
    if (visible_) Application::shared().orderFront(this);
}

void Window::setMovableByBackground(bool m) {
    checkUiThread("Window::setMovableByBackground");
    movableByBackground_ = m;
    changed(Property::Movable);
}

void Window::setOwner(Window* w) {
    checkUiThread("Window::setOwner");
    // Walks up from the proposed owner, so owning itself, directly or through others, is refused
    // without a report. orderBack recurses from owner to owned and would not end on a cycle. Null
    // passes and clears the owner.
    for (Window* o = w; o; o = o->owner_)
        if (o == this) return; // no cycle
    owner_ = w;
    changed(Property::Owner);
}

void Window::setEnabled(bool e) {
    checkUiThread("Window::setEnabled");
    if (e == enabled_) return;
    enabled_ = e;
    changed(Property::Enabled);
}

bool Window::acceptsInput() const {
    return visible_ && isEnabled() && !Application::shared().blockedBySession(this);
}

bool Window::isKey() const {
    return Application::shared().keyWindow() == this;
}

void Window::orderFront() {
    checkUiThread("Window::orderFront");
    Application::shared().orderFront(this);
}

void Window::orderBack() {
    checkUiThread("Window::orderBack");
    Application& app = Application::shared();
    app.orderFront(this);
    auto& order = app.order_;
    std::erase(order, this);
    // Behind every window of its level and above, in front of lower levels.
    auto it = std::find_if(order.begin(), order.end(), [this](Window* w) { return w->level_ < level_; });
    // order_ runs from front to back. Among levels 3, 0 and -1, a window of level 0 goes in just
    // before the -1; with no lower level it goes to the end.
    order.insert(it, this);
    // What it owns goes back with it, just in front of it.
    std::function<void(Window*)> keepOwnedInFront = [&](Window* owner) {
        // Walks windows_ rather than order, which is being changed inside the loop. Each owned
        // window is put directly before its owner, so the last one handled ends up nearest to it.
        for (Window* o : app.windows_) {
            if (o->owner_ != owner || !o->visible_) continue;
            std::erase(order, o);
            order.insert(std::find(order.begin(), order.end(), owner), o);
            keepOwnedInFront(o);
        }
    };
    keepOwnedInFront(this);
    changed(Property::Order);
}

void Window::makeKeyAndOrderFront() {
    checkUiThread("Window::makeKeyAndOrderFront");
    Application& app = Application::shared();
    app.orderFront(this);
    app.makeKey(this);
}

void Window::orderOut() {
    checkUiThread("Window::orderOut");
    Application::shared().orderOut(this);
}

// The polite form of close(): it returns false, leaving the window open, when the style lacks
// Closable or the delegate refuses. close() itself asks nobody.
bool Window::performClose() {
    checkUiThread("Window::performClose");
    if (!(style_ & Closable)) return false;
    if (delegate_ && !delegate_->windowShouldClose(*this)) return false;
    close();
    return true;
}

void Window::close() {
    checkUiThread("Window::close");
    // Told first in both cases below. A window in a modal session ends that session with Cancel
    // instead of being ordered out here.
    if (delegate_) delegate_->windowWillClose(*this);
    Application& app = Application::shared();
    if (app.inModalSession(*this))
        app.endModal(*this, ModalResult::Cancel);
    else
        app.orderOut(this);
}

void Window::performDrag() {
    checkUiThread("Window::performDrag");
    Application& app = Application::shared();
    app.dragWindow_ = this;
    // Capture is dropped so that the drag, not the view that held the mouse, owns what follows.
    app.captured_ = nullptr;
    app.capturedWindow_ = nullptr;
}

bool Window::makeFirstResponder(Responder* r) {
    checkUiThread("Window::makeFirstResponder");
    // A refusal leaves the present first responder in place. Null is allowed and clears the focus,
    // and passing the window itself means the same.
    if (r && r != this && !r->acceptsFirstResponder()) return false;
    if (r == this) r = nullptr;
    if (r == firstResponder_) return true;
    Responder* old = firstResponder_;
    // Set before the old responder is told, so its callbacks already see the new one and may move
    // the focus again.
    firstResponder_ = r;
    changed(Property::FirstResponder);
    if (old) {
        old->didResignFirstResponder();
        old->focusChanged(false);
    }
    // If a callback above moved the focus elsewhere, r no longer has it and must not be told that
    // it does.
    if (r && firstResponder_ == r) r->focusChanged(true);
    return true;
}

std::vector<View*> Window::keyViewLoop() {
    std::vector<View*> all;
    std::function<void(View&)> collect = [&](View& v) {
        // A hidden view takes its whole subtree out, while a disabled one drops only itself and
        // its subviews are still visited.
        if (v.isHidden()) return;
        if (v.acceptsFirstResponder() && v.isEnabled()) all.push_back(&v);
        for (auto& s : v.subviews())
            collect(*s);
    };
    collect(*titleBar_);
    collect(*content_);
    // Reading order by window position: views at (10, 50), (200, 50) and (10, 20) come out as
    // third, first, second. Views at the same point keep their tree order.
    std::stable_sort(all.begin(), all.end(), [](View* a, View* b) {
        const Rect fa = a->frameInWindow(), fb = b->frameInWindow();
        return fa.y != fb.y ? fa.y < fb.y : fa.x < fb.x;
    });
    // Explicit links win: from the first view, follow nextKeyView while it leads to a key view.
    if (!all.empty() && all.front()->nextKeyView()) {
        std::vector<View*> chain;
        // Linked views missing from all, such as hidden or disabled ones, are stepped over. Key
        // views that no link reaches are left out of the result.
        for (View* v = all.front(); v && std::find(chain.begin(), chain.end(), v) == chain.end(); v = v->nextKeyView())
            if (std::find(all.begin(), all.end(), v) != all.end()) chain.push_back(v);
        return chain;
    }
    return all;
}

void Window::moveInKeyLoop(int step) {
    const std::vector<View*> loop = keyViewLoop();
    if (loop.empty()) return;
    auto it = std::find(loop.begin(), loop.end(), firstResponder_);
    // With no current key view, a forward step starts at the first and a backward step at the
    // last. Otherwise the size is added before the step so that going back wraps round: from 0 of
    // 3, (0 + 3 - 1) % 3 is 2.
    size_t next;
    if (it == loop.end())
        next = step > 0 ? 0 : loop.size() - 1;
    else
        next = (static_cast<size_t>(it - loop.begin()) + loop.size() + step) % loop.size();
    makeFirstResponder(loop[next]);
}

void Window::selectNextKeyView() {
    checkUiThread("Window::selectNextKeyView");
    moveInKeyLoop(1);
}

void Window::selectPreviousKeyView() {
    checkUiThread("Window::selectPreviousKeyView");
    moveInKeyLoop(-1);
}

// Root frames are in window coordinates, so p is passed on unchanged. The title bar is tried
// first.
View* Window::hitTest(Point p) {
    if (!titleBar_->isHidden())
        if (View* v = titleBar_->hitTest(p)) return v;
    return content_->hitTest(p);
}

// Picks the screen that shares the largest area with the window; a tie goes to the earlier one. A
// window off every screen gets the first, so the list must not be empty.
const Screen& Window::screen() const {
    const auto& screens = Application::shared().screens();
    const Screen* best = &screens.front();
    double bestArea = 0;
    for (const auto& s : screens) {
        const Rect i = s.frame.intersection(frame());
        if (i.width * i.height > bestArea) {
            bestArea = i.width * i.height;
            best = &s;
        }
    }
    return *best;
}

View* Window::findView(const std::string& name) {
    if (View* v = titleBar_->findDescendant(name)) return v;
    return content_->findDescendant(name);
}

// Only compares and clears the pointer. Unlike makeFirstResponder it calls nothing on r, so it can
// be used while r is being destroyed.
void Window::forgetResponder(Responder* r) {
    if (firstResponder_ == r) firstResponder_ = nullptr;
}

} // namespace vq::ui
