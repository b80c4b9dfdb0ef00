/*
 * Keeps timers in reusable slots and finds the next one through a heap of due times. Cancelling
 * changes only the slot and its generation; the outdated heap entry stays until it reaches the
 * top, where nextDueUs or runDue drops it. Callbacks may add or cancel timers while runDue is
 * working, so the order of release, re-queue and call matters there.
 */
#include "ui/TimerTable.h"

#include <algorithm>

namespace vq::ui {

TimerId TimerTable::add(int64_t dueUs, int64_t intervalUs, Callback fn) {
    return insert(dueUs, intervalUs, {}, false, std::move(fn));
}

TimerId TimerTable::add(int64_t dueUs, int64_t intervalUs, std::weak_ptr<void> owner, Callback fn) {
    return insert(dueUs, intervalUs, std::move(owner), true, std::move(fn));
}

TimerId TimerTable::insert(int64_t dueUs, int64_t intervalUs, std::weak_ptr<void> owner, bool hasOwner, Callback fn) {
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    Slot& s = slots_[index];
    s.live = true;
    // Kept apart from the pointer because an expired owner and an absent one both lock to null.
    s.hasOwner = hasOwner;
    // Zero or less means one-shot. The lower bound limits how often a short repeat can fire in one
    // runDue.
    s.intervalUs = intervalUs > 0 ? std::max(intervalUs, kMinRepeatUs) : 0;
    s.order = nextOrder_++;
    s.fn = std::move(fn);
    s.owner = std::move(owner);
    ++live_;
    heap_.push_back(Entry{dueUs, s.order, index, s.generation});
    std::push_heap(heap_.begin(), heap_.end(), later);
    return TimerId{index, s.generation};
}

void TimerTable::release(uint32_t index) {
    Slot& s = slots_[index];
    if (s.live) --live_;
    s.live = false;
    // Makes old ids fail isLive: after slot 3 is released at generation 5, its next timer is {3,
    // 6}.
    ++s.generation;
    if (s.running) return; // its callback is under way; runDue releases it after
    s.fn = nullptr;
    s.owner.reset();
    free_.push_back(index);
}

bool TimerTable::cancel(TimerId id) {
    if (!isLive(id)) return false;
    release(id.slot);
    return true;
}

bool TimerTable::isLive(TimerId id) const {
    return id.slot < slots_.size() && slots_[id.slot].live && slots_[id.slot].generation == id.generation;
}

int64_t TimerTable::intervalUs(TimerId id) const {
    return isLive(id) ? slots_[id.slot].intervalUs : 0;
}

int64_t TimerTable::nextDueUs() {
    while (!heap_.empty() && !current(heap_.front())) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        heap_.pop_back();
    }
    return heap_.empty() ? kNone : heap_.front().dueUs;
}

// Catches up missed repeats: due at 100000 with a stored interval of 20000, a run at 150000 fires
// three times and leaves 160000 as the next due time.
int TimerTable::runDue(int64_t nowUs) {
    int fired = 0;
    while (!heap_.empty() && heap_.front().dueUs <= nowUs) {
        std::pop_heap(heap_.begin(), heap_.end(), later);
        const Entry e = heap_.back();
        heap_.pop_back();
        if (!current(e)) continue;
        Slot& s = slots_[e.slot];
        // Keeps the owner alive until its callback has returned.
        std::shared_ptr<void> keep;
        if (s.hasOwner && !(keep = s.owner.lock())) {
            release(e.slot);
            continue;
        }
        const TimerId id{e.slot, e.generation};
        ++fired;
        if (s.intervalUs == 0) {
            // Moved out and released first, so the callback can reuse the slot and sees its own id
            // as no longer live.
            Callback fn = std::move(s.fn);
            release(e.slot);
            fn(id);
            continue;
        }
        heap_.push_back(Entry{e.dueUs + s.intervalUs, e.order, e.slot, e.generation});
        std::push_heap(heap_.begin(), heap_.end(), later);
        // A count, not a flag: the timer is already queued again, so a nested runDue may enter the
        // same callback.
        ++s.running;
        s.fn(id);
        if (--s.running == 0 && !s.live) { // cancelled in its own callback
            s.fn = nullptr;
            s.owner.reset();
            free_.push_back(e.slot);
        }
    }
    return fired;
}

} // namespace vq::ui
