/*
 * Implements the view tree, from geometry and animation to drawing and hit testing. Setters check
 * the thread, store the value and report it through changed(), which feeds the journal. A parent
 * owns its subviews through shared pointers, while each subview points back with a raw superview_;
 * hit tests walk down the tree, and coordinate conversion and event routing walk up. Drawing is
 * deferred: setNeedsDisplay queues the view once, and displayNow later records a fresh canvas and
 * reports it only if it differs.
 */
#include "ui/View.h"

#include <algorithm>

#include "ui/Application.h"

namespace vq::ui {

namespace {
const char* const kCursorNames[] = {"inherit", "arrow",     "pointingHand",    "openHand",    "closedHand",
                                    "iBeam",   "crosshair", "resizeLeftRight", "resizeUpDown"};

int64_t now() {
    return Application::shared().loop().nowUs();
}

// One axis of an autoresizing mask: the flexible parts share the change in size.
void resizeAxis(double& pos, double& len, double delta, bool flexLow, bool flexLen, bool flexHigh) {
    // With a delta of 30 and a flexible low margin and length, the position moves by 15 and the
    // length grows by 15. With no flexible part both stay as they are, which also avoids dividing
    // by zero.
    const int parts = int(flexLow) + int(flexLen) + int(flexHigh);
    if (!parts) return;
    const double share = delta / parts;
    if (flexLow) pos += share;
    // A shrinking length stops at zero, and what it could not absorb is not passed to the margins.
    if (flexLen) len = std::max(0.0, len + share);
}
} // namespace

const char* cursorName(Cursor c) {
    const auto i = static_cast<size_t>(c);
    return i < std::size(kCursorNames) ? kCursorNames[i] : "?";
}

View::View(std::string name, Rect frame) : name_(std::move(name)), frame_(frame) {
    checkUiThread("View::View");
    // Queues the first draw. checkUiThread has already aborted if there is no application, so
    // shared() is not reached without one.
    Application::shared().needsDisplay(this);
}

View::~View() {
    if (Application* app = Application::current()) app->viewGone(this);
    // A subview held elsewhere can outlive this view, so its raw back pointer must be cleared.
    for (auto& v : subviews_)
        v->superview_ = nullptr;
}

void View::setName(std::string n) {
    checkUiThread("View::setName");
    name_ = std::move(n);
    changed(Property::Name);
}

void View::setTag(int t) {
    checkUiThread("View::setTag");
    tag_ = t;
    changed(Property::Tag);
}

void View::setUserData(std::string text) {
    checkUiThread("View::setUserData");
    userData_ = std::move(text);
    changed(Property::UserData);
}

// While an animation runs this is the frame at the present moment, which can differ from the
// stored frame_.
Rect View::frame() const {
    return frameAnim_.running ? frameAnim_.at(now()) : frame_;
}

void View::setFrame(const Rect& r) {
    checkUiThread("View::setFrame");
    // The animation is stopped before the comparison, so setting the frame already stored still
    // ends it.
    if (frameAnim_.running) {
        Application::shared().animator().cancel(this, Property::Frame);
        frameAnim_.running = false;
    }
    if (r == frame_) return;
    const Size old = frame_.size();
    frame_ = r;
    changed(Property::Frame);
    // Subview frames are relative to this view's origin, so a move alone leaves them and the
    // drawing untouched.
    if (!(old == r.size())) {
        resizeSubviews(old);
        setNeedsDisplay();
    }
}

// The new frame_ must be stored before this call, with the previous size passed in. If the width
// goes from 100 to 140, a subview with only FlexibleWidth grows by 40, and one with both side
// margins flexible moves right by 20. Each setFrame carries the change on to deeper levels.
void View::resizeSubviews(Size old) {
    const double dw = frame_.width - old.width, dh = frame_.height - old.height;
    for (auto& v : subviews_) {
        const unsigned m = v->autoresizing_;
        if (!m) continue;
        Rect f = v->frame_;
        resizeAxis(f.x, f.width, dw, m & FlexibleLeftMargin, m & FlexibleWidth, m & FlexibleRightMargin);
        resizeAxis(f.y, f.height, dh, m & FlexibleTopMargin, m & FlexibleHeight, m & FlexibleBottomMargin);
        v->setFrame(f);
    }
}

void View::setHidden(bool h) {
    checkUiThread("View::setHidden");
    if (h == hidden_) return;
    hidden_ = h;
    changed(Property::Hidden);
}

void View::setEnabled(bool e) {
    checkUiThread("View::setEnabled");
    if (e == enabled_) return;
    enabled_ = e;
    changed(Property::Enabled);
}

double View::alpha() const {
    return alphaAnim_.running ? alphaAnim_.at(now()) : alpha_;
}

void View::setAlpha(double a) {
    checkUiThread("View::setAlpha");
    a = std::clamp(a, 0.0, 1.0);
    if (alphaAnim_.running) {
        Application::shared().animator().cancel(this, Property::Alpha);
        alphaAnim_.running = false;
    }
    if (a == alpha_) return;
    alpha_ = a;
    changed(Property::Alpha);
}

void View::setColour(const Colour& c) {
    checkUiThread("View::setColour");
    if (c == colour_) return;
    colour_ = c;
    changed(Property::Colour);
    setNeedsDisplay();
}

void View::setTooltip(std::string t) {
    checkUiThread("View::setTooltip");
    tooltip_ = std::move(t);
    changed(Property::Tooltip);
}

void View::setCursor(Cursor c) {
    checkUiThread("View::setCursor");
    cursor_ = c;
    changed(Property::Cursor);
}

void View::setAutoresizing(unsigned mask) {
    checkUiThread("View::setAutoresizing");
    autoresizing_ = mask;
    changed(Property::Autoresizing);
}

// Starts from alpha(), the value showing now, so a new animation begun halfway through another
// continues without a jump.
void View::animateAlpha(double to, double sec, std::function<void()> done) {
    checkUiThread("View::animateAlpha");
    Application::shared().animator().animate<double>(
        this, Property::Alpha, alphaAnim_, alpha(), std::clamp(to, 0.0, 1.0), sec, [this] { changed(Property::Alpha); },
        [this](const double& value) {
            alpha_ = value;
            changed(Property::Alpha);
        },
        std::move(done));
}

void View::animateFrame(const Rect& to, double sec, std::function<void()> done) {
    checkUiThread("View::animateFrame");
    Application::shared().animator().animate<Rect>(
        this, Property::Frame, frameAnim_, frame(), to, sec, [this] { changed(Property::Frame); },
        [this](const Rect& value) {
            // Read before frame_ is overwritten, because resizeSubviews works from the difference
            // between the two.
            const Size old = frame_.size();
            frame_ = value;
            changed(Property::Frame);
            if (!(old == value.size())) resizeSubviews(old);
        },
        std::move(done));
}

// Adding a view that is already a subview here moves it to the end of the list, which hitTest
// treats as the front.
void View::addSubview(std::shared_ptr<View> v) {
    checkUiThread("View::addSubview");
    if (!v || v.get() == this) return;
    // Must come before superview_ is set, since removal uses it to find the old parent. The shared
    // pointer v keeps the view alive in between.
    v->removeFromSuperview();
    v->superview_ = this;
    subviews_.push_back(std::move(v));
    changed(Property::Subviews);
}

// A view that is not a direct subview is ignored. The application is told last, when the tree
// already shows the view as detached.
void View::detachSubview(View* v) {
    auto it = std::find_if(subviews_.begin(), subviews_.end(), [v](const auto& s) { return s.get() == v; });
    if (it == subviews_.end()) return;
    std::shared_ptr<View> keep = *it; // the caller may hold the last reference
    subviews_.erase(it);
    keep->superview_ = nullptr;
    changed(Property::Subviews);
    if (Application* app = Application::current()) app->viewDetached(keep.get()); // capture, tracking, focus
}

void View::removeFromSuperview() {
    checkUiThread("View::removeFromSuperview");
    if (superview_) superview_->detachSubview(this);
}

void View::removeAllSubviews() {
    checkUiThread("View::removeAllSubviews");
    // Tests the list afresh each time instead of iterating, because detachSubview erases from it.
    while (!subviews_.empty())
        detachSubview(subviews_.back().get());
}

// Only the root of the tree is asked for its window, so a view in a detached tree gets null.
Window* View::window() const {
    const View* v = this;
    while (v->superview_)
        v = v->superview_;
    return v->rootWindow_;
}

// Searches depth first, starting with this view itself; when names repeat, the first one met wins.
View* View::findDescendant(const std::string& name) {
    if (name_ == name) return this;
    for (auto& v : subviews_)
        if (View* found = v->findDescendant(name)) return found;
    return nullptr;
}

bool View::isHiddenOrHasHiddenAncestor() const {
    for (const View* v = this; v; v = v->superview_)
        if (v->hidden_) return true;
    return false;
}

bool View::isEnabledWithAncestors() const {
    for (const View* v = this; v; v = v->superview_)
        if (!v->enabled_) return false;
    return true;
}

// Takes p in the superview's coordinates and returns the deepest visible view under it. With a
// frame at (20, 10), p (50, 40) becomes (30, 30) for the subviews. A subview reaching outside its
// parent cannot be hit there, because the parent's test fails first. Disabled views are still
// returned.
View* View::hitTest(Point p) {
    if (hidden_ || !frame().contains(p)) return nullptr;
    const Rect f = frame();
    const Point local{p.x - f.x, p.y - f.y};
    for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) // front-most first
        if (View* hit = (*it)->hitTest(local)) return hit;
    return this;
}

// Adds each origin up to and including the root's: (0, 0) in a view at (10, 5), inside a root at
// (0, 22), gives (10, 27). Running animations count, as frame() is used.
Point View::convertToWindow(Point p) const {
    for (const View* v = this; v; v = v->superview_) {
        const Rect f = v->frame();
        p.x += f.x;
        p.y += f.y;
    }
    return p;
}

// Conversion only shifts points, so subtracting the view's window origin reverses it.
Point View::convertFromWindow(Point p) const {
    const Point origin = convertToWindow({0, 0});
    return {p.x - origin.x, p.y - origin.y};
}

Rect View::frameInWindow() const {
    const Point o = convertToWindow({0, 0});
    const Rect f = frame();
    return {o.x, o.y, f.width, f.height};
}

void View::setNeedsDisplay() {
    checkUiThread("View::setNeedsDisplay");
    if (needsDisplay_) return;
    needsDisplay_ = true;
    Application::shared().needsDisplay(this);
}

void View::setDrawing(std::function<void(View&, Canvas&)> fn) {
    checkUiThread("View::setDrawing");
    drawing_ = std::move(fn);
    setNeedsDisplay();
}

void View::displayNow() {
    checkUiThread("View::displayNow");
    // Cleared before drawing, so a setNeedsDisplay made while drawing queues the view again.
    needsDisplay_ = false;
    Canvas fresh;
    draw(fresh);
    if (!(fresh == canvas_)) {
        canvas_ = std::move(fresh);
        changed(Property::Drawing);
    }
}

void View::draw(Canvas& canvas) {
    if (drawing_) drawing_(*this, canvas);
}

uint64_t View::addTrackingArea(TrackingArea area) {
    checkUiThread("View::addTrackingArea");
    static uint64_t nextArea = 1;
    // Ids are shared by all views and replace whatever id the caller filled in. A plain static is
    // enough because the thread was checked above.
    area.id = nextArea++;
    trackingAreas_.push_back(area);
    return area.id;
}

void View::removeTrackingArea(uint64_t id) {
    checkUiThread("View::removeTrackingArea");
    std::erase_if(trackingAreas_, [id](const TrackingArea& a) { return a.id == id; });
}

// A view passes events to its superview, and a root to its window; null at a detached root ends
// the chain.
Responder* View::nextResponder() const {
    if (superview_) return superview_;
    return rootWindow_;
}

// Slides the present subviews out while the incoming one slides in beside them. For Edge::Left and
// a width of 300, dx is -300: the incoming view starts 300 to the left, and the others move 300 to
// the right.
void pushTransition(View& container, std::shared_ptr<View> incoming, Edge from, double sec,
                    std::function<void()> done) {
    Object::checkUiThread("pushTransition");
    const Rect b = container.bounds();
    double dx = 0, dy = 0; // where the incoming view starts, relative to its place
    switch (from) {
    case Edge::Left:
        dx = -b.width;
        break;
    case Edge::Right:
        dx = b.width;
        break;
    case Edge::Top:
        dy = -b.height;
        break;
    case Edge::Bottom:
        dy = b.height;
        break;
    }
    // A copy made before the incoming view is added, so it holds only the views that leave and
    // keeps them alive until the completion.
    std::vector<std::shared_ptr<View>> outgoing = container.subviews();
    for (auto& v : outgoing)
        v->animateFrame(v->frame().offset(-dx, -dy), sec);
    // The frame the view arrives with is where it ends up, so the caller must set it beforehand.
    const Rect place = incoming->frame();
    incoming->setFrame(place.offset(dx, dy));
    container.addSubview(incoming);
    incoming->animateFrame(place, sec, [outgoing, done = std::move(done)] {
        for (auto& v : outgoing)
            v->removeFromSuperview();
        if (done) done();
    });
}

} // namespace vq::ui
