/*
 * Starts from the defaults in CloudSettings, lets environment variables replace them one by one,
 * and builds both default URLs from the resulting host.
 */
#include "Settings.h"

#include <cstdlib>

namespace vq::wsagent {

CloudSettings cloudSettings() {
    CloudSettings s;
    auto take = [](const char* name, std::string& into) {
        const char* v = std::getenv(name);
        // A variable set to nothing counts as unset.
        if (v && *v) into = v;
    };
    take("VQ_CLOUD_SERVICE_HOST", s.serviceHost);
    take("VQ_CLOUD_NAMESPACE", s.serviceNamespace);
    take("VQ_CLOUD_CA_FILE", s.caFile);
    return s;
}

std::string defaultEndpoint(const CloudSettings& s) {
    return "http://" + s.serviceHost + "/useradmin/soapservice";
}

std::string defaultAction(const CloudSettings& s) {
    return "http://" + s.serviceHost + "/UserService/UserOperation";
}

} // namespace vq::wsagent
