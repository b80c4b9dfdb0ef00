// The records of a camera scan or a Wi-Fi survey: a circular list with a head node, in order of
// arrival, each record numbered from 0, and the cursor through which the exports read them.
#pragma once

#include <cstdint>
#include <memory>

#include "config/ConfigError.h"
#include "config/ListNode.h"

namespace devsetup {

// What every listed record starts with.
struct ScanListEntry {
    ListNode node;
    int32_t index = 0;
};

template <class Record> class ScanList {
public:
    ScanList() { head_.next = head_.prev = &head_; }
    ~ScanList() { clear(); }
    ScanList(const ScanList&) = delete;
    ScanList& operator=(const ScanList&) = delete;

    // Frees every record; count and cursor 0.
    void clear() {
        while (!IsListEmpty(&head_))
            delete recordOf(ListDel(head_.next));
        count_ = 0;
        cursor_ = 0;
    }

    // Numbers the record and puts it at the end.
    void append(std::unique_ptr<Record> record) {
        record->index = count_;
        ListAddTail(&record.release()->node, &head_);
        ++count_;
    }

    int32_t count() const { return count_; }

    // The cursor moves of the exports: CONFIG_OK, or the error and the cursor unchanged.
    int32_t seekToFirst() {
        if (count_ == 0) return CONFIG_ERROR_NOT_FOUND;
        cursor_ = 0;
        return CONFIG_OK;
    }
    int32_t seekToNext() {
        if (cursor_ + 1 >= count_) return CONFIG_ERROR_NOT_FOUND;
        ++cursor_;
        return CONFIG_OK;
    }
    int32_t seekToItem(int32_t index) {
        if (count_ == 0) return CONFIG_ERROR_NOT_FOUND;
        if (index < 0) return CONFIG_ERROR_ARGUMENT;
        if (index >= count_) return CONFIG_ERROR_NOT_FOUND;
        cursor_ = index;
        return CONFIG_OK;
    }

    // The record under the cursor; null when there is none.
    const Record* current() const {
        if (cursor_ < 0 || cursor_ >= count_) return nullptr;
        return find([this](const Record& r) { return r.index == cursor_; });
    }

    // The first record that `match` accepts, in order of arrival; null when none does.
    template <class Match> const Record* find(Match match) const {
        for (const ListNode* n = head_.next; n != &head_; n = n->next)
            if (match(*recordOf(n))) return recordOf(n);
        return nullptr;
    }

private:
    // The node is the first member of the entry, which is the base of the record.
    static Record* recordOf(ListNode* node) { return static_cast<Record*>(reinterpret_cast<ScanListEntry*>(node)); }
    static const Record* recordOf(const ListNode* node) {
        return static_cast<const Record*>(reinterpret_cast<const ScanListEntry*>(node));
    }

    ListNode head_;
    int32_t count_ = 0;
    int32_t cursor_ = 0;
};

} // namespace devsetup
