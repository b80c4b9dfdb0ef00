// Where the control factory gets its objects from.
#pragma once

#include "com/ComTypes.h"

namespace ctl {

// Makes a CCtlQORVIpcamCtrl and asks it for iid.
HRESULT CreateControlObject(REFIID iid, void** out);

} // namespace ctl
