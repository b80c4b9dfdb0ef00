/*
 * Checks address and MAC text, the list of LAN interface names and the queries about the loopback
 * interface, all without a lab network. The name list is shared by the whole process, so the tests
 * that change it put the default back at their end. The loopback test relies on an interface
 * called "lo" with the address 127.0.0.1.
 */
#include "foundation/NetInterfaces.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace vq::net;

TEST(NetInterfaces, DottedQuadsAreStrict) {
    struct Case {
        const char* text;
        bool ok;
        const char* reprint;
    } cases[] = {
        {"10.77.1.10", true, "10.77.1.10"},
        {"0.0.0.0", true, "0.0.0.0"},
        {"255.255.255.255", true, "255.255.255.255"},
        {"192.168.001.002", true, "192.168.1.2"},
        {"256.1.1.1", false, ""},
        {"1.2.3", false, ""},
        {"1.2.3.4 ", false, ""},
        {"1.2.3.4.5", false, ""},
        {"1.2.3.4x", false, ""},
        {"", false, ""},
        {"a.b.c.d", false, ""},
        {"1..2.3", false, ""},
        {"1234.1.1.1", false, ""},
        {"-1.2.3.4", false, ""},
    };
    for (const auto& c : cases) {
        in_addr a{};
        EXPECT_EQ(parseDotted(c.text, &a), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(dotted(a), c.reprint) << c.text;
        }
    }
}

TEST(NetInterfaces, MacTextIsLowerCaseWithColons) {
    EXPECT_EQ(formatMac({0x02, 0x51, 0xAB, 0x00, 0x0f, 0xff}), "02:51:ab:00:0f:ff");
}

TEST(NetInterfaces, LanInterfaceSettingDefaultsToEn0En1) {
    EXPECT_EQ(lanInterfaceNames(), (std::vector<std::string>{"en0", "en1"}));
    EXPECT_TRUE(isLanInterfaceName("en1"));
    // The match is on the whole name, so an alias of en0 does not count as en0.
    EXPECT_FALSE(isLanInterfaceName("en0:1"));
    // Blanks around a name are trimmed and the empty entry between the commas is dropped, which
    // leaves two names.
    setLanInterfaceNames(" eth0 ,, wlan1");
    EXPECT_EQ(lanInterfaceNames(), (std::vector<std::string>{"eth0", "wlan1"}));
    EXPECT_FALSE(isLanInterfaceName("en0"));
    setLanInterfaceNames(kDefaultLanInterfaceNames);
}

// The user's setting: VQ_LAN_INTERFACES when it names an interface, else en0,en1.
TEST(NetInterfaces, LanInterfaceSettingComesFromTheEnvironment) {
    struct Case {
        const char* value; // nullptr: unset
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"eth0", {"eth0"}},        {" enp3s0, wlp2s0 ", {"enp3s0", "wlp2s0"}},
        {"", {"en0", "en1"}},      {" , ", {"en0", "en1"}},
        {nullptr, {"en0", "en1"}},
    };
    for (const Case& c : cases) {
        if (c.value)
            ::setenv(kLanInterfacesVariable, c.value, 1);
        else
            ::unsetenv(kLanInterfacesVariable);
        // Drops the names set by the previous row, so that the next query takes them from the
        // environment again.
        resetLanInterfaceNames();
        EXPECT_EQ(lanInterfaceNames(), c.names) << (c.value ? c.value : "(unset)");
    }
    ::unsetenv(kLanInterfacesVariable);
    // Runs after the variable is unset, so later tests see en0 and en1.
    resetLanInterfaceNames();
}

TEST(NetInterfaces, LoopbackIsListedWithItsFlagsAndIndex) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    auto records = readInterfaceConfig(fd);
    ASSERT_TRUE(records);
    bool found = false;
    for (const auto& r : *records)
        if (r.name == "lo") found = dotted(r.address) == "127.0.0.1";
    EXPECT_TRUE(found);
    auto flags = interfaceFlags(fd, "lo");
    ASSERT_TRUE(flags);
    EXPECT_TRUE(*flags & IFF_LOOPBACK);
    // An unknown name gives an empty result here and index 0 below; 0 is never a real interface
    // index.
    EXPECT_FALSE(interfaceFlags(fd, "no-such-if0"));
    close(fd);
    EXPECT_EQ(interfaceIndex("no-such-if0"), 0u);
    EXPECT_EQ(interfaceIndex("lo"), interfaceIndexOfAddress(in_addr{htonl(INADDR_LOOPBACK)}));
    EXPECT_FALSE(linkAddress(0));
}
