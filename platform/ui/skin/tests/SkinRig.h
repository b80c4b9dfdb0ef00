// What the skin tests share: a skin window like the application's (a dialog-like window handle the
// skin window subclasses), the message pump, and the notifications it heard.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skin/UIlib.h"

namespace skintest {

// Runs the calling thread's messages as the application's loop does, Escape swallowed first (the
// dialogs' pre-translation); at most count messages.
inline int pump(int count = 200) {
    MSG msg;
    int n = 0;
    while (n < count && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ++n;
        if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE &&
            !GetWindow(GetAncestor(msg.hwnd, GA_ROOT), GW_OWNER))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return n;
}

struct Heard {
    std::string type;
    std::string sender;
    WPARAM wParam;
};

// The dialog's own window: a plain class whose procedure is the class library's default.
inline HWND makeDialogWindow(const char* className, int x, int y, int cx, int cy) {
    WNDCLASSA wc{};
    if (!GetClassInfoA(nullptr, className, &wc)) {
        wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = DefWindowProcA;
        wc.lpszClassName = className;
        RegisterClassA(&wc);
    }
    return CreateWindowExA(0, className, "", WS_POPUP | WS_SYSMENU | WS_VISIBLE, x, y, cx, cy, nullptr, nullptr,
                           nullptr, nullptr);
}

// A skin window as 10.102's pattern makes them: subclasses the dialog's handle, loads its skin on
// WM_CREATE, applies round corners on WM_SIZE, answers WM_NCHITTEST from the caption band.
class TestSkinWnd : public DuiLib::CWindowWnd, public DuiLib::INotifyUI {
public:
    TestSkinWnd(std::string skin, std::vector<std::string> exempt)
        : m_skin(std::move(skin)), m_exempt(std::move(exempt)) {}
    DuiLib::CPaintManagerUI m_pm;
    std::vector<Heard> heard;
    DuiLib::SkinFault fault;
    bool finalSeen = false;
    std::vector<WPARAM> ncActivate; // WM_NCACTIVATE as it came
    DuiLib::IDialogBuilderCallback* callback = nullptr;

    void Notify(DuiLib::TNotifyUI& msg) override {
        heard.push_back({msg.sType, msg.pSender ? msg.pSender->GetName() : "", msg.wParam});
        if (msg.sType == "windowinit") SendMessage(WM_SIZE, SIZE_RESTORED, 0);
    }
    std::vector<std::string> types() const {
        std::vector<std::string> out;
        for (const Heard& h : heard)
            out.push_back(h.type + ":" + h.sender);
        return out;
    }
    template <class T> T* find(const char* name) { return dynamic_cast<T*>(m_pm.FindControl(name)); }

protected:
    const char* GetWindowClassName() const override { return "UITestSkin"; }
    UINT GetClassStyle() const override { return CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override {
        if (uMsg == WM_CREATE) {
            m_pm.Init(m_hWnd);
            DuiLib::CDialogBuilder builder;
            DuiLib::CControlUI* root = builder.Create(m_skin, "", callback, &m_pm);
            if (!root) {
                fault = builder.GetLastFault();
                return -1;
            }
            m_pm.AttachDialog(root);
            m_pm.AddNotifier(this);
            return 0;
        }
        if (uMsg == WM_SIZE) {
            const SIZE corner = m_pm.GetRoundCorner();
            RECT r{};
            GetClientRect(m_hWnd, &r);
            if (corner.cx && corner.cy)
                SetWindowRgn(m_hWnd, CreateRoundRectRgn(0, 0, r.right + 1, r.bottom + 1, corner.cx, corner.cy), TRUE);
        }
        if (uMsg == WM_NCHITTEST) {
            POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ScreenToClient(m_hWnd, &pt);
            return DuiLib::SkinCaptionHitTest(m_pm, pt, m_exempt);
        }
        if (uMsg == WM_NCACTIVATE) {
            ncActivate.push_back(wParam);
            return wParam ? FALSE : TRUE;
        }
        LRESULT lRes = 0;
        if (m_pm.MessageHandler(uMsg, wParam, lParam, lRes)) return lRes;
        return CWindowWnd::HandleMessage(uMsg, wParam, lParam);
    }
    void OnFinalMessage(HWND) override { finalSeen = true; }

private:
    std::string m_skin;
    std::vector<std::string> m_exempt;
};

// A window made with a skin window subclassing it, its skin loaded as OnInitDialog does.
struct SkinDialog {
    HWND hwnd = nullptr;
    TestSkinWnd* wnd = nullptr;
    SkinDialog(const char* skin, std::vector<std::string> exempt, RECT at,
               DuiLib::IDialogBuilderCallback* cb = nullptr) {
        hwnd = makeDialogWindow("SkinTestDialog", at.left, at.top, at.right - at.left, at.bottom - at.top);
        wnd = new TestSkinWnd(skin, std::move(exempt));
        wnd->callback = cb;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(wnd));
        wnd->Subclass(hwnd);
        CREATESTRUCTA cs{};
        loaded = wnd->SendMessage(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0;
        pump();
    }
    ~SkinDialog() {
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
        delete wnd;
    }
    bool loaded = false;
};

inline void useFixtureFolder() {
    DuiLib::CPaintManagerUI::SetResourcePath(SKIN_FIXTURE_DIR);
    DuiLib::CPaintManagerUI::SetResourceZip("");
}

inline void click(POINT screen) {
    W32InputButton(VK_LBUTTON, TRUE, screen, 0);
    W32InputButton(VK_LBUTTON, FALSE, screen, 0);
    pump();
}

} // namespace skintest
