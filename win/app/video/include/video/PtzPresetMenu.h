// The preset buttons' pop-up menu: set, clear or go to the button's preset. A chosen item reaches
// the preset button as a notification named after it; a selection closes the menu too.
#pragma once

#include "shell/SkinWindows.h"

class CPtzPresetMenuWnd : public CSkinMenuWnd {
public:
    CPtzPresetMenuWnd();

protected:
    bool ClosesOnItemSelect() const override { return true; }
};
