// A module's resources as data: string table entries, bitmaps (device-independent, rows bottom
// up), dialog templates and type libraries, each under its number.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "com/ComTypes.h"

namespace vq::com {

struct TypeLibTable;

struct BitmapResource {
    LONG width = 0;
    LONG height = 0;
    WORD bitCount = 0;          // 4 (with a 16-colour palette) or 24
    std::vector<DWORD> palette; // 0x00RRGGBB
    std::vector<BYTE> bits;     // rows bottom up, each padded to 4 bytes
    size_t Stride() const { return ((static_cast<size_t>(width) * bitCount + 31) / 32) * 4; }
};

struct DialogItem {
    std::string windowClass; // "STATIC", ...
    std::string text;
    int id = -1;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    DWORD style = 0;
};

struct DialogResource {
    int cx = 0, cy = 0; // dialog units
    std::string font;
    int pointSize = 0;
    DWORD style = 0;
    std::vector<DialogItem> items;
};

struct ResourceTable {
    std::map<UINT, std::string> strings; // ANSI
    // Made on first use: a bitmap can be large.
    std::map<UINT, const BitmapResource& (*)()> bitmaps;
    std::map<UINT, DialogResource> dialogs;
    std::map<UINT, const TypeLibTable* (*)()> typeLibs;

    const std::string* String(UINT id) const {
        auto it = strings.find(id);
        return it == strings.end() ? nullptr : &it->second;
    }
    const BitmapResource* Bitmap(UINT id) const {
        auto it = bitmaps.find(id);
        return it == bitmaps.end() ? nullptr : &it->second();
    }
    const DialogResource* Dialog(UINT id) const {
        auto it = dialogs.find(id);
        return it == dialogs.end() ? nullptr : &it->second;
    }
    const TypeLibTable* TypeLib(UINT id) const {
        auto it = typeLibs.find(id);
        return it == typeLibs.end() ? nullptr : it->second();
    }
};

} // namespace vq::com
