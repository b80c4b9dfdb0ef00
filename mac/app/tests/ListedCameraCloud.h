#pragma once
// The cloud side of the live-view peer tests: the gSOAP service peer answering a log-in with one
// listed camera ("Hall", VQ0009876) whose SIP server is kamailio on the given port and whose STUN
// server is stund. The SOAP settings point at the peer while this lives, and are put back after.
#include <string>

#include "CloudService.h"
#include "session/SoapOperation.h"

namespace vq::app::test {

class ListedCameraCloud {
public:
    ListedCameraCloud(int sipPort, const std::string& stunIp, int stunPort) : saved_(sdk::soapServiceSettings()) {
        sdk::soapServiceSettings().endpointUrl = service.url();
        sdk::soapServiceSettings().hostHeader = "cloud.test";
        sdk::soapServiceSettings().serviceNamespace = "http://www.example.com/UserService/";
        const std::string sip = std::string("<SipServer><Name>sip</Name><Domain>127.0.0.1</Domain><IP>127.0.0.1</IP>")
                                    .append("<Port>")
                                    .append(std::to_string(sipPort))
                                    .append("</Port></SipServer>");
        service.setAnswer("<WSResponse><ErrorInfo><Code>0</Code><Description>d</Description></ErrorInfo>"
                          "<SessionID>S-1</SessionID><UserConfigInfo>" +
                          sip +
                          "</UserConfigInfo><UserDeviceList><Item><EquipNo>VQ0009876</EquipNo><Name>Hall</Name>"
                          "<Account>cam-listed</Account><Online>1</Online><Platform>A2000</Platform>" +
                          sip + "<StunServer><Server>" + stunIp + "</Server><Port>" + std::to_string(stunPort) +
                          "</Port></StunServer></Item></UserDeviceList></WSResponse>");
    }
    ~ListedCameraCloud() { sdk::soapServiceSettings() = saved_; }
    ListedCameraCloud(const ListedCameraCloud&) = delete;
    ListedCameraCloud& operator=(const ListedCameraCloud&) = delete;

    vq::test::CloudService service;

private:
    sdk::SoapServiceSettings saved_;
};

} // namespace vq::app::test
