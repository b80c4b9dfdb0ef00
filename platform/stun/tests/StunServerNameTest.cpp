/*
 * Runs server texts through parseStunServer, comparing accepted ones by their addressText form and
 * refused ones by the output left unchanged. Checks after the table cover a caller's default port,
 * a null output and embedded NULs, which the table's C strings cannot carry.
 */
#include <gtest/gtest.h>

#include <string>

#include "stun/StunClient.h"

using namespace vq::stun;

// Only names that /etc/hosts answers, or that never reach the resolver, so no query leaves the host.
TEST(StunServerName, Table) {
    struct Case {
        const char* text;
        const char* expect; // nullptr: refused
    };
    // One character over the 63 that a DNS label may have.
    const std::string longLabel(64, 'a');
    // A named string, because the table keeps only its c_str() pointer.
    const std::string longLabelName = longLabel + ".example";
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.1:3478"},
        {"127.0.0.2:3479", "127.0.0.2:3479"},
        {"192.168.1.200:65535", "192.168.1.200:65535"},
        {"localhost", "127.0.0.1:3478"},
        {"localhost:4000", "127.0.0.1:4000"},
        {"", nullptr},
        {"127.1", nullptr},
        {"0x7f.0.0.1", nullptr},
        {"127.0.0.1 ", nullptr},
        {"256.1.1.1", nullptr},
        {"1.2.3.4.5", nullptr},
        {"127.0.0.1:", nullptr},
        {":3478", nullptr},
        {"127.0.0.1:0", nullptr},
        {"127.0.0.1:65536", nullptr},
        {"127.0.0.1:12a", nullptr},
        {"127.0.0.1:3478:1", nullptr},
        {"bad name", nullptr},
        {"-stun.example", nullptr},
        {"stun..example", nullptr},
        {"stun_1.example", nullptr},
        {longLabelName.c_str(), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A non-default start value, so that a refusal which cleared the output would show.
        StunAddress a{1, 1};
        bool ok = parseStunServer(c.text, &a);
        if (c.expect) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(addressText(a), c.expect);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(a, (StunAddress{1, 1})); // untouched
        }
    }
    StunAddress a;
    // With no port in the text, the third argument replaces the 3478 seen above.
    EXPECT_TRUE(parseStunServer("127.0.0.1", &a, 19302));
    EXPECT_EQ(a.port, 19302);
    EXPECT_FALSE(parseStunServer("127.0.0.1", nullptr));
    // A NUL inside the text does not end it: "192.168.1.1", two NULs and "478" is no server.
    EXPECT_FALSE(parseStunServer(std::string("192.168.1.1\0\0"
                                             "478",
                                             16),
                                 &a));
    // The explicit length 13 keeps the NUL after the name's 12 characters.
    EXPECT_FALSE(readStunServerText(std::string("stun.example\0", 13)));
}
