// Modeless children as the application's openers keep them: one per kind, an open flag and an
// open-child count; PostNcDestroy exactly once however the child goes.
#include <algorithm>
#include <memory>

#include "AfxRig.h"
#include "afx/Dialog.h"

namespace afxtest {
namespace {

class Opener;

// The child frees itself after its window is gone and tells its opener.
class Child : public CDialog {
public:
    Child(Opener* opener, int* ncDestroys) : CDialog(kPlainDialog), opener_(opener), ncDestroys_(ncDestroys) {}

protected:
    void OnCancel() override { DestroyWindow(); }
    void PostNcDestroy() override;

private:
    Opener* opener_;
    int* ncDestroys_;
};

class Opener : public CDialog {
public:
    Opener() : CDialog(kFormDialog) {}
    Child* child = nullptr;
    int openChildren = 0;
    int ncDestroys = 0;
    int created = 0;

    void OpenChild() {
        if (child) { // open already: only brought forward
            child->SetActiveWindow();
            return;
        }
        auto* c = new Child(this, &ncDestroys);
        if (!c->Create(kPlainDialog, this)) {
            delete c;
            return;
        }
        ++created;
        c->ShowWindow(SW_SHOW);
        child = c;
        ++openChildren;
        GetDlgItem(IDOK)->EnableWindow(FALSE);
    }
    void ChildClosed() {
        child = nullptr;
        openChildren = std::max(0, openChildren - 1);
        CWnd* ok = GetDlgItem(IDOK); // gone already while this window is being destroyed
        if (openChildren == 0 && ok) ok->EnableWindow(TRUE);
    }
};

void Child::PostNcDestroy() {
    ++*ncDestroys_;
    if (opener_) opener_->ChildClosed();
    delete this;
}

TEST(Modeless, AnOpenChildIsOnlyBroughtForwardAndClosesOnce) {
    TestApp app;
    Opener opener;
    ASSERT_TRUE(opener.Create(kFormDialog));
    opener.ShowWindow(SW_SHOW);
    opener.OpenChild();
    ASSERT_NE(opener.child, nullptr);
    const HWND childWindow = opener.child->m_hWnd;
    EXPECT_EQ(GetWindow(childWindow, GW_OWNER), opener.m_hWnd);
    EXPECT_FALSE(IsWindowEnabled(opener.GetDlgItemHandle(IDOK)));

    opener.SetActiveWindow();
    opener.OpenChild(); // a second request
    EXPECT_EQ(opener.created, 1);
    EXPECT_EQ(opener.openChildren, 1);
    EXPECT_EQ(GetActiveWindow(), childWindow);

    // Closing through its system menu's close: WM_CLOSE is the dialog's Cancel.
    SendMessageA(childWindow, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(childWindow));
    EXPECT_EQ(opener.ncDestroys, 1);
    EXPECT_EQ(opener.openChildren, 0);
    EXPECT_TRUE(IsWindowEnabled(opener.GetDlgItemHandle(IDOK)));
    opener.ChildClosed(); // a late second notice leaves the count at 0
    EXPECT_EQ(opener.openChildren, 0);

    // Open again: a new child.
    opener.OpenChild();
    EXPECT_EQ(opener.created, 2);
    opener.child->SendMessage(WM_COMMAND, IDCANCEL);
    EXPECT_EQ(opener.ncDestroys, 2);
    Drain();
    EXPECT_EQ(opener.ncDestroys, 2);
}

TEST(Modeless, TheParentGoingFirstDestroysTheChildOnce) {
    TestApp app;
    int ncDestroys = 0;
    {
        Opener opener;
        ASSERT_TRUE(opener.Create(kFormDialog));
        opener.OpenChild();
        ASSERT_NE(opener.child, nullptr);
        const HWND childWindow = opener.child->m_hWnd;
        opener.DestroyWindow(); // owned windows go before their owner
        EXPECT_FALSE(IsWindow(childWindow));
        EXPECT_EQ(opener.ncDestroys, 1);
        EXPECT_EQ(opener.openChildren, 0);
        ncDestroys = opener.ncDestroys;
    }
    Drain();
    EXPECT_EQ(ncDestroys, 1);
}

TEST(Modeless, OkAndCancelOfAModelessDialogOnlyHideIt) {
    TestApp app;
    CDialog d(kFormDialog);
    ASSERT_TRUE(d.Create(kFormDialog));
    d.ShowWindow(SW_SHOW);
    d.SendMessage(WM_COMMAND, IDOK);
    EXPECT_TRUE(IsWindow(d.m_hWnd));
    EXPECT_FALSE(d.IsWindowVisible());
    EXPECT_FALSE(d.Create(kFormDialog)); // one window per object
    CDialog missing(kMissingDialog);
    EXPECT_FALSE(missing.Create(kMissingDialog));
    EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
}

} // namespace
} // namespace afxtest
