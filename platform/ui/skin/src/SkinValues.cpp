/*
 * Turns attribute texts from skin files into numbers, rectangles, sizes and colours, and tells
 * which attribute names affect only the look. The list parsers build on ParseInt, so its
 * strictness and range apply to each part of a rectangle or size. Parsers return false on
 * malformed text and write the caller's value only once the whole text has been accepted.
 */
#include "SkinValues.h"

#include <charconv>
#include <set>

namespace DuiLib {

bool ParseInt(const std::string& text, int& out) {
    int v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // The end check refuses trailing characters, and from_chars skips no spaces and takes no plus
    // sign: "-12" passes, while "12px", " 12" and an empty text fail.
    if (ec != std::errc() || p != end || v < -1000000 || v > 1000000) return false;
    out = v;
    return true;
}

namespace {
// May fill part of out before failing, so callers pass a local array and copy it on success.
bool parseList(const std::string& text, int* out, size_t count) {
    size_t start = 0;
    for (size_t i = 0; i < count; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i + 1 == count;
        // A comma must follow every part but the last. With count 2, "1" fails at the first part
        // for lack of a comma, and "1,2,3" fails at the second because one is left over.
        if (last != (comma == std::string::npos)) return false;
        if (!ParseInt(text.substr(start, last ? std::string::npos : comma - start), out[i])) return false;
        start = comma + 1;
    }
    return true;
}
} // namespace

bool ParseRect(const std::string& text, RECT& out) {
    int v[4];
    if (!parseList(text, v, 4)) return false;
    out = RECT{v[0], v[1], v[2], v[3]};
    return true;
}

bool ParseSize(const std::string& text, SIZE& out) {
    int v[2];
    if (!parseList(text, v, 2)) return false;
    out = SIZE{v[0], v[1]};
    return true;
}

bool ParseColour(const std::string& text, DWORD& out) {
    size_t start = 0;
    // The length is fixed at eight hex digits after the prefix, which exactly fill the 32 bits of
    // argb, so the shifts below lose nothing.
    if (text.size() == 9 && text[0] == '#')
        start = 1;
    else if (text.size() == 10 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        start = 2;
    else
        return false;
    DWORD argb = 0;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return false;
        argb = argb << 4 | static_cast<DWORD>(digit);
    }
    // Swaps red and blue and drops the alpha: "#FF112233" gives argb 0xFF112233, then 0x00330000,
    // 0x2200 and 0x11 combine to 0x00332211.
    out = (argb & 0xFF) << 16 | (argb & 0xFF00) | (argb >> 16 & 0xFF);
    return true;
}

bool IsLookAttribute(const std::string& name) {
    // Built once, on the first call. Names match exactly, case included.
    static const std::set<std::string> look{"bkcolor",
                                            "bkcolor2",
                                            "bordercolor",
                                            "bordersize",
                                            "borderround",
                                            "textcolor",
                                            "disabledtextcolor",
                                            "font",
                                            "align",
                                            "valign",
                                            "textpadding",
                                            "endellipsis",
                                            "multiline",
                                            "focusbordercolor",
                                            "hotbkcolor",
                                            "cursor",
                                            "keyboard",
                                            "shortcut",
                                            "menu",
                                            "itemfont",
                                            "itemtextcolor",
                                            "itemselectedbkcolor",
                                            "itemhotbkcolor",
                                            "itembkcolor",
                                            "itemlinecolor",
                                            "itemalign",
                                            "itemtextpadding",
                                            "itemshowhtml",
                                            "sepwidth",
                                            "sepimage",
                                            "dragable",
                                            "inset_look"};
    return look.count(name) != 0;
}

} // namespace DuiLib
