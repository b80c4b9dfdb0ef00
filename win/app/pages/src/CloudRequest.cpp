/*
 * Runs one remote configuration request for a settings page, from taking the control's busy status
 * to giving it back. The constructor does the steps in order: status, control start, registration,
 * slot. Get or Set then adds its keys to the slot and runs a single query or commit. The
 * destructor undoes whatever was reached, so the object should live just as long as the request.
 * The members held_ and ended_ record how far the constructor came, so that a failure is not
 * reported twice.
 */
#include "pages/CloudRequest.h"

#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "shell/ControlCodes.h"
#include "shell/CtlQORVIpcam.h"
#include "shell/Splitters.h"
#include "shell/Texts.h"
#include "w32/winwndext.h"

namespace pages {

// Stops at the first step that fails. Results of Init and Register are kept in the device entry,
// where zero means done, so a later request repeats only what has not yet succeeded.
CloudRequest::CloudRequest(const CloudPage& page) : page_(page) {
    W32BeginWaitCursor();
    if (page_.sheet) page_.sheet->DisableButtons();
    DeviceEntry& entry = *page_.entry;
    block_ = Record(entry, page_.record);
    PageMessenger& messages = *page_.messenger;
    const std::string caption = PageCaption(page_.titleId);
    // Without a block the request ends with no message, and since held_ is still false, Get and
    // Set stay quiet as well.
    if (!block_) return;
    if (entry.online == 0) {
        messages.Show(page_.page, LoadResString(page_.offlineTextId), caption, kStyleFailure);
        return;
    }
    CCtlQORVIpcam& control = *page_.control;
    if (control.AcquireSessionIdleStatus() != 0) {
        messages.Show(page_.page, LoadResString(app::kTextBusy), LoadResString(app::kTextBusyCaption), kStylePlain);
        return;
    }
    held_ = true;
    if (entry.initResult != 0) {
        entry.initResult = control.Init(0, 0, 0);
        if (entry.initResult != 0) {
            messages.Show(page_.page, LoadResString(kTextInitFailed), caption, kStyleFailure);
            // The user has just been told, so Get and Set must not add a second message.
            ended_ = true;
            return;
        }
    }
    // A control brought up just now registers in the same request.
    if (entry.registerResult != 0) {
        entry.registerResult = control.Register(entry.account, kRegisterExpiry, kRegisterTimeout);
        if (entry.registerResult != 0) {
            messages.Show(page_.page, LoadResString(kTextConnectFailed), caption, kStyleFailure);
            ended_ = true;
            return;
        }
    }
    // The handle member holds a slot number cast to a pointer; zero means that no slot is open
    // yet.
    slot_ = static_cast<int32_t>(reinterpret_cast<intptr_t>(block_->handle));
    if (slot_ == 0) {
        slot_ = control.RemoteConfigInit(entry.account, kSlotTimeout, kSlotType);
        block_->handle = reinterpret_cast<void*>(static_cast<intptr_t>(slot_));
    }
    // A zero slot fails the request as its exchange would; the operation is not known yet, so
    // Get and Set report it.
}

CloudRequest::~CloudRequest() {
    // Closes the slot before the busy status is released, so another request cannot start in
    // between.
    if (slot_ != 0) page_.control->RemoteConfigUninit(slot_);
    if (block_ && slot_ != 0) block_->handle = nullptr; // the slot lives for one request
    if (held_) page_.control->ReleaseSessionIdleStatus();
    if (page_.sheet) page_.sheet->EnableButtons();
    W32EndWaitCursor();
}

void CloudRequest::fail(uint32_t operationId) {
    // Also called when no slot could be opened, in which case there is no slot to query.
    if (slot_ != 0) page_.control->RemoteConfigQueryErrorCode(slot_);
    page_.messenger->Show(page_.page, RequestFailureText(LoadResString(operationId)), PageCaption(page_.titleId),
                          kStyleFailure);
}

// Adds all keys, queries once, then stores the answers. A failed add or query returns before any
// slot's text or the block's marks are touched.
bool CloudRequest::Get(const std::vector<ValueSlot>& slots) {
    if (!Ready()) {
        if (held_ && !ended_) fail(kTextGet); // steps that ended the request have told the user
        return false;
    }
    CCtlQORVIpcam& control = *page_.control;
    for (const ValueSlot& slot : slots)
        if (control.RemoteConfigAdd(slot_, static_cast<int32_t>(slot.key), "", 1) != 0) {
            fail(kTextGet);
            return false;
        }
    if (control.RemoteConfigQuery(slot_) != 0) {
        fail(kTextGet);
        return false;
    }
    block_->loaded = 1;
    block_->changed = 0;
    for (const ValueSlot& slot : slots) {
        const std::string answer = control.RemoteConfigExport(slot_, static_cast<int32_t>(slot.key));
        // A null marker means that there is no value, so the slot keeps its former text.
        if (!IsNullMarker(answer.c_str())) StoreValue(slot, answer.c_str());
    }
    return true;
}

// The store callback runs only after a successful commit, so the page's saved values change only
// once the commit has gone through. It may be empty.
bool CloudRequest::Set(const ChangeList& changes, const std::function<void()>& store) {
    if (!Ready()) {
        if (held_ && !ended_) fail(kTextSet);
        return false;
    }
    CCtlQORVIpcam& control = *page_.control;
    for (const PendingChange& change : changes)
        if (control.RemoteConfigAdd(slot_, static_cast<int32_t>(change.key), change.value, 1) != 0) {
            fail(kTextSet);
            return false;
        }
    if (control.RemoteConfigCommit(slot_) != 0) {
        fail(kTextSet);
        return false;
    }
    block_->changed = 0;
    if (store) store();
    // Comes after store, when the saved values and the changed mark are already up to date.
    if (page_.sheet) page_.sheet->UpdateApplyButton();
    return true;
}

} // namespace pages
