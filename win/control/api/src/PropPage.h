// CCtlQORVIpcamPropPage: the control's one property page, which shows dialog 200 under the
// caption of string 200 and exchanges no properties. The object holds what the page shows; its
// window is made when the page is shown.
#pragma once

#include <string>

#include "com/Resources.h"
#include "com/Unknown.h"

namespace ctl {

class CCtlQORVIpcamPropPage : public vq::com::ComObject<IUnknown> {
public:
    CCtlQORVIpcamPropPage();
    const std::string& Caption() const { return caption_; }
    const vq::com::DialogResource* Dialog() const { return dialog_; }

private:
    std::string caption_;
    const vq::com::DialogResource* dialog_;
};

} // namespace ctl
