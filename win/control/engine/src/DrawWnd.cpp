/*
 * Paints one video pane, a child window of the control, and passes its mouse input on to that
 * control. RenderFrame draws live pictures through the renderer between Lock and Unlock, while
 * OnPaint restores the renderer's kept picture or, failing that, the background with the caption
 * over it. The kept picture is read under the renderer's frame-copy mutex, and the background
 * bitmap is swapped and drawn under backgroundLock_. Create has to supply the renderer before
 * RenderFrame can show a picture. A double click or the release of Escape asks the control to
 * toggle full screen.
 */
#include "engine/DrawWnd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <vector>

#include "EngineResources.h"
#include "RgbDib.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"
#include "engine/HiddenWindow.h"
#include "gdi/Bmp.h"

namespace {

// A memory context holding a bitmap for the length of a paint step.
class SelectedBitmap {
public:
    explicit SelectedBitmap(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)) {
        if (dc_) old_ = SelectObject(dc_, bitmap);
    }
    // Puts the old object back first, because GDI does not delete a bitmap that is still selected
    // into a context. The caller may therefore delete its bitmap as soon as this object is gone.
    ~SelectedBitmap() {
        if (!dc_) return;
        SelectObject(dc_, old_);
        DeleteDC(dc_);
    }
    HDC dc() const { return dc_; }

private:
    HDC dc_;
    HGDIOBJ old_ = nullptr;
};

// The whole of a bitmap stretched over the client area, halftoned.
void stretchOver(HDC dc, const RECT& client, HBITMAP bitmap, int width, int height) {
    SelectedBitmap source(bitmap);
    SetStretchBltMode(dc, HALFTONE);
    // HALFTONE mode requires the brush origin to be set again afterwards, or the brush pattern is
    // misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
    StretchBlt(dc, 0, 0, client.right - client.left, client.bottom - client.top, source.dc(), 0, 0, width, height,
               SRCCOPY);
}

// percent of a size less half of length, never below 0; in 64 bits, as percent comes from a script.
int32_t placed(int32_t size, int32_t percent, int32_t length) {
    // Centres the text on the chosen point: size 640, percent 50 and length 100 give 320 - 50 =
    // 270. With percent 0 the result would be -50, so it becomes 0.
    const int64_t v = static_cast<int64_t>(size) * percent / 100 - length / 2;
    return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT_MAX));
}

} // namespace

// Returns a bitmap that the caller owns, or null when the file cannot be opened, read in full or
// parsed.
HBITMAP LoadBackgroundBitmap(const char* fileName) {
    if (!fileName || !*fileName) return nullptr;
    // O_NONBLOCK keeps the open from waiting on a FIFO without a writer, and O_NOFOLLOW refuses a
    // path whose last part is a symbolic link.
    const int fd = open(fileName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info {};
    std::vector<uint8_t> bytes;
    // Checks the open descriptor rather than the path, so the file examined is the file read. The
    // size limit also bounds the allocation below.
    bool read = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size <= kBackgroundFileMax;
    if (read) {
        bytes.resize(static_cast<size_t>(info.st_size));
        size_t at = 0;
        while (read && at < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + at, bytes.size() - at);
            if (n < 0 && errno == EINTR) continue;
            // A read may return fewer bytes than asked, so the loop goes on from there. Zero bytes
            // here means the file ended before the size fstat gave, which counts as a failure.
            if (n <= 0)
                read = false;
            else
                at += static_cast<size_t>(n);
        }
    }
    close(fd);
    vq::gdi::BmpImage image;
    if (!read || vq::gdi::ReadBmp(bytes.data(), bytes.size(), &image) != vq::gdi::BmpError::None) return nullptr;
    return CreateRgbDib(image.bgr.data(), image.width, image.height);
}

BEGIN_MESSAGE_MAP(CDrawWnd, CWnd)
ON_WM_PAINT()
ON_WM_CLOSE()
ON_WM_LBUTTONDBLCLK()
ON_WM_MOUSEMOVE()
ON_WM_MOUSELEAVE()
ON_WM_MOUSEHOVER()
ON_WM_KEYDOWN()
ON_WM_KEYUP()
ON_MESSAGE(WM_LBUTTONUP, OnButton)
ON_MESSAGE(WM_LBUTTONDOWN, OnButton)
ON_MESSAGE(WM_RBUTTONUP, OnButton)
ON_MESSAGE(WM_RBUTTONDOWN, OnButton)
ON_MESSAGE(WM_MBUTTONUP, OnButton)
ON_MESSAGE(WM_MBUTTONDOWN, OnButton)
END_MESSAGE_MAP()

CDrawWnd::CDrawWnd() = default;

CDrawWnd::~CDrawWnd() {
    // The window goes first, so that no paint can run once the bitmaps are deleted.
    if (m_hWnd) DestroyWindow();
    if (paintBitmap_) DeleteObject(paintBitmap_);
    if (backgroundBitmap_) DeleteObject(backgroundBitmap_);
}

int32_t CDrawWnd::Create(CWnd* controlWindow, const RECT& rect, int32_t width, int32_t height, int32_t paneIndex,
                         CDirectDraw* renderer) {
    controlWindow_ = controlWindow;
    paneIndex_ = paneIndex;
    paneWidth_ = width;
    paneHeight_ = height;
    paneRect_ = rect;
    videoRect_ = rect;
    // Only the top edge moves, so the video area is the pane less a strip of topOffset_ at its
    // top.
    videoRect_.top += topOffset_;
    if (!CWnd::Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, rect, controlWindow,
                      static_cast<UINT>(paneIndex)))
        return 0;
    // Set only after the window exists, so a failed Create leaves the earlier renderer_ in place.
    renderer_ = renderer;
    Invalidate(FALSE);
    return 1;
}

// textX_ and textY_ hold alignment modes here but percentages in SetPositionedText, so textMode_
// must change along with them. The text itself is kept as the window's text, where paintText reads
// it back.
int32_t CDrawWnd::SetAlignedText(int32_t horizontalMode, int32_t verticalMode, const char* text) {
    textMode_ = kTextAligned;
    textX_ = horizontalMode;
    textY_ = verticalMode;
    SetWindowText(text);
    return 0;
}

int32_t CDrawWnd::SetPositionedText(int32_t xPercent, int32_t yPercent, const char* text) {
    textMode_ = kTextPositioned;
    textX_ = xPercent;
    textY_ = yPercent;
    SetWindowText(text);
    return 0;
}

// Reads the file before the other overload takes backgroundLock_, so a slow disk does not hold up
// a paint. The name is cut before loading, so the path stored is the path read. An unreadable file
// still returns 0 and leaves the pane on the default image; HasBackgroundImage tells the
// difference.
int32_t CDrawWnd::SetBackgroundImage(const char* fileName) {
    if (!fileName || !*fileName) return -1;
    const std::string name(fileName, strnlen(fileName, kBackgroundPathMax - 1));
    return SetBackgroundImage(name.c_str(), LoadBackgroundBitmap(name.c_str()));
}

// Takes ownership of loaded in every case, deleting it when the name is rejected. A null loaded
// removes the current image.
int32_t CDrawWnd::SetBackgroundImage(const char* fileName, HBITMAP loaded) {
    if (!fileName || !*fileName) {
        if (loaded) DeleteObject(loaded);
        return -1;
    }
    HBITMAP old = nullptr;
    {
        std::lock_guard<std::mutex> hold(backgroundLock_);
        backgroundPath_.assign(fileName, strnlen(fileName, kBackgroundPathMax - 1));
        old = backgroundBitmap_;
        backgroundBitmap_ = loaded;
    }
    // paintBackground draws under the same lock, so after the swap no paint can still be using the
    // old bitmap.
    if (old) DeleteObject(old);
    return 0;
}

bool CDrawWnd::HasBackgroundImage() const {
    std::lock_guard<std::mutex> hold(backgroundLock_);
    return backgroundBitmap_ != nullptr;
}

void CDrawWnd::RenderFrame(const uint8_t* picture, int32_t width, int32_t height) {
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    // Present receives the target rectangle in screen coordinates.
    ClientToScreen(&client);
    if (!renderer_) return;
    // Held from the size check to Present, so no other holder of the lock can change the surface
    // between filling and showing it. A picture that does not fit is dropped.
    renderer_->Lock();
    if (renderer_->PictureFits(width, height)) {
        renderer_->FillVideoSurface(CDirectDraw::kFillColour, width, height);
        renderer_->DrawFrame(picture, width, height);
        const RECT source{0, 0, width, height};
        renderer_->Present(&source, &client, m_hWnd);
    }
    renderer_->Unlock();
    // Read under the frame-copy mutex, repainted after it: the paint takes that mutex on the
    // window's thread, which the update waits for.
    if (renderer_->TakeRepaintRequest()) {
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
        ::UpdateWindow(m_hWnd);
    }
}

// The window keeps ownership of the returned bitmap, which lasts until the next successful call.
// The previous one is deleted only once the new one has loaded.
HBITMAP CDrawWnd::LoadBitmapResource(UINT id) {
    RegisterEngineResources();
    HBITMAP loaded = LoadBitmapA(EngineModuleInstance(), MAKEINTRESOURCEA(id));
    if (!loaded) return nullptr;
    if (paintBitmap_) DeleteObject(paintBitmap_);
    paintBitmap_ = loaded;
    return paintBitmap_;
}

void CDrawWnd::OnPaint() {
    if (!backgroundLogged_) {
        LogMessage("%s", kPaneBackgroundLog);
        backgroundLogged_ = true;
    }
    PAINTSTRUCT ps{};
    HDC dc = BeginPaint(m_hWnd, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(&client);
    // Held for the whole drawing step, because paintKeptPicture reads the pixels straight from the
    // renderer's buffer.
    if (renderer_) renderer_->LockFrameCopy();
    if (!paintKeptPicture(dc, client)) {
        paintBackground(dc, client);
        paintText(dc, client);
    }
    if (renderer_) renderer_->UnlockFrameCopy();
    EndPaint(m_hWnd, &ps);
}

// Returns false when there is nothing to show or the bitmap cannot be made, which sends OnPaint to
// the background and caption.
bool CDrawWnd::paintKeptPicture(HDC dc, const RECT& client) {
    if (!renderer_ || !renderer_->KeepCopy()) return false;
    int32_t width = 0, height = 0;
    const uint8_t* rgb = renderer_->KeptRgbPicture(&width, &height);
    if (!rgb || width <= 0 || height <= 0) return false;
    HBITMAP dib = CreateRgbDib(rgb, width, height);
    if (!dib) return false;
    stretchOver(dc, client, dib, width, height);
    DeleteObject(dib);
    return true;
}

// The image read when it was set (never the file now: a paint must not wait on one), else the
// module's default.
void CDrawWnd::paintBackground(HDC dc, const RECT& client) {
    // Held until the stretch is done, so that SetBackgroundImage cannot delete the bitmap while it
    // is being drawn.
    std::lock_guard<std::mutex> hold(backgroundLock_);
    HBITMAP bitmap = backgroundBitmap_ ? backgroundBitmap_ : LoadBitmapResource(kPaneBackgroundBitmap);
    BITMAP bm{};
    if (bitmap && GetObjectA(bitmap, sizeof bm, &bm)) stretchOver(dc, client, bitmap, bm.bmWidth, bm.bmHeight);
}

void CDrawWnd::paintText(HDC dc, const RECT& client) {
    HFONT font = CreateFontA(18, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_CHARACTER_PRECIS,
                             CLIP_CHARACTER_PRECIS, DEFAULT_QUALITY, FF_SWISS, nullptr);
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    ::SetTextColor(dc, textColour_);
    SetBkMode(dc, TRANSPARENT);
    // One byte more than the length leaves room for the terminator, and an empty caption still
    // gets a valid buffer.
    std::vector<char> text(static_cast<size_t>(std::max(GetWindowTextLength(), 0)) + 1, 0);
    const int length = GetWindowText(text.data(), static_cast<int>(text.size()));
    RECT area = client;
    if (textMode_ == kTextAligned) {
        // Mode 0 is left and 1 is centre; other values mean right. The vertical modes follow the
        // same pattern, and DT_VCENTER and DT_BOTTOM work only together with DT_SINGLELINE.
        const UINT horizontal = textX_ == 0 ? DT_LEFT : textX_ == 1 ? DT_CENTER : DT_RIGHT;
        const UINT vertical = textY_ == 0 ? DT_TOP : textY_ == 1 ? DT_VCENTER : DT_BOTTOM;
        DrawTextA(dc, text.data(), -1, &area, DT_SINGLELINE | horizontal | vertical);
    } else if (textMode_ == kTextPositioned) {
        SIZE size{};
        GetTextExtentPoint32A(dc, text.data(), length, &size);
        const int32_t x = placed(client.right - client.left, textX_, size.cx);
        const int32_t y = placed(client.bottom - client.top, textY_, size.cy);
        TextOutA(dc, x, y, text.data(), length);
    } else {
        DrawTextA(dc, text.data(), -1, &area, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    if (font) {
        // The font has to be out of the context before it can be deleted.
        SelectObject(dc, oldFont);
        DeleteObject(font);
    }
}

void CDrawWnd::OnClose() {
    Default();
}

void CDrawWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}

void CDrawWnd::OnKeyUp(UINT key, UINT, UINT) {
    // Acts on release, as a held key repeats its key-down message and would toggle again and
    // again.
    if (key == VK_ESCAPE) requestFullScreenToggle();
    Default();
}

void CDrawWnd::OnLButtonDblClk(UINT, CPoint) {
    requestFullScreenToggle();
    Default();
}

void CDrawWnd::OnMouseMove(UINT flags, CPoint point) {
    // Ask for the hover and the leave that the handlers below keep the hover flag by.
    if (!hover_) {
        // A tracking request ends once its message is delivered, so moves renew it until the hover
        // arrives. After OnMouseLeave clears the flag, the next move asks again.
        TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_HOVER | TME_LEAVE, m_hWnd, HOVER_DEFAULT};
        TrackMouseEvent(&track);
    }
    forwardMouse(flags, point);
}

void CDrawWnd::OnMouseLeave() {
    hover_ = false;
}

void CDrawWnd::OnMouseHover(UINT, CPoint) {
    hover_ = true;
}

// Serves all the mapped button messages; forwardMouse recovers which one it was from the current
// message. The GET_X_LPARAM and GET_Y_LPARAM macros keep the sign of negative coordinates.
LRESULT CDrawWnd::OnButton(WPARAM wParam, LPARAM lParam) {
    forwardMouse(static_cast<UINT>(wParam), CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
    return 0;
}

// Sends the current message on under its own number, with the point still in the pane's client
// coordinates.
void CDrawWnd::forwardMouse(UINT flags, CPoint point) {
    const MSG* msg = GetCurrentMessage();
    WPARAM keys = flags;
    // The mouse flags have no bit for Alt, so the top bit carries it: flags 1 with Alt down become
    // 0x80000001.
    if (GetKeyState(VK_MENU) < 0) keys |= 0x80000000u;
    if (msg && controlWindow_ && controlWindow_->m_hWnd)
        ::SendMessageA(controlWindow_->m_hWnd, msg->message, keys, MAKELPARAM(point.x, point.y));
    Default();
}

// The message is sent rather than posted, so the control has handled it before the caller goes on
// to Default. The pane index tells the control which pane asked.
void CDrawWnd::requestFullScreenToggle() {
    if (!controlWindow_ || !controlWindow_->m_hWnd) return;
    // In full screen the pane hangs under another window; it goes back first.
    if (::GetParent(m_hWnd) != controlWindow_->m_hWnd) ::SetParent(m_hWnd, controlWindow_->m_hWnd);
    ::SendMessageA(controlWindow_->m_hWnd, WM_CAM_TOGGLE_FULLSCREEN, static_cast<WPARAM>(paneIndex_), 0);
}
