#pragma once
// Animations on the loop's clock: a property moves from its value to a target over a duration;
// every 1/60 s step notes the property in the change journal (so a backend redraws), and a read of
// the property gives the value reached at the clock's present time. An exact end timer sets the
// target and runs the completion once.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

#include "ui/Geometry.h"
#include "ui/Loop.h"
#include "ui/Object.h"

namespace vq::ui {

inline double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}
inline Rect lerp(const Rect& a, const Rect& b, double t) {
    return {lerp(a.x, b.x, t), lerp(a.y, b.y, t), lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
}

// The state an animated property keeps beside its value.
template <class T> struct Animated {
    bool running = false;
    T from{}, to{};
    int64_t startUs = 0, durationUs = 0;
    T at(int64_t nowUs) const {
        if (durationUs <= 0) return to;
        const double p = std::clamp(static_cast<double>(nowUs - startUs) / static_cast<double>(durationUs), 0.0, 1.0);
        return lerp(from, to, p);
    }
};

class Animator {
public:
    static constexpr double kStepSec = 1.0 / 60;

    explicit Animator(Loop& loop) : loop_(loop) {}
    ~Animator();

    // Starts the animation of (object, property), replacing one that runs (which then neither
    // finishes nor completes). step runs at every 1/60 s step; at the end finish sets the final
    // value and done runs once.
    void start(Object* object, Property p, double sec, std::function<void()> step, std::function<void()> finish,
               std::function<void()> done);
    // start() for a property that keeps its Animated state in slot: slot runs from `from` to `to`
    // on the loop's clock, and at the end it stops and land(to) sets the final value.
    template <class T>
    void animate(Object* object, Property p, Animated<T>& slot, T from, T to, double sec, std::function<void()> step,
                 std::function<void(const T&)> land, std::function<void()> done) {
        slot = Animated<T>{true, from, to, loop_.nowUs(), static_cast<int64_t>(sec * 1e6)};
        start(
            object, p, sec, std::move(step),
            [&slot, to, land = std::move(land)] {
                slot.running = false;
                land(to);
            },
            std::move(done));
    }
    // Stops it where it is, without finishing or completing.
    void cancel(const Object* object, Property p);
    void forget(const Object* object);
    bool running(const Object* object, Property p) const;
    size_t count() const { return anims_.size(); }

private:
    struct Anim {
        uint64_t id;
        const Object* object;
        Property property;
        std::function<void()> step, finish, done;
        Timer end;
    };
    void end(uint64_t id);
    void stepAll();

    Loop& loop_;
    std::vector<Anim> anims_;
    Timer stepTimer_;
    uint64_t nextId_ = 1;
};

} // namespace vq::ui
