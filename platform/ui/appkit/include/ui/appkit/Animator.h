#pragma once
// The animation proxy: what is set through animator(x) moves there over the current duration
// (AppKit's default, 0.25 s) instead of jumping. Containers may name a transition for their
// "subviews" key: subviews then change through it (a push slides the new one in).
#include <memory>
#include <string>

#include "ui/Window.h"

namespace vq::ui::appkit {

inline constexpr double kDefaultAnimationSec = 0.25;
// The duration of what animators start from now on (an animation context's duration).
double animationDuration();
void setAnimationDuration(double sec);

class WindowAnimator {
public:
    explicit WindowAnimator(Window& w) : w_(w) {}
    void setAlphaValue(double a);
    void setFrame(const Rect& appkit);

private:
    Window& w_;
};

enum class TransitionType { None, Push, Fade };

struct Transition {
    TransitionType type = TransitionType::None;
    Edge from = Edge::Right; // a push: the side the new view comes from
    // Its own length in seconds; below 0 it takes the duration current when it runs.
    double durationSec = -1;
};

class ViewAnimator {
public:
    explicit ViewAnimator(View& v) : v_(v) {}
    void setAlphaValue(double a);
    void setFrame(const Rect& appkitInSuperview);
    // Replaces the subviews by incoming, through the "subviews" transition when one is set.
    void replaceSubviews(std::shared_ptr<View> incoming);

private:
    View& v_;
};

inline WindowAnimator animator(Window& w) {
    return WindowAnimator(w);
}
inline ViewAnimator animator(View& v) {
    return ViewAnimator(v);
}

// The container's animations by key; only "subviews" is read. False for any other key.
bool setAnimation(View& container, const std::string& key, Transition t);
Transition animationFor(const View& container, const std::string& key);

} // namespace vq::ui::appkit
