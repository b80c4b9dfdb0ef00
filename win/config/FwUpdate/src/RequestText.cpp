/*
 * Turns a RequestHead into the header block of an HTTP/1.1 request, from the request line to the
 * blank line. Callers fill the host with hostValue first; requestHeaderBlock then refuses a
 * missing path, line breaks in the request line or host, and a block that is too large.
 */
#include "fwupdate/RequestText.h"

#include <cstring>

#include "TextCodec/TextCodec.h"

namespace fwupdate {

namespace {

constexpr const char* kAccept =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, application/msword, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/x-ms-application, application/x-ms-xbap, "
    "application/vnd.ms-xpsdocument, application/xaml+xml, */*";
constexpr const char* kUserAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 1.1.4322; .NET CLR "
    "2.0.50727; .NET CLR 3.0.4506.2152; .NET CLR 3.5.30729)";

bool given(const char* text) {
    return text && *text;
}

// "Basic " and the Base64 of "user:password" (cut to 255), or nothing when it cannot be made.
std::optional<std::string> basicCredentials(const char* user, const char* password) {
    std::string plain = std::string(user) + ":" + (password ? password : "");
    // The cut comes after joining, so it eats the password first: a user of 250 bytes leaves room
    // for the colon and 4 bytes of password.
    if (plain.size() > kCredentialsMax) plain.resize(kCredentialsMax);
    char* encoded = Base64Encode(plain.data(), static_cast<int>(plain.size()));
    if (!encoded) return std::nullopt;
    // The text is copied into the string before Base64Release frees it.
    std::string value = std::string("Basic ") + encoded;
    Base64Release(encoded);
    return value;
}

} // namespace

bool staysOnItsLine(const char* text) {
    // Null passes because an absent text adds nothing to a line.
    return !text || std::strpbrk(text, "\r\n") == nullptr;
}

std::string hostValue(const char* hostName, const char* address, int32_t port) {
    std::string host = given(hostName) ? hostName : (address ? address : "");
    // The port is left out where connectSocket would use 80 anyway: "cam" with 8080 gives
    // "cam:8080", with 0 or 80 just "cam".
    if (port > 0 && port != 80) host.append(":").append(std::to_string(port));
    return host;
}

std::optional<std::string> requestHeaderBlock(const RequestHead& h) {
    const char* method = given(h.method) ? h.method : "GET";
    if (!given(h.path) || !staysOnItsLine(method) || !staysOnItsLine(h.path) || !staysOnItsLine(h.query) ||
        h.host.find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    std::string block;
    block.reserve(1024);
    block.append(method).append(" ").append(h.path);
    if (given(h.query)) block.append("?").append(h.query);
    block.append(" HTTP/1.1\r\n");
    block.append("Accept: ").append(kAccept).append("\r\n");
    block.append("Accept-Language: en-US\r\n");
    block.append("Accept-Encoding: gzip, deflate\r\n");
    block.append("User-Agent: ").append(kUserAgent).append("\r\n");
    block.append("Host: ").append(h.host).append("\r\n");
    block.append("Connection: Keep-Alive\r\n");
    block.append("Cache-Control: no-cache\r\n");
    if (given(h.user)) {
        // When the credentials cannot be encoded, the request goes out without an Authorization
        // line instead of failing.
        if (auto credentials = basicCredentials(h.user, h.password))
            block.append("Authorization: ").append(*credentials).append("\r\n");
    }
    // The extra lines must each end in CR LF: only the blank line follows, and without that ending
    // it would merely close the last header.
    if (h.extraHeaders) block.append(h.extraHeaders);
    block.append("\r\n");
    // Measured last, so the limit covers the extra lines and the final blank line.
    if (block.size() > kHeaderBlockMax) return std::nullopt;
    return block;
}

bool answerHasNoBody(const char* method) {
    // A null method is sent as GET, so its answer may have a body.
    return method && std::strcmp(method, "HEAD") == 0; // methods are case-sensitive
}

} // namespace fwupdate
