// HTTP authentication for the URL loader, on the one digest implementation of the tree. The
// loader answers challenges itself, with the body resent in full, because a SOAP server only
// challenges once it has read a request body.
#include "foundation/UrlLoader.h"

namespace vq::urlauth {

std::optional<Challenge> parseChallenge(std::string_view value) {
    return digest::parseChallenge(value);
}

std::string md5Hex(std::string_view data) {
    return digest::md5Hex(data);
}

std::optional<std::string> authorization(const Challenge& ch, const UrlCredential& cred, std::string_view method,
                                         std::string_view uri, std::string_view cnonce, uint32_t nc) {
    return digest::authorization(ch, digest::Credentials{cred.user, cred.password, {}}, method, uri, cnonce, nc);
}

} // namespace vq::urlauth
