// The application's own message and question box: a modeless skin dialog that keeps its owner
// disabled while it is open (no modal loop), and on Yes/OK runs the owner's action itself. The
// owner kind names the owner's class; the owner reaches the box through MessageBoxOwner.
#pragma once

#include <cstdint>
#include <string>

#include "shell/SkinWindows.h"

// What a box needs of its owner window; the windows that open boxes implement it and register
// their window handle (RegisterBoxOwner) while it exists.
class MessageBoxOwner {
public:
    virtual ~MessageBoxOwner() = default;
    // The owner's count of open boxes (or, for the device windows, of open children).
    virtual void RaiseBoxCount() = 0;
    // Lowers the count, never below 0; the count after.
    virtual int32_t LowerBoxCount() = 0;
    // The owner window, or for the device windows their buttons and Close item.
    virtual void EnableOwner(bool enable) = 0;
    virtual void BringOwnerToTop() = 0;
    // generations 1: the owner's parent window (with the windows it owns); 2: also that one's parent.
    virtual void BringParentsToTop(int generations) = 0;
    // Yes/OK of the action code; for the property sheet's save question also No (yes false).
    virtual void RunBoxAction(int32_t action, bool yes) = 0;
};
void RegisterBoxOwner(HWND owner, MessageBoxOwner* handler);
void UnregisterBoxOwner(HWND owner);
// The registered owner of a live window, or null.
MessageBoxOwner* FindBoxOwner(HWND owner);

// Owner kinds.
enum : int32_t {
    kBoxNoOwner = 0,
    kBoxCloudDevice = 1,
    kBoxLogin = 2,
    kBoxRegister = 3,
    kBoxPasswordClaim = 4,
    kBoxAddCloudDevice = 5,
    kBoxProgramSetting = 6,
    kBoxLanDevice = 9,
    kBoxAddLanDevice = 10,
    kBoxLanLogin = 11,
    kBoxAdminPassword = 12,
    kBoxVideoKey = 13,
    kBoxLanUserLogin = 14,
    kBoxPropertySheet = 15,
    kBoxPlayer = 16,
};
// Action codes by owner.
enum : int32_t {
    kActionRefreshList = 1, // kinds 1 (cloud refresh) and 9 (LAN scan)
    kActionDeleteDevice = 2,
    kActionFormatCard = 3,
    kActionFactoryReset = 4,
    kActionRestart = 6,
    kActionSaveSheet = 7,
    kActionLostPacketsOff = 8,
    kActionRepairNetwork = 9,
    kActionCloseSettings = 10,
};

// Button labels.
inline constexpr uint32_t kTextYes = 375, kTextNo = 376, kTextOK = 377, kTextCancel = 378;

// What the owner kind raises on opening and lowers on closing.
bool BoxCountsOwner(int32_t kind, bool counted);
bool BoxDisablesOwnerOnOpen(int32_t kind);
// 0, or how many generations of the owner's parents come to the top on opening.
int BoxRaisesParents(int32_t kind);

class CMessageHint : public CSkinDialog {
public:
    explicit CMessageHint(CWnd* owner = nullptr);

    int32_t m_nCounted = 0; // kinds 1 and 9: the owner counts the box itself
    int32_t m_nOwnerKind = 0;
    int32_t m_nAction = 0;

    // Keeps the texts and style, fills the skin, makes the box topmost, centres it on its parent
    // and shows it. The first argument is not used.
    int ShowMessage(HWND reserved, const std::string& text, const std::string& caption, UINT style);
    const std::string& Text() const { return m_text; }
    const std::string& Caption() const { return m_caption; }
    UINT Style() const { return m_style; }

    // Boxes alive (a test sees each go after its window).
    static int Alive();

protected:
    ~CMessageHint() override;
    void OnInitSkinDialog() override;
    void OnSkinWindowInit() override;
    bool OnSkinClick(const std::string& name) override;
    void OnOK() override;
    void OnCancel() override;
    void PostNcDestroy() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void onNo();
    void onClose();
    HWND ownerWindow() const;
    void layoutButtons();

    std::string m_text;
    std::string m_caption;
    UINT m_style = 0;
    HWND m_hOwner = nullptr;
    bool m_bClosed = false;
};
