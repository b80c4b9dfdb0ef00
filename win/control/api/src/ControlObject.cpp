/*
 * Creates the control for callers that include only ControlObject.h, not its class.
 */
#include "ControlObject.h"

#include "CtlQORVIpcamCtrl.h"

namespace ctl {

HRESULT CreateControlObject(REFIID iid, void** out) {
    return vq::com::CreateComObject<CCtlQORVIpcamCtrl>(iid, out);
}

} // namespace ctl
