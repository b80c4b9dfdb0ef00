#pragma once
// Every timer of the stack (transactions, dialogs, registrations, keep-alive) in one ordered
// structure on the stack's clock. An entry names its owner by kind, id and slot; an owner cancels
// or moves a timer by raising the slot's sequence number, so stale entries are skipped when they
// come due instead of being searched for.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace vq::sip {

enum class TimerOwner : uint8_t { Transaction, Dialog, Registration, KeepAlive };

struct TimerEntry {
    int64_t dueUs = 0;
    int id = 0;       // transaction, dialog or registration id
    uint32_t seq = 0; // the owner's sequence number of that slot when the entry was made
    TimerOwner owner = TimerOwner::Transaction;
    uint8_t slot = 0;
};

// The timer slots of one owner: schedule replaces what the slot held, cancel clears it.
struct TimerSlots {
    static constexpr int kSlots = 2;
    uint32_t seq[kSlots] = {0, 0};
    bool current(const TimerEntry& e) const { return e.slot < kSlots && seq[e.slot] == e.seq; }
};

class TimerQueue {
public:
    void schedule(TimerSlots& slots, TimerOwner owner, int id, uint8_t slot, int64_t dueUs) {
        heap_.push_back(TimerEntry{dueUs, id, ++slots.seq[slot], owner, slot});
        std::push_heap(heap_.begin(), heap_.end(), later);
    }
    static void cancel(TimerSlots& slots, uint8_t slot) { ++slots.seq[slot]; }

    // Takes the earliest entry due at nowUs, if any.
    bool popDue(int64_t nowUs, TimerEntry& out) {
        if (heap_.empty() || heap_.front().dueUs > nowUs) return false;
        std::pop_heap(heap_.begin(), heap_.end(), later);
        out = heap_.back();
        heap_.pop_back();
        return true;
    }
    std::optional<int64_t> nextDueUs() const {
        if (heap_.empty()) return std::nullopt;
        return heap_.front().dueUs;
    }
    size_t size() const { return heap_.size(); }
    void clear() { heap_.clear(); }

private:
    static bool later(const TimerEntry& a, const TimerEntry& b) { return a.dueUs > b.dueUs; }
    std::vector<TimerEntry> heap_;
};

} // namespace vq::sip
