// Data exchange: members into the controls at OnInitDialog, back at OK; a control bound to an object
// of the dialog; a failed exchange keeps the dialog open.
#include <string>
#include <vector>

#include "AfxRig.h"
#include "afx/Dialog.h"

namespace afxtest {
namespace {

class CharCounter : public CWnd {
public:
    int chars = 0;

protected:
    LRESULT OnChar(WPARAM, LPARAM) {
        ++chars;
        return Default();
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CharCounter, CWnd)
ON_MESSAGE(WM_CHAR, OnChar)
END_MESSAGE_MAP()

class AccountDialog : public CDialog {
public:
    AccountDialog() : CDialog(kFormDialog) {}
    std::string user = "admin";
    std::string password;
    CharCounter passwordField;
    bool askMissing = false;

protected:
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, kEditFirst, user);
        DDX_Text(dx, kEditSecond, password);
        DDX_Control(dx, kEditSecond, passwordField);
        if (askMissing) DDX_Text(dx, 4242, password);
    }
};

TEST(DataExchange, MembersGoIntoTheControlsAndComeBackAtOk) {
    TestApp app;
    AccountDialog d;
    std::vector<INT_PTR> results;
    ASSERT_EQ(d.DoModal([&](INT_PTR r) { results.push_back(r); }), 0);
    char text[32] = {};
    GetWindowTextA(d.GetDlgItemHandle(kEditFirst), text, sizeof text);
    EXPECT_STREQ(text, "admin");
    EXPECT_EQ(d.passwordField.m_hWnd, d.GetDlgItemHandle(kEditSecond));
    EXPECT_EQ(d.GetDlgItem(kEditSecond), &d.passwordField);

    d.GetDlgItem(kEditFirst)->SetFocus();
    W32InputText("1");
    d.passwordField.SetFocus();
    W32InputText("pw");
    Drain();
    EXPECT_EQ(d.passwordField.chars, 2);
    EXPECT_EQ(d.user, "admin"); // members change only when taken

    // A missing control fails the exchange: OK keeps the dialog.
    d.askMissing = true;
    d.SendMessage(WM_COMMAND, IDOK);
    Drain();
    EXPECT_TRUE(results.empty());
    EXPECT_FALSE(d.UpdateData(TRUE));

    d.askMissing = false;
    d.SendMessage(WM_COMMAND, IDOK);
    Drain();
    EXPECT_EQ(results, std::vector<INT_PTR>{IDOK});
    EXPECT_EQ(d.user, "admin1");
    EXPECT_EQ(d.password, "pw");
    EXPECT_EQ(d.passwordField.m_hWnd, nullptr); // its window went with the dialog
    EXPECT_FALSE(d.UpdateData(TRUE));
}

} // namespace
} // namespace afxtest
