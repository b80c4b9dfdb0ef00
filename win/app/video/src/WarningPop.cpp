/*
 * A modeless pop-up that its owner creates once, then shows and hides as needed: the close button
 * and Cancel only hide it, and the object deletes itself when its window is destroyed.
 */
#include "video/WarningPop.h"

#include <new>
#include <utility>

namespace app {

POINT WarningPopOrigin(const RECT& anchor, SIZE pop) {
    const LONG width = anchor.right - anchor.left;
    // Centred on the anchor with its lower edge on the anchor's top: anchor left 100, right 300,
    // top 200 and a pop-up of 80 by 40 give (160, 160). A pop-up wider than the anchor sticks out
    // on both sides.
    return {anchor.left + (width - pop.cx) / 2, anchor.top - pop.cy};
}

} // namespace app

namespace {
// Counts constructed objects, so a caller can tell after a failed Create whether the object still
// exists.
int g_popsAlive = 0;
} // namespace

CWarningPop::CWarningPop(CWnd* parent, std::string message)
    : CSkinDialog(*FindSkinDialog("CWarningPop"), parent), m_strMessage(std::move(message)) {
    m_bModeless = true;
    ++g_popsAlive;
}

CWarningPop::~CWarningPop() {
    --g_popsAlive;
}

int CWarningPop::Alive() {
    return g_popsAlive;
}

CSkinWnd* CWarningPop::CreateSkinWindow() {
    return new (std::nothrow) CWarningPopUIWnd(this, Spec());
}

void CWarningPop::OnInitSkinDialog() {
    if (!m_strMessage.empty())
        if (DuiLib::CControlUI* edit = Control("EditMsg")) edit->SetText(m_strMessage);
    ::GetClientRect(m_hWnd, &m_rcClient);
}

bool CWarningPop::OnSkinClick(const std::string& name) {
    // Closing only hides it: the owner keeps the pop-up for the window's life.
    if (name == "BtnClose") ShowWindow(SW_HIDE);
    return true;
}

// Empty so that Enter, which MFC sends here, does not end the dialog.
void CWarningPop::OnOK() {}

void CWarningPop::OnCancel() {
    ShowWindow(SW_HIDE);
}

void CWarningPop::PostNcDestroy() {
    CSkinDialog::PostNcDestroy();
    // Must come last, as no member may be touched afterwards; the object therefore has to be made
    // with new.
    delete this;
}
