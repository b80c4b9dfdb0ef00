// What the COM layer's tests share: a module for their objects and a registry file of the run's
// own, in a temporary folder.
#pragma once

#include "com/Module.h"
#include "comhost/Host.h"

namespace comtest {

vq::com::ComModule& TestModule();
using CodePage = vq::com::host::AnsiCodePage;

} // namespace comtest
