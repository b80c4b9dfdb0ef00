/*
 * Decides whether a point counts as window caption or client area, first by the caption rectangle
 * and then by the class of the control found there.
 */
#include "skin/HitTest.h"

#include <algorithm>

namespace DuiLib {

const std::vector<std::string>& DialogCaptionExemptions() {
    static const std::vector<std::string> v{"ButtonUI", "OptionUI", "EditUI"};
    return v;
}

const std::vector<std::string>& DeviceCaptionExemptions() {
    static const std::vector<std::string> v{"ButtonUI",          "OptionUI",         "EditUI",
                                            "ListTextElementUI", "ListHeaderItemUI", "ScrollBarUI"};
    return v;
}

LRESULT SkinCaptionHitTest(const CPaintManagerUI& pm, POINT pt, const std::vector<std::string>& exempt) {
    RECT client{};
    GetClientRect(pm.GetPaintWindow(), &client);
    const RECT caption = pm.GetCaptionRect();
    // Caption left and right are margins from the client edges, top and bottom plain heights:
    // client width 800 and caption 10,0,20,30 cover x 10 to 779.
    if (pt.x < client.left + caption.left || pt.x >= client.right - caption.right || pt.y < caption.top ||
        pt.y >= caption.bottom)
        return HTCLIENT;
    CControlUI* control = pm.FindControl(pt);
    if (!control) return HTCLIENT;
    const std::string cls = control->GetClass();
    return std::find(exempt.begin(), exempt.end(), cls) == exempt.end() ? HTCAPTION : HTCLIENT;
}

} // namespace DuiLib
