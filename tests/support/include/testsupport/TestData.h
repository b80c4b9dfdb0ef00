// Where a test finds the files of the source tree, small text-file helpers, bytes as hex and the
// port a socket is bound to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace vq::test {

// Absolute path of a file of the source tree ("tests/peers/sipp/uas_call.xml"); an absolute
// path is returned as it is. Built in, so a test binary finds its data when run on its own.
std::string sourcePath(const std::string& relative);

// The whole file, or empty when it cannot be read.
std::string readFile(const std::string& path);
// Writes text to path (replacing it); false when it could not.
bool writeFile(const std::string& path, const std::string& text);

// The bytes as lower-case hex digits, two a byte.
std::string hexOf(const std::string& bytes);
std::string hexOf(const void* bytes, size_t count);

// The local port a socket (a descriptor: a POSIX or Win32-layer socket) is bound to, as the
// system tells it; 0 when it is not bound or the descriptor is no socket.
uint16_t boundPort(int socket);

// Every occurrence of each key replaced by its value (keys are literal, e.g. "@PORT@", "${CALLID}").
using Substitutions = std::map<std::string, std::string>;
std::string fillTemplate(std::string text, const Substitutions& values);

} // namespace vq::test
