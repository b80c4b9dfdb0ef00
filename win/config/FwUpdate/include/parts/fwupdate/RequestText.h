// The texts of a request: the Host value and the fixed header block every request begins with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace fwupdate {

// One request's working buffer: its header block, then its answer.
constexpr size_t kWorkBufferSize = 65536;
// The header block must fit the working buffer with room for a terminator.
constexpr size_t kHeaderBlockMax = kWorkBufferSize - 1;
// Credentials "user:password" are cut to this before they are encoded.
constexpr size_t kCredentialsMax = 255;

// Whether an optional text can go into the request line or a header line as it stands: it holds
// no CR or LF, which would end the line early and let the text add lines of its own.
bool staysOnItsLine(const char* text);

// The Host value: the host name (or, when absent, the address) alone for port 80 and for a port of
// 0 or less (which connects to 80), otherwise followed by ":" and the port.
std::string hostValue(const char* hostName, const char* address, int32_t port);

struct RequestHead {
    const char* method = nullptr; // absent: "GET"
    const char* path = nullptr;
    const char* query = nullptr;        // optional
    std::string host;                   // the Host value
    const char* user = nullptr;         // optional; Authorization only with a user name
    const char* password = nullptr;     // optional
    const char* extraHeaders = nullptr; // optional; the caller's own lines, each ended by CR LF
};

// The header block, ended by its blank line; nothing when the method, path or query cannot stay on
// the request line, the path is absent, or the block would not fit into kHeaderBlockMax bytes (a
// cut block would let the body be read as header lines).
std::optional<std::string> requestHeaderBlock(const RequestHead& head);

// Whether the answer to this method carries no body whatever its headers say.
bool answerHasNoBody(const char* method);

} // namespace fwupdate
