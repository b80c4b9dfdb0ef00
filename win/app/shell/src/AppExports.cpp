/*
 * Binds the UdpLink functions by ordinal, once, on first use, and hands the table out in two
 * forms. BoundExports is constant; Exports is a writable copy of it, so changing an entry there
 * leaves the bound table as it was.
 */
#include "shell/AppExports.h"

#include "w32/windows.h"

namespace {

template <typename T> T byOrdinal(HMODULE module, int ordinal) {
    // A library that did not load leaves these entries null.
    return module ? reinterpret_cast<T>(GetProcAddress(module, MAKEINTRESOURCE(ordinal))) : nullptr;
}

AppExports bind() {
    AppExports table;
    // Loaded once for the process and never freed: the entries point into it.
    HMODULE udpLink = LoadLibraryA("UdpLink");
    table.InitUdpSocketIntf = byOrdinal<PFN_InitUdpSocketIntf>(udpLink, UDPLINK_ORD_InitUdpSocketIntf);
    table.DeinitUdpSocketIntf = byOrdinal<PFN_DeinitUdpSocketIntf>(udpLink, UDPLINK_ORD_DeinitUdpSocketIntf);
    table.EnumHostIPSubMaskAddressList =
        byOrdinal<PFN_EnumHostIPSubMaskAddressList>(udpLink, UDPLINK_ORD_EnumHostIPSubMaskAddressList);
    table.EnumAddressList = byOrdinal<PFN_EnumAddressList>(udpLink, UDPLINK_ORD_EnumAddressList);
    return table;
}

} // namespace

const AppExports& BoundExports() {
    static const AppExports bound = bind();
    return bound;
}

AppExports& Exports() {
    static AppExports table = BoundExports();
    return table;
}
