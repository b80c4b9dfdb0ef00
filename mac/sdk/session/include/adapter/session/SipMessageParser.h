#pragma once
// The readers of the XML bodies a camera answers its commands with (and sends its notifications
// in). Both pass on the leaf elements they find, whatever their names: the camera object picks
// the keys it knows. A leaf is an element with exactly one child node; its value is the text in
// that node. A missing body, or one that is not XML, gives an empty dictionary.
#include <optional>
#include <string>

#include "session/Dict.h"

namespace vq::sdk {

class SipCallMessageParser {
public:
    // The leaves of /ipcam/operation, then those of /ipcam/operation/params; a name found in both
    // keeps the params value.
    static Dict parse(const std::optional<std::string>& body);
};

class SipMessageParser {
public:
    // The leaves of ipcam/operation, then the configuration answer under its params: each "value"
    // stored under the text of the "entry" with the same ID (a value without its entry, or an
    // entry without its value, gives nothing).
    static Dict parseGet(const std::optional<std::string>& body);
};

} // namespace vq::sdk
