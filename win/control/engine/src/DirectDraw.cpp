/*
 * Shows decoded YUV 4:2:0 pictures through DirectDraw 7. Create must succeed first; then
 * FillVideoSurface paints the border, DrawFrame puts a picture on the offscreen video surface as
 * packed YUV or RGB, and Present blits that surface to the screen, clipped to a pane window. A
 * copy of the last picture can be kept in memory, and KeptRgbPicture hands it out as RGB for
 * repainting. One mutex is lent to callers to bracket surface work, as the drawing methods do not
 * take it themselves; a second one guards the kept copy and the repaint flag.
 */
#include "engine/DirectDraw.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "RgbDib.h"
#include "engine/BuildPolicy.h"

namespace {

// Both formats hold two pixels in four bytes and differ in byte order: Y0 U Y1 V here, U Y0 V Y1
// for the other.
const DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
const DWORD kUyvy = MAKEFOURCC('U', 'Y', 'V', 'Y');

// Takes the pointer by reference and nulls it, so releasing twice does nothing and later null
// tests see that the object is gone.
template <class T> void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Its value is never used; its address lies inside this module, which is what dladdr needs to find
// the module's file.
int ownModuleMarker;

} // namespace

// Gives the resolved path of the module that contains the address, or an empty string when there
// is none, it is the executable itself, or the path is too long. The limit counts the terminator:
// with a limit of 260, a path of 259 characters passes and one of 260 does not.
std::string LibraryFileName(const void* address, size_t limit) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || !info.dli_fname) return {};
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink writes no terminator, hence the byte held back in the size above.
    if (n > 0) exe[n] = 0;
    char self[PATH_MAX];
    if (!realpath(info.dli_fname, self)) return {};
    if (n > 0 && strcmp(self, exe) == 0) return {};
    // A name cut at the limit names no file: the load fails and creation goes on without it.
    if (strlen(self) + 1 > limit) return {};
    return self;
}

namespace {

// The file of the module holding this code, when that is a library: the executable stays loaded anyway.
std::string ownLibraryPath() {
    return LibraryFileName(&ownModuleMarker, buildpolicy::Build::kModulePathLimit);
}

// dwFlags tells DirectDraw which fields to read, so a caller that fills in another field must add
// its flag too.
DDSURFACEDESC2 plainDesc(int32_t width, int32_t height) {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    d.dwWidth = static_cast<DWORD>(width);
    d.dwHeight = static_cast<DWORD>(height);
    return d;
}

// A whole-surface lock, released with the object.
class SurfaceLock {
public:
    // Accepts a null surface and then tests false. No reference is taken, so the surface must
    // outlive this object.
    SurfaceLock(IDirectDrawSurface7* s, DWORD flags) : s_(s) {
        // DirectDraw checks dwSize to recognise the structure, so it has to be set before Lock.
        desc.dwSize = sizeof desc;
        locked_ = s && SUCCEEDED(s->Lock(nullptr, &desc, flags, nullptr));
    }
    ~SurfaceLock() {
        if (locked_) s_->Unlock(nullptr);
    }
    explicit operator bool() const { return locked_; }
    DDSURFACEDESC2 desc{};

private:
    IDirectDrawSurface7* s_;
    bool locked_ = false;
};

} // namespace

CDirectDraw::CDirectDraw() : allocate_(std::malloc) {
    surfaceMutex_ = CreateMutexA(nullptr, FALSE, nullptr);
    frameCopyMutex_ = CreateMutexA(nullptr, FALSE, nullptr);
}

CDirectDraw::~CDirectDraw() {
    // ReleaseAll leaves the kept copy alone, so the copy is dropped separately, under its own
    // mutex, before the mutexes are closed.
    ReleaseAll();
    LockFrameCopy();
    keepCopy_ = repaintRequest_ = false;
    dropCopy();
    UnlockFrameCopy();
    if (surfaceMutex_) CloseHandle(surfaceMutex_);
    if (frameCopyMutex_) CloseHandle(frameCopyMutex_);
}

// Returns 0 when the mutex could not be made, in which case nothing is held.
int32_t CDirectDraw::Lock() {
    if (!surfaceMutex_) return 0;
    WaitForSingleObject(surfaceMutex_, INFINITE);
    return 1;
}

int32_t CDirectDraw::Unlock() {
    if (!surfaceMutex_) return 0;
    ReleaseMutex(surfaceMutex_);
    return 1;
}

void CDirectDraw::LockFrameCopy() {
    if (frameCopyMutex_) WaitForSingleObject(frameCopyMutex_, INFINITE);
}

void CDirectDraw::UnlockFrameCopy() {
    if (frameCopyMutex_) ReleaseMutex(frameCopyMutex_);
}

// Each step runs only if the ones before it succeeded, and any failure releases everything, so the
// result is a complete set of surfaces or none. The primary surface comes first because the video
// surface and the clipper both refuse to be made without it.
int32_t CDirectDraw::Create(HWND owner, int32_t width, int32_t height, int32_t windowed) {
    ReleaseAll();
    if (!moduleReference_) {
        const std::string path = ownLibraryPath();
        // An extra reference to this library keeps it loaded while the DirectDraw objects exist;
        // ReleaseAll gives it back after them.
        if (!path.empty()) moduleReference_ = LoadLibraryA(path.c_str());
    }
    windowed_ = windowed;
    bool ok = SUCCEEDED(DirectDrawCreateEx(nullptr, reinterpret_cast<void**>(&directDraw_), IID_IDirectDraw7, nullptr));
    ok = ok && SUCCEEDED(directDraw_->SetCooperativeLevel(owner, DDSCL_NORMAL));
    width_ = static_cast<uint16_t>(width);
    height_ = static_cast<uint16_t>(height);
    ok = ok && SUCCEEDED(CreatePrimarySurface());
    if (ok) {
        colourFormat_ = kFormatYuy2;
        for (int32_t format : {kFormatYuy2, kFormatUyvy, kFormatRgb}) {
            // Set before the attempt, so when the loop breaks it names the format that worked.
            colourFormat_ = format;
            if (SUCCEEDED(CreateVideoSurface(width, height, format))) break;
        }
        ok = video_ != nullptr;
    }
    ok = ok && SUCCEEDED(CreateTextSurface(width, height));
    ok = ok && SUCCEEDED(CreateBackgroundSurface(width, height));
    ok = ok && CreateClipper();
    if (!ok) ReleaseAll();
    return ok ? 1 : 0;
}

HRESULT CDirectDraw::makeSurface(DDSURFACEDESC2& desc, IDirectDrawSurface7** out) {
    if (!directDraw_) return E_FAIL;
    // The old surface goes before the new one is made, so after a failed attempt the caller does
    // not go on with a surface of the old size or format.
    release(*out);
    return directDraw_->CreateSurface(&desc, out, nullptr);
}

HRESULT CDirectDraw::CreatePrimarySurface() {
    DDSURFACEDESC2 d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    return makeSurface(d, &primary_);
}

HRESULT CDirectDraw::CreateVideoSurface(int32_t width, int32_t height, int32_t format) {
    if (!directDraw_ || !primary_) return E_FAIL;
    DDSURFACEDESC2 d = plainDesc(width, height);
    if (format == kFormatYuy2 || format == kFormatUyvy) {
        d.dwFlags |= DDSD_PIXELFORMAT;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = DDPF_FOURCC | DDPF_YUV;
        d.ddpfPixelFormat.dwFourCC = format == kFormatYuy2 ? kYuy2 : kUyvy;
        d.ddpfPixelFormat.dwYUVBitCount = 12;
    } else if (format != kFormatRgb) {
        // For RGB no pixel format is given, and DirectDraw then uses that of the display.
        return E_FAIL;
    }
    return makeSurface(d, &video_);
}

HRESULT CDirectDraw::CreateTextSurface(int32_t width, int32_t height) {
    DDSURFACEDESC2 d = plainDesc(width, height);
    HRESULT hr = makeSurface(d, &text_);
    if (FAILED(hr)) return hr;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0;
    text_->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    // Black is the transparent colour in source-keyed blits, so the surface just filled with 0
    // starts out fully transparent.
    DDCOLORKEY key{0, 0};
    return text_->SetColorKey(DDCKEY_SRCBLT, &key);
}

HRESULT CDirectDraw::CreateBackgroundSurface(int32_t width, int32_t height) {
    DDSURFACEDESC2 d = plainDesc(width, height);
    return makeSurface(d, &background_);
}

int32_t CDirectDraw::CreateClipper() {
    if (!directDraw_ || !primary_) return 0;
    release(clipper_);
    if (FAILED(directDraw_->CreateClipper(0, &clipper_, nullptr))) {
        clipper_ = nullptr;
        return 0;
    }
    // A clipper that could not be attached is released again, and Present refuses to blit while
    // clipper_ is null.
    if (FAILED(primary_->SetClipper(clipper_))) {
        release(clipper_);
        return 0;
    }
    return 1;
}

void CDirectDraw::ReleaseAll() {
    // The surfaces and the clipper go before the DirectDraw object that made them, and the module
    // reference goes last.
    release(clipper_);
    release(background_);
    release(text_);
    release(video_);
    release(primary_);
    release(directDraw_);
    if (moduleReference_) FreeLibrary(moduleReference_);
    moduleReference_ = nullptr;
}

uint32_t CDirectDraw::RgbToPackedYuv(COLORREF colour) const {
    return ::RgbToPackedYuv(colour, colourFormat_ == kFormatYuy2 ? PackedYuv::Yuy2 : PackedYuv::Uyvy);
}

void CDirectDraw::ConvertYuv420ToRgb24(const uint8_t* picture, uint8_t* output, int32_t width, int32_t height,
                                       int32_t chromaOrder, int32_t coefficientSet) {
    ::ConvertYuv420ToRgb24(picture, output, width, height, chromaOrder, coefficientSet);
}

void CDirectDraw::FillVideoSurface(COLORREF colour, int32_t pictureWidth, int32_t pictureHeight) {
    const uint32_t unit = RgbToPackedYuv(colour);
    SurfaceLock lock(video_, DDLOCK_WAIT | DDLOCK_WRITEONLY);
    if (!lock) return;
    // A negative pitch means a bottom-up surface, which is left unfilled.
    auto* bytes = static_cast<uint8_t*>(lock.desc.lPitch > 0 ? lock.desc.lpSurface : nullptr);
    if (!bytes || lock.desc.dwHeight == 0) return;
    const size_t pitch = static_cast<size_t>(lock.desc.lPitch), units = pitch / 4;
    // This runs before every frame: one line unit by unit, then copies of it, less what the frame
    // will write (a packed-YUV draw writes every line's width * 2 bytes: picture, then zeros).
    std::vector<uint8_t> line(units * 4);
    for (size_t i = 0; i < units; ++i)
        memcpy(line.data() + 4 * i, &unit, 4);
    const bool skip = colourFormat_ != kFormatRgb && PictureFits(pictureWidth, pictureHeight);
    // With a surface 640 wide and a pitch of 1536, a line has 384 units; the frame covers 640 * 2
    // = 1280 bytes, so 256 are filled. If DrawFrame would refuse the picture, or the format is
    // RGB, the whole line is filled.
    const size_t from = skip ? std::min(units * 4, static_cast<size_t>(lock.desc.dwWidth) * 2) : 0;
    for (DWORD y = 0; y < lock.desc.dwHeight; ++y)
        memcpy(bytes + y * pitch + from, line.data() + from, units * 4 - from);
}

// Sides must be even because 4:2:0 shares one chroma sample among 2 x 2 pixels. FillVideoSurface
// and DrawFrame both rely on this test, so that the fill skips bytes only for a picture that will
// be accepted.
bool CDirectDraw::PictureFits(int32_t width, int32_t height) const {
    return width > 0 && height > 0 && width % 2 == 0 && height % 2 == 0 && width <= width_ && height <= height_;
}

int32_t CDirectDraw::DrawFrame(const uint8_t* picture, int32_t width, int32_t height) {
    if (!video_ || !primary_ || !picture || !PictureFits(width, height)) return 0;
    return colourFormat_ == kFormatRgb ? drawRgb(picture, width, height) : drawPacked(picture, width, height);
}

int32_t CDirectDraw::drawPacked(const uint8_t* picture, int32_t width, int32_t height) {
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    LockFrameCopy();
    // Sized for RGB24 although YUV 4:2:0 needs half of that: 640 x 480 takes 460800 bytes of
    // 921600. KeptRgbPicture swaps in a buffer of the same size, so the next frame can reuse it.
    if (keepCopy_ && copyBuffer(pixels * 3)) {
        memcpy(copy_, picture, pixels * 3 / 2);
        copyWidth_ = width;
        copyHeight_ = height;
        copyIsRgb_ = false;
        copyValid_ = true;
    }
    UnlockFrameCopy();
    // The copy is stored by now, so it is kept even if this lock fails.
    SurfaceLock lock(video_, DDLOCK_WAIT | DDLOCK_WRITEONLY);
    if (!lock) return 0;
    // What the surface is, not what was asked for, says how its bytes go.
    const PackedYuv format = lock.desc.ddpfPixelFormat.dwFourCC == kYuy2 ? PackedYuv::Yuy2 : PackedYuv::Uyvy;
    PackYuv420(picture, width, height, static_cast<uint8_t*>(lock.desc.lpSurface),
               static_cast<int32_t>(lock.desc.dwWidth), static_cast<int32_t>(lock.desc.dwHeight),
               static_cast<size_t>(lock.desc.lPitch), format);
    return 1;
}

int32_t CDirectDraw::drawRgb(const uint8_t* picture, int32_t width, int32_t height) {
    HBITMAP dib = nullptr;
    LockFrameCopy();
    // Runs whatever keepCopy_ says, because the conversion to RGB needs the buffer for its output.
    if (copyBuffer(static_cast<size_t>(width) * static_cast<size_t>(height) * 3)) {
        ConvertYuv420ToRgb24(picture, copy_, width, height, 0, 0);
        copyWidth_ = width;
        copyHeight_ = height;
        copyIsRgb_ = true;
        copyValid_ = true;
        dib = CreateRgbDib(copy_, width, height);
    }
    UnlockFrameCopy();
    if (!dib) return 0;
    int32_t drawn = 0;
    HDC surfaceDc = nullptr;
    if (SUCCEEDED(video_->GetDC(&surfaceDc))) {
        HDC memory = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(memory, dib);
        drawn = BitBlt(surfaceDc, 0, 0, width, height, memory, 0, 0, SRCCOPY) ? 1 : 0;
        // GDI does not delete a bitmap that is still selected into a device context, so the old
        // one goes back first.
        SelectObject(memory, old);
        DeleteDC(memory);
        video_->ReleaseDC(surfaceDc);
    }
    DeleteObject(dib);
    return drawn;
}

HRESULT CDirectDraw::Present(const RECT* source, const RECT* destination, HWND pane) {
    // The rectangles are remembered, so a null argument reuses the last one given.
    if (source) sourceRect_ = *source;
    if (destination) destinationRect_ = *destination;
    if (!video_ || !primary_) return E_FAIL;
    if (primary_->IsLost() == DDERR_SURFACELOST) primary_->Restore();
    // Restore brings back the surface memory but not its contents; the picture returns with the
    // next draw.
    if (video_->IsLost() == DDERR_SURFACELOST) video_->Restore();
    // The clipper follows the window of each call, so one primary surface can serve several panes.
    if (!clipper_ || FAILED(clipper_->SetHWnd(0, pane))) return E_FAIL;
    return primary_->Blt(&destinationRect_, video_, &sourceRect_, DDBLT_WAIT, nullptr);
}

void CDirectDraw::SetKeepCopy(bool keep) {
    LockFrameCopy();
    keepCopy_ = keep;
    UnlockFrameCopy();
}

void CDirectDraw::RequestRepaint() {
    LockFrameCopy();
    repaintRequest_ = true;
    UnlockFrameCopy();
}

bool CDirectDraw::TakeRepaintRequest() {
    LockFrameCopy();
    const bool requested = repaintRequest_;
    // Read and cleared under one lock, so a request made meanwhile is not lost; several requests
    // before a take count as one.
    repaintRequest_ = false;
    UnlockFrameCopy();
    return requested;
}

// Takes no lock: hold LockFrameCopy over the call and for as long as the pointer is used, since a
// new frame may overwrite or free the buffer.
const uint8_t* CDirectDraw::KeptRgbPicture(int32_t* width, int32_t* height) {
    if (!copyValid_ || copyWidth_ <= 0 || copyHeight_ <= 0) return nullptr;
    if (!copyIsRgb_) {
        // Into a second buffer: converting in place would overwrite chroma before it is read.
        const size_t bytes = static_cast<size_t>(copyWidth_) * static_cast<size_t>(copyHeight_) * 3;
        auto* rgb = static_cast<uint8_t*>(allocate_(bytes));
        // The YUV copy is still intact here, so a later call can try again.
        if (!rgb) return nullptr;
        ConvertYuv420ToRgb24(copy_, rgb, copyWidth_, copyHeight_, 0, 0);
        std::free(copy_);
        copy_ = rgb;
        copyBytes_ = bytes;
        copyIsRgb_ = true;
    }
    if (width) *width = copyWidth_;
    if (height) *height = copyHeight_;
    return copy_;
}

void CDirectDraw::SetBufferAllocator(void* (*allocate)(size_t)) {
    LockFrameCopy();
    // Buffers are given to std::free, so a replacement allocator must return memory that free
    // accepts.
    allocate_ = allocate ? allocate : std::malloc;
    UnlockFrameCopy();
}

// Call with the frame copy locked. A buffer of the exact size is reused; otherwise the old picture
// is dropped first, so a failed allocation leaves no valid copy.
bool CDirectDraw::copyBuffer(size_t bytes) {
    if (copy_ && copyBytes_ == bytes) return true;
    dropCopy();
    copy_ = static_cast<uint8_t*>(allocate_(bytes));
    if (!copy_) return false;
    copyBytes_ = bytes;
    return true;
}

void CDirectDraw::dropCopy() {
    std::free(copy_);
    copy_ = nullptr;
    copyBytes_ = 0;
    copyWidth_ = copyHeight_ = 0;
    copyValid_ = copyIsRgb_ = false;
}
