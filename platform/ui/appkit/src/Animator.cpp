/*
 * Starts window and view animations, timed by a shared duration, and swaps a container's subviews
 * using the transition registered for it. setAnimation stores that transition under the
 * container's id and replaceSubviews looks it up, so it must be registered before the swap.
 */
#include "ui/appkit/Animator.h"

#include <unordered_map>

#include "ui/appkit/Coordinates.h"

namespace vq::ui::appkit {
namespace {

double durationSec = kDefaultAnimationSec;

// By object id, which is never reused; a gone view's entry is only a few bytes.
std::unordered_map<uint64_t, Transition>& subviewTransitions() {
    static std::unordered_map<uint64_t, Transition> map;
    return map;
}

} // namespace

double animationDuration() {
    return durationSec;
}
void setAnimationDuration(double sec) {
    durationSec = sec < 0 ? 0 : sec;
}

void WindowAnimator::setAlphaValue(double a) {
    w_.animateAlpha(a, durationSec);
}
void WindowAnimator::setFrame(const Rect& appkit) {
    w_.animateFrame(screenRectFromAppKit(appkit), durationSec);
}

void ViewAnimator::setAlphaValue(double a) {
    v_.animateAlpha(a, durationSec);
}
void ViewAnimator::setFrame(const Rect& a) {
    const View* s = v_.superview();
    // The frame is flipped against the superview's height; without a superview there is nothing to
    // flip against and it passes unchanged.
    v_.animateFrame(s ? rectFromAppKit(a, s->frame().height, isFlipped(*s)) : a, durationSec);
}

void ViewAnimator::replaceSubviews(std::shared_ptr<View> incoming) {
    const Transition t = animationFor(v_, "subviews");
    // A negative duration in the transition means it has none of its own, so the shared one
    // applies; 0 is kept as given.
    const double sec = t.durationSec >= 0 ? t.durationSec : durationSec;
    if (t.type == TransitionType::Push) {
        pushTransition(v_, std::move(incoming), t.from, sec);
        return;
    }
    v_.removeAllSubviews();
    if (t.type == TransitionType::Fade) {
        // The view's own alpha is the end of the fade: one set to 0.5 goes from 0 to 0.5, not to
        // 1.
        const double alpha = incoming->alpha();
        incoming->setAlpha(0);
        incoming->animateAlpha(alpha, sec);
    }
    v_.addSubview(std::move(incoming));
}

bool setAnimation(View& container, const std::string& key, Transition t) {
    if (key != "subviews") return false;
    subviewTransitions()[container.objectId()] = t;
    return true;
}

Transition animationFor(const View& container, const std::string& key) {
    if (key != "subviews") return {};
    auto it = subviewTransitions().find(container.objectId());
    return it == subviewTransitions().end() ? Transition{} : it->second;
}

} // namespace vq::ui::appkit
