// Keys through the input bridge reach PreTranslateMessage before the focus window: Escape
// swallowed by the dialog, Enter reaching OK, Tab moving the focus along the tab stops.
#include <string>
#include <vector>

#include "AfxRig.h"
#include "afx/Dialog.h"

namespace afxtest {
namespace {

class KeyDialog : public CDialog {
public:
    KeyDialog() : CDialog(kFormDialog) {}
    std::vector<std::string> seen;

protected:
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
            seen.push_back("escape swallowed");
            return TRUE; // no window closes on Escape
        }
        return CDialog::PreTranslateMessage(msg);
    }
    void OnOK() override {
        seen.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override {
        seen.push_back("cancel");
        CDialog::OnCancel();
    }
};

void press(int key) {
    ASSERT_TRUE(W32InputKey(key, TRUE));
    ASSERT_TRUE(W32InputKey(key, FALSE));
    Drain();
}

TEST(DialogKeys, EscapeIsSwallowedTabMovesTheFocusEnterReachesOk) {
    TestApp app;
    KeyDialog d;
    std::vector<INT_PTR> results;
    ASSERT_EQ(d.DoModal([&](INT_PTR r) { results.push_back(r); }), 0);
    const HWND first = d.GetDlgItemHandle(kEditFirst), second = d.GetDlgItemHandle(kEditSecond);
    const HWND ok = d.GetDlgItemHandle(IDOK), cancel = d.GetDlgItemHandle(IDCANCEL);
    EXPECT_EQ(GetFocus(), first); // OnInitDialog answered TRUE: the first tab stop

    // The tab stops in template order, the label skipped, round to the first.
    const HWND order[] = {second, ok, cancel, first};
    for (HWND expected : order) {
        press(VK_TAB);
        EXPECT_EQ(GetFocus(), expected);
    }
    W32SetKeyState(VK_SHIFT, TRUE);
    press(VK_TAB);
    W32SetKeyState(VK_SHIFT, FALSE);
    EXPECT_EQ(GetFocus(), cancel);

    // Typed text still reaches the focus window (only the dialog keys are taken).
    d.GetDlgItem(kEditFirst)->SetFocus();
    ASSERT_TRUE(W32InputText("ab"));
    Drain();
    char text[8] = {};
    GetWindowTextA(first, text, sizeof text);
    EXPECT_STREQ(text, "ab");

    press(VK_ESCAPE);
    EXPECT_TRUE(IsWindow(d.m_hWnd));
    EXPECT_TRUE(results.empty());

    press(VK_RETURN);
    EXPECT_EQ(d.seen, (std::vector<std::string>{"escape swallowed", "ok"}));
    EXPECT_EQ(results, std::vector<INT_PTR>{IDOK});
    EXPECT_EQ(d.m_hWnd, nullptr);
}

TEST(DialogKeys, WithoutAnOverrideEscapeIsCancelAndAClickedButtonIsItsCommand) {
    TestApp app;
    CDialog d(kFormDialog);
    std::vector<INT_PTR> results;
    ASSERT_EQ(d.DoModal([&](INT_PTR r) { results.push_back(r); }), 0);
    press(VK_ESCAPE);
    EXPECT_EQ(results, std::vector<INT_PTR>{IDCANCEL});

    CDialog again(kFormDialog);
    ASSERT_EQ(again.DoModal([&](INT_PTR r) { results.push_back(r); }), 0);
    // A click on OK through the bridge: press and release over the button.
    RECT r{};
    GetWindowRect(again.GetDlgItemHandle(IDOK), &r);
    const POINT inside{r.left + 3, r.top + 3};
    W32InputButton(VK_LBUTTON, TRUE, inside, 0);
    W32InputButton(VK_LBUTTON, FALSE, inside, 0);
    Drain();
    EXPECT_EQ(results, (std::vector<INT_PTR>{IDCANCEL, IDOK}));
}

} // namespace
} // namespace afxtest
