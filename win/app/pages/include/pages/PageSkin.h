// The skin window of a property page: it takes over the page's window, builds the page's skin
// from the skin archive into it and hands the skin's notifications to its page. It goes with the
// page's window; a page that goes first detaches itself.
#pragma once

#include <string>

#include "shell/SkinWindows.h"
#include "skin/UIlib.h"

namespace pages {

// What a skin window tells its page.
class PageSkinOwner {
public:
    virtual ~PageSkinOwner() = default;
    virtual void OnPageSkinNotify(DuiLib::TNotifyUI& msg) = 0;
    // The window is gone: the skin window and its controls with it.
    virtual void OnPageSkinGone() = 0;
};

class CPageSkinWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    CPageSkinWnd(PageSkinOwner* owner, const SkinDialogSpec& spec);
    ~CPageSkinWnd() override;

    // Takes over the page's window and builds the skin in it; false (the window given back)
    // when the skin cannot be built.
    bool Attach(HWND page);
    void DetachOwner() { m_pOwner = nullptr; }
    DuiLib::CPaintManagerUI& GetManager() { return m_pm; }
    const DuiLib::SkinFault& GetFault() const { return m_fault; }
    const char* ClassName() const { return GetWindowClassName(); }
    DuiLib::CControlUI* Find(const std::string& name) const { return m_pm.FindControl(name); }
    // A control of the kind asked for; null when the skin lacks it or it is of another kind.
    template <class T> T* Find(const std::string& name) const { return dynamic_cast<T*>(m_pm.FindControl(name)); }
    // Tab: the focus to the next visible, enabled control that takes it.
    void MoveFocusToNext();
    void Notify(DuiLib::TNotifyUI& msg) override;

    // Objects alive (a test sees each go with its page's window).
    static int Alive();

protected:
    const char* GetWindowClassName() const override { return m_spec.windowClassName; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    PageSkinOwner* m_pOwner;
    const SkinDialogSpec& m_spec;
    DuiLib::CPaintManagerUI m_pm;
    DuiLib::SkinFault m_fault;
    bool m_attached = false;
};

// A page whose skin cannot be built ends the program: the system box with text 414 under
// caption 415, exit code -1.
void FailPageStart(const SkinDialogSpec& spec, const DuiLib::SkinFault* fault);

// Control helpers of the pages.
// Selects index in the combo, also when the item is hidden (the item stays hidden); false when
// the combo lacks it.
bool SelectComboIndex(DuiLib::CControlUI* combo, int index);
// The combo's selection; fallback when there is none.
int ComboIndex(DuiLib::CControlUI* combo, int fallback);
bool OptionSelected(DuiLib::CControlUI* option);
// Without a notification: the page fills its own controls.
void SelectOption(DuiLib::CControlUI* option, bool selected);
std::string ControlText(DuiLib::CControlUI* control);
void SetControlText(DuiLib::CControlUI* control, const std::string& text);
void SetControlVisible(DuiLib::CControlUI* control, bool visible);

} // namespace pages
