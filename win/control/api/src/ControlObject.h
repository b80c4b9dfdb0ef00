// Where the control factory gets its objects from.
#pragma once

#include "com/ComTypes.h"

namespace ctl {

// Makes a CCtlQORVIpcamCtrl and asks it for iid. The control object stands on the window layer
// and the engine; until it is built here, this answers E_NOTIMPL and the class, though registered,
// cannot be created.
HRESULT CreateControlObject(REFIID iid, void** out);

} // namespace ctl
