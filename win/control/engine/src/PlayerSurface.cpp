// The player surface on the control's window thread: grid layout, pane windows, the renderer,
// resizing and full screen, and the owner's start and stop of the display thread.
#include "engine/PlayerSurface.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "PostBox/PostBox.h"
#include "engine/BuildPolicy.h"
#include "engine/DebugLog.h"
#include "engine/EngineMessages.h"

namespace {

constexpr int32_t kMinimumDisplaySide = 16;

// Waits for a mutex or thread on the window thread, serving what other threads send it meanwhile:
// the display thread may be sending a pane a paint while it holds what is waited for. False when
// the handle is no object or the time ran out.
bool waitServingSends(HANDLE object, DWORD timeoutMs = INFINITE) {
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD left = INFINITE;
        if (timeoutMs != INFINITE) {
            const DWORD spent = GetTickCount() - start;
            if (spent >= timeoutMs) return false;
            left = timeoutMs - spent;
        }
        const DWORD r = MsgWaitForMultipleObjects(1, &object, FALSE, left, QS_SENDMESSAGE);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED_0) return true;
        if (r != WAIT_OBJECT_0 + 1) return false;
        MSG m;
        PeekMessageA(&m, nullptr, WM_APP, WM_APP, PM_NOREMOVE); // serves the sent messages
    }
}

class SessionLock {
public:
    explicit SessionLock(SessionStateRecord* r) : r_(r) {
        if (r_ && r_->mutex) WaitForSingleObject(r_->mutex, INFINITE);
    }
    ~SessionLock() {
        if (r_ && r_->mutex) ReleaseMutex(r_->mutex);
    }

private:
    SessionStateRecord* r_;
};

} // namespace

// ---- Grid ---------------------------------------------------------------------------------------

RECT PaneGrid::PaneRect(int32_t index) const {
    const int32_t column = index % side, row = index / side;
    const LONG x = originX + column * (paneWidth + 1), y = originY + row * (paneHeight + 1);
    return RECT{x, y, x + paneWidth, y + paneHeight};
}

PaneGrid LayOutPanes(int32_t displayWidth, int32_t displayHeight, int32_t borderMode, int32_t paneCount) {
    PaneGrid g;
    g.border = borderMode ? 2 : 0;
    g.usableWidth = displayWidth - g.border;
    g.usableHeight = displayHeight - g.border;
    g.originX = g.originY = g.border;
    g.side = 1;
    while (g.side * g.side < paneCount)
        ++g.side;
    // The 1-pixel gaps between panes come off first, so that the last column and row end inside.
    const int32_t gaps = g.side - 1;
    const int32_t rawWidth = std::max(0, (displayWidth - 2 * g.border - gaps) / g.side);
    const int32_t rawHeight = std::max(0, (displayHeight - 2 * g.border - gaps) / g.side);
    g.paneWidth = rawWidth / 4 * 4;
    g.paneHeight = rawHeight / 4 * 4;
    const int32_t rx = rawWidth - g.paneWidth, ry = rawHeight - g.paneHeight;
    g.originX += rx / 2;
    g.usableWidth -= rx - rx / 2;
    g.originY += ry / 2;
    g.usableHeight -= ry - ry / 2;
    return g;
}

// ---- Construction -------------------------------------------------------------------------------

CCamPlayerSurface::CCamPlayerSurface() {
    paneArrayLock_ = CreateMutexA(nullptr, FALSE, nullptr);
    controlPlacement_.length = 0; // none saved yet
}

CCamPlayerSurface::~CCamPlayerSurface() {
    StopDisplayThread();
    if (strandedThread_) {
        // The surface goes: a thread still using it must end first.
        LogMessage("%s $$ waiting for the Display thread before the surface goes", kLogPrefix);
        waitServingSends(strandedThread_);
        CloseHandle(strandedThread_);
        strandedThread_ = nullptr;
    }
    if (paneArrayLock_) waitServingSends(paneArrayLock_);
    destroyPanes();
    if (paneArrayLock_) {
        ReleaseMutex(paneArrayLock_);
        CloseHandle(paneArrayLock_);
    }
    renderer_.Lock();
    renderer_.ReleaseAll();
    renderer_.Unlock();
    free(ownMutexArray_); // when the thread could not give it back
}

CDrawWnd* CCamPlayerSurface::Pane(int32_t index) const {
    return panes_ && index >= 0 && index < windowCount_ ? &panes_[static_cast<size_t>(index)] : nullptr;
}

void CCamPlayerSurface::GetPaneSize(int32_t* width, int32_t* height) const {
    if (width) *width = paneWidth_;
    if (height) *height = paneHeight_;
}

int32_t CCamPlayerSurface::SetDecoders(VDEC_HANDLE* decoders) {
    if (!decoders) return -1;
    decoders_ = decoders;
    return 0;
}

int32_t CCamPlayerSurface::SetFrameLists(FifoList** frameLists) {
    if (!frameLists) return -1;
    frameLists_ = frameLists;
    return 0;
}

int32_t CCamPlayerSurface::SetPaneMutexes(HANDLE* mutexes) {
    if (!mutexes) return -1;
    HANDLE* none = nullptr;
    paneMutexes_.compare_exchange_strong(none, mutexes);
    return 0;
}

int32_t CCamPlayerSurface::SetSoundPlayer(CDirectSoundPlayer* player) {
    if (!player || soundPlayer_) return -1;
    soundPlayer_ = player;
    return 0;
}

HANDLE CCamPlayerSurface::paneMutex(int32_t paneIndex) const {
    HANDLE* mutexes = paneMutexes_.load();
    return mutexes && paneIndex >= 0 && paneIndex < paneCount_ ? mutexes[paneIndex] : nullptr;
}

bool CCamPlayerSurface::noDisplay() const {
    if (!sessionStates_) return false;
    SessionLock lock(sessionStates_);
    return sessionStates_[0].noDisplay != 0;
}

// ---- Layout -------------------------------------------------------------------------------------

int32_t CCamPlayerSurface::Create(CWnd* controlWindow, int32_t width, int32_t height, uint8_t paneCount) {
    controlWindow_ = controlWindow;
    displayWidth_ = static_cast<uint16_t>(std::clamp(width, 0, 65535));
    displayHeight_ = static_cast<uint16_t>(std::clamp(height, 0, 65535));
    CreatePanes(paneCount);
    return 0;
}

int32_t CCamPlayerSurface::CreatePanes(uint8_t paneCount) {
    // The display thread visits the pane count: it changes with the panes, under the same lock.
    if (paneArrayLock_) waitServingSends(paneArrayLock_);
    paneCount_ = paneCount;
    layOutPanes(true);
    if (paneArrayLock_) ReleaseMutex(paneArrayLock_);
    return 1;
}

void CCamPlayerSurface::recreateRenderer(int32_t width, int32_t height, bool recordPaneSize) {
    HWND owner = controlWindow_ ? controlWindow_->m_hWnd : nullptr;
    renderer_.Lock();
    surfaceCreated_ = renderer_.Create(owner, width, height, 1) == 1;
    if (recordPaneSize) {
        paneWidth_ = width;
        paneHeight_ = height;
    }
    renderer_.Unlock();
    if (!surfaceCreated_) LogMessage("%s create display surface failed", kLogPrefix);
}

void CCamPlayerSurface::destroyPanes() {
    panes_.reset(); // each pane destroys its window
    windowCount_ = 0;
}

void CCamPlayerSurface::layOutPanes(bool createWindows) {
    grid_ = LayOutPanes(displayWidth_, displayHeight_, borderMode_, paneCount_);
    recreateRenderer(grid_.paneWidth, grid_.paneHeight);
    if (!createWindows && panes_ && windowCount_ == grid_.WindowCount()) {
        for (int32_t i = 0; i < windowCount_; ++i) {
            const HWND pane = panes_[static_cast<size_t>(i)].m_hWnd;
            const RECT r = grid_.PaneRect(i);
            ::ShowWindow(pane, SW_HIDE);
            ::MoveWindow(pane, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
            ::ShowWindow(pane, SW_SHOW);
        }
        return;
    }
    // Each pane's background image is read before the pane array lock is taken (the display
    // thread takes it for every pass).
    const int32_t count = grid_.WindowCount();
    std::vector<std::pair<std::string, HBITMAP>> backgrounds;
    for (int32_t i = 0; sessionStates_ && i < count && i < paneCount_; ++i) {
        char path[kFileNameSize];
        {
            SessionLock lock(&sessionStates_[i]);
            CopyText(path, sessionStates_[i].backgroundImagePath);
        }
        backgrounds.emplace_back(path, LoadBackgroundBitmap(path));
    }
    // The display thread renders into the panes: the array changes only under the pane array lock.
    if (paneArrayLock_) waitServingSends(paneArrayLock_);
    destroyPanes();
    panes_.reset(new (std::nothrow) CDrawWnd[static_cast<size_t>(count)]);
    if (panes_) {
        windowCount_ = count;
        for (int32_t i = 0; i < count; ++i) {
            CDrawWnd& pane = panes_[static_cast<size_t>(i)];
            if (i == 0) pane.SetTextColor(textColour_);
            pane.Create(controlWindow_, grid_.PaneRect(i), grid_.paneWidth, grid_.paneHeight, i, &renderer_);
            if (static_cast<size_t>(i) < backgrounds.size()) {
                auto& [path, image] = backgrounds[static_cast<size_t>(i)];
                pane.SetBackgroundImage(path.c_str(), image);
                image = nullptr;
            }
            pane.Invalidate(TRUE);
            pane.UpdateWindow();
        }
    }
    if (paneArrayLock_) ReleaseMutex(paneArrayLock_);
    for (auto& background : backgrounds)
        if (background.second) DeleteObject(background.second); // no pane took it
}

void CCamPlayerSurface::setDecoderOutputSize(int32_t paneIndex, int32_t width, int32_t height) {
    if (!sessionStates_ || paneIndex < 0 || paneIndex >= paneCount_) return;
    SessionStateRecord* state = &sessionStates_[paneIndex];
    const HANDLE mutex = paneMutex(paneIndex);
    if (mutex) waitServingSends(mutex);
    bool changed;
    {
        SessionLock lock(state);
        changed = state->decoderWidth != width || state->decoderHeight != height;
        state->decoderWidth = width;
        state->decoderHeight = height;
        // The receive thread re-creates the decoder for the new size and sets the flag again; a
        // size that did not change is no reason for it to, so the flag then stays.
        if (changed) state->decoderReady = 0;
    }
    if (changed) Sleep(kDecoderHandshakeMs);
    if (mutex) ReleaseMutex(mutex);
}

void CCamPlayerSurface::saveControlPlacement() {
    if (!controlWindow_ || !controlWindow_->m_hWnd) return;
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    if (GetWindowPlacement(controlWindow_->m_hWnd, &p)) controlPlacement_ = p;
}

int32_t CCamPlayerSurface::Resize(int32_t width, int32_t height) {
    if (width < kMinimumDisplaySide || height < kMinimumDisplaySide) return -10;
    if (noDisplay()) return -1;
    if (width == displayWidth_ && height == displayHeight_) return 0;
    if (fullScreen_) returnPaneToControl();
    displayWidth_ = static_cast<uint16_t>(std::min(width, 65535));
    displayHeight_ = static_cast<uint16_t>(std::min(height, 65535));
    layOutPanes(false);
    for (int32_t i = 0; i < paneCount_; ++i)
        setDecoderOutputSize(i, paneWidth_, paneHeight_);
    saveControlPlacement();
    return 0;
}

// ---- Full screen --------------------------------------------------------------------------------

int32_t CCamPlayerSurface::SetWindowedMode(uint8_t mode) {
    if (mode == 0)
        EnterFullScreen();
    else if (mode == 1)
        LeaveFullScreen();
    windowedMode_ = mode;
    return 1;
}

int32_t CCamPlayerSurface::EnterFullScreen() {
    constexpr bool keepsDecoding = buildpolicy::Build::kFullScreenKeepsDecoding;
    if ((!keepsDecoding && noDisplay()) || fullScreen_ || !controlWindow_) return -1;
    CDrawWnd* pane = Pane(currentPane_);
    if (!pane || !pane->m_hWnd) return -1;
    for (int32_t i = 0; i < windowCount_; ++i)
        ::ShowWindow(panes_[static_cast<size_t>(i)].m_hWnd, SW_HIDE);
    const int32_t screenWidth = GetSystemMetrics(SM_CXSCREEN), screenHeight = GetSystemMetrics(SM_CYSCREEN);
    const HWND hwnd = pane->m_hWnd;
    ::MoveWindow(hwnd, 0, 0, screenWidth, screenHeight, TRUE);
    saveControlPlacement();
    ::SetParent(hwnd, GetDesktopWindow());
    ::ShowWindow(hwnd, SW_SHOW);
    ::SetFocus(hwnd);
    fullScreenPaneStyle_ = GetWindowLongA(hwnd, GWL_STYLE);
    DWORD style = static_cast<DWORD>(fullScreenPaneStyle_) | WS_POPUP;
    if (keepsDecoding) style &= ~static_cast<DWORD>(WS_CHILD);
    SetWindowLongA(hwnd, GWL_STYLE, static_cast<LONG>(style));
    ::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, screenWidth, screenHeight, SWP_DEFERERASE | SWP_FRAMECHANGED);
    fullScreenPane_ = hwnd;
    fullScreen_ = true;
    if (keepsDecoding) {
        // The decoder keeps the grid pane's size; its pictures are drawn into the screen-sized
        // surface without a pause, and the stored pane size stays the grid's.
        recreateRenderer(screenWidth, screenHeight, false);
        return 0;
    }
    setDecoderOutputSize(0, screenWidth, screenHeight);
    recreateRenderer(screenWidth, screenHeight);
    return 0;
}

void CCamPlayerSurface::returnPaneToControl() {
    const HWND hwnd = fullScreenPane_;
    if (hwnd && ::IsWindow(hwnd)) {
        if (controlWindow_ && ::GetParent(hwnd) != controlWindow_->m_hWnd) ::SetParent(hwnd, controlWindow_->m_hWnd);
        ::SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        // The plug-in's build gives no style back: the pane stays a pop-up inside the control.
        if (!buildpolicy::Build::kFullScreenKeepsDecoding) SetWindowLongA(hwnd, GWL_STYLE, fullScreenPaneStyle_);
    }
    fullScreenPane_ = nullptr;
    fullScreen_ = false;
}

int32_t CCamPlayerSurface::LeaveFullScreen() {
    constexpr bool keepsDecoding = buildpolicy::Build::kFullScreenKeepsDecoding;
    if ((!keepsDecoding && noDisplay()) || !fullScreen_) return -1;
    returnPaneToControl();
    if (controlWindow_ && controlPlacement_.length == sizeof controlPlacement_)
        SetWindowPlacement(controlWindow_->m_hWnd, &controlPlacement_);
    const PaneGrid grid = LayOutPanes(displayWidth_, displayHeight_, borderMode_, paneCount_);
    if (!keepsDecoding) setDecoderOutputSize(0, grid.paneWidth, grid.paneHeight);
    layOutPanes(false);
    return 0;
}

// ---- Display thread: the owner's side -------------------------------------------------------------

bool CCamPlayerSurface::joinThread(DWORD timeoutMs) {
    if (!thread_) return true;
    if (!waitServingSends(thread_, timeoutMs)) return false;
    CloseHandle(thread_);
    thread_ = nullptr;
    threadId_ = 0;
    return true;
}

int32_t CCamPlayerSurface::StartDisplayThread() {
    if (loop_.load()) return 1;
    // One that was asked to end is let finish first, so that one thread serves the panes.
    if (thread_ && !joinThread(kStopWaitMs)) return -1;
    if (strandedThread_) {
        if (!waitServingSends(strandedThread_, kStopWaitMs)) return -1;
        CloseHandle(strandedThread_);
        strandedThread_ = nullptr;
    }
    loop_.store(1);
    thread_ = CreateThread(nullptr, 0, DisplayProc, this, 0, &threadId_);
    if (!thread_) {
        loop_.store(0);
        return -1;
    }
    Sleep(kStartPauseMs);
    return 1;
}

int32_t CCamPlayerSurface::StopDisplayThread(DWORD timeoutMs) {
    if (!thread_) return 0;
    const HWND queue = queueWindow_.load();
    if (!queue || !LocalPostMessage(queue, REQ_DISPLAY_EXIT, 0, 0, nullptr, 0, 0, 0))
        loop_.store(0); // not set up yet (or no queue): the loop flag ends it
    if (joinThread(timeoutMs)) return 0;
    LogMessage("%s display thread %u did not end in %u ms, left running", kLogPrefix, static_cast<unsigned>(threadId_),
               static_cast<unsigned>(timeoutMs));
    // Kept, so that a new start and the surface's end wait for it.
    strandedThread_ = thread_;
    thread_ = nullptr;
    threadId_ = 0;
    return -1;
}
