#pragma once
// The UI model's timers as one plain structure on a clock the caller reads: one-shot and repeating
// timers in one heap, ordered by due time, then by creation. A repeating timer is next due one
// interval after its last due time (a late loop catches up in order). Cancelling raises the slot's
// generation, so stale heap entries are skipped when they come up instead of being searched for.
// A timer tied to an owner is dropped, unfired, once the owner is gone.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace vq::ui {

struct TimerId {
    uint32_t slot = UINT32_MAX;
    uint32_t generation = 0;
    bool operator==(const TimerId&) const = default;
};

class TimerTable {
public:
    using Callback = std::function<void(TimerId)>;
    static constexpr int64_t kNone = INT64_MAX;
    // Shortest repeating interval: a repeating timer of 0 would be due for ever at one instant.
    static constexpr int64_t kMinRepeatUs = 1000;

    // intervalUs 0: one-shot; otherwise repeating (at least kMinRepeatUs).
    TimerId add(int64_t dueUs, int64_t intervalUs, Callback fn);
    TimerId add(int64_t dueUs, int64_t intervalUs, std::weak_ptr<void> owner, Callback fn);
    // False when the timer had already fired (one-shot), was cancelled or never existed.
    bool cancel(TimerId id);
    bool isLive(TimerId id) const;
    int64_t intervalUs(TimerId id) const;
    // The earliest due time of a live timer, kNone when there is none.
    int64_t nextDueUs();
    // Fires every timer due at nowUs, in order; returns how many fired. A one-shot timer is no
    // longer live when its callback runs; a callback may add and cancel timers, its own included.
    int runDue(int64_t nowUs);
    size_t liveCount() const { return live_; }

private:
    struct Slot {
        uint32_t generation = 0;
        bool live = false;
        bool hasOwner = false;
        int64_t intervalUs = 0;
        int running = 0;    // callbacks of the slot under way (nested runs): released after the last
        uint64_t order = 0; // creation order: breaks ties between equal due times
        Callback fn;
        std::weak_ptr<void> owner;
    };
    struct Entry {
        int64_t dueUs;
        uint64_t order;
        uint32_t slot;
        uint32_t generation;
    };
    static bool later(const Entry& a, const Entry& b) {
        return a.dueUs != b.dueUs ? a.dueUs > b.dueUs : a.order > b.order;
    }
    TimerId insert(int64_t dueUs, int64_t intervalUs, std::weak_ptr<void> owner, bool hasOwner, Callback fn);
    void release(uint32_t slot);
    bool current(const Entry& e) const { return slots_[e.slot].live && slots_[e.slot].generation == e.generation; }

    std::deque<Slot> slots_; // a deque: a callback that adds timers leaves the running one in place
    std::vector<uint32_t> free_;
    std::vector<Entry> heap_;
    uint64_t nextOrder_ = 0;
    size_t live_ = 0;
};

} // namespace vq::ui
