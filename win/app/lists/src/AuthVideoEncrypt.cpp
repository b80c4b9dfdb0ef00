#include "lists/AuthVideoEncrypt.h"

#include <new>

#include "lists/AppMessages.h"
#include "shell/InputChecks.h"
#include "shell/Texts.h"

namespace {

constexpr uint32_t kTextPrompt = 119;
constexpr uint32_t kStyleWarning = 48;
constexpr size_t kKeyMax = 64;

int alivePrompts = 0;

std::string trimmed(const std::string& text) {
    static const char* const kBlanks = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

CAuthVideoEncrypt::CAuthVideoEncrypt(CWnd* parent)
    : CAccountDialog("CAuthVideoEncrypt", kBoxNoOwner, parent), m_hParent(parent ? parent->GetSafeHwnd() : nullptr) {
    ++alivePrompts;
}

CAuthVideoEncrypt::~CAuthVideoEncrypt() {
    --alivePrompts;
}

int CAuthVideoEncrypt::Alive() {
    return alivePrompts;
}

std::string CAuthVideoEncrypt::MakeTitleSuffix(const std::string& label1, const std::string& label2) {
    const std::string one = trimmed(label1), two = trimmed(label2);
    if (two.empty()) return one;
    return one + "(" + two + ")";
}

void CAuthVideoEncrypt::OnInitSkinDialog() {
    CAccountDialog::OnInitSkinDialog();
    if (DuiLib::CControlUI* edit = Control("EdtVideoRTPKey")) edit->SetFocus();
    if (DuiLib::CControlUI* hint = Control("LabAuthMsg")) hint->SetText(m_strMessage);
    m_strTitleSuffix = MakeTitleSuffix(m_strLabel1, m_strLabel2);
    if (DuiLib::CControlUI* title = Control("TxtTitle")) title->SetText(title->GetText() + " " + m_strTitleSuffix);
    char caption[256] = {};
    ::GetWindowTextA(m_hWnd, caption, sizeof caption);
    ::SetWindowTextA(m_hWnd, (std::string(caption) + m_strTitleSuffix).c_str());
    m_strKey.clear();
}

void CAuthVideoEncrypt::OnOK() {
    DuiLib::CControlUI* edit = Control("EdtVideoRTPKey");
    m_strKey = edit ? edit->GetText() : std::string();
    uint32_t refusal = 0;
    if (m_strKey.size() > kKeyMax)
        refusal = 355;
    else if (m_strKey.find(':') != std::string::npos)
        refusal = 353;
    else if (CheckSpecialChars(m_strKey.c_str()) != 0)
        refusal = 354;
    if (refusal) {
        ShowBox(this, LoadResString(refusal), LoadResString(kTextPrompt), kStyleWarning);
        return;
    }
    if (m_bAnswered) return;
    m_bAnswered = true;
    // The key travels whole as the message's own text: nothing of this prompt has to outlive it.
    if (m_hParent && ::IsWindow(m_hParent)) OwnedTexts::Post(m_hParent, WM_VIDEO_KEY_ENTERED, m_strKey, 1);
    if (!m_bModeless) {
        EndDialog(IDOK);
        return;
    }
    DestroyWindow(); // the object is gone now
}

void CAuthVideoEncrypt::clearOpenerFlag() {
    if (!m_hParent || !::IsWindow(m_hParent)) return;
    if (auto* opener = dynamic_cast<VideoKeyPromptOpener*>(CWnd::FromHandlePermanent(m_hParent)))
        opener->SetVideoKeyPromptOpen(false);
}

void CAuthVideoEncrypt::cancel() {
    if (!m_bAnswered) {
        m_bAnswered = true;
        if (m_hParent && ::IsWindow(m_hParent)) ::PostMessageA(m_hParent, WM_VIDEO_KEY_ENTERED, 0, 0);
    }
    if (!m_bModeless) {
        EndDialog(IDCANCEL);
        return;
    }
    clearOpenerFlag();
    DestroyWindow(); // the object is gone now
}

void CAuthVideoEncrypt::OnCancel() {
    cancel();
}

LRESULT CAuthVideoEncrypt::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        cancel();
        return 0;
    }
    return CAccountDialog::WindowProc(message, wParam, lParam);
}

void CAuthVideoEncrypt::PostNcDestroy() {
    CAccountDialog::PostNcDestroy();
    if (m_bModeless) delete this;
}

CAuthVideoEncrypt* OpenVideoKeyPrompt(CWnd& opener, const std::string& label1, const std::string& label2,
                                      const std::string& message) {
    auto* prompt = new (std::nothrow) CAuthVideoEncrypt(&opener);
    if (!prompt) return nullptr;
    prompt->m_strLabel1 = label1;
    prompt->m_strLabel2 = label2;
    prompt->m_strMessage = message;
    prompt->m_bModeless = true;
    // A prompt whose window could not start goes with it.
    if (!prompt->Create(prompt->Spec().templateId, &opener)) return nullptr;
    if (auto* flagged = dynamic_cast<VideoKeyPromptOpener*>(&opener)) flagged->SetVideoKeyPromptOpen(true);
    prompt->ShowWindow(SW_SHOW);
    return prompt;
}
