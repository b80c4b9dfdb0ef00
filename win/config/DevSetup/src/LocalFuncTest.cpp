/*
 * Builds the request for a function test and reads the camera's answer, leaving the sending to the
 * caller. makeFuncTestRequest checks the arguments, writes the datagram and keeps the tag, name
 * and serial text beside it. readFuncTestAnswer needs those three to tell the answer to this
 * request from other datagrams, so both calls must use the same FuncTestRequest.
 */
#include "devsetup/LocalFuncTest.h"

#include <climits>
#include <cstdlib>

#include "config/TextCheck.h"
#include "devsetup/LanReply.h"
#include "devsetup/LanRequest.h"

namespace devsetup {
namespace {

constexpr const char* kTestCommand = "test";

bool given(const char* text) {
    return text && *text;
}

const char* orEmpty(const char* text) {
    return text ? text : "";
}

bool hostChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == ':';
}

// The `args` the function sends, or false when the caller's arguments break its rule.
bool argsFor(int32_t function, const char* args, std::string* out) {
    // Checked ahead of the function, so a bad text fails even for the mail and FTP tests, which
    // then drop it.
    if (given(args) && !ConfigTextPasses(args)) return false;
    switch (function) {
    case kFuncTestSmtp:
    case kFuncTestFtp:
        out->clear(); // the camera takes its own mail and FTP settings
        return true;
    case kFuncTestPing:
        *out = given(args) ? args : defaultPingTarget();
        // Covers the default target too, which may come from the environment and has not been
        // through the check above.
        return isHostText(out->c_str());
    case kFuncTestPtz:
        *out = given(args) ? args : kPtzDefaultArgs;
        return true;
    default:
        return false;
    }
}

} // namespace

const char* funcTestName(int32_t function) {
    switch (function) {
    case kFuncTestSmtp:
        return "smtp";
    case kFuncTestFtp:
        return "ftp";
    case kFuncTestPing:
        return "ping";
    case kFuncTestPtz:
        return "ptz";
    default:
        return nullptr;
    }
}

// The environment is read on each call, so a changed setting counts from the next ping test. A
// variable that is set but empty counts as not set.
std::string defaultPingTarget() {
    const char* setting = std::getenv("VQ_PING_TARGET");
    return given(setting) ? setting : kDefaultPingTarget;
}

bool isHostText(const char* text) {
    if (!given(text)) return false;
    for (; *text; ++text)
        if (!hostChar(*text)) return false;
    return true;
}

bool makeFuncTestRequest(const FuncTestArguments& a, FuncTestRequest* out) {
    const char* name = funcTestName(a.function);
    // An unknown function has no name and ends here; reserved must be null or empty.
    if (!name || given(a.reserved)) return false;
    if (!given(a.clientIp) || !ConfigTextPasses(a.clientIp)) return false;
    if (!given(a.deviceSn) || !ConfigTextPasses(a.deviceSn)) return false;
    // Optional texts may be null or empty; they then skip the check and go out as empty elements.
    for (const char* optional : {a.clientMac, a.gatewayIp, a.gatewayMac, a.deviceMac})
        if (given(optional) && !ConfigTextPasses(optional)) return false;
    std::string args;
    if (!argsFor(a.function, a.args, &args)) return false;

    LanRequest request;
    // Null credentials count as empty, so with neither given the text that gets encoded is a
    // single colon.
    if (encodeLanCredentials(orEmpty(a.user), orEmpty(a.password), &request.auth) != 0) return false;
    request.clientIp = a.clientIp;
    request.clientMac = orEmpty(a.clientMac);
    request.gatewayIp = orEmpty(a.gatewayIp);
    request.gatewayMac = orEmpty(a.gatewayMac);
    request.tag = newLanTag();
    request.cmd = kTestCommand;
    // The name is a string literal from funcTestName, so the pointer stays good for as long as the
    // request is used.
    request.name = name;
    request.sn = a.deviceSn;
    request.mac = orEmpty(a.deviceMac);
    // Pushed even when args is empty, so a mail or FTP test still sends a params block with an
    // empty args element.
    request.params.push_back({"args", args});
    // out is first written here, on success, so a refused request leaves it as it was.
    if (writeLanRequest(request, &out->datagram) != 0) return false;
    out->tag = request.tag;
    out->name = name;
    out->sn = request.sn;
    return true;
}

FuncTestAnswer readFuncTestAnswer(const char* datagram, const FuncTestRequest& request) {
    FuncTestAnswer answer;
    LanReply reply;
    const ReplyExpectation expected{request.tag, kTestCommand, request.name, request.sn, false};
    // Anything that is not the answer to this request comes back as the default answer, with valid
    // not set.
    if (!reply.parse(datagram) || !answersRequest(reply, expected)) return answer;
    answer.valid = true;
    std::string text;
    if (reply.text("result", false, &text)) answer.result = readLeadingNumber(text);
    if (reply.text("reboot", false, &text)) answer.reboot = readLeadingNumber(text);
    if (reply.text("charset", false, &text)) answer.charset = text.substr(0, kFuncTestCharsetBytes);
    return answer;
}

int32_t readLeadingNumber(const std::string& text) {
    if (text.empty()) return -1;
    // Read in 64 bits and then clamped, so "3000000000" gives 2147483647 and does not wrap to a
    // negative number. Base 0 also takes prefixes: "0x1F" gives 31.
    const long long value = std::strtoll(text.c_str(), nullptr, 0);
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

} // namespace devsetup
