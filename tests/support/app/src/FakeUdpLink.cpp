/*
 * Replaces the UDP link entries of the Exports() table and answers the address queries from the
 * test's adapters. The instance must outlive the calls, since the entries reach it through
 * gCurrent. Both queries write into arrays that the caller provides, then record the call.
 */
#include "apptest/FakeUdpLink.h"

#include <cstdlib>
#include <cstring>

namespace vq::apptest {
namespace {
FakeUdpLink* gCurrent = nullptr;

// UdpLink's own sizes: address and mask texts 16 bytes, MAC texts 18.
void put(char* buffer, const std::string& text, size_t size) {
    if (!buffer) return;
    // The size includes the terminator: 16 bytes keep at most 15 characters, and longer texts are
    // cut.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}
} // namespace

FakeUdpLink::FakeUdpLink() : saved_(Exports()) {
    if (gCurrent) std::abort();
    gCurrent = this;
    Exports().InitUdpSocketIntf = &Init;
    Exports().DeinitUdpSocketIntf = &Deinit;
    Exports().EnumHostIPSubMaskAddressList = &EnumHostIPSubMask;
    Exports().EnumAddressList = &EnumAddresses;
}

FakeUdpLink::~FakeUdpLink() {
    Exports().InitUdpSocketIntf = saved_.InitUdpSocketIntf;
    Exports().DeinitUdpSocketIntf = saved_.DeinitUdpSocketIntf;
    Exports().EnumHostIPSubMaskAddressList = saved_.EnumHostIPSubMaskAddressList;
    Exports().EnumAddressList = saved_.EnumAddressList;
    gCurrent = nullptr;
}

int FakeUdpLink::Init() {
    return gCurrent->record("InitUdpSocketIntf", {});
}
int FakeUdpLink::Deinit() {
    return gCurrent->record("DeinitUdpSocketIntf", {});
}

int FakeUdpLink::EnumHostIPSubMask(char** addresses, char** masks, int count) {
    FakeUdpLink& f = *gCurrent;
    int n = static_cast<int>(f.adapters.size());
    // A negative writeLimit means no limit. With three adapters, a limit of 2 and a count of 5,
    // two rows are written and 2 is the fallback.
    if (f.writeLimit >= 0 && f.writeLimit < n) n = f.writeLimit;
    if (n > count) n = count;
    if (!addresses || !masks) n = 0;
    for (int i = 0; i < n; ++i) {
        put(addresses[i], f.adapters[static_cast<size_t>(i)].address, 16);
        put(masks[i], f.adapters[static_cast<size_t>(i)].mask, 16);
    }
    return f.record("EnumHostIPSubMaskAddressList",
                    {addresses ? "list" : "(null)", masks ? "list" : "(null)", Arg(count)}, n);
}

int FakeUdpLink::EnumAddresses(char** addresses, char** macs, char** gateways, char** gatewayMacs, int count) {
    FakeUdpLink& f = *gCurrent;
    int all = static_cast<int>(f.adapters.size());
    // Writes at most count rows but reports all adapters: three adapters and a count of 2 write
    // two rows and give 3. The other query reports only what it wrote.
    for (int i = 0; i < all && i < count; ++i) {
        const FakeAdapter& a = f.adapters[static_cast<size_t>(i)];
        // Each array is optional, and a null one is skipped.
        if (addresses) put(addresses[i], a.address, 16);
        if (macs) put(macs[i], a.mac, 18);
        if (gateways) put(gateways[i], a.gateway, 16);
        if (gatewayMacs) put(gatewayMacs[i], a.gatewayMac, 18);
    }
    auto list = [](char** p) { return std::string(p ? "list" : "(null)"); };
    return f.record("EnumAddressList", {list(addresses), list(macs), list(gateways), list(gatewayMacs), Arg(count)},
                    all);
}

} // namespace vq::apptest
