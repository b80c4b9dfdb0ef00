#pragma once
// The borderless, transparent window that interface files name, and its content view, which draws
// the round logo while the window is nearly opaque and the pentagon once it has faded to 0.7 or
// below; the shadow is redone only when the shape changes, so that it follows the outline.
#include <string>

#include "ui/Window.h"
#include "ui/appkit/Coordinates.h"
#include "ui/appkit/Nib.h"
#include "ui/appkit/WindowController.h"

namespace vq::app {

inline constexpr const char* kCircleImage = "logo72";
inline constexpr const char* kPentagonImage = "pentagon";
inline constexpr double kPentagonAlpha = 0.7; // at or below: the pentagon

// The backing kinds AppKit names; only buffered is made.
enum class BackingStore { Retained = 0, Nonretained = 1, Buffered = 2 };

class CustomWindow : public ui::Window {
public:
    // initWithContentRect:styleMask:backing:defer: the rectangle as given; always borderless,
    // buffered and not deferred whatever was asked; opaque alpha, no opaque background, movable
    // by its background.
    CustomWindow(ui::Rect contentRect, unsigned styleMask, BackingStore backing, bool defer);
    CustomWindow();
    const char* className() const override { return "CustomWindow"; }

    BackingStore backing() const { return backing_; }
    bool isDeferred() const { return defer_; }
    // A borderless window could otherwise not take the keyboard.
    bool canBecomeKeyWindow() const { return true; }

private:
    BackingStore backing_ = BackingStore::Buffered;
    bool defer_ = false;
};

class CustomView : public ui::appkit::FlippableView, public ui::appkit::NibObject {
public:
    explicit CustomView(ui::Rect frame = {});
    ~CustomView() override;
    const char* className() const override { return "CustomView"; }

    void awakeFromNib() override;
    bool mouseDownCanMoveWindow() const { return true; }

    const std::string& circleImage() const { return circleImage_; }
    const std::string& pentagonImage() const { return pentagonImage_; }
    void setCircleImage(std::string name) { circleImage_ = std::move(name); }
    void setPentagonImage(std::string name) { pentagonImage_ = std::move(name); }
    bool showingPentagon() const { return showingPentagon_; }
    // Times the window was redisplayed with its shadow redone (a shape change).
    int shadowResets() const { return shadowResets_; }

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }

protected:
    void draw(ui::Canvas& c) override;

private:
    std::string circleImage_, pentagonImage_;
    bool showingPentagon_ = false;
    int shadowResets_ = 0;
};

// The owner of the transparent window's interface file ("VQTransparentWindow"): the application
// makes none; tests and the screenshots load the file through it.
inline constexpr const char* kTransparentWindowNib = "VQTransparentWindow";

class VQTransparentWindowController : public ui::appkit::WindowController {
public:
    VQTransparentWindowController() : WindowController(kTransparentWindowNib) {}
    const char* className() const override { return "VQTransparentWindowController"; }
    CustomView* shapeView = nullptr;

    static const ui::appkit::ClassTable& table();
    const ui::appkit::ClassTable& classTable() const override { return table(); }
};

} // namespace vq::app
