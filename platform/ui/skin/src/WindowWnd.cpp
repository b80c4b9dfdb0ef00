// Skin windows over W32Compat windows. Each handle keeps a chain of the objects serving it, from the
// first to subclass to the last; a message goes to the last, and what an object leaves goes to the
// one before it, then to the procedure the window had before the first.
#include "skin/WindowWnd.h"

#include <algorithm>
#include <map>
#include <vector>

namespace DuiLib {

struct WindowChain {
    WNDPROC original = nullptr;
    std::vector<CWindowWnd*> objects; // first to last
    static LRESULT handle(CWindowWnd* w, UINT uMsg, WPARAM wParam, LPARAM lParam) {
        return w->HandleMessage(uMsg, wParam, lParam);
    }
};

namespace {

// Only the UI thread touches skin windows, so no lock.
std::map<HWND, WindowChain>& chains() {
    static auto* c = new std::map<HWND, WindowChain>;
    return *c;
}

// Messages an object leaves, passed to the one before it.
LRESULT passDown(HWND hwnd, CWindowWnd* from, UINT uMsg, WPARAM wParam, LPARAM lParam);

} // namespace

// The chain's entry (a static member so it reaches HandleMessage).
LRESULT CWindowWnd::__WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto& all = chains();
    if (uMsg == WM_CREATE) {
        // A window this kit created: its object rides in the creation parameters.
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* self = cs ? static_cast<CWindowWnd*>(cs->lpCreateParams) : nullptr;
        if (self && !all.count(hWnd)) {
            self->m_hWnd = hWnd;
            all[hWnd] = WindowChain{DefWindowProcA, {self}};
        }
    }
    auto it = all.find(hWnd);
    if (it == all.end() || it->second.objects.empty()) return DefWindowProcA(hWnd, uMsg, wParam, lParam);
    CWindowWnd* top = it->second.objects.back();
    if (uMsg != WM_NCDESTROY) return top->HandleMessage(uMsg, wParam, lParam);
    // The handle is going: every object hears the last message, then is done with it.
    LRESULT r = top->HandleMessage(uMsg, wParam, lParam);
    auto again = all.find(hWnd);
    if (again == all.end()) return r;
    std::vector<CWindowWnd*> objects = again->second.objects;
    all.erase(again);
    for (auto o = objects.rbegin(); o != objects.rend(); ++o) {
        (*o)->m_hWnd = nullptr;
        (*o)->m_bSubclassed = false;
        (*o)->OnFinalMessage(hWnd);
    }
    return r;
}

namespace {

LRESULT passDown(HWND hwnd, CWindowWnd* from, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    auto& all = chains();
    auto it = all.find(hwnd);
    if (it == all.end()) return DefWindowProcA(hwnd, uMsg, wParam, lParam);
    auto& objects = it->second.objects;
    auto pos = std::find(objects.begin(), objects.end(), from);
    if (pos == objects.end() || pos == objects.begin())
        return CallWindowProcA(it->second.original, hwnd, uMsg, wParam, lParam);
    return WindowChain::handle(*(pos - 1), uMsg, wParam, lParam);
}

} // namespace

HWND CWindowWnd::Create(HWND hwndParent, const char* pstrName, DWORD dwStyle, DWORD dwExStyle, int x, int y, int cx,
                        int cy) {
    WNDCLASSA existing{};
    if (!GetClassInfoA(nullptr, GetWindowClassName(), &existing)) {
        WNDCLASSA wc{};
        wc.style = GetClassStyle();
        wc.lpfnWndProc = __WndProc;
        wc.lpszClassName = GetWindowClassName();
        if (!RegisterClassA(&wc)) return nullptr;
    }
    m_hWnd = CreateWindowExA(dwExStyle, GetWindowClassName(), pstrName, dwStyle, x, y, cx, cy, hwndParent, nullptr,
                             nullptr, this);
    return m_hWnd;
}

HWND CWindowWnd::Subclass(HWND hWnd) {
    if (!IsWindow(hWnd) || m_hWnd) return nullptr;
    auto& all = chains();
    auto it = all.find(hWnd);
    if (it == all.end()) {
        auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(hWnd, GWLP_WNDPROC));
        if (previous != __WndProc) {
            SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(__WndProc));
            it = all.emplace(hWnd, WindowChain{previous, {}}).first;
        } else {
            it = all.emplace(hWnd, WindowChain{DefWindowProcA, {}}).first;
        }
    }
    it->second.objects.push_back(this);
    m_hWnd = hWnd;
    m_bSubclassed = true;
    return hWnd;
}

void CWindowWnd::Unsubclass() {
    if (!m_bSubclassed || !m_hWnd) return;
    auto& all = chains();
    auto it = all.find(m_hWnd);
    if (it != all.end()) {
        std::erase(it->second.objects, this);
        // The last object gone: the window gets its own procedure back.
        if (it->second.objects.empty()) {
            if (reinterpret_cast<WNDPROC>(GetWindowLongPtrA(m_hWnd, GWLP_WNDPROC)) == __WndProc)
                SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.original));
            all.erase(it);
        }
    }
    m_hWnd = nullptr;
    m_bSubclassed = false;
}

LRESULT CWindowWnd::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return passDown(m_hWnd, this, uMsg, wParam, lParam);
}

void CWindowWnd::OnFinalMessage(HWND) {}

void CWindowWnd::ShowWindow(bool bShow, bool bTakeFocus) {
    if (!IsWindow(m_hWnd)) return;
    ::ShowWindow(m_hWnd, bShow ? (bTakeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE) : SW_HIDE);
    if (bShow && bTakeFocus) SetActiveWindow(m_hWnd);
}

void CWindowWnd::Close(UINT nRet) {
    if (IsWindow(m_hWnd)) ::PostMessageA(m_hWnd, WM_CLOSE, nRet, 0);
}

void CWindowWnd::CenterWindow() {
    RECT r{}, area{};
    GetWindowRect(m_hWnd, &r);
    HWND owner = GetWindow(m_hWnd, GW_OWNER);
    if (owner)
        GetWindowRect(owner, &area);
    else
        GetWindowRect(GetDesktopWindow(), &area);
    const int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(m_hWnd, nullptr, (area.left + area.right - w) / 2, (area.top + area.bottom - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CWindowWnd::SendMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageA(m_hWnd, uMsg, wParam, lParam);
}

BOOL CWindowWnd::PostMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageA(m_hWnd, uMsg, wParam, lParam);
}

void CWindowWnd::ResizeClient(int cx, int cy) {
    RECT r{};
    GetClientRect(m_hWnd, &r);
    SetWindowPos(m_hWnd, nullptr, 0, 0, cx < 0 ? r.right : cx, cy < 0 ? r.bottom : cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

} // namespace DuiLib
