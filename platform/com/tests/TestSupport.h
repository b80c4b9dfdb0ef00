// What the COM layer's tests share: a module for their objects, a private registry folder for
// the whole run, and a guard that puts the ANSI code page back.
#pragma once

#include <w32/windows.h>

#include "com/Module.h"

namespace comtest {

vq::com::ComModule& TestModule();

class CodePage {
public:
    explicit CodePage(UINT acp) : previous_(GetACP()) { W32SetACP(acp); }
    ~CodePage() { W32SetACP(previous_); }

private:
    UINT previous_;
};

} // namespace comtest
