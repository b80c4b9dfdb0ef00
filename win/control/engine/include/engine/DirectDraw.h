// CDirectDraw: the video output of a control's panes through DirectDraw in windowed mode. A picture
// goes into an off-screen surface in a packed YUV format the display converts (YUY2, else UYVY) or,
// without either, converted to 24-bit RGB here; the surface is then blitted into a pane through a
// clipper bound to the pane window. The renderer keeps a copy of the last picture so that a pane
// can repaint itself.
//
// Two mutexes: the surface mutex guards the DirectDraw objects (its users take it with Lock and
// Unlock around create, fill, draw and present); the frame-copy mutex guards the kept picture and
// its flags. Whoever holds both took the surface mutex first; a pane's paint takes only the other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ddraw/ddraw.h"
#include "engine/PictureConvert.h"

// The real file name of the library holding address, when it fits limit characters with the
// terminator (the Windows module-name read); empty when it is the program itself, cannot be read or
// does not fit.
std::string LibraryFileName(const void* address, size_t limit);

class CDirectDraw {
public:
    // Colour formats of the video surface.
    static constexpr int32_t kFormatRgb = 0;
    static constexpr int32_t kFormatYuy2 = 1;
    static constexpr int32_t kFormatUyvy = 2;
    static constexpr COLORREF kFillColour = 0xFF00FF; // magenta, before each picture

    CDirectDraw();
    // Frees the kept picture and closes the mutexes; DirectDraw objects still held are released.
    virtual ~CDirectDraw();
    CDirectDraw(const CDirectDraw&) = delete;
    CDirectDraw& operator=(const CDirectDraw&) = delete;

    // The surface mutex: 1, or 0 when there is none.
    int32_t Lock();
    int32_t Unlock();

    // Releases what is held, then DirectDraw, cooperative level, primary surface, the video surface
    // (YUY2, else UYVY, else RGB), text and background surfaces and the clipper. 1 when every step
    // succeeded; else everything is released again and 0.
    int32_t Create(HWND owner, int32_t width, int32_t height, int32_t windowed);
    // Create's reference to the module holding the renderer (none when it could not be named).
    bool HoldsModuleReference() const { return moduleReference_ != nullptr; }
    HRESULT CreatePrimarySurface();
    // format kFormatYuy2 / kFormatUyvy (FOURCC) or kFormatRgb (display format); E_FAIL otherwise or
    // without DirectDraw and primary surface.
    HRESULT CreateVideoSurface(int32_t width, int32_t height, int32_t format);
    // Filled with colour 0, which is also its source colour key.
    HRESULT CreateTextSurface(int32_t width, int32_t height);
    HRESULT CreateBackgroundSurface(int32_t width, int32_t height);
    // A clipper attached to the primary surface: 1, else 0.
    int32_t CreateClipper();
    // Surfaces, clipper, DirectDraw object and module reference, in reverse order of creation.
    void ReleaseAll();

    // Every 4-byte unit of the video surface's lines becomes RgbToPackedYuv(colour). With a
    // picture size that fits, a packed-YUV surface's lines (not their padding), which DrawFrame of
    // that picture writes over in full, are left as they are.
    void FillVideoSurface(COLORREF colour, int32_t pictureWidth = 0, int32_t pictureHeight = 0);
    // Whether DrawFrame takes a picture of this size: positive, even, within the surface.
    bool PictureFits(int32_t width, int32_t height) const;
    // A 4:2:0 picture into the video surface (and the kept copy, see below): 1 when drawn, 0 when
    // nothing was (no surfaces or picture, a size PictureFits refuses, a surface that would not lock).
    int32_t DrawFrame(const uint8_t* picture, int32_t width, int32_t height);
    // Restores lost surfaces, binds the clipper to the pane and blits source (of the video surface)
    // to destination (screen coordinates). The blit's result; E_FAIL when there is nothing to blit.
    HRESULT Present(const RECT* source, const RECT* destination, HWND pane);

    // A colour as two pixels of the video surface's packed format (UYVY unless YUY2).
    uint32_t RgbToPackedYuv(COLORREF colour) const;
    static void ConvertYuv420ToRgb24(const uint8_t* picture, uint8_t* output, int32_t width, int32_t height,
                                     int32_t chromaOrder, int32_t coefficientSet);

    int32_t ColourFormat() const { return colourFormat_; }
    // For inspection; the renderer keeps its reference.
    IDirectDrawSurface7* VideoSurface() const { return video_; }
    uint16_t Width() const { return width_; }
    uint16_t Height() const { return height_; }

    // ---- The kept picture, under the frame-copy mutex ----------------------------------------------
    // Packed-YUV drawing keeps each picture while keep-copy is set; RGB drawing always keeps it.
    void LockFrameCopy();
    void UnlockFrameCopy();
    // These take the frame-copy mutex themselves.
    void SetKeepCopy(bool keep);
    void RequestRepaint();
    // The repaint request, cleared.
    bool TakeRepaintRequest();
    // With the frame-copy mutex held:
    bool KeepCopy() const { return keepCopy_; }
    // The kept picture as 24-bit RGB (top line first, width x 3 bytes a line), a 4:2:0 copy converted
    // (set 0) and kept as RGB from then on; NULL when none is kept or the conversion has no buffer.
    const uint8_t* KeptRgbPicture(int32_t* width, int32_t* height);

    // Tests: where the kept picture's buffers come from (malloc by default; freed with free).
    void SetBufferAllocator(void* (*allocate)(size_t));

private:
    HRESULT makeSurface(DDSURFACEDESC2& desc, IDirectDrawSurface7** out);
    // Under the frame-copy mutex: a copy buffer of bytes, kept when it has that size; false (and no
    // copy) when it cannot be had.
    bool copyBuffer(size_t bytes);
    void dropCopy();
    int32_t drawPacked(const uint8_t* picture, int32_t width, int32_t height);
    int32_t drawRgb(const uint8_t* picture, int32_t width, int32_t height);

    HANDLE surfaceMutex_ = nullptr;
    HANDLE frameCopyMutex_ = nullptr;
    // Kept picture, under frameCopyMutex_.
    bool keepCopy_ = false;
    bool repaintRequest_ = false;
    int32_t copyWidth_ = 0;
    int32_t copyHeight_ = 0;
    bool copyIsRgb_ = false;
    bool copyValid_ = false;
    uint8_t* copy_ = nullptr;
    size_t copyBytes_ = 0;
    void* (*allocate_)(size_t);

    int32_t colourFormat_ = kFormatYuy2;
    int32_t windowed_ = 1;
    RECT sourceRect_{};
    RECT destinationRect_{};
    uint16_t width_ = 0;
    uint16_t height_ = 0;
    IDirectDraw7* directDraw_ = nullptr;
    IDirectDrawSurface7* primary_ = nullptr;
    IDirectDrawSurface7* video_ = nullptr;
    IDirectDrawSurface7* text_ = nullptr;
    IDirectDrawSurface7* background_ = nullptr;
    IDirectDrawClipper* clipper_ = nullptr;
    HMODULE moduleReference_ = nullptr;
};
