// The control module's framework object, shared by the sources of the module.
#pragma once

#include "com/Module.h"

namespace ctl {

// CCtlQORVIpcamApp, the one module object of the library.
vq::com::ComModule& CtlModule();

} // namespace ctl
