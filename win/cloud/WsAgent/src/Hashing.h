// The EquipAuthenticationCode rule: a camera verification code travels as the lowercase hex of
// its MD5 digest, never as itself.
#pragma once

#include <string>

namespace vq::wsagent {

// "" for NULL or empty; the code itself (at most 129 bytes) should hashing fail.
std::string equipAuthenticationCode(const char* code);

} // namespace vq::wsagent
