/*
 * Adds a skin window to a settings page and forwards lookup and focus moves to it, doing nothing
 * when there is none. A derived page attaches the skin while it is being created. ApplyWhenOnline
 * wraps the normal apply with the online check and the wait cursor.
 */
#include "pages/SkinnedPage.h"

#include <new>

#include "pages/PageSheet.h"
#include "pages/PageTexts.h"
#include "shell/Texts.h"
#include "w32/winwndext.h"

namespace pages {

CSkinnedPage::CSkinnedPage(UINT templateId, const PageContext& context) : CSettingsPage(templateId, context) {}

CSkinnedPage::~CSkinnedPage() {
    DetachSkin();
}

DuiLib::CControlUI* CSkinnedPage::Control(const char* name) const {
    return skin_ ? skin_->Find(name) : nullptr;
}

bool CSkinnedPage::AttachSkin(const SkinDialogSpec& spec) {
    skin_ = new (std::nothrow) CPageSkinWnd(this, spec);
    if (!skin_ || !skin_->Attach(m_hWnd)) {
        // Copied out before the delete, because the fault is kept by the skin object.
        const DuiLib::SkinFault fault = skin_ ? skin_->GetFault() : DuiLib::SkinFault{};
        delete skin_; // given back its window: nothing else frees it
        skin_ = nullptr;
        FailPageStart(spec, &fault);
        return false;
    }
    return true;
}

void CSkinnedPage::DetachSkin() {
    // A second call finds no skin and does nothing, so a derived destructor may detach before this
    // class's does.
    if (skin_) skin_->DetachOwner();
    skin_ = nullptr;
}

void CSkinnedPage::MoveToNextControl() {
    if (skin_) skin_->MoveFocusToNext();
}

BOOL CSkinnedPage::ApplyWaiting() {
    W32BeginWaitCursor();
    const BOOL accepted = ApplyPage();
    W32EndWaitCursor();
    return accepted;
}

BOOL CSkinnedPage::ApplyWhenOnline(uint32_t textId, uint32_t titleId) {
    ControlsToValues();
    // Asked before ApplyPage, so nothing is sent to a cloud camera that is offline. A LAN camera
    // skips the check.
    if (!Context().lan && Context().entry->online == 0) {
        Messenger().Show(this, LoadResString(textId), PageCaption(titleId), kStyleFailure);
        return -1;
    }
    if (!ApplyWaiting()) return FALSE;
    return CPropertyPage::OnApply();
}

} // namespace pages
