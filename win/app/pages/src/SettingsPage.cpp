/*
 * Gives the settings pages their common course and leaves the reading, showing and building of
 * values to the derived page. Activation reads the device if nothing is loaded yet and shows the
 * stored values; each edit rebuilds the change list, which decides whether Apply is offered.
 * Applying reads the controls, validates, sends and shows the stored values again. GetValues and
 * SendValues take either the LAN handle or a cloud request, depending on the context.
 */
#include "pages/SettingsPage.h"

#include "lists/AppMessages.h"
#include "pages/CloudRequest.h"
#include "pages/LanAccess.h"
#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "shell/Texts.h"

namespace pages {

CSettingsPage::CSettingsPage(UINT templateId, const PageContext& context)
    : CPropertyPage(templateId, context.titleId), context_(context) {}

PageMessenger& CSettingsPage::Messenger() const {
    return context_.messenger ? *context_.messenger : MessageHintMessenger();
}

void CSettingsPage::CreatePage() {
    // Without a skin the page opens no handles either.
    if (!CreatePageSkin()) return;
    if (context_.lan) OpenLanHandles();
    Block().changed = 0;
}

void CSettingsPage::OpenLanHandles() {
    EnsureRecordHandle(*context_.entry, context_.record);
}

BOOL CSettingsPage::ActivatePage() {
    // The result is not needed: after a failed read the stored values are shown as they are, and
    // loaded stays 0, so the next activation tries again.
    if (!Block().loaded) ReadDevice();
    ShowValues();
    return TRUE;
}

void CSettingsPage::ShowValues() {
    ShowStored();
    // Cleared after ShowStored, so that marks left by filling the controls do not count as edits.
    changes_.Clear();
    Block().changed = 0;
    SetModified(FALSE);
}

void CSettingsPage::PageEdited() {
    changes_.Clear();
    BuildChanges(changes_);
    // The list is built anew after every edit. Typing the old value back therefore empties it and
    // takes the Apply mark away.
    Block().changed = changes_.Empty() ? 0 : 1;
    SetModified(Block().changed ? TRUE : FALSE);
    if (context_.sheet) context_.sheet->UpdateApplyButton();
}

BOOL CSettingsPage::ApplyPage() {
    ControlsToValues();
    // FALSE keeps the typed values on the page for correction, as ShowValues is not reached.
    if (!ValidateValues()) return FALSE;
    changes_.Clear();
    BuildChanges(changes_);
    if (!changes_.Empty()) SendChanges(changes_);
    // Whatever the send gave, the page shows what is stored: after a failure the device's last
    // known values, the edits dropped.
    ShowValues();
    return TRUE;
}

void CSettingsPage::RefreshPage() {
    // Reads even if values are loaded; unsent edits are dropped by the ShowValues that follows.
    ReadDevice();
    ShowValues();
}

BOOL CSettingsPage::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    CreatePage();
    return TRUE;
}

BOOL CSettingsPage::OnSetActive() {
    return ActivatePage();
}

BOOL CSettingsPage::OnApply() {
    return ApplyPage();
}

BOOL CSettingsPage::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_KEYDOWN) return FALSE;
    switch (msg->wParam) {
    case VK_TAB:
        MoveToNextControl();
        return TRUE;
    case VK_RETURN:
    case VK_ESCAPE:
        // Eaten, because a property sheet would otherwise take Enter as its default button and
        // Escape as Cancel.
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT CSettingsPage::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SHEET_REFRESH) {
        RefreshPage();
        return 0;
    }
    return CPropertyPage::WindowProc(message, wParam, lParam);
}

bool CSettingsPage::GetValues(const std::vector<ValueSlot>& slots, LocalConfigHandle handle, bool typed) {
    if (!context_.lan) {
        CloudPage cloud{this,           context_.control, context_.sheet,   &Messenger(),
                        context_.entry, context_.record,  context_.titleId, context_.offlineTextId};
        CloudRequest request(cloud);
        return request.Get(slots);
    }
    const LanResult result = typed ? LanGetTyped(handle, slots) : LanGetGeneric(handle, slots);
    if (!result.ok) {
        ReportLanFailure(Messenger(), this, context_.titleId, LoadResString(kTextGet), result);
        return false;
    }
    // Set after a successful read alone, and not taken back by a later failure, so older values
    // remain usable.
    Block().loaded = 1;
    Block().changed = 0;
    return true;
}

bool CSettingsPage::SendValues(const ChangeList& changes, LocalConfigHandle handle,
                               const std::function<void()>& store) {
    if (!context_.lan) {
        CloudPage cloud{this,           context_.control, context_.sheet,   &Messenger(),
                        context_.entry, context_.record,  context_.titleId, context_.offlineTextId};
        CloudRequest request(cloud);
        return request.Set(changes, store);
    }
    const LanResult result = LanSetGeneric(handle, *context_.entry, changes);
    if (!result.ok) {
        ReportLanFailure(Messenger(), this, context_.titleId, LoadResString(kTextSet), result);
        return false;
    }
    Block().changed = 0;
    // The caller's copy is updated only after the device accepted the changes; store may be empty.
    if (store) store();
    if (context_.sheet) context_.sheet->UpdateApplyButton();
    return true;
}

} // namespace pages
