// The common life of a device's property page: window creation (the page's skin, the LAN
// handles of its record while they are missing, the changed flag cleared), activation (the stored
// values shown without a request once loaded, else read first), show, edit (the change list
// rebuilt on every notification), apply (validation first, a send only with changes, the stored
// values shown again whatever the send gave), refresh on WM_SHEET_REFRESH, and the keys. A page
// adds its values, controls and checks; the transports are the LAN patterns and the cloud request.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "afx/PropertySheet.h"
#include "lists/DeviceEntry.h"
#include "pages/PageRecords.h"

class CCtlQORVIpcam;

namespace pages {

class PageMessenger;
class PageSheet;

// Where a page works.
struct PageContext {
    DeviceEntry* entry = nullptr;
    bool lan = false;                 // a LAN camera, else a cloud camera
    int record = 0;                   // the page's record
    uint32_t titleId = 0;             // its title text
    uint32_t offlineTextId = 0;       // its message for an offline cloud camera
    CCtlQORVIpcam* control = nullptr; // the properties window's hidden control (cloud)
    PageSheet* sheet = nullptr;
    PageMessenger* messenger = nullptr; // null: the application's message box
};

class CSettingsPage : public CPropertyPage {
public:
    CSettingsPage(UINT templateId, const PageContext& context);

    // The life's steps, run by the class library's entries.
    void CreatePage();
    BOOL ActivatePage();
    void ShowValues();
    void PageEdited();
    BOOL ApplyPage();
    void RefreshPage();

    const ChangeList& Changes() const { return changes_; }
    PageBlock& Block() { return context_.entry->blocks[context_.record]; }
    const PageContext& Context() const { return context_; }
    PageMessenger& Messenger() const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnSetActive() override;
    BOOL OnApply() override;
    // Tab moves to the next control; Enter and Escape are swallowed.
    BOOL PreTranslateMessage(MSG* msg) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // ---- The page's own parts
    // The skin window; false ends the window's creation there.
    virtual bool CreatePageSkin() { return true; }
    // A LAN camera's handles: by default the record's own.
    virtual void OpenLanHandles();
    // The device's values into the record (get); true when they were read.
    virtual bool ReadDevice() = 0;
    // The changes to the device (set); true when it took them.
    virtual bool SendChanges(const ChangeList& changes) = 0;
    // The stored values into the page's current and previous values and its controls.
    virtual void ShowStored() = 0;
    // The controls into the page's current values.
    virtual void ControlsToValues() {}
    // The page's checks in their order, each failure told with its own message (style 48).
    virtual bool ValidateValues() { return true; }
    // The changes: the controls against the previous values.
    virtual void BuildChanges(ChangeList& changes) = 0;
    // Tab: the next control of the page's skin.
    virtual void MoveToNextControl() {}

    // ---- The transports, for ReadDevice and SendChanges
    // Get of the slots: on a LAN camera through handle (typed: a type 2 to 5 handle), through the
    // remote configuration otherwise; the record is loaded and unchanged on success, a failure
    // is told and leaves it as it was.
    bool GetValues(const std::vector<ValueSlot>& slots, LocalConfigHandle handle, bool typed = false);
    // Set of the changes (LAN: through the generic handle); on success the record is unchanged,
    // store copies the page's values into it and the Apply button is updated.
    bool SendValues(const ChangeList& changes, LocalConfigHandle handle, const std::function<void()>& store);

private:
    PageContext context_;
    ChangeList changes_;
};

} // namespace pages
