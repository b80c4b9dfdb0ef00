#pragma once
// What the IP address and Wi-Fi tabs share: the address block, an address matrix over three
// fields and a name server matrix over two (row 0 automatic, row 1 static).
#include <initializer_list>
#include <string>

#include "session/TermDevice.h"
#include "ui/controls/Controls.h"

namespace vq::app::network {

inline void enableAll(std::initializer_list<ui::TextField*> fields, bool enabled) {
    for (ui::TextField* f : fields)
        f->setEnabled(enabled);
}

// The address matrix's rule. Static enables the address fields and forces static name servers:
// an automatic name server is not offered with a static address. Automatic disables the fields
// and offers the automatic name servers again, leaving the name server choice as it is.
// dnsType runs the name server matrix's rule (its action).
template <class DnsType>
void applyAddressType(ui::RadioGroup& addressType, std::initializer_list<ui::TextField*> fields,
                      ui::RadioGroup& serverType, DnsType dnsType) {
    if (addressType.selectedRow() == 1) {
        enableAll(fields, true);
        serverType.selectCell(1, 0);
        serverType.setCellEnabled(0, false);
        dnsType();
    } else {
        enableAll(fields, false);
        serverType.setCellEnabled(0, true);
    }
}

// The name server matrix's rule: the server fields only for static name servers.
inline void applyServerType(const ui::RadioGroup& serverType, std::initializer_list<ui::TextField*> servers) {
    enableAll(servers, serverType.selectedRow() == 1);
}

} // namespace vq::app::network
