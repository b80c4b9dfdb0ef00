#pragma once
// The responder chain: an event goes to its first responder and, while nobody handles it, on to
// the next one (a view's superview, the content view's window, the window's delegate responder).
#include <functional>

#include "ui/Event.h"
#include "ui/Object.h"

namespace vq::ui {

class Responder : public Object {
public:
    using Handler = std::function<bool(const Event&)>;

    virtual Responder* nextResponder() const { return next_; }
    void setNextResponder(Responder* r) { next_ = r; }

    // The hook first (controllers and tests attach behaviour without subclassing), then the
    // subclass's handle(); true when handled.
    bool respond(const Event& e);
    void setEventHandler(Handler h) { handler_ = std::move(h); }

    virtual bool acceptsFirstResponder() const { return false; }
    // The window made another responder first (a text field ends its editing).
    virtual void didResignFirstResponder() {}
    // Told when the window makes this responder first (true) or another in its place (false), so
    // a wrapper with a focus of its own keeps it in step.
    using FocusHook = std::function<void(bool first)>;
    void setFocusHook(FocusHook h) { focusHook_ = std::move(h); }
    void focusChanged(bool first) {
        if (!focusHook_) return;
        const FocusHook hook = focusHook_; // the hook may replace itself
        hook(first);
    }

    const char* className() const override { return "Responder"; }

protected:
    virtual bool handle(const Event&) { return false; }

private:
    Responder* next_ = nullptr;
    Handler handler_;
    FocusHook focusHook_;
};

// Delivers e along the chain from first; the responder that handled it, or null.
Responder* sendAlongChain(Responder* first, const Event& e);

} // namespace vq::ui
