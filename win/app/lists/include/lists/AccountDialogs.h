// The account windows the login window opens (registration, password recovery) and the cloud
// device window's add-camera dialog: skinned modeless children that check their input, send one
// cloud request and show its outcome in their own message boxes. Their openers reach them through
// the Open functions below, each with a process-wide slot: at most one window of each kind, a
// second request activates the open one, and the opener's controls stay disabled while it is open.
#pragma once

#include <cstdint>
#include <string>

#include "lists/MessageHint.h"
#include "shell/AccountRequests.h"
#include "shell/SkinWindows.h"

// What the three share: the message-box owner of its kind, Tab along the skin, the focus on OK
// and the window centred on its opener.
class CAccountDialog : public CSkinDialog, public MessageBoxOwner {
public:
    CAccountDialog(const char* dialogClass, int32_t boxKind, CWnd* parent);
    ~CAccountDialog() override;

    int32_t BoxCount() const { return m_nBoxes; }

    // MessageBoxOwner
    void RaiseBoxCount() override { ++m_nBoxes; }
    int32_t LowerBoxCount() override { return m_nBoxes > 0 ? --m_nBoxes : 0; }
    void EnableOwner(bool enable) override { EnableWindow(enable); }
    void BringOwnerToTop() override;
    void BringParentsToTop(int generations) override;
    void RunBoxAction(int32_t, bool) override {}

protected:
    void OnInitSkinDialog() override;
    // "BtnOK" runs OnOK, "BtnCancel" closes the window.
    bool OnSkinClick(const std::string& name) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnCancel() override;
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

    // A box of this window's kind over owner (this window, or its opener when this one closes).
    void ShowBox(CWnd* owner, const std::string& text, const std::string& caption, uint32_t style);
    void ShowOutcome(const app::AccountOutcome& outcome) {
        ShowBox(this, outcome.text, outcome.caption, outcome.style);
    }
    // A success: a modeless window closes (its slot re-enables and activates the opener) and the
    // outcome's box goes to the opener, which outlives it; a modal one shows it and ends with IDOK.
    // The object may be gone on return.
    void CloseAfterSuccess(const app::AccountOutcome& outcome, bool boxToOpener);
    HWND OpenerWindow() const;

private:
    int32_t m_nBoxKind;
    int32_t m_nBoxes = 0;
};

// The new account, registered with a camera's serial number and verification code.
class CRegNewAccount : public CAccountDialog {
public:
    explicit CRegNewAccount(CWnd* parent = nullptr);
    std::string m_strAuthCode, m_strConfirmPassword, m_strEmail, m_strEquipNo, m_strPassword, m_strUserName;

protected:
    void OnOK() override;
};

// The forgotten password, sent by the service to the account's e-mail address.
class CGetPassward : public CAccountDialog {
public:
    explicit CGetPassward(CWnd* parent = nullptr);
    std::string m_strUserName; // shown when the window opens, refilled on OK

    // The request: 0 on success, -1 otherwise (a box tells which, but for a missing handle).
    int32_t RequestPassword();

protected:
    void OnInitSkinDialog() override;
    void OnOK() override;
};

// A camera bound to the logged-in account; on success the cloud device window is told by
// WM_DEVICE_ADDED and shows the news itself.
class CAddInternetDevice : public CAccountDialog {
public:
    explicit CAddInternetDevice(CWnd* parent = nullptr);
    std::string m_strAuthCode, m_strSerialNum;

protected:
    void OnOK() override;
};

// The openers' seam: each opens its window modeless over opener, or activates the open one. The
// window, or null when it could not be made.
CSkinDialog* OpenRegNewAccount(CSkinDialog& login);
CSkinDialog* OpenGetPassward(CSkinDialog& login);
CSkinDialog* OpenAddInternetDevice(CSkinDialog& cloudDevices);
// The process-wide open flags.
bool IsRegNewAccountOpen();
bool IsGetPasswardOpen();
bool IsAddInternetDeviceOpen();
