// Any body the cloud service (or something posing as it) sends goes through SoapParser::parse;
// every accessor must then answer without fault and the tables must agree with each other.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "session/SoapParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vq::sdk::SoapParser p;
    std::string text(reinterpret_cast<const char*>(data), size);
    bool ok = p.parse(text);
    (void)p.responseSuccess();
    (void)p.getErrorCode();
    (void)p.getSessionId();
    auto serials = p.getDeviceNumberArray();
    if (static_cast<size_t>(p.getDeviceAmount()) != serials.size() || serials.size() != p.userConfigDict().size() ||
        serials.size() != p.cameraSipServerConfigDict().size() ||
        serials.size() != p.cameraStunServerConfigDict().size())
        std::abort();
    if (!ok && (serials.size() || p.errInfoDict().size() || p.generalAttrDict().size() || p.sipConfigDict().size()))
        std::abort(); // an unreadable body leaves every table empty
    for (const auto& s : serials) {
        if (!p.userConfigDict().count(s)) std::abort();
        (void)p.getDeviceNameForNumber(s);
        (void)p.getOEMID(s);
        (void)p.deviceIsOnline(s);
        (void)p.getSipServerName(s);
        (void)p.getSipServerDomain(s);
        (void)p.getSipServerIp(s);
        (void)p.getSipServerPort(s);
        (void)p.getSipAccount(s);
        (void)p.getStunServerIp(s);
        (void)p.getStunServerPort(s);
        (void)p.attributeOfDevice(s, std::string("Platform"));
    }
    return 0;
}
