// What the exchange tests share: a gSOAP cloud service peer on loopback that speaks the namespace
// this process is configured with, and builders of answers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CallArgs.h"
#include "CloudService.h"

namespace vq::test {

inline const std::string kServiceNamespace = "http://www.example.com/UserService/";

inline CloudService::Options peerOptions() {
    CloudService::Options o;
    o.ns = kServiceNamespace;
    return o;
}

struct PeerTest : ::testing::Test {
    CloudService peer{peerOptions()};

    void SetUp() override {
        ASSERT_TRUE(peer.running());
        setenv("VQ_CLOUD_NAMESPACE", kServiceNamespace.c_str(), 1);
        unsetenv("VQ_CLOUD_SERVICE_HOST");
        unsetenv("VQ_CLOUD_CA_FILE");
    }

    CallArgs args() const { return CallArgs(peer.url()); }
};

// A WSResponse for the peer to read and write back, with ErrorInfo "0".
inline std::string okAnswer(const std::string& inner = "") {
    return "<WSResponse><ErrorInfo><Code>0</Code><Description>OK</Description></ErrorInfo>" + inner + "</WSResponse>";
}

inline std::string device(const std::string& equipNo, const std::string& extra = "",
                          const std::string& account = "<Account>acc</Account>",
                          const std::string& online = "<Online>1</Online>") {
    return "<EquipNo>" + equipNo + "</EquipNo>" + account + online + extra;
}

// An HTTP 200 answer around a SOAP body, written by hand for reading rules gSOAP's writer cannot show.
inline std::string soapAnswer(const std::string& body, const std::string& header = "",
                              const std::string& envelopeNs = "http://schemas.xmlsoap.org/soap/envelope/") {
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"" + envelopeNs +
        "\" xmlns:SOAP-ENC=\"http://schemas.xmlsoap.org/soap/encoding/\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:ns1=\"" +
        kServiceNamespace + "\">" + header + "<SOAP-ENV:Body>" + body + "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
    return CloudService::httpAnswer(200, {"Content-Type: text/xml; charset=utf-8"}, xml);
}

inline std::string responseBody(const std::string& wsResponseInner) {
    return "<ns1:UserOperationResponse><WSResponse>" + wsResponseInner + "</WSResponse></ns1:UserOperationResponse>";
}

} // namespace vq::test
