// A property page drawn by a skin window: the skin built on the page's window at creation (a skin
// that cannot be built ends the program), the skin's controls by name, Tab through them, and the
// skin forgotten when its window goes first. A page adds its own notifications and values.
#pragma once

#include <cstdint>

#include "pages/PageSkin.h"
#include "pages/SettingsPage.h"

namespace pages {

class CSkinnedPage : public CSettingsPage, public PageSkinOwner {
public:
    CSkinnedPage(UINT templateId, const PageContext& context);
    ~CSkinnedPage() override;

    // The page's skin window (null before creation and after its window is gone).
    CPageSkinWnd* Skin() const { return skin_; }
    // A control of the skin; null without the skin or when the skin lacks it.
    DuiLib::CControlUI* Control(const char* name) const;

    void OnPageSkinGone() override { skin_ = nullptr; }

protected:
    // Builds the skin of spec on the page's window; on failure the program ends (false only when
    // the exit is intercepted).
    bool AttachSkin(const SkinDialogSpec& spec);
    // The skin window told to leave the page alone: the page is going first.
    void DetachSkin();
    void MoveToNextControl() override;
    // The sheet's apply under the wait cursor: the checks, the send of what changed and the stored
    // values shown again.
    BOOL ApplyWaiting();
    // The same for a page that a cloud camera only takes online: offline, its message (textId
    // under titleId's caption) and -1; else the apply, then the class library's own.
    BOOL ApplyWhenOnline(uint32_t textId, uint32_t titleId);

private:
    CPageSkinWnd* skin_ = nullptr;
};

} // namespace pages
