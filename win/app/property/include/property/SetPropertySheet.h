// The visible window of a device's properties: a modeless class-library property sheet whose
// native tabs and buttons are hidden and whose whole surface is drawn by its skin window
// (QV-SET-PROPERTY.xml): the caption, the device line, one option per page as the tab strip, and
// Refresh, OK, Cancel, Apply and Close. It switches pages, keeps Apply in step with the entry's
// changed flags, asks before dropping edits, and refuses to close while the application is busy or
// a firmware upload runs. The properties window (CDeviceProperty) makes it and supplies the pages;
// closing one closes the other.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "afx/PropertySheet.h"
#include "lists/DeviceEntry.h"
#include "lists/MessageHint.h"
#include "pages/PageSheet.h"
#include "pages/ScanWiFi.h"
#include "pages/SettingsPage.h"
#include "property/PropertyPages.h"
#include "skin/UIlib.h"

namespace property {

class CSetPropertySheet;

inline constexpr const char* kSheetSkinFile = "QV-SET-PROPERTY.xml";
inline constexpr const char* kSheetWindowClass = "UISetPropertySheet";
// The controls the sheet looks up in its skin.
const std::vector<std::string>& SheetControlNames();

inline constexpr UINT kSheetRefreshCommand = 617;
inline constexpr uint32_t kTextSaveChanges = 163;
inline constexpr uint32_t kTextFirmwareBusy = 324;
inline constexpr uint32_t kStyleYesNoCancel = 259;
// The collapsed window.
inline constexpr int kCollapsedWidth = 240, kCollapsedHeight = 30;

// What a page's apply answers (the class library's OnApply): the sheet counts only refusals.
enum class ApplyAnswer : int { Refused = 0, Accepted = 1, NothingToApply = -1 };
inline bool Refused(BOOL answer) {
    return answer == static_cast<BOOL>(ApplyAnswer::Refused);
}

// Close kinds.
enum class CloseKind : int { None = 0, AskFirst = 1, Discard = 2 };

class CSetPropertySheetUIWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    explicit CSetPropertySheetUIWnd(CSetPropertySheet* sheet);
    ~CSetPropertySheetUIWnd() override;
    DuiLib::CPaintManagerUI& GetManager() { return m_pm; }
    const DuiLib::SkinFault& GetFault() const { return m_fault; }
    void DetachSheet() { m_pSheet = nullptr; }
    void Notify(DuiLib::TNotifyUI& msg) override;
    DuiLib::CControlUI* Control(const std::string& name) const;
    void FindControls();

    // The caption's double click.
    void ToggleCollapsed();
    bool IsCollapsed() const { return m_bCollapsed; }

    static int Alive();

protected:
    const char* GetWindowClassName() const override { return kSheetWindowClass; }
    UINT GetClassStyle() const override { return CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    void OnFinalMessage(HWND hWnd) override;

private:
    CSetPropertySheet* m_pSheet;
    DuiLib::CPaintManagerUI m_pm;
    DuiLib::SkinFault m_fault;
    std::map<std::string, DuiLib::CControlUI*> m_controls;
    bool m_bCollapsed = false;
    SIZE m_savedSize{0, 0};
    RECT m_savedCaption{0, 0, 0, 0};
    RECT m_savedClose{0, 0, 0, 0};
};

class CSetPropertySheet : public CPropertySheet,
                          public pages::PageSheet,
                          public pages::SheetChildren,
                          public MessageBoxOwner {
public:
    // caption: "name(serial)", kept to 127 characters; owner: the properties window.
    CSetPropertySheet(const std::string& caption, CWnd* owner);
    ~CSetPropertySheet() override;

    // Before Create.
    void SetDevice(bool cloud, DeviceEntry* entry, const std::string& serial);
    // The page of the next tab in order (null: the kind is left out and its tab disabled).
    void AddTab(PageKind kind, pages::CSettingsPage* page);

    // Modeless, owned by the properties window, shown.
    BOOL CreateSheet(CWnd* owner);

    // ---- What the pages and the properties window use
    void DisableButtons() override;
    void EnableButtons() override;
    void UpdateApplyButton() override;
    int ApplyAllPages(); // refusals
    void ShowPage(int index);
    int ActiveIndex() const { return m_nActiveIndex; }
    pages::CSettingsPage* PageAt(int index) const;
    // The option dialogs of the pages: the sheet takes no input while any is open.
    void ChildDialogOpened();
    void ChildDialogClosed();
    int32_t OpenChildCount() const { return m_nOpenChildren; }
    // The Wi-Fi page's scan dialog counts itself here too.
    void ChildOpened() override { ChildDialogOpened(); }
    void ChildClosed() override { ChildDialogClosed(); }

    // ---- The skin's clicks and the close procedure
    void OnSkinClick(const std::string& name);
    void OnSelectChanged(const std::string& option);
    void OnWindowInit();
    void ConfirmClose();
    void OnClose();

    // ---- MessageBoxOwner (owner kind 15)
    void RaiseBoxCount() override { ChildDialogOpened(); }
    int32_t LowerBoxCount() override;
    void EnableOwner(bool enable) override;
    void BringOwnerToTop() override;
    void BringParentsToTop(int generations) override;
    void RunBoxAction(int32_t action, bool yes) override;

    // The maintenance page's confirmed actions (format, factory restore, restart).
    using MaintenanceAction = std::function<void(pages::CSettingsPage* page, int32_t action)>;
    static void SetMaintenanceAction(MaintenanceAction action);

    bool IsCloud() const { return m_bCloud; }
    DeviceEntry* Entry() const { return m_pEntry; }
    const std::string& CaptionCopy() const { return m_strCaption; }
    const std::string& Serial() const { return m_strSerial; }
    CloseKind GetCloseKind() const { return m_closeKind; }
    int Refusals() const { return m_nRefusals; }
    RECT PageArea() const { return GetPageArea(); }
    CSetPropertySheetUIWnd* SkinWindow() const { return m_pSkin; }
    DuiLib::CControlUI* Control(const std::string& name) const;

    // Sheets alive (the tests see each freed once).
    static int Alive();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void PostNcDestroy() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The skin window's allocation (tests make it fail).
    virtual CSetPropertySheetUIWnd* CreateSkinWindow();

private:
    friend class CSetPropertySheetUIWnd;
    struct Tab {
        PageKind kind;
        pages::CSettingsPage* page;
    };
    void showBox(uint32_t textId, UINT style, int32_t action);
    void okClicked();
    void refresh();
    void setButtonsEnabled(bool enable);
    bool anyEdited() const;
    int firstShownIndex() const;

    CWnd* m_pOwner;
    HWND m_hOwner = nullptr;
    bool m_bCloud = false;
    DeviceEntry* m_pEntry = nullptr;
    std::string m_strCaption; // at most 127 characters
    std::string m_strSerial;  // at most 63 characters
    std::vector<Tab> m_tabs;
    int m_nActiveIndex = 0;
    CloseKind m_closeKind = CloseKind::None;
    int m_nRefusals = 0;
    int32_t m_nOpenChildren = 0;
    CSetPropertySheetUIWnd* m_pSkin = nullptr;
};

} // namespace property
