/*
 * Hands the base page its module, dialog id and caption string id.
 */
#include "PropPage.h"

#include "CtlModule.h"
#include "ctl/CtlResources.h"

namespace ctl {

CCtlQORVIpcamPropPage::CCtlQORVIpcamPropPage()
    : COlePropertyPage(CtlModule(), IDD_PROPPAGE_CTLQORVIPCAM, IDS_CTLQORVIPCAM_PPG_CAPTION) {}

} // namespace ctl
