/*
 * Shows a message in a skinned dialog with a single OK button. On opening it sets the title and
 * message, hides the other choices and centres the button; OK ends the dialog with IDOK, the close
 * button with IDCANCEL. m_strMessage has to be set before the dialog opens, as the text is taken
 * then.
 */
#include "shell/Bulletin.h"

#include "shell/Texts.h"

namespace {
constexpr uint32_t kTextOKLabel = 377;

const SkinDialogSpec& BulletinSpec() {
    static const SkinDialogSpec* spec = FindSkinDialog("CBulletin");
    return *spec;
}
} // namespace

CBulletin::CBulletin(CWnd* parent)
    : CSkinDialog(BulletinSpec(), parent), m_strTitle(LoadResString(kTextBulletinTitle)) {}

void CBulletin::OnInitSkinDialog() {
    if (DuiLib::CControlUI* title = Control("TxtTitle")) title->SetText(m_strTitle);
    if (DuiLib::CControlUI* ok = Control("BtnOKYes")) {
        ok->SetText(LoadResString(kTextOKLabel));
        ok->SetVisible(true);
    }
    for (const char* hidden : {"BtnNo", "BtnCancel"})
        if (DuiLib::CControlUI* c = Control(hidden)) c->SetVisible(false);
    m_strShown = m_strMessage;
    if (DuiLib::CControlUI* text = Control("TxtMsg")) text->SetText(m_strShown);
}

void CBulletin::OnSkinWindowInit() {
    DuiLib::CControlUI* ok = Control("BtnOKYes");
    if (!ok) return;
    RECT window{};
    ::GetWindowRect(m_hWnd, &window);
    const int w = int(window.right - window.left);
    const RECT f = ok->GetFloatPos();
    const int width = int(f.right - f.left);
    // The float place is relative to the button's container; the edge is the window's W/2 - w/2.
    const int parentLeft = ok->GetParent() ? int(ok->GetParent()->GetPos().left) : 0;
    // In a window 400 wide, with a button 80 wide and its container at 0, left is 200 - 40 = 160.
    const int left = w / 2 - width / 2 - parentLeft;
    ok->SetAttribute("pos", std::to_string(left) + "," + std::to_string(f.top) + "," + std::to_string(left + width) +
                                "," + std::to_string(f.bottom));
    if (ok->GetManager()) ok->GetManager()->NeedUpdate();
}

bool CBulletin::OnSkinClick(const std::string& name) {
    if (name == "BtnOKYes" || name == "BtnClose") {
        EndDialog(name == "BtnOKYes" ? IDOK : IDCANCEL);
        return true;
    }
    return false;
}

BOOL CBulletin::PreTranslateMessage(MSG* msg) {
    // Goes to CDialog directly, passing over any handling CSkinDialog has of its own.
    return CDialog::PreTranslateMessage(msg);
}
