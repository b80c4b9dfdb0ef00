#pragma once
// The video settings windows' table rows: a general configuration key with the control that shows
// it and the value texts by the control's index, read from and set on a window of type W. Each
// window keeps its own table (its keys, order and values); only the row's shape and its two ways
// between control and text are shared.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls/Controls.h"
#include "ui/controls/ItemList.h"

namespace vq::app {

// A key with its control: a pop-up (the value text by item tag), the rate-control group (by row),
// a check box (index 0 off, 1 on) or the frame-rate field (its text, left to the window).
template <class W> struct VideoSettingRow {
    const char* key;
    ui::PopUpButton* W::*popUp = nullptr;
    ui::RadioGroup* W::*rows = nullptr;
    ui::Button* W::*box = nullptr;
    std::vector<std::string> values = {};
    bool field = false;
};

// The value text the row's control stands at; nothing for a tag or row outside the table. A box
// is "yes" exactly when it is on.
template <class W> std::optional<std::string> videoControlText(const W& w, const VideoSettingRow<W>& r) {
    int index = -1;
    if (r.popUp)
        index = (w.*r.popUp)->list().selectedTag();
    else if (r.rows)
        index = (w.*r.rows)->selectedRow();
    else if (r.box)
        index = (w.*r.box)->state() == ui::ButtonState::On ? 1 : 0;
    if (index < 0 || index >= static_cast<int>(r.values.size())) return std::nullopt;
    return r.values[static_cast<size_t>(index)];
}

// The row's control to the index of text; a text the table does not list leaves the control.
template <class W> void showVideoControlText(W& w, const VideoSettingRow<W>& r, const std::string& text) {
    const auto at = std::find(r.values.begin(), r.values.end(), text);
    if (at == r.values.end()) return;
    const int index = static_cast<int>(at - r.values.begin());
    if (r.popUp)
        (w.*r.popUp)->list().selectTag(index);
    else if (r.rows)
        (w.*r.rows)->selectCell(index, 0);
    else if (r.box)
        (w.*r.box)->setState(index == 1 ? ui::ButtonState::On : ui::ButtonState::Off);
}

} // namespace vq::app
