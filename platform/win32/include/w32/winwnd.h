// Child windows, window geometry and text, painting requests, mouse tracking and key state (included
// by winuser.h).
//
// - There is no screen: a window is a rectangle. A top-level window's rectangle is in screen
//   coordinates, a child's in its parent's client coordinates; windows have no frame, so the client
//   area is the whole window. A message-only window sits at (0, 0).
// - Invalidation collects an update rectangle per window. GetMessageA and PeekMessageA hand out
//   WM_PAINT for a visible window of the calling thread that has one, after every posted message and
//   WM_QUIT; the window procedure validates it (BeginPaint, ValidateRect or DefWindowProcA).
//   UpdateWindow sends WM_PAINT at once when there is something to paint.
// - Pointer and keys come only through the input bridge (winwndext.h); tests set the key state and
//   end mouse tracking themselves.
// - The screen is the desktop window: a top-level rectangle of the main screen of the screen
//   service (winshell.h), else at (0, 0) of the screen size setting (VQ_SCREEN_SIZE, "1920x1080" by
//   default). Windows can be moved, resized, restyled and made
//   top-most; z-order is only that flag.
#pragma once

#ifndef W32_RECT_DEFINED
#define W32_RECT_DEFINED
typedef struct tagRECT {
    LONG left, top, right, bottom;
} RECT;
#endif
typedef RECT* LPRECT;
typedef RECT* PRECT;
typedef const RECT* LPCRECT;
typedef POINT* LPPOINT;
typedef int16_t SHORT; // as the COM layer's

#define WM_SIZE 0x0005u
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
#define WM_SETTEXT 0x000Cu
#define WM_GETTEXT 0x000Du
#define WM_GETTEXTLENGTH 0x000Eu
#define WM_PAINT 0x000Fu
#define WM_ERASEBKGND 0x0014u
#define WM_SHOWWINDOW 0x0018u
#define WM_NCDESTROY 0x0082u
#define WM_MOUSEMOVE 0x0200u
#define WM_LBUTTONDOWN 0x0201u
#define WM_LBUTTONUP 0x0202u
#define WM_LBUTTONDBLCLK 0x0203u
#define WM_RBUTTONDOWN 0x0204u
#define WM_RBUTTONUP 0x0205u
#define WM_RBUTTONDBLCLK 0x0206u
#define WM_MBUTTONDOWN 0x0207u
#define WM_MBUTTONUP 0x0208u
#define WM_MBUTTONDBLCLK 0x0209u
#define WM_MOUSEHOVER 0x02A1u
#define WM_MOUSELEAVE 0x02A3u

#define WS_MAXIMIZEBOX 0x00010000u
#define WS_MINIMIZEBOX 0x00020000u
#define WS_THICKFRAME 0x00040000u
#define WS_BORDER 0x00800000u
#define WS_CLIPCHILDREN 0x02000000u
#define WS_CLIPSIBLINGS 0x04000000u

// Key flags of the mouse messages' wParam.
#define MK_LBUTTON 0x0001u
#define MK_RBUTTON 0x0002u
#define MK_SHIFT 0x0004u
#define MK_CONTROL 0x0008u
#define MK_MBUTTON 0x0010u

#define VK_LBUTTON 0x01
#define VK_RBUTTON 0x02
#define VK_MBUTTON 0x04
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_SHOWNA 8
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_RESTORE 9

#define TME_HOVER 0x00000001u
#define TME_LEAVE 0x00000002u
#define TME_QUERY 0x40000000u
#define TME_CANCEL 0x80000000u
#define HOVER_DEFAULT 0xFFFFFFFFu

typedef struct tagTRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;

#define MAKELONG(low, high)                                                                                            \
    ((LONG)(((WORD)((DWORD_PTR)(low)&0xFFFF)) | ((DWORD)((WORD)((DWORD_PTR)(high)&0xFFFF))) << 16))
#define MAKELPARAM(low, high) ((LPARAM)(DWORD)MAKELONG(low, high))
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xFFFF))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xFFFF))
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// ---- Family and geometry -----------------------------------------------------------------------
// The parent of a child window; NULL for a top-level or message-only window.
W32_API HWND GetParent(HWND hwnd);
// Moves a window under another parent (NULL: top-level), keeping its rectangle's numbers; the old
// parent, or NULL on failure (a window made its own ancestor, a parent that is no window) with the
// last error set (0 when a top-level window had no parent).
W32_API HWND SetParent(HWND child, HWND newParent);
// The child id given at creation (the menu argument of a WS_CHILD window).
W32_API int GetDlgCtrlID(HWND hwnd);
// (0, 0, width, height).
W32_API BOOL GetClientRect(HWND hwnd, LPRECT rect);
// In screen coordinates.
W32_API BOOL GetWindowRect(HWND hwnd, LPRECT rect);
W32_API BOOL ClientToScreen(HWND hwnd, LPPOINT point);
W32_API BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// SW_HIDE hides, the other commands show; showing invalidates the window. SW_SHOWMAXIMIZED makes a
// top-level window fill its monitor's work area (WS_MAXIMIZE), the minimising commands set
// WS_MINIMIZE and keep the rectangle; SW_SHOWNORMAL and SW_RESTORE give back the rectangle it had
// before. Each of these sends WM_SIZE with SIZE_MAXIMIZED, SIZE_MINIMIZED (0 x 0) or SIZE_RESTORED.
// TRUE when it was visible.
W32_API BOOL ShowWindow(HWND hwnd, int command);
// The window and all its parents have WS_VISIBLE.
W32_API BOOL IsWindowVisible(HWND hwnd);

// ---- Text ----------------------------------------------------------------------------------------
// Through WM_SETTEXT / WM_GETTEXT (sent), which DefWindowProcA serves from the window's own text.
W32_API BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
#define SetWindowText SetWindowTextA
// Copies at most maxCount - 1 bytes and a NUL; the bytes copied.
W32_API int GetWindowTextA(HWND hwnd, LPSTR text, int maxCount);
#define GetWindowText GetWindowTextA
W32_API int GetWindowTextLengthA(HWND hwnd);
#define GetWindowTextLength GetWindowTextLengthA

// ---- Painting requests ---------------------------------------------------------------------------
// Adds rect (NULL: the client area) to the update rectangle; erase asks BeginPaint for WM_ERASEBKGND.
// From any thread; the owner's message wait wakes.
W32_API BOOL InvalidateRect(HWND hwnd, LPCRECT rect, BOOL erase);
// Takes rect (NULL: everything) out of the update rectangle; the whole rectangle once it is covered.
W32_API BOOL ValidateRect(HWND hwnd, LPCRECT rect);
// The update rectangle (empty when none); TRUE when it is not empty. erase is not acted on here.
W32_API BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
// Sends WM_PAINT when the window is visible and has an update rectangle.
W32_API BOOL UpdateWindow(HWND hwnd);
// This layer's own: whether the update rectangle asks for erasing, and clears that request (BeginPaint).
W32_API BOOL W32TakeEraseRequest(HWND hwnd);

// ---- Mouse and keys ------------------------------------------------------------------------------
// Requests WM_MOUSEHOVER and/or WM_MOUSELEAVE for a window of the calling thread (TME_CANCEL
// withdraws them, TME_QUERY fills in what is requested). Each request is served once.
W32_API BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track);
// Tests: the pointer rested over (TME_HOVER) or left (TME_LEAVE) the window. Posts the message when
// it was requested and ends that request (leaving ends both); TRUE when a message was posted.
W32_API BOOL W32EndMouseTracking(HWND hwnd, DWORD event);
// The high bit is set while the key is down. Tests set the state with W32SetKeyState.
W32_API SHORT GetKeyState(int virtualKey);
W32_API void W32SetKeyState(int virtualKey, BOOL down);

// ---- Screen, styles, positions and placement ----------------------------------------------------
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_ID (-12)
#define WS_EX_TOPMOST 0x00000008u
#define ERROR_INVALID_INDEX 1413u

#define HWND_TOP ((HWND)(LONG_PTR)0)
#define HWND_BOTTOM ((HWND)(LONG_PTR)1)
#define HWND_TOPMOST ((HWND)(LONG_PTR)-1)
#define HWND_NOTOPMOST ((HWND)(LONG_PTR)-2)

#define SWP_NOSIZE 0x0001u
#define SWP_NOMOVE 0x0002u
#define SWP_NOZORDER 0x0004u
#define SWP_NOREDRAW 0x0008u
#define SWP_NOACTIVATE 0x0010u
#define SWP_FRAMECHANGED 0x0020u
#define SWP_SHOWWINDOW 0x0040u
#define SWP_HIDEWINDOW 0x0080u
#define SWP_NOCOPYBITS 0x0100u
#define SWP_NOOWNERZORDER 0x0200u
#define SWP_NOSENDCHANGING 0x0400u
#define SWP_DEFERERASE 0x2000u
#define SWP_ASYNCWINDOWPOS 0x4000u

typedef struct tagWINDOWPLACEMENT {
    UINT length; // sizeof(WINDOWPLACEMENT)
    UINT flags;
    UINT showCmd; // SW_SHOWNORMAL or SW_HIDE
    POINT ptMinPosition;
    POINT ptMaxPosition;
    RECT rcNormalPosition; // as the window's rectangle: in its parent's client coordinates, else the screen's
} WINDOWPLACEMENT, *PWINDOWPLACEMENT, *LPWINDOWPLACEMENT;

// The screen's width or height (SM_CXSCREEN, SM_CYSCREEN); 0 for every other index.
W32_API int GetSystemMetrics(int index);
// Tests and hosts: the screen size (both at least 1); the desktop window follows. FALSE otherwise.
W32_API BOOL W32SetScreenSize(int width, int height);
// The desktop window: the whole screen, always visible, owned by no thread (it is never destroyed
// and takes no messages). A window made its child hangs in screen coordinates.
W32_API HWND GetDesktopWindow(void);
// GWL_STYLE, GWL_EXSTYLE and GWL_ID; the previous value (0 and ERROR_INVALID_INDEX for another
// index). Styles are only stored: WS_VISIBLE changes visibility, nothing else acts on a style.
W32_API LONG GetWindowLongA(HWND hwnd, int index);
#define GetWindowLong GetWindowLongA
W32_API LONG SetWindowLongA(HWND hwnd, int index, LONG value);
#define SetWindowLong SetWindowLongA
// Position (SWP_NOMOVE keeps it), size (SWP_NOSIZE keeps it; negative sizes become 0), the
// top-most flag (insertAfter HWND_TOPMOST / HWND_NOTOPMOST unless SWP_NOZORDER), SWP_SHOWWINDOW
// and SWP_HIDEWINDOW. A changed size sends WM_SIZE (SIZE_RESTORED, width and height); a move or
// resize invalidates the window unless SWP_NOREDRAW, with erasing unless SWP_DEFERERASE. There is
// no frame, so SWP_FRAMECHANGED changes nothing; the other flags are accepted.
W32_API BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// SetWindowPos without z-order or activation; repaint FALSE is SWP_NOREDRAW.
W32_API BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// The calling thread's focus window: WM_KILLFOCUS to the previous one, then WM_SETFOCUS to the new;
// the previous one, or NULL. NULL removes the focus; a handle that is no window fails (NULL).
W32_API HWND SetFocus(HWND hwnd);
// The calling thread's focus window while it exists, else NULL.
W32_API HWND GetFocus(void);
// The rectangle and visibility (length must be sizeof(WINDOWPLACEMENT); the minimised and
// maximised positions are (-1, -1)). Setting moves the window there and shows or hides it.
W32_API BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
W32_API BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);

// ---- Hooks of this layer -------------------------------------------------------------------------
// Called, on the thread that destroyed it (or whose end took it), after a window is gone. For
// layers that keep state per window (device contexts, pixels); up to 8 hooks.
typedef void (*W32WindowGoneHook)(HWND hwnd);
W32_API BOOL W32AddWindowGoneHook(W32WindowGoneHook hook);

#include "w32/winwndext.h"
