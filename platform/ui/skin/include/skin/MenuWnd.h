// The pop-up menu base: a tool window at the click point, kept inside its monitor's work area,
// closed on focus loss, Escape or a choice; a chosen item's name reaches the owner's notifiers.
#pragma once

#include <string>

#include "skin/DialogBuilder.h"
#include "skin/WindowWnd.h"

namespace DuiLib {

// Top-left corner for a menu of size opened at click: moved up (and left) to end at the work area's
// bottom (right) when it would cross it, and to the work area's top (left) when it is larger.
POINT PlaceMenu(POINT click, SIZE size, RECT work);

// The menu's round corners.
inline constexpr int kMenuCornerSize = 3;

class CMenuWndBase : public CWindowWnd, public INotifyUI {
public:
    // Opens the menu for owner (a control of a skin window) at a screen point; false when the
    // window or its skin could not be made.
    bool Init(CControlUI* pOwner, POINT ptScreen);
    CPaintManagerUI& GetManager() { return m_pm; }
    void Notify(TNotifyUI& msg) override;

protected:
    virtual std::string GetSkinFile() const = 0;
    virtual IDialogBuilderCallback* GetBuilderCallback() { return nullptr; }
    // CMenuExWnd's way: a selection (not only a click) closes the menu.
    virtual bool ClosesOnItemSelect() const { return false; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // Menus live on the heap and go with their window.
    void OnFinalMessage(HWND hWnd) override;

    CPaintManagerUI m_pm;
    CControlUI* m_pOwner = nullptr;
    POINT m_ptClick{};
    SkinFault m_fault;
};

} // namespace DuiLib
