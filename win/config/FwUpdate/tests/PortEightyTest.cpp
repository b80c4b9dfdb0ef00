// The Host header for port 80 and for port 0 (which connects to 80) as it goes on the wire: our
// fixture on port 80 of a free 127.0.0.N, which needs root. Other ports are the unit tests'.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "FwUpdate/FwUpdate.h"
#include "HttpFixture.h"
#include "LighttpdPeer.h"

using fwtest::HttpFixture;

namespace {

std::string hostOf(const std::string& request) {
    const size_t at = request.find("\r\nHost: ");
    if (at == std::string::npos) return "<none>";
    return request.substr(at + 8, request.find("\r\n", at + 8) - at - 8);
}

TEST(HostOnTheWire, PortsEightyAndZeroNameTheHostAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "port 80 needs root";
    HttpFixture::Script script;
    script.pieces = {"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"};
    std::optional<HttpFixture> peer;
    std::string address;
    // Another suite may take the address between the look and the bind: a few tries.
    for (int attempt = 0; attempt < 5 && !(peer && peer->ok()); ++attempt) {
        const auto free = vq::test::LighttpdPeer::freeLoopbackAddress(80);
        ASSERT_TRUE(free);
        address = *free;
        peer.emplace(script, address, 80);
    }
    ASSERT_TRUE(peer->ok());
    char answer[256];
    int32_t received = 0, copied = 0;
    struct Case {
        const char* host;
        int32_t port;
        std::string want;
    } cases[] = {
        {"cam.example", 80, "cam.example"},
        {"cam.example", 0, "cam.example"},
        {"cam.example", -8, "cam.example"},
        {nullptr, 0, address},
    };
    size_t served = 0;
    for (const auto& c : cases) {
        ASSERT_EQ(DoHTTPRequest("GET", c.host, address.c_str(), c.port, nullptr, nullptr, "/", nullptr, nullptr,
                                nullptr, 0, 5000, 5000, 5000, answer, sizeof answer, &received, &copied),
                  0)
            << c.port;
        ASSERT_TRUE(peer->waitServed(++served, 5000));
        EXPECT_EQ(hostOf(peer->requests().back()), c.want) << c.port;
        // The same through a connection handle.
        HttpConnectionHandle h = HTTPConnect(c.host, address.c_str(), c.port, 5000);
        ASSERT_NE(h, nullptr) << c.port;
        EXPECT_EQ(HTTPSendRequestHeaders(h, "GET", nullptr, nullptr, "/", nullptr, nullptr, 5000), 0);
        EXPECT_EQ(HTTPReceiveResponseMessage(h, 5000, answer, sizeof answer, &received), 0);
        EXPECT_EQ(HTTPClose(h), 0);
        ASSERT_TRUE(peer->waitServed(++served, 5000));
        EXPECT_EQ(hostOf(peer->requests().back()), c.want) << c.port << " (handle)";
    }
}

} // namespace
