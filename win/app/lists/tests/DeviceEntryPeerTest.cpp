// The cloud fill from real replies: CloudAcct against the gSOAP cloud service peer on loopback,
// the login's device list and the refresh's, through the application's export table.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "CloudService.h"
#include "lists/DeviceEntry.h"

namespace {
const std::string kNamespace = "http://www.example.com/UserService/";

// The value goes in as it stands, with no XML escaping, so it must not hold an ampersand or an
// angle bracket.
std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// Three cameras: 0 complete, 1 without SIP and STUN servers, 2 with a 40-character account.
std::string deviceList() {
    std::string list = "<UserDeviceList>";
    // Apart from Online and the long account, the values carry the camera's number: camera 2 has
    // SIP port 5062 and platform ZEP6720. A value read from the wrong camera therefore fails its
    // check.
    for (int n = 0; n < 3; ++n) {
        const std::string k = std::to_string(n);
        list += "<Item>" + element("EquipNo", "SN-" + k) + element("Name", "cam-" + k) +
                element("DevAttr", "attr-" + k) + element("Account", n == 2 ? std::string(40, 'a') : "acc-" + k) +
                element("Online", n == 2 ? "2" : "1") + element("Platform", "ZEP67" + k + "0") +
                element("HwCaps", "0x1" + k) + element("CurrentFirmwareVersion", "1.3." + k) +
                element("OEMID", "oem-" + k) + element("Hairpin", "hp-" + k) + element("LocalAddrInfo", "la-" + k);
        if (n != 1)
            list += "<SipServer>" + element("Name", "sip-" + k) + element("Domain", "dom-" + k) +
                    element("IP", "10.2.0." + k) + element("Port", "506" + k) + "</SipServer><StunServer>" +
                    element("Server", "stun-" + k) + element("Port", "347" + k) + "</StunServer>";
        list += "</Item>";
    }
    return list + "</UserDeviceList>";
}

struct EntryFree {
    void operator()(DeviceEntry* e) const { FreeDeviceEntry(e); }
};
using Entry = std::unique_ptr<DeviceEntry, EntryFree>;

// Holds one service handle for the length of the test. The destructor also runs when an ASSERT
// returns early, and it skips a null handle, which the test below treats as a failed init.
struct Request {
    RemoteServiceHandle h;
    explicit Request(int32_t operation)
        : h(Exports().RemoteServiceInit(30000, operation, "en_US", "ISO-8859-1", nullptr, nullptr)) {}
    ~Request() {
        if (h) Exports().RemoteServiceUninit(h);
    }
};
} // namespace

TEST(DeviceEntryPeer, CloudFillFromTheLoginAndTheRefresh) {
    vq::test::CloudService::Options o;
    o.ns = kNamespace;
    // Declared before the two requests, so it is destroyed after them and still stands when their
    // handles are released.
    vq::test::CloudService peer(o);
    ASSERT_TRUE(peer.running());
    setenv("VQ_CLOUD_NAMESPACE", kNamespace.c_str(), 1);
    // The port is known once the peer runs, so this is set after that and before the first handle
    // is made.
    setenv("VQ_CLOUD_SERVICE_HOST", ("127.0.0.1:" + std::to_string(peer.port())).c_str(), 1);
    unsetenv("VQ_CLOUD_CA_FILE");
    // One answer serves both operations. It carries the session id and the full list, so the login
    // and the refresh can be compared record by record.
    peer.setAnswer("<WSResponse><ErrorInfo><Code>0</Code><Description>OK</Description></ErrorInfo>" +
                   element("SessionID", "session-1") + deviceList() + "</WSResponse>");

    Request login(2), refresh(4);
    ASSERT_NE(login.h, nullptr);
    ASSERT_NE(refresh.h, nullptr);
    ASSERT_EQ(Exports().RemoteServiceAdd(login.h, 0x2000003, "user", 1), 0);
    ASSERT_EQ(Exports().RemoteServiceAdd(login.h, 0x2000004, "secret", 1), 0);
    ASSERT_EQ(Exports().RemoteServiceExecute(login.h), 0);
    // Field 5, key 0x4000005, carries the session id from the peer's answer; the other three get a
    // filler text.
    for (uint32_t f : {3u, 4u, 5u, 9u})
        ASSERT_EQ(Exports().RemoteServiceAdd(refresh.h, 0x4000000 + f, f == 5 ? "session-1" : "x", 1), 0);
    ASSERT_EQ(Exports().RemoteServiceExecute(refresh.h), 0);

    char count[128] = {};
    ASSERT_EQ(Exports().RemoteServiceExport(login.h, kCloudDeviceCountKey, count, sizeof count), 0);
    // The count comes back as text; base 0 lets strtol take decimal or 0x-prefixed hex. A wrong
    // count stops the test before the loop.
    ASSERT_EQ(std::strtol(count, nullptr, 0), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string k = std::to_string(i);
        Entry fromLogin(NewDeviceEntry()), fromRefresh(NewDeviceEntry());
        FillFromCloud(*fromLogin, login.h, kCloudLoginListBase, i);
        FillFromCloud(*fromRefresh, refresh.h, kCloudRefreshListBase, i);
        const DeviceEntry& e = *fromLogin;
        EXPECT_EQ(e.index, i);
        EXPECT_EQ(std::string(e.serial), "SN-" + k);
        EXPECT_EQ(std::string(e.name), "cam-" + k);
        // Camera 2's 40 characters are cut to 31, which leaves the last byte of the 32-byte field
        // for the terminator.
        EXPECT_EQ(std::string(e.account), i == 2 ? std::string(31, 'a') : "acc-" + k);
        EXPECT_EQ(e.online, 1); // CloudAcct gives any nonzero Online (the "2" too) as 1
        EXPECT_EQ(std::string(e.platform), "ZEP67" + k + "0");
        EXPECT_EQ(std::string(e.hwCaps), "0x1" + k);
        EXPECT_EQ(std::string(e.firmwareVersion), "1.3." + k);
        EXPECT_EQ(std::string(e.devAttr), "attr-" + k);
        EXPECT_EQ(std::string(e.hairpin), "hp-" + k);
        EXPECT_EQ(std::string(e.localAddrInfo), "la-" + k);
        EXPECT_EQ(std::string(e.oemId), "oem-" + k);
        // Camera 1 was sent with neither server element, so its six server texts must be empty,
        // with nothing left from camera 0.
        const bool servers = i != 1;
        EXPECT_EQ(std::string(e.sipServerName), servers ? "sip-" + k : "");
        EXPECT_EQ(std::string(e.sipServerDomain), servers ? "dom-" + k : "");
        EXPECT_EQ(std::string(e.sipServerIp), servers ? "10.2.0." + k : "");
        EXPECT_EQ(std::string(e.sipServerPort), servers ? "506" + k : "");
        EXPECT_EQ(std::string(e.stunServer), servers ? "stun-" + k : "");
        EXPECT_EQ(std::string(e.stunPort), servers ? "347" + k : "");
        // The refresh gives the same record without the OEM id.
        DeviceEntry expected = e;
        // The whole array is cleared, not just its first byte, because memcmp also compares the
        // bytes behind each terminator.
        std::memset(expected.oemId, 0, sizeof expected.oemId);
        EXPECT_EQ(std::memcmp(&expected, fromRefresh.get(), sizeof expected), 0);
    }
    unsetenv("VQ_CLOUD_SERVICE_HOST");
}
