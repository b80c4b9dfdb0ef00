// CCtlQORVIpcamPropPage: the control's one property page, which shows dialog 200 under the
// caption of string 200 and exchanges no properties. Its window is made when the page is shown.
#pragma once

#include "comctl/OleControl.h"

namespace ctl {

class CCtlQORVIpcamPropPage : public COlePropertyPage {
public:
    CCtlQORVIpcamPropPage();
};

} // namespace ctl
