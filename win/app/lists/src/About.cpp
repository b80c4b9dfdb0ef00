#include "lists/About.h"

#include "shell/SkinWindows.h"

namespace {
int g_alive = 0;
CAbout* g_open = nullptr; // the modeless box; the about-box-open flag
} // namespace

BEGIN_MESSAGE_MAP(CAbout, CDialog)
ON_WM_CLOSE()
END_MESSAGE_MAP()

CAbout::CAbout(CWnd* parent) : CDialog(kAboutTemplate, parent) {
    ++g_alive;
}

CAbout::~CAbout() {
    --g_alive;
    if (g_open == this) g_open = nullptr;
}

int CAbout::Alive() {
    return g_alive;
}

BOOL CAbout::OnInitDialog() {
    CDialog::OnInitDialog();
    ::SetWindowTextA(m_hWnd, (std::string("About ") + kProgramName).c_str());
    return TRUE;
}

void CAbout::closeModeless() {
    CSkinDialog* opener = m_pOpener;
    const HWND openerWindow = m_hOpener;
    g_open = nullptr;
    DestroyWindow(); // the object is deleted by PostNcDestroy
    if (opener && openerWindow && ::IsWindow(openerWindow) && opener->GetSafeHwnd() == openerWindow)
        opener->ChildClosed();
}

void CAbout::OnOK() {
    if (m_nModeless) return closeModeless();
    CDialog::OnOK();
}

void CAbout::OnCancel() {
    if (m_nModeless) return closeModeless();
    CDialog::OnCancel();
}

void CAbout::OnClose() {
    if (m_nModeless) return closeModeless();
    EndDialog(IDCANCEL);
}

void CAbout::PostNcDestroy() {
    if (m_nModeless) delete this;
}

CAbout* OpenAboutModeless(CSkinDialog& cloudDevices) {
    if (g_open) {
        if (g_open->GetSafeHwnd()) ::SetActiveWindow(g_open->GetSafeHwnd());
        return g_open;
    }
    auto* about = new CAbout(&cloudDevices);
    if (!about->Create(kAboutTemplate, &cloudDevices)) {
        delete about; // not modeless yet, so a window made and lost did not free it
        return nullptr;
    }
    about->m_nModeless = 1;
    about->ShowWindow(SW_SHOW);
    about->m_pOpener = &cloudDevices;
    about->m_hOpener = cloudDevices.GetSafeHwnd();
    g_open = about;
    cloudDevices.ChildOpened();
    return about;
}

bool IsAboutOpen() {
    return g_open != nullptr;
}

INT_PTR RunAboutModal(CWnd* lanDevices) {
    auto* about = new CAbout(lanDevices);
    return about->DoModal([about](INT_PTR) { delete about; });
}
