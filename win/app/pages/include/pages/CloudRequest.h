// One remote configuration request of a cloud camera's page, as a guard: made, it turns the wait
// cursor on and the sheet's buttons off, refuses an offline camera and a busy application, brings
// the properties window's control up (Init and Register retried, each result stored in the entry)
// and opens the slot; Get or Set then runs the exchange; on every way out the slot is closed and
// the record's field cleared, the busy status given back when it was taken, the buttons turned on
// and the wait cursor off.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "lists/DeviceEntry.h"
#include "pages/PageRecords.h"

class CCtlQORVIpcam;
class CWnd;

namespace pages {

class PageMessenger;
class PageSheet;

// What a request needs of its page.
struct CloudPage {
    CWnd* page = nullptr;
    CCtlQORVIpcam* control = nullptr; // the properties window's hidden control
    PageSheet* sheet = nullptr;
    PageMessenger* messenger = nullptr;
    DeviceEntry* entry = nullptr;
    int record = 0;
    uint32_t titleId = 0;
    uint32_t offlineTextId = 0;
};

class CloudRequest {
public:
    explicit CloudRequest(const CloudPage& page);
    ~CloudRequest();
    CloudRequest(const CloudRequest&) = delete;
    CloudRequest& operator=(const CloudRequest&) = delete;

    // The control is ready and the slot open.
    bool Ready() const { return slot_ != 0; }
    int32_t Slot() const { return slot_; }

    // Every key added with an empty value, stopping at the first failure, and the query; on
    // success the record is loaded and unchanged, and each answer but "<NULL>" stored in its slot.
    bool Get(const std::vector<ValueSlot>& slots);
    // Every change added, stopping at the first failure, and the commit; on success the record is
    // unchanged, store copies the page's new values into it, and the Apply button is updated.
    bool Set(const ChangeList& changes, const std::function<void()>& store);

private:
    void fail(uint32_t operationId);

    CloudPage page_;
    PageBlock* block_ = nullptr;
    bool held_ = false;
    bool ended_ = false; // a step ended the request with its own message
    int32_t slot_ = 0;
};

// The remote configuration's settings of the slot: time-out 1 (the control raises it to its
// minimum) and type 1; Register's expiry and time-out.
inline constexpr int32_t kSlotTimeout = 1;
inline constexpr int32_t kSlotType = 1;
inline constexpr int32_t kRegisterExpiry = 60;
inline constexpr int32_t kRegisterTimeout = 15;

} // namespace pages
