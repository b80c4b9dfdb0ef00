// The plug-in module object: the control's module in this library (its class-library state and
// resources), started when the library loads and ended when it unloads.
#pragma once

#include "com/Module.h"

namespace np {

// CnpCtlQORVIpcam2App, the one module object of the library (ctl::CtlModule() is the same object).
vq::com::ComModule& PluginModule();
// Whether the module's start (the socket library's) succeeded at load; every entry point answers
// a generic error when it did not.
bool ModuleStarted();

} // namespace np
