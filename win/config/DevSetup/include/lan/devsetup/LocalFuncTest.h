// The LAN function test apart from its export: a camera is asked, in one "test" request, to try
// one of its functions (send a mail, reach its FTP server, ping a host, move its head), and its
// answer carries the verdict. Here: the arguments' rules, the request, and what an answer gives.
#pragma once

#include <cstdint>
#include <string>

namespace devsetup {

constexpr int32_t kFuncTestSmtp = 253;
constexpr int32_t kFuncTestFtp = 254;
constexpr int32_t kFuncTestPing = 255;
constexpr int32_t kFuncTestPtz = 256;

constexpr const char* kPtzDefaultArgs = "stop";
// The host the camera pings when the caller names none; the setting VQ_PING_TARGET replaces it.
constexpr const char* kDefaultPingTarget = "www.example.com";
constexpr size_t kFuncTestCharsetBytes = 31;

// "smtp", "ftp", "ping" or "ptz"; null for any other code.
const char* funcTestName(int32_t function);
// The ping target setting, or kDefaultPingTarget when it is not set.
std::string defaultPingTarget();
// A host name or address: letters, digits, ".", "-" and ":" only, and not empty. The camera hands
// a ping target to its own tools, where any other character could mean something else.
bool isHostText(const char* text);

struct FuncTestArguments {
    int32_t function;
    const char* args;
    const char* reserved;
    const char* clientIp;
    const char* clientMac;
    const char* gatewayIp;
    const char* gatewayMac;
    const char* deviceSn;
    const char* deviceMac;
    const char* user;
    const char* password;
};

// The request, ready to send, and what its answer must echo.
struct FuncTestRequest {
    std::string datagram;
    std::string tag;
    const char* name = nullptr;
    std::string sn;
};

// False when an argument breaks its rule, or the request cannot be written (credentials over
// 255 bytes, a request over 2047).
bool makeFuncTestRequest(const FuncTestArguments& arguments, FuncTestRequest* request);

// What a valid answer says; numbers are -1 when the answer lacks them.
struct FuncTestAnswer {
    bool valid = false;
    int32_t result = -1;
    int32_t reboot = -1;
    std::string charset; // at most kFuncTestCharsetBytes
};

// The datagram (NUL-terminated) read as an answer to the request.
FuncTestAnswer readFuncTestAnswer(const char* datagram, const FuncTestRequest& request);

// A number as strtol with base 0 reads it ("0x" hexadecimal, a leading "0" octal, reading stops
// at the first character that does not fit, no number reads as 0), held in 32 bits as on
// Windows, whose long has 32 bits: beyond that range it stays at the nearest end. -1 for an
// empty text.
int32_t readLeadingNumber(const std::string& text);

} // namespace devsetup
