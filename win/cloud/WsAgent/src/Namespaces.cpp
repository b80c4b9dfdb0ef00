// The namespace table of the binding, in the order a request declares them. The runtime library
// refers to it by this name; each call installs a copy with the configured service namespace.
#include "soapH.h"

__attribute__((visibility("default"))) struct Namespace namespaces[] = {
    {"SOAP-ENV", "http://schemas.xmlsoap.org/soap/envelope/", "http://www.w3.org/*/soap-envelope", nullptr},
    {"SOAP-ENC", "http://schemas.xmlsoap.org/soap/encoding/", "http://www.w3.org/*/soap-encoding", nullptr},
    {"xsi", "http://www.w3.org/2001/XMLSchema-instance", "http://www.w3.org/*/XMLSchema-instance", nullptr},
    {"xsd", "http://www.w3.org/2001/XMLSchema", "http://www.w3.org/*/XMLSchema", nullptr},
    {"ns1", "http://www.vistelo-cloud.example/UserService/", nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
