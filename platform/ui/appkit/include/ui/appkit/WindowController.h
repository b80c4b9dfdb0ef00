#pragma once
// A window controller: owns the window its interface file describes and loads it when first asked
// for (window(), showWindow), after whatever setters ran before; then windowDidLoad runs once.
// It is its window's delegate and the last responder of the window's chain, so first-responder
// actions reach it. Made with std::make_shared: its timers and deferred work retain it.
#include <memory>
#include <string>

#include "ui/Window.h"
#include "ui/appkit/Nib.h"

namespace vq::ui::appkit {

class WindowController : public Responder,
                         public NibObject,
                         public WindowDelegate,
                         public std::enable_shared_from_this<WindowController> {
public:
    // initWithWindowNibName: the window loads from that file, this controller its owner.
    explicit WindowController(std::string windowNibName);
    // initWithWindow: a window made in code.
    explicit WindowController(std::unique_ptr<Window> window);
    ~WindowController() override;
    const char* className() const override { return "WindowController"; }

    const std::string& windowNibName() const { return nibName_; }
    // Loads the file on the first call; null when the load failed (loadResult() says why).
    Window* window();
    bool isWindowLoaded() const { return loaded_; }
    const NibLoadResult& loadResult() const { return loadResult_; }
    const NibContents& nibContents() const { return contents_; }

    void showWindow();
    void close();

    // The base's; subclasses call it first.
    virtual void windowWillLoad() {}
    virtual void windowDidLoad() {}

    static const ClassTable& table();
    const ClassTable& classTable() const override { return table(); }

    // WindowDelegate: the close posts the window's closing notification; subclasses that
    // override windowWillClose call this one.
    void windowWillClose(Window& w) override;
    void windowDidBecomeKey(Window& w) override;

protected:
    Window* window_ = nullptr; // the outlet "window"
    void setWindowOutlet(Window* w) { window_ = w; }

private:
    void adopt();
    std::string nibName_;
    bool loaded_ = false;
    bool loading_ = false;
    NibLoadResult loadResult_;
    NibContents contents_;
};

} // namespace vq::ui::appkit
