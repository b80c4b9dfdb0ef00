// The UdpLink exports an exchange uses (and the adapter list the camera scan reads), bound by
// ordinal as UdpLink's callers bind them.
#pragma once

#include "UdpLink/UdpLink.h"

namespace devsetup {

class UdpLinkCalls {
public:
    UdpLinkCalls();
    ~UdpLinkCalls();
    UdpLinkCalls(const UdpLinkCalls&) = delete;
    UdpLinkCalls& operator=(const UdpLinkCalls&) = delete;

    bool bound() const { return open && close && send && recv; }

    PFN_OpenUdpLink open = nullptr;
    PFN_CloseUdpLink close = nullptr;
    PFN_SendWinUdpUserData send = nullptr;
    PFN_RecvWinUdpUserData recv = nullptr;
    PFN_EnumAddressList enumAddresses = nullptr;

private:
    HMODULE module_ = nullptr;
};

} // namespace devsetup
