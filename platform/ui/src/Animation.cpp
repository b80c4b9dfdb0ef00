/*
 * Keeps the running animations, one for each pair of object and property, each with its own
 * one-shot timer for the end, and steps them all from one shared repeating timer. That timer is
 * started with the first animation and stopped when the list empties. An animation that reaches
 * its end has finish and then done called; one that is cancelled, replaced or forgotten has
 * neither. Callbacks may change the list, so entries are looked up by id and never held across a
 * call.
 */
#include "ui/Animation.h"

namespace vq::ui {

Animator::~Animator() {
    for (auto& a : anims_)
        a.end.invalidate();
    stepTimer_.invalidate();
}

void Animator::start(Object* object, Property p, double sec, std::function<void()> step, std::function<void()> finish,
                     std::function<void()> done) {
    cancel(object, p);
    const uint64_t id = nextId_++;
    anims_.push_back(Anim{id, object, p, std::move(step), std::move(finish), std::move(done), {}});
    // Captures the id and not the entry, whose address changes as the vector grows or shrinks.
    anims_.back().end = loop_.scheduleOnce(sec, [this, id](Timer&) { end(id); });
    if (!stepTimer_.isValid()) stepTimer_ = loop_.scheduleRepeating(kStepSec, [this](Timer&) { stepAll(); });
}

void Animator::cancel(const Object* object, Property p) {
    // Let go after the list is right again: what a completion holds (a view) may, as it goes,
    // forget its own animations here.
    std::vector<Anim> gone;
    for (auto it = anims_.begin(); it != anims_.end(); ++it) {
        if (it->object == object && it->property == p) {
            it->end.invalidate();
            gone.push_back(std::move(*it));
            anims_.erase(it);
            break;
        }
    }
    if (anims_.empty()) stepTimer_.invalidate();
}

void Animator::forget(const Object* object) {
    std::vector<Anim> gone; // as in cancel
    for (auto it = anims_.begin(); it != anims_.end();) {
        if (it->object == object) {
            it->end.invalidate();
            gone.push_back(std::move(*it));
            it = anims_.erase(it);
        } else {
            ++it;
        }
    }
    if (anims_.empty()) stepTimer_.invalidate();
}

bool Animator::running(const Object* object, Property p) const {
    return std::any_of(anims_.begin(), anims_.end(),
                       [&](const Anim& a) { return a.object == object && a.property == p; });
}

void Animator::stepAll() {
    // A step may start or end animations: step the ones present now, by id.
    std::vector<uint64_t> ids;
    for (const auto& a : anims_)
        ids.push_back(a.id);
    for (uint64_t id : ids) {
        auto it = std::find_if(anims_.begin(), anims_.end(), [id](const Anim& a) { return a.id == id; });
        if (it != anims_.end() && it->step) {
            // A copy, because the step may cancel its own animation and so destroy the stored
            // function while it runs.
            auto step = it->step;
            step();
        }
    }
    if (anims_.empty()) stepTimer_.invalidate();
}

void Animator::end(uint64_t id) {
    auto it = std::find_if(anims_.begin(), anims_.end(), [id](const Anim& a) { return a.id == id; });
    if (it == anims_.end()) return;
    // Taken out of the list before the callbacks, so that they can start a new animation of the
    // same property without meeting this one.
    Anim a = std::move(*it);
    anims_.erase(it);
    if (anims_.empty()) stepTimer_.invalidate();
    if (a.finish) a.finish();
    if (a.done) a.done();
}

} // namespace vq::ui
