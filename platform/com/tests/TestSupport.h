// What the COM layer's tests share: a module for their objects and a private registry folder for
// the whole run.
#pragma once

#include "com/Module.h"
#include "comhost/Host.h"

namespace comtest {

vq::com::ComModule& TestModule();
using CodePage = vq::com::host::AnsiCodePage;

} // namespace comtest
