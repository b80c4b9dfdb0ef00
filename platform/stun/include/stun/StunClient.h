#pragma once
// The two operations callers use: resolve a STUN server, and run the NAT type test from a local
// UDP port. Both block the calling thread (the test for at most StunOptions::totalTimeoutMs plus
// one resend gap), so callers run them on a worker thread.
#include <cstdint>
#include <optional>
#include <string>

#include "stun/NatTypeTest.h"

namespace vq::stun {

constexpr uint16_t kDefaultStunPort = 3478;

// The server text alone, as read from a peer (the cloud's answer), before any name lookup: the host
// and port, and the address when the host is a dotted quad; nothing when the text is malformed.
struct StunServerText {
    std::string host;
    uint16_t port = 0;
    std::optional<uint32_t> ip; // host order
};
std::optional<StunServerText> readStunServerText(const std::string& text, uint16_t defaultPort = kDefaultStunPort);

// "host", "host:port", "a.b.c.d" or "a.b.c.d:port". A dotted quad must be exactly that; a host name
// must be a well-formed DNS name and resolve to an IPv4 address. false, with *out untouched, otherwise.
bool parseStunServer(const std::string& text, StunAddress* out, uint16_t defaultPort = kDefaultStunPort);

// Binds a UDP socket to localPort on every interface (0: the system picks a port), runs the test
// against server and closes the socket before it returns, so the port is free again for the caller.
NatTestResult runNatTypeTest(const StunAddress& server, uint16_t localPort, const StunOptions& opt = {});

} // namespace vq::stun
