#include "ctl/CtlResources.h"

#include <algorithm>

#include "ctl/BuildPolicy.h"
#include "ctl/ScriptingMaps.h"
#include "gdi/Bmp.h"

// Made at build time with the engine (its bitmap resources).
extern const unsigned char PaneBackgroundBmp[];
extern const size_t PaneBackgroundBmpSize;

namespace ctl {

namespace {

// The standard 16-colour palette.
const std::vector<DWORD> kVga = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                                 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// A camera body with its lens and a red lamp on a silver ground, one palette index per pixel, top row first.
const char* const kToolboxPicture[15] = {
    "7777777777777777", "7777777777777777", "7777700000777777", "7700008888000077", "7088888888888807",
    "7088800000888807", "7088008FF8008807", "708808F44F808807", "708808F44F808807", "7088008FF8008807",
    "7088800000888907", "7088888888888807", "7700000000000077", "7777777777777777", "7777777777777777",
};

const vq::com::BitmapResource& ToolboxBitmap() {
    static const vq::com::BitmapResource bmp = [] {
        vq::com::BitmapResource b;
        b.width = 16;
        b.height = 15;
        b.bitCount = 4;
        b.palette = kVga;
        b.bits.assign(b.Stride() * b.height, 0);
        for (int row = 0; row < 15; ++row) {
            BYTE* line = b.bits.data() + b.Stride() * (14 - row); // bottom up
            for (int x = 0; x < 16; ++x) {
                char c = kToolboxPicture[row][x];
                BYTE v = static_cast<BYTE>(c <= '9' ? c - '0' : c - 'A' + 10);
                line[x / 2] |= static_cast<BYTE>(x % 2 == 0 ? v << 4 : v);
            }
        }
        return b;
    }();
    return bmp;
}

// The panes' default background: the engine's picture (the BMP the engine hands the GDI layer as
// bitmap 234), read into the resource form, so that the module carries one picture.
const vq::com::BitmapResource& PaneBackground() {
    static const vq::com::BitmapResource bmp = [] {
        vq::com::BitmapResource b;
        vq::gdi::BmpImage image;
        if (vq::gdi::ReadBmp(PaneBackgroundBmp, PaneBackgroundBmpSize, &image) != vq::gdi::BmpError::None) return b;
        b.width = image.width;
        b.height = image.height;
        b.bitCount = 24;
        b.bits.assign(b.Stride() * b.height, 0);
        const size_t line = static_cast<size_t>(image.width) * 3;
        for (int y = 0; y < image.height; ++y) // bottom up
            std::copy_n(image.bgr.data() + line * (image.height - 1 - y), line, b.bits.data() + b.Stride() * y);
        return b;
    }();
    return bmp;
}

[[maybe_unused]] const vq::com::TypeLibTable* TypeLib() { // not in the plug-in's build
    return &TypeLibrary();
}

} // namespace

const vq::com::ResourceTable& Resources() {
    static const vq::com::ResourceTable table = [] {
        vq::com::ResourceTable t;
        t.strings = {{IDS_CTLQORVIPCAM, "CtlQORVIpcam2 Control"},
                     {IDS_CTLQORVIPCAM_PPG, "CtlQORVIpcam2 Property Page"},
                     {IDS_CTLQORVIPCAM_PPG_CAPTION, "General"}};
        t.bitmaps = {{IDB_CTLQORVIPCAM, &ToolboxBitmap}, {IDB_PANE_BACKGROUND, &PaneBackground}};
        vq::com::DialogResource page;
        page.cx = 250;
        page.cy = 62;
        page.font = "MS Sans Serif";
        page.pointSize = 8;
        page.items = {{"STATIC",
                       "TODO: Place controls to manipulate properties of CtlQORVIpcam2 Control on this dialog.", -1, 13,
                       25, 224, 16, 0}};
        t.dialogs = {{IDD_PROPPAGE_CTLQORVIPCAM, page}};
        if constexpr (Build::kHasTypeLibrary) t.typeLibs = {{IDR_TYPELIB, &TypeLib}};
        return t;
    }();
    return table;
}

WORD ResourceLanguage() {
    return Build::kResourceLanguage;
}

} // namespace ctl
