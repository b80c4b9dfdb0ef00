// Deployment settings of the cloud service that the built-in defaults use. Read from the
// environment at every call, so a process can be pointed elsewhere before any call:
// VQ_CLOUD_SERVICE_HOST (host[:port] of the default endpoint and action), VQ_CLOUD_NAMESPACE (the
// service namespace, matched exactly when reading), VQ_CLOUD_CA_FILE (extra trusted CAs for https).
#pragma once

#include <string>

namespace vq::wsagent {

struct CloudSettings {
    std::string serviceHost = "soap.vistelo-cloud.example";
    std::string serviceNamespace = "http://www.vistelo-cloud.example/UserService/";
    std::string caFile; // PEM; empty: the system's trusted certificates only
};

CloudSettings cloudSettings();
std::string defaultEndpoint(const CloudSettings& s); // http://<host>/useradmin/soapservice
std::string defaultAction(const CloudSettings& s);   // http://<host>/UserService/UserOperation

} // namespace vq::wsagent
