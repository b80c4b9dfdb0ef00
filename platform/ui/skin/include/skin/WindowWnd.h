// The skin window base: a window handle that a C++ object serves. Either the object creates the
// window (its own class) or it subclasses an existing one (a dialog's handle); several objects may
// subclass one handle, each passing what it leaves to the one before.
#pragma once

#include <string>

#include "w32/windows.h"

namespace DuiLib {

class CWindowWnd {
public:
    CWindowWnd() = default;
    virtual ~CWindowWnd() = default;
    CWindowWnd(const CWindowWnd&) = delete;
    CWindowWnd& operator=(const CWindowWnd&) = delete;

    HWND GetHWND() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // Registers the class (GetWindowClassName, GetClassStyle) and creates the window.
    HWND Create(HWND hwndParent, const char* pstrName, DWORD dwStyle, DWORD dwExStyle, int x = 0, int y = 0, int cx = 0,
                int cy = 0);
    HWND Create(HWND hwndParent, const char* pstrName, DWORD dwStyle, DWORD dwExStyle, const RECT& rc) {
        return Create(hwndParent, pstrName, dwStyle, dwExStyle, rc.left, rc.top, rc.right - rc.left,
                      rc.bottom - rc.top);
    }
    // Takes over an existing window: its messages come here first.
    HWND Subclass(HWND hWnd);
    // Gives the window back; the objects that subclassed it after this one keep working.
    void Unsubclass();
    void ShowWindow(bool bShow = true, bool bTakeFocus = true);
    // WM_CLOSE with the result code as wParam.
    void Close(UINT nRet = IDOK);
    void CenterWindow();
    LRESULT SendMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT uMsg, WPARAM wParam = 0, LPARAM lParam = 0);
    void ResizeClient(int cx = -1, int cy = -1);

protected:
    virtual const char* GetWindowClassName() const = 0;
    virtual const char* GetSuperClassName() const { return nullptr; }
    virtual UINT GetClassStyle() const { return 0; }
    // What it does not handle goes on to the procedure before it (the default).
    virtual LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam);
    // After the window handle is gone.
    virtual void OnFinalMessage(HWND hWnd);

    static LRESULT __WndProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    HWND m_hWnd = nullptr;

private:
    friend struct WindowChain;
    bool m_bSubclassed = false;
};

} // namespace DuiLib
