// DoLocalFuncTest: the request sent once, then the answers polled as every LAN exchange does.
#include <algorithm>
#include <cstring>
#include <exception>

#include "DevSetup/LocalFuncTest.h"
#include "devsetup/LanExchange.h"
#include "devsetup/LocalFuncTest.h"

using devsetup::FuncTestAnswer;
using devsetup::FuncTestRequest;

namespace {

// Returns 0 only when the camera answered with result 0, and -1 for everything else, from refused
// arguments to no answer.
int32_t runFuncTest(const devsetup::FuncTestArguments& arguments, int32_t timeoutMs, const char* cameraAddress,
                    int32_t port, FuncTestAnswer* answer) {
    FuncTestRequest request;
    if (!devsetup::makeFuncTestRequest(arguments, &request)) return -1;
    // Has to come after makeFuncTestRequest, which has by then refused a null clientIp. The camera
    // address may be null and is passed on as empty.
    devsetup::LanTarget target{arguments.clientIp, cameraAddress ? cameraAddress : ""};
    // Zero or a negative port selects the usual LAN port.
    target.port = port > 0 ? port : devsetup::kLanPort;
    target.sends = 1;
    devsetup::WaitLimit limit(timeoutMs);
    auto onReply = [&](const char* datagram, int, devsetup::WaitLimit&) {
        FuncTestAnswer read = devsetup::readFuncTestAnswer(datagram, request);
        // A datagram that does not answer this request leaves *answer untouched and the wait goes
        // on.
        if (!read.valid) return false;
        *answer = std::move(read);
        return true;
    };
    if (devsetup::runLanExchange(target, request.datagram, limit, onReply) != CONFIG_OK) return -1;
    // The camera's own number stays in answer: with result 5 this returns -1, and DoLocalFuncTest
    // still hands out the 5.
    return answer->valid && answer->result == 0 ? 0 : -1;
}

} // namespace

DEVSETUP_API int32_t DoLocalFuncTest(int32_t function, int32_t timeoutMs, const char* args, const char* reserved,
                                     const char* clientIp, const char* clientMac, const char* gatewayIp,
                                     const char* gatewayMac, const char* deviceSn, const char* deviceMac,
                                     const char* user, const char* password, const char* cameraAddress, int32_t port,
                                     int32_t* result, int32_t* reboot, char* charset, int32_t charsetSize) {
    // The outputs get their failure values before any work starts, so the early return after an
    // exception leaves -1, -1 and an empty charset.
    if (result) *result = -1;
    if (reboot) *reboot = -1;
    if (charset && charsetSize > 0) std::memset(charset, 0, static_cast<size_t>(charsetSize));
    FuncTestAnswer answer;
    int32_t rc;
    // Standard exceptions, such as a failed allocation, end here as -1 and do not cross the
    // library's exported C-style interface.
    try {
        rc = runFuncTest(
            {function, args, reserved, clientIp, clientMac, gatewayIp, gatewayMac, deviceSn, deviceMac, user, password},
            timeoutMs, cameraAddress, port, &answer);
    } catch (const std::exception&) {
        return -1;
    }
    // Written whatever rc is, so a caller can see why the camera failed a test.
    if (result) *result = answer.result;
    if (reboot) *reboot = answer.reboot;
    // The buffer was zeroed above and at most charsetSize - 1 bytes are copied, so the text always
    // ends in a zero: 10 bytes into a buffer of 8 leaves 7 and the zero.
    if (charset && charsetSize > 0)
        std::memcpy(charset, answer.charset.data(),
                    std::min(answer.charset.size(), static_cast<size_t>(charsetSize) - 1));
    return rc;
}
