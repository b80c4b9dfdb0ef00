// The LAN device window's dialogs for one camera and for its list: the camera's administrator
// account (CAdminPwd), its stream encryption key (CVideoPwd), and adding a camera by address
// (CAddLocalDevice). Each is modeless over the LAN window, disables it while open (the window's
// disabled-window count), checks its input and, for the first two, sends one LAN configuration
// request authenticated with the credentials last entered for the camera. The result boxes shown
// as a dialog closes belong to the LAN window (not counted), so they stay visible. Passwords and
// keys live only in the edits, the entry and the request; nothing logs them.
#pragma once

#include <cstdint>
#include <string>

#include "lists/AccountDialogs.h"
#include "lists/DeviceEntry.h"
#include "lists/LocalFrame.h"

inline constexpr uint32_t kTextSetAdmin = 131, kTextSetVideoKey = 133, kTextGet = 117, kTextSucceeded = 121;
inline constexpr LocalConfigType kConfigAdminInfo = 9, kConfigGeneral = 12;
inline constexpr LocalConfigItemId kItemAdminName = 0x0900000d, kItemAdminPassword = 0x0900000e,
                                   kItemStreamKey = 0x0c000061;

// What the three share: the LAN window found again by its handle, its disabled-window count
// lowered exactly once whichever way the dialog goes, the object deleted after its window.
class CLanDeviceDialog : public CAccountDialog {
public:
    CLanDeviceDialog(const char* dialogClass, int32_t boxKind, CLocalFrame* frame);
    ~CLanDeviceDialog() override;

    // Dialogs alive (a test sees each go after its window).
    static int Alive();

protected:
    void OnInitSkinDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void PostNcDestroy() override;

    CLocalFrame* liveFrame() const;
    // The close after OK: the skin window's close is posted, the LAN window's count lowered now.
    void closeAfterOK();
    // A box over the LAN window (owner kind 9, not counted): it outlives this dialog.
    void frameBox(const std::string& text, const std::string& caption, uint32_t style);
    void box(const std::string& text, const std::string& caption, uint32_t style) {
        ShowBox(this, text, caption, style);
    }
    // Once: the LAN window's count lowered (at 0 it is enabled and on top), then onClosed.
    void closeOnce();
    virtual void onClosed() {}

    CLocalFrame* m_pFrame;
    HWND m_hFrame = nullptr;

private:
    bool m_bClosed = false;
};

// The camera's administrator account: one type 9 request; success asks for a new login.
class CAdminPwd : public CLanDeviceDialog {
public:
    explicit CAdminPwd(CLocalFrame* frame);

    DeviceEntry* m_pEntry = nullptr;
    std::string m_strSerial;
    std::string m_strNewName, m_strNewPassword, m_strConfirm;

protected:
    void OnInitSkinDialog() override;
    void OnOK() override;
    void onClosed() override;

private:
    bool checkInput();
    std::string m_strCurrentName, m_strCurrentPassword;
};

// The camera's stream encryption key: read at opening, written on OK (type 12).
class CVideoPwd : public CLanDeviceDialog {
public:
    explicit CVideoPwd(CLocalFrame* frame);

    DeviceEntry* m_pEntry = nullptr;
    std::string m_strSerial; // handed over by the LAN window
    std::string m_strKey, m_strConfirm;
    const std::string& CurrentKey() const { return m_strCurrentKey; }

protected:
    void OnInitSkinDialog() override;
    void OnOK() override;
    void onClosed() override;

private:
    void readCurrentKey();
    bool checkInput();
    std::string m_strCurrentKey;
};

// A camera added to the list by address and port; nothing is sent to it.
class CAddLocalDevice : public CLanDeviceDialog {
public:
    explicit CAddLocalDevice(CLocalFrame* frame);

    std::string m_strAddress, m_strPort;

protected:
    void OnInitSkinDialog() override;
    void OnOK() override;
    void onClosed() override;
};

// The openers: each creates its dialog modeless over the frame and shows it; null (false) when it
// could not be made. The entry's window pointer is the opener's to set; the dialog clears it when
// its window is gone.
CWnd* CreateAdminPwdDialog(CLocalFrame& frame, DeviceEntry* entry);
CWnd* CreateVideoPwdDialog(CLocalFrame& frame, DeviceEntry* entry, const std::string& serial);
// The LAN window's add-camera opener (app::LanWindowOpeners::OpenAddDevice).
bool OpenAddLocalDevice(CLocalFrame& frame);
