// The cloud host of the built-in default endpoints and SOAP action: VQ_CLOUD_SERVICE_HOST, the
// same setting (and default) as WsAgent's own defaults, read when a handle is made.
#pragma once

#include <string>

namespace cloudacct {

constexpr const char* kDefaultCloudServiceHost = "soap.vistelo-cloud.example";
constexpr const char* kSoapActionPath = "/UserService/UserOperation";

std::string cloudServiceHost();

} // namespace cloudacct
