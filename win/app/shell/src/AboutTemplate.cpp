/*
 * Builds the about box's template in memory, an icon, two text lines and an OK button, so that its
 * size, styles and controls are all set in code.
 */
#include "shell/AboutTemplate.h"

#include "afx/AfxDefs.h"

#ifndef SS_ICON
// This and the fallbacks below apply only where the included headers leave the name undefined.
#define SS_ICON 0x0003u
#endif
#ifndef BS_DEFPUSHBUTTON
#define BS_DEFPUSHBUTTON 0x0001u
#endif
#ifndef WS_GROUP
#define WS_GROUP 0x00020000u
#endif
#ifndef DS_MODALFRAME
#define DS_MODALFRAME 0x0080u
#endif

vq::com::DialogResource AboutTemplate() {
    vq::com::DialogResource d;
    d.cx = 235;
    d.cy = 55;
    d.font = "MS Sans Serif";
    d.pointSize = 9;
    d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    auto item = [](const char* cls, const std::string& text, int id, int x, int y, int cx, int cy, DWORD style) {
        vq::com::DialogItem i;
        i.windowClass = cls;
        i.text = text;
        i.id = id;
        i.x = x;
        i.y = y;
        i.cx = cx;
        i.cy = cy;
        // WS_VISIBLE is added here, so callers pass only the styles particular to their control.
        i.style = style | WS_VISIBLE;
        return i;
    };
    // The button ends at 178 + 50 = 228, 7 short of the width 235; longer texts must stay left of
    // 178 on its rows.
    d.items = {
        item("STATIC", "#122", -1, 11, 17, 20, 20, SS_ICON),
        item("STATIC", std::string(kProgramName) + " Version " + kProgramVersion, -1, 40, 10, 119, 8, 0),
        item("STATIC", "Copyright (C) 2026 Vistelo", -1, 40, 25, 180, 8, 0),
        item("BUTTON", "OK", IDOK, 178, 7, 50, 14, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP),
    };
    return d;
}
