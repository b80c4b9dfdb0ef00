// The challenge parser of the digest shared by HTTP and SIP, and the answer built from what it
// parsed: any input either is refused or gives a challenge whose answer (when there is one) reads
// back with the same realm, nonce and user. The input is one WWW-Authenticate value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/Digest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view value(reinterpret_cast<const char*>(data), size);
    const auto ch = vq::digest::parseChallenge(value);
    if (!ch) return 0;
    for (const vq::digest::Credentials& cred :
         {vq::digest::Credentials{"al\"ice", "secret", ""}, vq::digest::Credentials{"bob", "", "0123abcd"}}) {
        const auto answer = vq::digest::authorization(*ch, cred, "REGISTER", "sip:127.0.0.1", "c0ffee", 7);
        if (!answer || answer->rfind("Digest ", 0) != 0) continue;
        const auto back = vq::digest::parseChallenge(*answer);
        if (!back || back->param("username") != cred.user || back->param("realm") != ch->param("realm").value_or("") ||
            back->param("nonce") != ch->param("nonce"))
            __builtin_trap(); // an answer that does not read back would break the header it goes in
    }
    return 0;
}
