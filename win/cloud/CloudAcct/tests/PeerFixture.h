// The gSOAP cloud service peer on loopback for the CloudAcct tests: the handles' default endpoints
// point at it through the cloud host setting, and answers are built here.
#pragma once

#include <cstdlib>
#include <string>

#include "CloudService.h"
#include "Handles.h"

namespace cloudacct::test {

inline const std::string kServiceNamespace = "http://www.example.com/UserService/";

inline vq::test::CloudService::Options peerOptions() {
    vq::test::CloudService::Options o;
    o.ns = kServiceNamespace;
    return o;
}

struct PeerTest : ::testing::Test {
    vq::test::CloudService peer{peerOptions()};

    void SetUp() override {
        ASSERT_TRUE(peer.running());
        setenv("VQ_CLOUD_NAMESPACE", kServiceNamespace.c_str(), 1);
        setenv("VQ_CLOUD_SERVICE_HOST", host().c_str(), 1);
        unsetenv("VQ_CLOUD_CA_FILE");
    }
    void TearDown() override { unsetenv("VQ_CLOUD_SERVICE_HOST"); }

    std::string host() const { return "127.0.0.1:" + std::to_string(peer.port()); }
    size_t requestCount() const { return peer.requests().size(); }
};

inline std::string element(const std::string& name, const std::string& value) {
    return "<" + name + ">" + value + "</" + name + ">";
}

// A WSResponse with ErrorInfo Code "0" around the given elements.
inline std::string okAnswer(const std::string& inner = "") {
    return "<WSResponse><ErrorInfo><Code>0</Code><Description>OK</Description></ErrorInfo>" + inner + "</WSResponse>";
}

// A device the answer copy keeps (EquipNo, Account and Online present).
inline std::string device(const std::string& equipNo, const std::string& extra = "") {
    return element("EquipNo", equipNo) + element("Account", "acc") + element("Online", "1") + extra;
}

// A UserDeviceList of n devices "dev-0" .. "dev-<n-1>".
inline std::string deviceList(int n) {
    std::string list = "<UserDeviceList>";
    for (int i = 0; i < n; ++i)
        list += "<Item>" + device("dev-" + std::to_string(i)) + "</Item>";
    return list + "</UserDeviceList>";
}

} // namespace cloudacct::test
