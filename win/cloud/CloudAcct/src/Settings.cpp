/*
 * Takes the cloud host from the environment, or the default when unset or empty.
 */
#include "Settings.h"

#include <cstdlib>

namespace cloudacct {

std::string cloudServiceHost() {
    const char* host = std::getenv("VQ_CLOUD_SERVICE_HOST");
    return host && *host ? host : kDefaultCloudServiceHost;
}

} // namespace cloudacct
