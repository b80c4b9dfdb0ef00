// The application's dialog pattern: a dialog on a template without controls, subclassed in
// OnInitDialog by a skin window that draws and answers everything; what the skin leaves reaches the
// dialog's message map. Keys pass PreTranslateMessage first, clicks come through the input bridge.
#include <string>
#include <vector>

#include "AfxRig.h"
#include "afx/Dialog.h"
#include "skin/UIlib.h"

namespace afxtest {
namespace {

// The tests find BtnOK and BtnClose by name, and Notify compares the same names, so a rename has
// to be made in all places. The unsized Control elements take up the free space: at 300 by 195 the
// middle one is 195 - 30 - 40 = 125 high, and the two beside BtnOK get (300 - 100) / 2 = 100 each,
// which centres the button.
constexpr const char* kSkin = R"(<?xml version="1.0" encoding="utf-8"?>
<Window size="300,195" caption="0,0,0,30">
  <VerticalLayout name="root">
    <HorizontalLayout height="30">
      <Label name="TxtTitle" text="Sign in" />
      <Button name="BtnClose" width="30" />
    </HorizontalLayout>
    <Control />
    <HorizontalLayout height="40">
      <Control />
      <Button name="BtnOK" width="100" text="Log in" />
      <Control />
    </HorizontalLayout>
  </VerticalLayout>
</Window>)";

// Sits on the dialog's existing window, so m_hWnd and dialog_ are the same handle. It deletes
// itself in OnFinalMessage and so must be created with new; the log belongs to the dialog, which
// has to outlive its window.
class LoginSkin : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    explicit LoginSkin(HWND dialog, std::vector<std::string>* log) : dialog_(dialog), log_(log) {}
    DuiLib::CPaintManagerUI m_pm;

    void Notify(DuiLib::TNotifyUI& msg) override {
        // Other notices are dropped, and the sender is checked because its name is read next.
        if (msg.sType != "click" || !msg.pSender) return;
        const std::string name = msg.pSender->GetName();
        log_->push_back("click " + name);
        // Posted, not sent: OnOK ends the dialog, and a direct send could destroy the window and
        // delete this skin while its own Notify is still running.
        if (name == "BtnOK") ::PostMessageA(dialog_, WM_COMMAND, IDOK, 0);
        if (name == "BtnClose") Close(IDCANCEL); // WM_CLOSE: the dialog's Cancel
    }

protected:
    // CWindowWnd requires a class name, although this skin only subclasses a window and creates
    // none.
    const char* GetWindowClassName() const override { return "UIAfxTestLogin"; }
    UINT GetClassStyle() const override { return CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        // This is the message LoginDialog::OnInitDialog sends by hand; the window's real WM_CREATE
        // passed before the skin was attached.
        if (uMsg == WM_CREATE) {
            m_pm.Init(m_hWnd);
            DuiLib::CDialogBuilder builder;
            DuiLib::CControlUI* root = builder.Create(kSkin, "", nullptr, &m_pm);
            // Reported to the sender, which logs "skin failed".
            if (!root) return -1;
            m_pm.AttachDialog(root);
            m_pm.AddNotifier(this);
            return 0;
        }
        LRESULT lRes = 0;
        // The paint manager has the first say. What it leaves goes through CWindowWnd to the
        // procedure that was subclassed, and that is how WM_COMMAND and WM_CLOSE reach the dialog.
        if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    // After the window handle is gone, as the application's skin windows do.
    void OnFinalMessage(HWND) override {
        // The log entry has to come first, since log_ is a member of the object deleted next.
        log_->push_back("skin final");
        delete this;
    }

private:
    HWND dialog_;
    std::vector<std::string>* log_;
};

class LoginDialog : public CDialog {
public:
    explicit LoginDialog(CWnd* owner) : CDialog(kPlainDialog, owner) {}
    std::vector<std::string> log;
    // Not owned: the skin frees itself with the window, so this pointer is valid only while the
    // dialog is open.
    LoginSkin* skin = nullptr;

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        skin = new LoginSkin(m_hWnd, &log);
        SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(skin));
        // Must precede the WM_CREATE below, which reaches the skin's HandleMessage only once the
        // window is subclassed.
        skin->Subclass(m_hWnd);
        // A zeroed structure is enough, because the skin's WM_CREATE branch does not read it.
        CREATESTRUCTA cs{};
        if (skin->SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) != 0) log.push_back("skin failed");
        return TRUE;
    }
    BOOL PreTranslateMessage(MSG* msg) override {
        // Returning TRUE ends the key's handling here, before the base class could turn Escape
        // into Cancel. Other keys go on to CDialog.
        if (msg->message == WM_KEYDOWN && msg->wParam == VK_ESCAPE) {
            log.push_back("escape swallowed");
            return TRUE;
        }
        return CDialog::PreTranslateMessage(msg);
    }
    void OnOK() override {
        log.push_back("ok");
        CDialog::OnOK();
    }
    void OnCancel() override {
        log.push_back("cancel");
        CDialog::OnCancel();
    }
};

// Control positions are in client coordinates, while the input functions take screen points. A
// rectangle from (100,155) to (200,195) gives (150,175) before the conversion.
POINT centreOf(HWND hwnd, const RECT& client) {
    POINT p{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
    ClientToScreen(hwnd, &p);
    return p;
}

// Press and release at the same point make one click; Drain then lets the input and the command
// posted by Notify run.
void clickAt(POINT screen) {
    W32InputButton(VK_LBUTTON, TRUE, screen, 0);
    W32InputButton(VK_LBUTTON, FALSE, screen, 0);
    Drain();
}

TEST(SkinDialog, TheSkinAnswersClicksAndTheDialogEndsWithItsCommand) {
    TestApp app;
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr));
    LoginDialog login(&owner);
    std::vector<INT_PTR> results;
    // DoModal returns 0 at once and delivers the result later through the callback, so the test
    // itself can go on to drive the open dialog.
    ASSERT_EQ(login.DoModal([&](INT_PTR r) { results.push_back(r); }), 0);
    ASSERT_NE(login.skin, nullptr);
    DuiLib::CControlUI* ok = login.skin->m_pm.FindControl("BtnOK");
    ASSERT_NE(ok, nullptr);
    EXPECT_FALSE(owner.IsWindowEnabled());

    // Keys first meet PreTranslateMessage: Escape closes nothing.
    ASSERT_TRUE(W32InputKey(VK_ESCAPE, TRUE));
    Drain();
    EXPECT_TRUE(results.empty());

    // Copied while the dialog is open, to be tested after the window is gone.
    const HWND window = login.m_hWnd;
    clickAt(centreOf(window, ok->GetPos()));
    // Notify logs the click, the posted IDOK reaches OnOK, and ending the dialog destroys the
    // window, so the skin's entry comes last.
    EXPECT_EQ(login.log, (std::vector<std::string>{"escape swallowed", "click BtnOK", "ok", "skin final"}));
    EXPECT_EQ(results, std::vector<INT_PTR>{IDOK});
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(GetActiveWindow(), owner.m_hWnd);

    // The skin's close button: the dialog's close, which is its Cancel.
    LoginDialog again(&owner);
    ASSERT_EQ(again.DoModal([&](INT_PTR r) { results.push_back(r); }), 0);
    DuiLib::CControlUI* close = again.skin->m_pm.FindControl("BtnClose");
    ASSERT_NE(close, nullptr);
    clickAt(centreOf(again.m_hWnd, close->GetPos()));
    EXPECT_EQ(again.log, (std::vector<std::string>{"click BtnClose", "cancel", "skin final"}));
    // Both dialogs report into the same vector, so the first result is still in front.
    EXPECT_EQ(results, (std::vector<INT_PTR>{IDOK, IDCANCEL}));
}

} // namespace
} // namespace afxtest

namespace afxtest {
namespace {

// A skin window that answers one message and leaves the rest to what it subclassed.
class MarkingSkin : public DuiLib::CWindowWnd {
protected:
    const char* GetWindowClassName() const override { return "UIAfxTestMark"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        // Each layer answers one message with its own number: 30 from the skin, 40 from the
        // object's map, 50 from the window's procedure. The reply shows which layer was reached.
        if (uMsg == WM_USER + 3) return 30;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
};

class Marking : public CWnd {
protected:
    LRESULT OnFour(WPARAM, LPARAM) { return 40; }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Marking, CWnd)
ON_MESSAGE(WM_USER + 4, OnFour)
END_MESSAGE_MAP()

LRESULT plainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER + 5) return 50;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A window the code did not make, already subclassed by the skin kit: the object goes over both,
// and giving it back leaves the skin's subclassing working.
TEST(SkinDialog, SubclassWindowOverTheSkinKitsSubclassing) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = plainProc;
    wc.lpszClassName = "AfxTestPlain";
    RegisterClassA(&wc);
    HWND hwnd = CreateWindowExA(0, "AfxTestPlain", "", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hwnd, nullptr);
    MarkingSkin skin;
    skin.Subclass(hwnd);
    Marking wnd;
    // The object now lies outermost, so a message passes its map, then the skin, then plainProc.
    ASSERT_TRUE(wnd.SubclassWindow(hwnd));
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 4, 0, 0), 40);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 3, 0, 0), 30);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 5, 0, 0), 50);
    EXPECT_EQ(wnd.UnsubclassWindow(), hwnd);
    // With the object gone nobody answers this one, and DefWindowProcA returns 0; the skin below
    // still gives 30.
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 4, 0, 0), 0);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 3, 0, 0), 30);
    // The layers come off in reverse order. The skin lives on the stack and is detached before the
    // window is destroyed.
    skin.Unsubclass();
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 3, 0, 0), 0);
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 5, 0, 0), 50);
    DestroyWindow(hwnd);
}

} // namespace
} // namespace afxtest
