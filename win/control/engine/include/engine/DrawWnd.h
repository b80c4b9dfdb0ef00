// CDrawWnd: the child window of the control window in which one pane's video shows. Pictures reach
// it through the shared renderer (RenderFrame); its paint handler shows the last kept picture, or
// else a background bitmap with the overlay text (the window text). Mouse input goes on to the
// control window; a double click or Escape asks the control to toggle full screen.
//
// The pane lives on the control's window thread; RenderFrame runs on the display thread and touches
// only the renderer (under its mutexes) and the window's repaint requests.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "comwnd/Wnd.h"
#include "engine/DirectDraw.h"
#include "gdi/wingdi.h"

// The default background: a 640 x 480 24-bit bitmap resource of the module holding the engine.
constexpr UINT kPaneBackgroundBitmap = 234;
constexpr const char* kPaneBackgroundLog = "refresh window background!";
constexpr size_t kBackgroundPathMax = 4096;    // with its NUL, as the display requests carry it
constexpr long kBackgroundFileMax = 64L << 20; // a larger background image file is not read

// The background image file read once and decoded (a BMP file, as LoadImageA reads one): only a
// regular file of at most kBackgroundFileMax bytes, not through a symlink, with an open that
// cannot wait on a FIFO. NULL when it is none of that or does not decode; the caller deletes it.
HBITMAP LoadBackgroundBitmap(const char* fileName);

class CDrawWnd : public CWnd {
public:
    // Text modes.
    static constexpr int32_t kTextCentred = 0;
    static constexpr int32_t kTextAligned = 1;
    static constexpr int32_t kTextPositioned = 2;

    CDrawWnd();
    // Destroys the window when it still exists.
    ~CDrawWnd() override;

    // The pane's window (default class, no title, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS |
    // WS_CLIPCHILDREN, id the pane index) in the control window, invalidated without erasing; 1, or
    // 0 when the window could not be made.
    int32_t Create(CWnd* controlWindow, const RECT& rect, int32_t width, int32_t height, int32_t paneIndex,
                   CDirectDraw* renderer);
    using CWnd::Create; // the window's own form stays callable
    // Text mode 1 with horizontal and vertical modes (0 left / top, 1 centre, other right / bottom); 0.
    int32_t SetAlignedText(int32_t horizontalMode, int32_t verticalMode, const char* text);
    // Text mode 2 at a position in percent of the client size; 0.
    int32_t SetPositionedText(int32_t xPercent, int32_t yPercent, const char* text);
    // -1 for an empty name, else stored (cut to kBackgroundPathMax - 1 bytes) and its image read
    // once (LoadBackgroundBitmap): painting uses that copy, or the default background when the
    // file gave none; 0.
    int32_t SetBackgroundImage(const char* fileName);
    // The same with the image already read (the pane keeps the bitmap; NULL: none), so a thread
    // can read the file before it takes a lock.
    int32_t SetBackgroundImage(const char* fileName, HBITMAP loaded);
    // The decoded background image, NULL when none (tests).
    bool HasBackgroundImage() const;
    // A 4:2:0 picture into the client area through the renderer; then, when the renderer was asked
    // to, one repaint of the whole window at once. A picture the renderer cannot take draws nothing.
    void RenderFrame(const uint8_t* picture, int32_t width, int32_t height);
    // The module's bitmap resource as the paint bitmap (the pane keeps it); NULL when it is missing.
    HBITMAP LoadBitmapResource(UINT id);

    void SetTextColor(COLORREF colour) { textColour_ = colour; }
    void SetTopOffset(int32_t offset) { topOffset_ = offset; }
    int32_t PaneIndex() const { return paneIndex_; }
    bool Hovering() const { return hover_; }
    const RECT& PaneRect() const { return paneRect_; }
    const RECT& VideoRect() const { return videoRect_; }

protected:
    void OnPaint();
    void OnClose();
    void OnLButtonDblClk(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    void OnMouseLeave();
    void OnMouseHover(UINT flags, CPoint point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    LRESULT OnButton(WPARAM wParam, LPARAM lParam);
    DECLARE_MESSAGE_MAP()

private:
    // Sends the current mouse message on to the control window.
    void forwardMouse(UINT flags, CPoint point);
    void requestFullScreenToggle();
    // Under the frame-copy mutex: the kept picture over the client area; false when there is none.
    bool paintKeptPicture(HDC dc, const RECT& client);
    void paintBackground(HDC dc, const RECT& client);
    void paintText(HDC dc, const RECT& client);

    COLORREF textColour_ = 0;
    int32_t topOffset_ = 0;
    bool hover_ = false;
    int32_t paneIndex_ = 0;
    int32_t paneWidth_ = 0;
    int32_t paneHeight_ = 0;
    RECT paneRect_{};
    RECT videoRect_{};
    CDirectDraw* renderer_ = nullptr;
    CWnd* controlWindow_ = nullptr;
    bool backgroundLogged_ = false;
    std::string backgroundPath_;
    // The decoded background image, swapped by the display thread while the window's thread paints.
    mutable std::mutex backgroundLock_;
    HBITMAP backgroundBitmap_ = nullptr;
    int32_t textMode_ = kTextCentred;
    int32_t textX_ = 0;
    int32_t textY_ = 0;
    HBITMAP paintBitmap_ = nullptr;
};
