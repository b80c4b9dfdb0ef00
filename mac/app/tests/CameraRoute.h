#pragma once
// The signalling route of the live-view peer tests: kamailio with the adapter tests' configuration
// routing to the sipp camera, and the real adapter's SIP operation listening on loopback.
#include <memory>
#include <string>
#include <vector>

#include "session/SipAdapter.h"
#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"

namespace vq::app::test {

inline std::unique_ptr<vq::test::Kamailio> kamailioTo(const vq::test::Sipp& camera) {
    return std::make_unique<vq::test::Kamailio>("mac/sdk/session/tests/adapter/kamailio.cfg.in",
                                                std::vector<std::string>{"@PORT1@", "@PORT2@"},
                                                vq::test::Substitutions{{"@CAMPORT@", std::to_string(camera.port())}});
}

inline void adapterOnLoopback() {
    sdk::SipOperation::Settings s;
    s.listenAddress = "127.0.0.1";
    sdk::SipAdapter::setOperationSettings(s);
}

} // namespace vq::app::test
