/*
 * Two readers of outside text: one turns an image location, a file URL or a plain path, into an
 * absolute path or an empty string, and the other reduces a publish answer to a one-word outcome
 * or a raw excerpt.
 */
#include "app/social/SharePostReaders.h"

#include "app/social/OAuth1.h"
#include "app/social/SocialReaders.h"

namespace vq::app {

namespace {

bool startsWith(std::string_view s, std::string_view p) {
    return s.size() >= p.size() && s.compare(0, p.size(), p) == 0;
}

} // namespace

std::string pathOfImageLocation(const std::string& location) {
    if (location.find('\0') != std::string::npos) return {};
    std::string path;
    if (startsWith(location, "file://")) {
        std::string_view rest = std::string_view(location).substr(7);
        // "file://localhost/..." names this machine too.
        if (startsWith(rest, "localhost/")) rest.remove_prefix(9);
        // Query and fragment are cut before decoding, so an encoded mark in a file name survives:
        // "/a%23b.png#x" gives "/a#b.png". The check below runs on the decoded text.
        path = oauth1::percentDecode(rest.substr(0, rest.find_first_of("?#")));
    } else {
        path = location;
    }
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return {};
    return path;
}

std::string readTencentPublishAnswer(std::string_view body) {
    const size_t open = body.find("<ret>");
    if (open == std::string_view::npos) return std::string(body.substr(0, 200));
    const size_t from = open + 5, close = body.find("</ret>", from);
    if (close == std::string_view::npos) return std::string(body.substr(0, 200));
    const auto ret = readWholeNumber(body.substr(from, close - from));
    if (!ret) return std::string(body.substr(0, 200));
    return *ret == 0 ? "success" : "fail";
}

} // namespace vq::app
