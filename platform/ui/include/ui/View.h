#pragma once
// A view: a rectangle in its superview (top-left origin), with subviews in back-to-front order,
// the looks a backend shows (alpha, colour, cursor, tooltip, recorded drawing), tracking areas and
// its place in the key-view (Tab) order.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Animation.h"
#include "ui/Canvas.h"
#include "ui/Responder.h"

namespace vq::ui {

class Window;

enum class Cursor : uint8_t {
    Inherit,
    Arrow,
    PointingHand,
    OpenHand,
    ClosedHand,
    IBeam,
    Crosshair,
    ResizeLeftRight,
    ResizeUpDown
};
const char* cursorName(Cursor c);

// How a view follows its superview's size (AppKit's masks): the flexible parts share the change.
enum Autoresizing : unsigned {
    FlexibleLeftMargin = 1,
    FlexibleWidth = 2,
    FlexibleRightMargin = 4,
    FlexibleTopMargin = 8,
    FlexibleHeight = 16,
    FlexibleBottomMargin = 32,
};

// TrackInVisibleRect: the area is the view's bounds whatever its rect, so it follows resizes.
enum TrackingOptions : unsigned { TrackEnterExit = 1, TrackMouseMoved = 2, TrackCursor = 4, TrackInVisibleRect = 8 };

struct TrackingArea {
    uint64_t id = 0; // given by addTrackingArea
    Rect rect;       // in the view
    unsigned options = TrackEnterExit;
    Cursor cursor = Cursor::Inherit; // with TrackCursor: the cursor while inside
    int tag = 0;
    Responder* owner = nullptr; // gets the entered, exited and moved events; the view when null
};

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    explicit View(std::string name = {}, Rect frame = {});
    ~View() override;
    const char* className() const override { return "View"; }

    const std::string& name() const { return name_; }
    void setName(std::string n);
    int tag() const { return tag_; }
    void setTag(int t);
    const std::string& userData() const { return userData_; }
    void setUserData(std::string text);

    Rect frame() const; // while a frame animation runs: the frame it has reached
    void setFrame(const Rect& r);
    Rect bounds() const { return {0, 0, frame().width, frame().height}; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool e);
    double alpha() const; // while a fade runs: the value it has reached
    void setAlpha(double a);
    const Colour& colour() const { return colour_; }
    void setColour(const Colour& c);
    const std::string& tooltip() const { return tooltip_; }
    void setTooltip(std::string t);
    Cursor cursor() const { return cursor_; }
    void setCursor(Cursor c);
    unsigned autoresizing() const { return autoresizing_; }
    void setAutoresizing(unsigned mask);

    // Animations in 1/60 s steps on the application's clock; done runs once when one ends (not
    // when a newer animation of the same property replaces it).
    void animateAlpha(double to, double sec, std::function<void()> done = {});
    void animateFrame(const Rect& to, double sec, std::function<void()> done = {});

    const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
    void addSubview(std::shared_ptr<View> v);
    void removeFromSuperview();
    void removeAllSubviews();
    View* superview() const { return superview_; }
    Window* window() const;
    // Depth-first, this view first: the first descendant with that name.
    View* findDescendant(const std::string& name);

    // Hidden or inside a hidden view (or a window's strip that is not shown).
    bool isHiddenOrHasHiddenAncestor() const;
    bool isEnabledWithAncestors() const;
    // The deepest visible view at p (in the superview's coordinates): this, a descendant or null.
    View* hitTest(Point pointInSuperview);
    Point convertFromWindow(Point p) const;
    Point convertToWindow(Point p) const;
    Rect frameInWindow() const;

    // Recorded drawing: draw() (or the drawing hook) runs into a fresh canvas at the end of the
    // pass after setNeedsDisplay.
    void setNeedsDisplay();
    bool needsDisplay() const { return needsDisplay_; }
    void setDrawing(std::function<void(View&, Canvas&)> fn);
    const Canvas& canvas() const { return canvas_; }
    void displayNow();

    uint64_t addTrackingArea(TrackingArea area);
    void removeTrackingArea(uint64_t id);
    const std::vector<TrackingArea>& trackingAreas() const { return trackingAreas_; }

    // Key views: Tab moves through views that accept first responder. An explicit next key view
    // wins; otherwise the window orders them top to bottom, then left to right.
    void setAcceptsFirstResponder(bool a) { acceptsFirst_ = a; }
    bool acceptsFirstResponder() const override { return acceptsFirst_; }
    void setNextKeyView(View* v) { nextKeyView_ = v; }
    View* nextKeyView() const { return nextKeyView_; }

    Responder* nextResponder() const override;

    // A control's state as the dump shows it (name, value pairs); secrets stay out of it.
    using State = std::vector<std::pair<std::string, std::string>>;
    virtual void describe(State&) const {}

protected:
    virtual void draw(Canvas& canvas);
    // Lets the subviews follow a size change by their autoresizing masks.
    void resizeSubviews(Size old);

private:
    friend class Window;
    void setWindowRoot(Window* w) { rootWindow_ = w; }
    void detachSubview(View* v);

    std::string name_;
    int tag_ = 0;
    std::string userData_;
    Rect frame_;
    bool hidden_ = false;
    bool enabled_ = true;
    double alpha_ = 1;
    Colour colour_;
    std::string tooltip_;
    Cursor cursor_ = Cursor::Inherit;
    unsigned autoresizing_ = 0;
    std::vector<std::shared_ptr<View>> subviews_;
    View* superview_ = nullptr;
    Window* rootWindow_ = nullptr; // set on a window's content view and title-bar strip
    bool needsDisplay_ = true;
    std::function<void(View&, Canvas&)> drawing_;
    Canvas canvas_;
    std::vector<TrackingArea> trackingAreas_;
    bool acceptsFirst_ = false;
    View* nextKeyView_ = nullptr;
    Animated<double> alphaAnim_;
    Animated<Rect> frameAnim_;
};

// Slides incoming into container from the given edge while the container's present subviews slide
// out the other way; they are removed when it ends, then done runs.
void pushTransition(View& container, std::shared_ptr<View> incoming, Edge from, double sec,
                    std::function<void()> done = {});

} // namespace vq::ui
