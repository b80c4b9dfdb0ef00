#pragma once
#include <string>
#include <string_view>

namespace vq::sdk {

// Text as XML character data: the five special characters as entity references; characters XML
// cannot carry (most C0 controls, malformed UTF-8) become U+FFFD so the document stays well-formed.
std::string xmlEscape(std::string_view text);

} // namespace vq::sdk
