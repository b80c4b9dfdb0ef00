// The About box: the one window without a skin, a plain dialog on template 100 with the program's
// icon, its name and version, a notice line and OK. The cloud device window opens it modeless (one
// at a time, its controls disabled meanwhile), the LAN device window as modal state. Both do so on
// command 664, the "About" item of their system menu.
#pragma once

#include <cstdint>

#include "afx/Dialog.h"
#include "shell/AboutTemplate.h"

class CSkinDialog;

inline constexpr UINT kAboutCommand = 664;

class CAbout : public CDialog {
public:
    explicit CAbout(CWnd* parent = nullptr);
    ~CAbout() override;

    int32_t m_nModeless = 0; // set by the opener before Create

    // Objects alive (a test sees each freed once).
    static int Alive();

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnClose();
    void PostNcDestroy() override;
    DECLARE_MESSAGE_MAP()

private:
    friend CAbout* OpenAboutModeless(CSkinDialog& cloudDevices);
    void closeModeless();
    CSkinDialog* m_pOpener = nullptr;
    HWND m_hOpener = nullptr;
};

// The cloud device window's About: modeless with the window as parent; a second request activates
// the open box. Null when it could not be made.
CAbout* OpenAboutModeless(CSkinDialog& cloudDevices);
// The about-box-open flag.
bool IsAboutOpen();
// The LAN device window's About: modal state over it; the object goes when it ends. DoModal's result.
INT_PTR RunAboutModal(CWnd* lanDevices);
