/*
 * Small helpers for test data: paths in the source tree, whole files read and written, bytes as
 * hex, a socket's port, and templates filled in. Failures show in the returned value: an empty
 * text, false or port 0.
 */
#include "testsupport/TestData.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <fstream>
#include <sstream>

#ifndef VQ_SOURCE_DIR
#error "VQ_SOURCE_DIR must name the source tree"
#endif

namespace vq::test {

std::string sourcePath(const std::string& relative) {
    if (!relative.empty() && relative[0] == '/') return relative;
    return std::string(VQ_SOURCE_DIR) + "/" + relative;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string hexOf(const std::string& bytes) {
    return hexOf(bytes.data(), bytes.size());
}

std::string hexOf(const void* bytes, size_t count) {
    static const char* digits = "0123456789abcdef";
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        // The high half comes first: byte 0x3a gives "3a".
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

uint16_t boundPort(int socket) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

std::string fillTemplate(std::string text, const Substitutions& values) {
    for (const auto& [key, value] : values) {
        // An empty key is found at every position, so the loop below would never end.
        if (key.empty()) continue;
        // The search goes on behind the inserted value, so a value may contain its own key. Keys
        // are applied in turn, so a later key is also replaced inside values put in earlier.
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size()))
            text.replace(at, key.size(), value);
    }
    return text;
}

} // namespace vq::test
