// The camera login dialogs of the LAN device window: the administrator login (CLocalLogin) and the
// user login (CLocalUserLogin). Both ask for a camera user name and password, check them with the
// camera by one authentication request, record the camera's login level and credentials in its
// entry and then run the action that waited for the login. They differ only in the data of
// LocalLoginKind. The credentials stay in the entry's memory; nothing logs or stores them.
#pragma once

#include <cstdint>
#include <string>

#include "lists/AccountDialogs.h"
#include "lists/DeviceEntry.h"
#include "lists/LocalFrame.h"

// What tells the two dialogs apart.
struct LocalLoginKind {
    const char* dialogClass;                    // the window table's row: template, skin window, class name, skin
    uint32_t titleText;                         // 129 administrator, 149 user
    bool serialFromScan;                        // the serial number of the titles: the scan record's, or handed over
    int32_t boxKind;                            // owner kind of its message boxes
    const char* authValue;                      // the authentication kind sent: "0" administrator, "1" user
    int32_t level;                              // the login level a success gives
    EntryCredentials DeviceEntry::*credentials; // where a success keeps the entered pair
    bool refusalAsFailure;                      // a result other than 0: the failure box, or title + 120 + "!"
    bool closeBeforeAction;                     // at success: close first and then run the action, or the reverse
    bool (*runs)(int32_t action);
    bool app::LanState::*openFlag;
};
const LocalLoginKind& AdminLoginKind();
const LocalLoginKind& UserLoginKind();

// Texts of the two dialogs.
inline constexpr uint32_t kTextAdminLoginTitle = 129, kTextUserLoginTitle = 149, kTextLoginFailed = 116,
                          kTextLoginError = 120;
inline constexpr int32_t kLanLoginTimeoutMs = 5000;

class CLocalLoginDialog : public CAccountDialog {
public:
    // Created modeless from the kind's template with the frame as parent.
    CLocalLoginDialog(const LocalLoginKind& kind, CLocalFrame* frame);
    ~CLocalLoginDialog() override;

    const LocalLoginKind& Kind() const { return m_kind; }

    DeviceEntry* m_pEntry = nullptr;
    std::string m_strSerial; // the user dialog's, handed over by the LAN window
    std::string m_strUserName, m_strPassword;
    int32_t m_nPendingAction = -1; // the action codes of the LAN window; -1 none

    // Dialogs alive (a test sees each go after its window).
    static int Alive();

protected:
    void OnInitSkinDialog() override;
    void OnOK() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

private:
    // The checks of the typed pair in order; false after a refusal's box.
    bool checkInput();
    // The authentication exchange with the camera; false when it failed (a box tells which, but
    // for a scan record that is gone).
    bool authenticate();
    void succeed();
    void runAction(CLocalFrame* frame, DeviceEntry* entry, int32_t action) const;
    // Clears the open flag and lowers the LAN window's two counts, once whichever way it closes.
    void closeOnce();
    CLocalFrame* liveFrame() const;
    void box(const std::string& text, const std::string& caption, uint32_t style);
    std::string title() const;

    const LocalLoginKind& m_kind;
    CLocalFrame* m_pFrame;
    HWND m_hFrame = nullptr;
    bool m_bClosed = false;
};

class CLocalLogin : public CLocalLoginDialog {
public:
    explicit CLocalLogin(CLocalFrame* frame) : CLocalLoginDialog(AdminLoginKind(), frame) {}
};

class CLocalUserLogin : public CLocalLoginDialog {
public:
    explicit CLocalUserLogin(CLocalFrame* frame) : CLocalLoginDialog(UserLoginKind(), frame) {}
};

// Opens the kind's dialog for the entry with the pending action over the frame (the user dialog
// with the entry's serial number) and shows it; null when it could not be made.
CLocalLoginDialog* OpenLocalLogin(const LocalLoginKind& kind, CLocalFrame& frame, DeviceEntry* entry, int32_t action);
