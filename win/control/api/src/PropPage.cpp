#include "PropPage.h"

#include "CtlModule.h"
#include "ctl/CtlResources.h"

namespace ctl {

CCtlQORVIpcamPropPage::CCtlQORVIpcamPropPage()
    : ComObject(CtlModule()), dialog_(CtlModule().Resources().Dialog(IDD_PROPPAGE_CTLQORVIPCAM)) {
    const std::string* caption = CtlModule().Resources().String(IDS_CTLQORVIPCAM_PPG_CAPTION);
    caption_ = caption ? *caption : std::string();
}

} // namespace ctl
