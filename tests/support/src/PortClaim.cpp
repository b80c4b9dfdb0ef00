// A second test process for the port-claim table's tests, which run it as another user: claims
// the port it is given ("claimed" or "taken") and then prints a free port it was handed (claimed).
// Usage: vq_port_claim PORT
#include <cstdio>
#include <cstdlib>

#include "testsupport/Udp.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vq_port_claim PORT\n");
        return 2;
    }
    const long port = std::strtol(argv[1], nullptr, 10);
    if (port <= 0 || port > 65535) return 2;
    std::printf("%s\n%u\n", vq::test::claimPort(static_cast<uint16_t>(port)) ? "claimed" : "taken",
                static_cast<unsigned>(vq::test::freeUdpPort()));
    return 0;
}
