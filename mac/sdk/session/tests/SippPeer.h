#pragma once
// sipp with the scenarios of these tests (tests/sipp/<name>.xml, with ${KEY} values filled in).
#include "testsupport/Sipp.h"
#include "testsupport/Udp.h"

namespace vq::test {

class SippPeer : public Sipp {
public:
    SippPeer() : Sipp("mac/sdk/session/tests/sipp") {}
    // values: KEY -> value, for every ${KEY} of the scenario.
    bool start(const std::string& name, const Substitutions& values = {}, const std::string& remote = {},
               double timeoutSec = 20) {
        Substitutions keys;
        for (const auto& [k, v] : values)
            keys["${" + k + "}"] = v;
        return Sipp::start(name, keys, remote, timeoutSec);
    }
};

} // namespace vq::test
