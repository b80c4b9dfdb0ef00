// The GDI subset the Windows code of this tree calls, over the window registry of W32Compat.
//
// - Every window has pixels of its own: 24-bit (B, G, R), its client size, black at first (see
//   gdi/Framebuffer.h). A window's device context draws into them, clipped to the client area;
//   nothing is composed across windows (a later screen backend shows them).
// - Bitmaps are 24-bit device-independent sections with rows top down, 4-byte aligned; a memory
//   device context draws into the bitmap selected into it.
// - BitBlt copies (SRCCOPY only); StretchBlt in HALFTONE mode resamples by area with libswscale,
//   in the other modes it takes the nearest pixel.
// - Text is not rasterised: DrawTextA and TextOutA are recorded with the context's font, colour and
//   background mode (gdi/Recorder.h), and every character measures half the font's height wide.
// - The system's "STATIC" class (instance NULL) exists from the layer's load: it paints a light grey
//   face and its window text, into the context in wParam when a WM_PAINT carries one.
// - Bitmaps load from BMP files (gdi/Bmp.h says which) and from a module's bitmap resources
//   (gdi/Resources.h).
#pragma once

#include <w32/windows.h>
#include <w32/wintypes.h>

#define GDI_API extern "C" __attribute__((visibility("default")))

typedef struct HDC__* HDC;
typedef struct HBITMAP__* HBITMAP;
typedef struct HFONT__* HFONT;
typedef struct HPEN__* HPEN;
typedef void* HGDIOBJ;
typedef DWORD COLORREF;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))

#ifndef W32_SIZE_DEFINED
#define W32_SIZE_DEFINED
typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE;
#endif
typedef SIZE* LPSIZE;

typedef BITMAPINFOHEADER* LPBITMAPINFOHEADER;

typedef struct tagRGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
} RGBQUAD;

typedef struct tagBITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
} BITMAPINFO, *LPBITMAPINFO;

typedef struct tagBITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
} BITMAP;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
} PAINTSTRUCT, *LPPAINTSTRUCT;

#define BI_RGB 0u
#define DIB_RGB_COLORS 0u
#define SRCCOPY 0x00CC0020u

#define BLACKONWHITE 1
#define WHITEONBLACK 2
#define COLORONCOLOR 3
#define HALFTONE 4

#define PS_SOLID 0
#define PS_NULL 5

#define WHITE_BRUSH 0
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8

#define TRANSPARENT 1
#define OPAQUE 2

#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define OUT_CHARACTER_PRECIS 2
#define CLIP_DEFAULT_PRECIS 0
#define CLIP_CHARACTER_PRECIS 1
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FF_DONTCARE 0x00
#define FF_SWISS 0x20

#define DT_TOP 0x00000000u
#define DT_LEFT 0x00000000u
#define DT_CENTER 0x00000001u
#define DT_RIGHT 0x00000002u
#define DT_VCENTER 0x00000004u
#define DT_BOTTOM 0x00000008u
#define DT_WORDBREAK 0x00000010u
#define DT_SINGLELINE 0x00000020u
#define DT_CALCRECT 0x00000400u
#define DT_NOPREFIX 0x00000800u

#define IMAGE_BITMAP 0u
#define LR_DEFAULTCOLOR 0x0000u
#define LR_LOADFROMFILE 0x0010u
#define LR_CREATEDIBSECTION 0x2000u

#ifndef ERROR_RESOURCE_NAME_NOT_FOUND
#define ERROR_RESOURCE_NAME_NOT_FOUND 1814u
#endif

#define CLR_INVALID 0xFFFFFFFFu
#define GDI_ERROR 0xFFFFFFFFu
#define HGDI_ERROR ((HGDIOBJ)(LONG_PTR)-1)

// ---- Device contexts ---------------------------------------------------------------------------
// A window's context; NULL for no window (there is no screen context).
GDI_API HDC GetDC(HWND hwnd);
GDI_API int ReleaseDC(HWND hwnd, HDC hdc);
// The window's update rectangle into rcPaint; WM_ERASEBKGND is sent first when the invalidation
// asked for erasing, and fErase stays TRUE unless the window says it erased. The window is validated.
GDI_API HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint);
GDI_API BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint);
// A memory context (any context, or NULL, may be given as the one it is compatible with); it
// holds a 1 x 1 bitmap until another is selected.
GDI_API HDC CreateCompatibleDC(HDC hdc);
GDI_API BOOL DeleteDC(HDC hdc);
// A bitmap into a memory context, or a font, pen or brush into any; the object it replaces, or NULL.
GDI_API HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
// An object still selected stays usable there until it is replaced.
GDI_API BOOL DeleteObject(HGDIOBJ object);
// BITMAP of a bitmap: the bytes written, 0 for other objects.
GDI_API int GetObjectA(HGDIOBJ object, int size, LPVOID out);
#define GetObject GetObjectA

// ---- Bitmaps -----------------------------------------------------------------------------------
// 24-bit, biHeight negative (rows top down), BI_RGB; other forms fail. *bits points at the pixels.
GDI_API HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, LPVOID* bits, HANDLE section,
                                 DWORD offset);
// IMAGE_BITMAP only, with width and height 0. LR_LOADFROMFILE: name is a BMP file's path; else it
// names a bitmap resource of the module instance.
GDI_API HANDLE LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags);
#define LoadImage LoadImageA
GDI_API HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
#define LoadBitmap LoadBitmapA

// ---- Copies ------------------------------------------------------------------------------------
GDI_API BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
// Positive sizes only; the source rectangle must lie inside the source.
GDI_API BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, int srcWidth,
                        int srcHeight, DWORD rop);
GDI_API int SetStretchBltMode(HDC hdc, int mode);
GDI_API BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT previous);

// ---- Shapes ------------------------------------------------------------------------------------
// Pens are PS_SOLID (any width, drawn inside the shape's outline) or PS_NULL; brushes are solid
// or hollow. A context starts with BLACK_PEN and WHITE_BRUSH.
GDI_API HGDIOBJ GetStockObject(int object);
GDI_API HBRUSH CreateSolidBrush(COLORREF color);
GDI_API HPEN CreatePen(int style, int width, COLORREF color);
// The outline with the current pen, the inside with the current brush; right and bottom exclusive.
GDI_API BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
// The rectangle (right and bottom exclusive) with the brush; the context's pen and brush stay.
GDI_API int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);

// ---- Text --------------------------------------------------------------------------------------
// A font is what it was asked to be; a height of 0 means 16, a negative one its size.
GDI_API HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                          DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision,
                          DWORD quality, DWORD pitchAndFamily, LPCSTR faceName);
#define CreateFont CreateFontA
GDI_API COLORREF SetTextColor(HDC hdc, COLORREF color);
GDI_API int SetBkMode(HDC hdc, int mode);
// The text height; count -1 for a NUL-terminated text. DT_CALCRECT measures into rect and draws nothing.
GDI_API int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format);
#define DrawText DrawTextA
GDI_API BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
#define TextOut TextOutA
GDI_API BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size);
#define GetTextExtentPoint32 GetTextExtentPoint32A
