#pragma once
// A window: a frame on the screens (top-left origin), a title-bar strip and a content view below
// it, its looks (alpha, opaque, shadow, corner radius), style and level, its owner, whether it
// takes input, and its place among the shown windows (key window, z-order).
#include <memory>
#include <string>
#include <vector>

#include "ui/Screen.h"
#include "ui/View.h"

namespace vq::ui {

enum WindowStyle : unsigned { Borderless = 0, Titled = 1, Closable = 2, Miniaturizable = 4, Resizable = 8 };

// Windows of a higher level stay in front of lower ones.
namespace WindowLevel {
constexpr int Normal = 0;
constexpr int Floating = 3;
constexpr int ModalPanel = 8;
constexpr int PopUpMenu = 101;
} // namespace WindowLevel

class Window;

class WindowDelegate {
public:
    virtual ~WindowDelegate() = default;
    virtual bool windowShouldClose(Window&) { return true; }
    virtual void windowWillClose(Window&) {}
    virtual void windowDidBecomeKey(Window&) {}
    virtual void windowDidResignKey(Window&) {}
    virtual void windowDidResize(Window&) {}
    virtual void windowDidMove(Window&) {}
};

class Window : public Responder {
public:
    static constexpr double kTitleBarHeight = 22;

    explicit Window(std::string name = {}, Rect frame = {0, 0, 480, 360}, unsigned style = Titled | Closable);
    ~Window() override;
    const char* className() const override { return "Window"; }

    const std::string& name() const { return name_; }
    void setName(std::string n);
    const std::string& title() const { return title_; }
    void setTitle(std::string t);

    Rect frame() const; // while a frame animation runs: the frame it has reached
    void setFrame(const Rect& r);
    void setFrameOrigin(Point p);
    void center(); // in the visible area of its screen
    // The strip at the top (style Titled: kTitleBarHeight, else 0) and the content below it, in
    // window coordinates.
    double titleBarHeight() const { return (style_ & Titled) ? kTitleBarHeight : 0; }
    Rect contentRect() const;
    View& contentView() { return *content_; }
    View& titleBarView() { return *titleBar_; }
    // Replaces the content view; it takes the content rectangle.
    void setContentView(std::shared_ptr<View> v);

    double alpha() const;
    void setAlpha(double a);
    void animateAlpha(double to, double sec, std::function<void()> done = {});
    void animateFrame(const Rect& to, double sec, std::function<void()> done = {});
    bool isOpaque() const { return opaque_; }
    void setOpaque(bool o);
    bool hasShadow() const { return shadow_; }
    void setHasShadow(bool s);
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r); // the window's shape: a rectangle with rounded corners
    unsigned style() const { return style_; }
    void setStyle(unsigned s);
    int level() const { return level_; }
    void setLevel(int l);
    bool isMovableByBackground() const { return movableByBackground_; }
    void setMovableByBackground(bool m);

    // An owned window (a sheet, a child, a dialog's owner) goes in front of and with its owner.
    Window* owner() const { return owner_; }
    void setOwner(Window* w);

    // Input reaches a window only while it is enabled and no modal session blocks it; a session
    // over it as owner disables it.
    bool isEnabled() const { return enabled_ && sessionHolds_ == 0; }
    void setEnabled(bool e);
    bool acceptsInput() const;

    bool isVisible() const { return visible_; }
    bool isKey() const;
    void orderFront();
    void orderBack();
    void makeKeyAndOrderFront();
    void orderOut();
    // The close button: asks the delegate (windowShouldClose), then close().
    bool performClose();
    // windowWillClose, then the window hides; a modal session of it ends with "aborted".
    void close();
    // Starts the drag loop: until the button goes up the window follows the pointer and nothing
    // else reaches it.
    void performDrag();
    // A caption band: a press at a window point for which test answers true starts the drag loop
    // before any view sees it (a skin's caption, where its buttons answer false).
    void setCaptionTest(std::function<bool(Point)> test) { captionTest_ = std::move(test); }

    void setDelegate(WindowDelegate* d) { delegate_ = d; }
    WindowDelegate* delegate() const { return delegate_; }
    void setDelegateResponder(Responder* r) { delegateResponder_ = r; }
    Responder* nextResponder() const override { return delegateResponder_; }

    Responder* firstResponder() const { return firstResponder_; }
    // False when r refuses; null makes the window itself first responder.
    bool makeFirstResponder(Responder* r);
    void selectNextKeyView();
    void selectPreviousKeyView();
    // The key views in Tab order.
    std::vector<View*> keyViewLoop();

    // The deepest visible view at p (window coordinates), or null.
    View* hitTest(Point p);
    Point convertFromScreen(Point p) const { return {p.x - frame().x, p.y - frame().y}; }
    Point convertToScreen(Point p) const { return {p.x + frame().x, p.y + frame().y}; }
    const Screen& screen() const;
    // Depth-first over the strip, then the content: the first view with that name.
    View* findView(const std::string& name);

private:
    friend class Application;
    void layoutRoots();
    void moveInKeyLoop(int step);
    void forgetResponder(Responder* r);

    std::string name_;
    std::string title_;
    Rect frame_;
    unsigned style_;
    std::shared_ptr<View> content_;
    std::shared_ptr<View> titleBar_;
    double alpha_ = 1;
    Animated<double> alphaAnim_;
    Animated<Rect> frameAnim_;
    bool opaque_ = true;
    bool shadow_ = true;
    double cornerRadius_ = 0;
    int level_ = WindowLevel::Normal;
    bool movableByBackground_ = false;
    Window* owner_ = nullptr;
    bool enabled_ = true;
    int sessionHolds_ = 0; // modal sessions that have this window as their owner
    bool visible_ = false;
    WindowDelegate* delegate_ = nullptr;
    Responder* delegateResponder_ = nullptr;
    Responder* firstResponder_ = nullptr;
    std::function<bool(Point)> captionTest_;
};

} // namespace vq::ui
