// The camera object as the cloud connection builds it from a camera list answer, compares it with
// a refreshed one and copies the refreshed server data into it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "session/SoapParser.h"
#include "session/TermDeviceCamConnection.h"

using namespace vq::sdk;
using T = TermDeviceCamConnection;

namespace {

// A camera list answer whose items carry the given port texts (an absent one: no element).
std::string listAnswer(const std::string& items) {
    // The account's domain sits in UserConfigInfo, outside the device list, and the items carry no
    // Domain of their own. Empty items still give a well-formed answer with an empty
    // UserDeviceList.
    return "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" xmlns:ns1=\"urn:t\">"
           "<SOAP-ENV:Body><ns1:UserOperationResponse><WSResponse><ErrorInfo><Code>0</Code></ErrorInfo>"
           "<UserConfigInfo><SipServer><Domain>acct.example</Domain></SipServer></UserConfigInfo>"
           "<UserDeviceList>" +
           items + "</UserDeviceList></WSResponse></ns1:UserOperationResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
}

// The texts go into the XML unescaped, so they must hold no markup characters. Each item names
// Platform 7, while the created camera is expected to have no platform.
std::string item(const std::string& serial, const std::string& sipPort, const std::string& stunPort) {
    // "absent" drops the whole Port element. Other text is kept as it is, so " 42x" keeps its
    // leading space.
    auto port = [](const std::string& p) { return p == "absent" ? std::string() : "<Port>" + p + "</Port>"; };
    return "<Item><EquipNo>" + serial + "</EquipNo><Name>Cam " + serial + "</Name><Account>acc-" + serial +
           "</Account><Online>1</Online><Platform>7</Platform><SipServer><Name>sip</Name><IP>10.0.0.1</IP>" +
           port(sipPort) + "</SipServer><StunServer><Server>stun.example</Server>" + port(stunPort) +
           "</StunServer></Item>";
}

// Fills each field that isTheSameConfigure is tested on, because one absent text there already
// makes two cameras differ. Each call fills an object of its own, so a test can change one and
// keep the other as it was. username, password and platform are not set here.
TermDeviceRef cloudCamera() {
    auto d = TermDevice::create();
    d->deviceNumber = "CAM-1";
    d->deviceName = "Front";
    d->sipServerName = "sip";
    d->sipServerDomain = "d.example";
    d->sipServerIp = "10.0.0.1";
    d->sipServerPort = 5060;
    d->sipAccount = "acc";
    d->stunServerIp = "stun.example";
    d->stunServerPort = 3478;
    d->isOnline = true;
    return d;
}

} // namespace

// Builds one camera per row from the item with the asked serial, varying only the port texts, then
// asks for a serial that the list lacks.
TEST(TermDeviceCamConnection, CreateTakesTheAnswerAndNothingElse) {
    // A port is read from its leading digits: " 42x" gives 42 and "+7" gives 7. An absent element,
    // "abc", "-5" and "65536" give 0, while "65535" is still kept.
    struct Row {
        const char* sipPort;
        const char* stunPort;
        uint64_t wantSip, wantStun;
    } rows[] = {
        {"5060", "3478", 5060, 3478}, {"absent", "absent", 0, 0},   {" 42x", "+7", 42, 7},
        {"abc", "-5", 0, 0},          {"65535", "65536", 65535, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.sipPort) + " " + r.stunPort);
        SoapParser p;
        ASSERT_TRUE(p.parse(listAnswer(item("S1", r.sipPort, r.stunPort))));
        const TermDeviceRef d = T::createDeviceWithDeviceNumber("S1", p);
        EXPECT_EQ(d->deviceNumber, "S1");
        EXPECT_EQ(d->deviceName, "Cam S1");
        EXPECT_EQ(d->sipServerName, "sip");
        EXPECT_EQ(d->sipServerDomain, "acct.example"); // the account's, as the item names none
        EXPECT_EQ(d->sipServerIp, "10.0.0.1");
        EXPECT_EQ(d->sipServerPort, r.wantSip);
        EXPECT_EQ(d->sipAccount, "acc-S1");
        EXPECT_EQ(d->stunServerIp, "stun.example");
        EXPECT_EQ(d->stunServerPort, r.wantStun);
        EXPECT_TRUE(d->isOnline);
        // Only login sets these.
        EXPECT_FALSE(d->platform);
        EXPECT_FALSE(d->username);
        EXPECT_FALSE(d->password);
        EXPECT_TRUE(d->platformPC);
    }
    // A camera the answer does not list: only its serial number.
    SoapParser p;
    // The list is empty here, so the device number can come only from the argument.
    ASSERT_TRUE(p.parse(listAnswer("")));
    const TermDeviceRef d = T::createDeviceWithDeviceNumber("NONE", p);
    EXPECT_EQ(d->deviceNumber, "NONE");
    EXPECT_FALSE(d->deviceName);
    EXPECT_FALSE(d->sipServerIp);
    // The domain is set even without an item, as it comes from the account part of the answer.
    EXPECT_EQ(d->sipServerDomain, "acct.example");
    EXPECT_FALSE(d->isOnline);
}

// Each row changes one field of the second of two equal cameras. Name, online state and username
// do not count; a different serial, server, account or STUN value does.
TEST(TermDeviceCamConnection, SameConfigureComparesTheServerDataAndNoAbsentText) {
    using Change = std::function<void(TermDevice&)>;
    struct Row {
        const char* what;
        Change change;
        bool same;
    } rows[] = {
        {"nothing", [](TermDevice&) {}, true},
        {"name", [](TermDevice& d) { d.deviceName = "Back"; }, true},
        {"online", [](TermDevice& d) { d.isOnline = false; }, true},
        {"username", [](TermDevice& d) { d.username = "someone"; }, true},
        {"serial", [](TermDevice& d) { d.deviceNumber = "CAM-2"; }, false},
        {"server name", [](TermDevice& d) { d.sipServerName = "sip2"; }, false},
        {"domain", [](TermDevice& d) { d.sipServerDomain = "e.example"; }, false},
        {"address", [](TermDevice& d) { d.sipServerIp = "10.0.0.2"; }, false},
        {"port", [](TermDevice& d) { d.sipServerPort = 5070; }, false},
        {"account", [](TermDevice& d) { d.sipAccount = "acc2"; }, false},
        {"stun server", [](TermDevice& d) { d.stunServerIp = "10.9.9.9"; }, false},
        {"stun port", [](TermDevice& d) { d.stunServerPort = 3479; }, false},
        {"empty account", [](TermDevice& d) { d.sipAccount = ""; }, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const TermDeviceRef a = cloudCamera(), b = cloudCamera();
        r.change(*b);
        EXPECT_EQ(T::isTheSameConfigure(*a, *b), r.same);
        // Asked both ways round, so the result must not depend on which camera was changed.
        EXPECT_EQ(T::isTheSameConfigure(*b, *a), r.same);
    }
    // Absent on both sides is not equal.
    for (auto field : {&TermDevice::deviceNumber, &TermDevice::sipServerName, &TermDevice::sipServerDomain,
                       &TermDevice::sipServerIp, &TermDevice::sipAccount, &TermDevice::stunServerIp}) {
        // The other fields are equal here, so the one missing text alone decides. The ports are
        // not in this list: a missing port is 0, not absent.
        const TermDeviceRef a = cloudCamera(), b = cloudCamera();
        (*a).*field = std::nullopt;
        (*b).*field = std::nullopt;
        EXPECT_FALSE(T::isTheSameConfigure(*a, *b));
        // Even a camera compared with itself differs then, so a false result does not prove that
        // the data changed.
        EXPECT_FALSE(T::isTheSameConfigure(*a, *a));
    }
}

TEST(TermDeviceCamConnection, CopyConfigureCopiesTheListedFieldsOnly) {
    const TermDeviceRef from = cloudCamera();
    from->deviceName = std::nullopt; // absent copies as absent
    from->username = "theirs";
    from->platform = "theirs";
    from->isOnline = false;
    const TermDeviceRef to = TermDevice::create();
    to->deviceName = "mine";
    to->username = "mine";
    to->platform = "mine";
    to->isOnline = true;
    to->platformPC = false;
    to->sipServerPort = 1;
    T::copyConfigure(*to, *from);
    // Can hold only because each compared text is present in the source. Name and online state are
    // not compared, so their copying is checked separately.
    EXPECT_TRUE(T::isTheSameConfigure(*to, *from));
    EXPECT_FALSE(to->deviceName);
    EXPECT_FALSE(to->isOnline);
    EXPECT_EQ(to->sipServerPort, 5060u);
    EXPECT_EQ(to->username, "mine");
    EXPECT_EQ(to->platform, "mine");
    EXPECT_FALSE(to->platformPC);
}
