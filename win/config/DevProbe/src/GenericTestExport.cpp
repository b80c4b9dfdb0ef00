// DoGenericConfigTest: the datagram sent `repeat` times from a socket bound to the local address,
// then the answers polled as every LAN exchange of the configuration libraries does.
#include <exception>

#include "DevProbe/DevProbe.h"
#include "devprobe/GenericTest.h"
#include "devprobe/TestTypes.h"
#include "devsetup/LanExchange.h"
#include "devsetup/LanRequest.h"

namespace {

bool given(const char* text) {
    return text && *text;
}

} // namespace

// Returns 0 only when a matching answer came and its first word is 0. A wrong version, a filled
// reserved argument, a failed exchange, an exception and an answer reporting failure all give the
// same -1.
DEVPROBE_API int32_t DoGenericConfigTest(int32_t version, int32_t timeoutMs, const char* command, const char* reserved1,
                                         const char* reserved2, const char* reserved3, const char* reserved4,
                                         const char* reserved5, const char* reserved6, const char* reserved7,
                                         int32_t repeat, const char* text, const char* localIp, const char* targetIp,
                                         int32_t port) {
    if (version != static_cast<int32_t>(devprobe::kGenericTestVersion)) return -1;
    for (const char* reserved : {reserved1, reserved2, reserved3, reserved4, reserved5, reserved6, reserved7})
        if (given(reserved)) return -1;
    // The datagram and the target allocate strings, and no standard exception may cross the
    // exported function into its caller.
    try {
        const std::string request = devprobe::genericTestDatagram(devsetup::newLanTagNumber(), text, command);
        devsetup::LanTarget target{given(localIp) ? localIp : "0.0.0.0", given(targetIp) ? targetIp : ""};
        // A port of 0 or less becomes 50000.
        target.port = port > 0 ? port : devprobe::kFactoryPort;
        target.sends = repeat > 0 ? repeat : 1;
        devsetup::WaitLimit limit(timeoutMs);
        bool passed = false;
        // The return value says whether the datagram answers this request, not whether the test
        // passed. A matching failure therefore also returns true, and its result is kept in
        // passed.
        auto onReply = [&](const char* datagram, int length, devsetup::WaitLimit&) {
            if (!devprobe::answersGenericTest(datagram, static_cast<size_t>(length), request)) return false;
            passed = devprobe::genericTestPassed(datagram);
            return true;
        };
        if (devsetup::runLanExchange(target, request, limit, onReply) != CONFIG_OK) return -1;
        return passed ? 0 : -1;
    } catch (const std::exception&) {
        return -1;
    }
}
