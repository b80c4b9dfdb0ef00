// The STUN server text of the cloud's answer (StunServer/Server, optionally with ":port"), read
// before any name lookup: a text either gives a host and a port that are well-formed, or nothing.
#include <arpa/inet.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "stun/StunClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto r = vq::stun::readStunServerText(text);
    if (!r) return 0;
    if (r->host.empty() || r->port == 0 || r->host.find(':') != std::string::npos) std::abort();
    if (r->ip) {
        // A dotted quad reads back as exactly the text it came from.
        in_addr a{};
        a.s_addr = htonl(*r->ip);
        char back[INET_ADDRSTRLEN] = {};
        if (!inet_ntop(AF_INET, &a, back, sizeof back) || r->host != back) std::abort();
    } else {
        for (unsigned char c : r->host)
            if (!(std::isalnum(c) || c == '-' || c == '.')) std::abort();
    }
    return 0;
}
