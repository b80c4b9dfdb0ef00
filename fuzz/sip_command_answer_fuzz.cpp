// A camera's answer to a command, or its own MESSAGE, as both readers take it: neither may fault,
// and all they pass on is text.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "session/SipMessageParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<std::string> body(std::string(reinterpret_cast<const char*>(data), size));
    for (const vq::sdk::Dict& read :
         {vq::sdk::SipCallMessageParser::parse(body), vq::sdk::SipMessageParser::parseGet(body)})
        for (const auto& entry : read)
            if (!entry.second.isText()) std::abort();
    return 0;
}
