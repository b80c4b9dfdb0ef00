// The recording UdpLink fake: the application's four UdpLink entries report the adapters the test
// lists (first IPv4 address, mask, MAC, gateway and gateway MAC each).
#pragma once

#include <string>
#include <vector>

#include "apptest/Recorder.h"
#include "shell/AppExports.h"

namespace vq::apptest {

struct FakeAdapter {
    std::string address, mask, mac, gateway, gatewayMac;
};

class FakeUdpLink : public Recorder {
public:
    FakeUdpLink();
    ~FakeUdpLink();
    FakeUdpLink(const FakeUdpLink&) = delete;
    FakeUdpLink& operator=(const FakeUdpLink&) = delete;

    std::vector<FakeAdapter> adapters;
    // EnumHostIPSubMaskAddressList writes this many at most (-1: every adapter), as a library that
    // cannot read its table would.
    int writeLimit = -1;

private:
    static int Init();
    static int Deinit();
    static int EnumHostIPSubMask(char** addresses, char** masks, int count);
    static int EnumAddresses(char** addresses, char** macs, char** gateways, char** gatewayMacs, int count);
    AppExports saved_;
};

} // namespace vq::apptest
