// A thin CWnd: an object attached to a window of W32Compat, whose messages go through a message map
// table to its handlers and otherwise to default processing. Windows made here are of the default
// class (its procedure routes every message to the attached object), or superclass a system class
// (instance NULL, such as "STATIC"): the window is then of a class of that name under this layer,
// whose procedure routes to the object, and default processing is the system class's procedure.
//
// Handlers read their message's parameters the usual way (a point from the low and high words of
// lParam, key flags from wParam); Default() hands the current message to default processing.
//
// SubclassWindow attaches an object to a window made elsewhere: the window's procedure becomes this
// layer's, and default processing is the procedure it had.
#pragma once

#include <w32/windows.h>

#include "comwnd/WndApi.h"

// Commands: wParam's low word the id, high word the notification code, lParam the control.
#ifndef WM_COMMAND
#define WM_COMMAND 0x0111u
#endif
#ifndef MAKEWPARAM
#define MAKEWPARAM(low, high) ((WPARAM)(DWORD)MAKELONG(low, high))
#endif

class CWnd;

struct CPoint : POINT {
    CPoint() : POINT{0, 0} {}
    CPoint(int px, int py) : POINT{px, py} {}
};

// One handler of a message map: the message and a call that unpacks its parameters. A command
// entry (bCommand) handles WM_COMMAND of one id only.
struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    LRESULT (*pfn)(CWnd* wnd, WPARAM wParam, LPARAM lParam);
    UINT nID = 0;
    BOOL bCommand = FALSE;
};
// A class's handlers, then its base class's.
struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries; // ends with {0, nullptr}
};

class VQ_WND_API CWnd {
public:
    CWnd();
    // Destroys the window when it still exists (on its thread).
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // A window of the default class (className NULL) or superclassing a system class, a child of
    // parent when style has WS_CHILD, with id as its child id. The object is attached before
    // WM_CREATE reaches it.
    virtual BOOL Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                        LPVOID context = nullptr);
    BOOL CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU idOrMenu, LPVOID param = nullptr);
    virtual BOOL DestroyWindow();

    HWND GetSafeHwnd() const { return m_hWnd; }
    // The object attached to a window, or NULL.
    static CWnd* FromHandlePermanent(HWND hwnd);

    // Attaches the object to a window it did not create (of this thread, with no object yet): its
    // messages reach this object's map first, then the procedure it had. FALSE when refused.
    BOOL SubclassWindow(HWND hwnd);
    // Gives the window its procedure back and detaches; NULL when the object did not subclass a
    // window, or when another procedure was put over this one since (taking it away would lose it).
    HWND UnsubclassWindow();

    CWnd* GetParent() const;
    // The object of the old parent, or NULL (also when the old parent had no object).
    CWnd* SetParent(CWnd* newParent);
    int GetDlgCtrlID() const;
    BOOL ShowWindow(int command);
    void SetWindowText(LPCSTR text);
    int GetWindowText(LPSTR text, int maxCount) const;
    int GetWindowTextLength() const;
    void GetClientRect(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void UpdateWindow();
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    BOOL IsWindowVisible() const;
    void GetWindowRect(LPRECT rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    // Centres the window on alternateOwner, else on its owner (parent for a child), else on the work
    // area of the main screen.
    void CenterWindow(CWnd* alternateOwner = nullptr);
    // A top-level window becomes the active one (activation is this layer's only stacking order).
    void BringWindowToTop();
    // The object of the previously active window, or NULL.
    CWnd* SetActiveWindow();
    CWnd* SetFocus();
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc = nullptr);
    BOOL KillTimer(UINT_PTR id);

    // Before a message taken from the queue is translated and dispatched: TRUE when it was used up.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // PreTranslateMessage of the objects of msg's window and each parent above it, up to and
    // including stop (NULL: up to the top-level window); TRUE at the first that used it up.
    static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);

    // The message the calling thread's window procedure is handling; NULL outside one.
    static const MSG* GetCurrentMessage();

    HWND m_hWnd = nullptr;
    // The superclassed system class's procedure; NULL for the default class.
    WNDPROC m_pfnSuper = nullptr;

protected:
    virtual const AFX_MSGMAP* GetMessageMap() const;
    static const AFX_MSGMAP* GetThisMessageMap();
    // Before the window is made: the creation parameters may be changed.
    virtual BOOL PreCreateWindow(CREATESTRUCTA& cs);
    // After the last message of the window (WM_NCDESTROY); the object is detached already.
    virtual void PostNcDestroy() {}
    // The message map's handler, else DefWindowProc.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The first handler of the map chain; FALSE when none handles the message. WM_COMMAND goes to
    // OnCommand first.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The command entry of the map chain for wParam's id; FALSE when there is none.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // The superclass's procedure, else DefWindowProcA.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // DefWindowProc with the current message.
    LRESULT Default();

private:
    friend LRESULT CWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// ---- Message maps ------------------------------------------------------------------------------
#define DECLARE_MESSAGE_MAP()                                                                                          \
protected:                                                                                                             \
    static const AFX_MSGMAP* GetThisMessageMap();                                                                      \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                                         \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                                                \
        return GetThisMessageMap();                                                                                    \
    }                                                                                                                  \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                                                  \
        using ThisClass = theClass;                                                                                    \
        using TheBaseClass = baseClass;                                                                                \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                                                              \
    { 0, nullptr }                                                                                                     \
    }                                                                                                                  \
    ;                                                                                                                  \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, entries};                                         \
    return &map;                                                                                                       \
    }

#define VQ_MSG_POINT(lp) CPoint(GET_X_LPARAM(lp), GET_Y_LPARAM(lp))

// LRESULT memberFxn(WPARAM, LPARAM)
#define ON_MESSAGE(message, memberFxn)                                                                                 \
    {message, [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT { return static_cast<ThisClass*>(w)->memberFxn(wp, lp); }},
// void memberFxn()
#define ON_COMMAND(id, memberFxn)                                                                                      \
    {WM_COMMAND,                                                                                                       \
     [](CWnd* w, WPARAM, LPARAM) -> LRESULT {                                                                          \
         static_cast<ThisClass*>(w)->memberFxn();                                                                      \
         return 0;                                                                                                     \
     },                                                                                                                \
     static_cast<UINT>(id), TRUE},
// void OnTimer(UINT_PTR id)
#define ON_WM_TIMER()                                                                                                  \
    {WM_TIMER, [](CWnd* w, WPARAM wp, LPARAM) -> LRESULT {                                                             \
         static_cast<ThisClass*>(w)->OnTimer(static_cast<UINT_PTR>(wp));                                               \
         return 0;                                                                                                     \
     }},
// void OnDestroy()
#define ON_WM_DESTROY()                                                                                                \
    {WM_DESTROY, [](CWnd* w, WPARAM, LPARAM) -> LRESULT {                                                              \
         static_cast<ThisClass*>(w)->OnDestroy();                                                                      \
         return 0;                                                                                                     \
     }},
// void OnPaint()
#define ON_WM_PAINT()                                                                                                  \
    {WM_PAINT, [](CWnd* w, WPARAM, LPARAM) -> LRESULT {                                                                \
         static_cast<ThisClass*>(w)->OnPaint();                                                                        \
         return 0;                                                                                                     \
     }},
// void OnClose()
#define ON_WM_CLOSE()                                                                                                  \
    {WM_CLOSE, [](CWnd* w, WPARAM, LPARAM) -> LRESULT {                                                                \
         static_cast<ThisClass*>(w)->OnClose();                                                                        \
         return 0;                                                                                                     \
     }},
// void OnMouseLeave()
#define ON_WM_MOUSELEAVE()                                                                                             \
    {WM_MOUSELEAVE, [](CWnd* w, WPARAM, LPARAM) -> LRESULT {                                                           \
         static_cast<ThisClass*>(w)->OnMouseLeave();                                                                   \
         return 0;                                                                                                     \
     }},
// void handler(UINT nFlags, CPoint point)
#define VQ_ON_POINT_MESSAGE(message, handler)                                                                          \
    {message, [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT {                                                           \
         static_cast<ThisClass*>(w)->handler(static_cast<UINT>(wp), VQ_MSG_POINT(lp));                                 \
         return 0;                                                                                                     \
     }},
#define ON_WM_MOUSEMOVE() VQ_ON_POINT_MESSAGE(WM_MOUSEMOVE, OnMouseMove)
#define ON_WM_MOUSEHOVER() VQ_ON_POINT_MESSAGE(WM_MOUSEHOVER, OnMouseHover)
#define ON_WM_LBUTTONDBLCLK() VQ_ON_POINT_MESSAGE(WM_LBUTTONDBLCLK, OnLButtonDblClk)
// void handler(UINT nChar, UINT nRepCnt, UINT nFlags)
#define VQ_ON_KEY_MESSAGE(message, handler)                                                                            \
    {message, [](CWnd* w, WPARAM wp, LPARAM lp) -> LRESULT {                                                           \
         static_cast<ThisClass*>(w)->handler(static_cast<UINT>(wp), LOWORD(lp), HIWORD(lp));                           \
         return 0;                                                                                                     \
     }},
#define ON_WM_KEYDOWN() VQ_ON_KEY_MESSAGE(WM_KEYDOWN, OnKeyDown)
#define ON_WM_KEYUP() VQ_ON_KEY_MESSAGE(WM_KEYUP, OnKeyUp)
