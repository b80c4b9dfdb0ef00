/*
 * Loads the UdpLink library and looks up its five calls by ordinal; the pointers are usable only
 * while the object lives, because its destructor frees the library.
 */
#include "devsetup/UdpLinkCalls.h"

namespace devsetup {
namespace {

template <typename T> T byOrdinal(HMODULE module, int ordinal) {
    return reinterpret_cast<T>(GetProcAddress(module, MAKEINTRESOURCE(ordinal)));
}

} // namespace

UdpLinkCalls::UdpLinkCalls() : module_(LoadLibraryA("UdpLink")) {
    // Without the library the constructor assigns no pointers.
    if (!module_) return;
    open = byOrdinal<PFN_OpenUdpLink>(module_, UDPLINK_ORD_OpenUdpLink);
    close = byOrdinal<PFN_CloseUdpLink>(module_, UDPLINK_ORD_CloseUdpLink);
    send = byOrdinal<PFN_SendWinUdpUserData>(module_, UDPLINK_ORD_SendWinUdpUserData);
    recv = byOrdinal<PFN_RecvWinUdpUserData>(module_, UDPLINK_ORD_RecvWinUdpUserData);
    enumAddresses = byOrdinal<PFN_EnumAddressList>(module_, UDPLINK_ORD_EnumAddressList);
}

UdpLinkCalls::~UdpLinkCalls() {
    if (module_) FreeLibrary(module_);
}

} // namespace devsetup
