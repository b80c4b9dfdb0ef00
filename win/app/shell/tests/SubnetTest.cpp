// The subnet mask and the local subnet test against the recording UdpLink fake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apptest/FakeUdpLink.h"
#include "shell/Subnet.h"

using vq::apptest::FakeUdpLink;

TEST(Subnet, ApplySubnetMask) {
    struct Case {
        const char* address;
        const char* mask;
        const char* out;
    } cases[] = {{"192.168.1.77", "255.255.255.0", "192.168.1.0"},
                 {"10.77.1.10", "255.255.0.0", "10.77.0.0"},
                 {"172.16.5.4", "255.240.0.0", "172.16.0.0"},
                 {"1.2.3.4", "0.0.0.0", "0.0.0.0"},
                 {"1.2.3", "255.255.255.255", "1.2.3.0"}, // a missing number reads as 0
                 {"junk", "255.255.255.0", "0.0.0.0"},
                 {nullptr, "255.255.255.0", "0.0.0.0"}};
    for (const Case& c : cases) {
        char out[32];
        ApplySubnetMask(c.address, c.mask, out, sizeof out);
        EXPECT_STREQ(out, c.out) << (c.address ? c.address : "(null)");
    }
    char small[6];
    ApplySubnetMask("192.168.1.77", "255.255.255.0", small, sizeof small);
    EXPECT_STREQ(small, "192.1");
}

TEST(Subnet, LocalSubnetAgainstTheAdapters) {
    const vq::apptest::FakeAdapter wired{"192.168.1.10", "255.255.255.0", "02:00:00:00:00:01", "192.168.1.1", ""};
    const vq::apptest::FakeAdapter wireless{"10.0.8.20", "255.255.0.0", "02:00:00:00:00:02", "10.0.0.1", ""};
    struct Case {
        std::vector<vq::apptest::FakeAdapter> adapters;
        const char *first, *second;
        int32_t expected; // starting from 7
    } cases[] = {
        {{}, "192.168.1.50", "10.0.3.3", 0},                // no adapter
        {{wired, wireless}, "192.168.1.50", "10.0.3.3", 1}, // the first address first
        {{wired, wireless}, "172.16.0.5", "10.0.3.3", 2},   // the second, on the second adapter
        {{wireless}, "192.168.1.50", "10.0.200.1", 2},
        {{wired, wireless}, "172.16.0.5", "172.17.0.5", 7}, // none: left as set
    };
    for (const Case& c : cases) {
        // A new fake for each row, so its call list starts empty and the indexes below belong to
        // this check.
        FakeUdpLink udp;
        udp.adapters = c.adapters;
        int32_t result = 7;
        EXPECT_EQ(CheckLocalSubnet(c.first, c.second, "255.255.255.0", "255.255.0.0", &result), 0);
        EXPECT_EQ(result, c.expected) << c.first << " " << c.second;
        ASSERT_GE(udp.calls.size(), 1u);
        // Counted first with every output absent, then listed into as many 32-byte texts.
        EXPECT_EQ(udp.calls[0].name, "EnumAddressList");
        EXPECT_EQ(udp.calls[0].args, (std::vector<std::string>{"(null)", "(null)", "(null)", "(null)", "0"}));
        if (c.adapters.empty()) {
            EXPECT_EQ(udp.calls.size(), 1u);
        } else {
            ASSERT_EQ(udp.calls.size(), 2u);
            EXPECT_EQ(udp.calls[1].name, "EnumHostIPSubMaskAddressList");
            // The count from the first call is passed on as the room for the second: two adapters
            // give "2".
            EXPECT_EQ(udp.calls[1].args[2], std::to_string(c.adapters.size()));
        }
    }
}

TEST(Subnet, AbsentOrEmptyAddressesAndAnUnreadableTable) {
    FakeUdpLink udp;
    udp.adapters = {{"192.168.1.10", "255.255.255.0", "", "", ""}};
    int32_t result = 7;
    // A missing address or result pointer is refused with -1 before the link is asked, which is
    // why the call list is still empty and result still 7.
    EXPECT_EQ(CheckLocalSubnet("", "192.168.1.5", "255.255.255.0", "255.255.255.0", &result), -1);
    EXPECT_EQ(CheckLocalSubnet("192.168.1.5", nullptr, "255.255.255.0", "255.255.255.0", &result), -1);
    EXPECT_EQ(CheckLocalSubnet("192.168.1.5", "1.2.3.4", "255.255.255.0", "255.255.255.0", nullptr), -1);
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(udp.calls.empty());
    // Counted, but the list could not be read: nothing matches.
    udp.writeLimit = 0;
    // An unreadable list is not reported as an error: the call returns 0, so callers must set
    // result beforehand to notice that nothing matched.
    EXPECT_EQ(CheckLocalSubnet("192.168.1.5", "192.168.1.6", "255.255.255.0", "255.255.255.0", &result), 0);
    EXPECT_EQ(result, 7);
}
