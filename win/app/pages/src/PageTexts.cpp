/*
 * Builds the captions and failure texts of the pages and shows them in a message box. Pages call a
 * PageMessenger, so the box can be replaced by a recorder that just collects the messages. The
 * texts are put together from resource strings and, where a code exists, its explanation.
 */
#include "pages/PageTexts.h"

#include <cstdio>

#include "lists/MessageHint.h"
#include "shell/Texts.h"

namespace pages {

namespace {

std::string failure(const std::string& operation, const std::string& codeText) {
    // The code's text is a table text, never a format: it is joined, not formatted.
    return operation + LoadResString(kTextFailed) + " [" + codeText + "]!";
}

class HintMessenger : public PageMessenger {
public:
    void Show(CWnd* page, const std::string& text, const std::string& caption, uint32_t style) override {
        auto* box = new CMessageHint(page);
        box->m_nOwnerKind = kBoxPropertySheet;
        if (!box->Create(266, page)) {
            std::fprintf(stderr, "page message not shown\n");
            return; // the box template is the program's own: a broken installation
        }
        box->ShowMessage(nullptr, text, caption, style);
    }
};

} // namespace

std::string PageCaption(uint32_t titleId) {
    return LoadResString(titleId) + LoadResString(kTextHint);
}

// The explanation of the code follows in brackets, as in "<operation><failed> [<code text>]!".
// RequestFailureText() gives the form without it.
std::string LanFailureText(const std::string& operation, int32_t code) {
    return failure(operation, GetConfigErrorText(code));
}

std::string AccountFailureText(const std::string& operation, int32_t code) {
    return failure(operation, GetRemoteServiceErrorText(code));
}

std::string RequestFailureText(const std::string& operation) {
    return operation + LoadResString(kTextFailed) + "!";
}

// One shared object, built on first use and kept until the program ends, so callers may hold on to
// the reference.
PageMessenger& MessageHintMessenger() {
    static HintMessenger messenger;
    return messenger;
}

// Ignores the page, so it also works without a window.
void RecordingMessenger::Show(CWnd*, const std::string& text, const std::string& caption, uint32_t style) {
    shown.push_back({text, caption, style});
}

} // namespace pages
