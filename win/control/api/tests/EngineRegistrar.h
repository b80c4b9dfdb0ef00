// The registrar of the control's peer tests: kamailio as the registrar of "alice" (realm "proxy",
// the stored value the HA1), relaying MESSAGE and INVITE to a sipp camera.
#pragma once

#include <string>
#include <vector>

#include "crypto/Crypto.h"
#include "enginerig/EngineRig.h"
#include "testsupport/Kamailio.h"

namespace ctltest {

struct Registrar {
    vq::peers::SippCamera camera; // the relay target the configuration names
    vq::test::Kamailio kamailio;
    static std::string ha1(const std::string& user, const std::string& password) {
        return vq::crypto::md5Hex(user + ":proxy:" + password);
    }
    Registrar()
        : kamailio("tests/peers/kamailio/engine_registrar.cfg", {"@PORT@"},
                   {{"@USERS@", "    $sht(users=>alice) = \"" + ha1("alice", "secret-a") + "\";\n"},
                    {"@CAMERA_PORT@", std::to_string(camera.port())}}) {}
    // The REGISTER requests kamailio logged.
    std::vector<std::string> seen() const { return kamailio.logLines("REG-SEEN"); }
};

} // namespace ctltest
