#include "ScriptingStubs.h"
#include "ctl/CtlResult.h"

namespace ctl::stubs {

void ReturnMinusOne(void*, const vq::com::DispArgs&, vq::com::DispValue& result) {
    result.l = CTL_ERROR_FAILED;
}

int32_t SetForwardAddr(int32_t, const char*, int32_t) {
    return CTL_ERROR_FAILED;
}

uint32_t GetRtpSessionId(const char*) {
    return 0;
}

// Only the local character set may be named; a remote one or any flag is refused as invalid.
int32_t SetLocalCharSet(const char*, const char* remoteCharSet, uint32_t flags) {
    if ((remoteCharSet && *remoteCharSet) || flags != 0) return CTL_ERROR_ARGUMENT;
    return CTL_ERROR_FAILED;
}

int32_t GetPanMode() {
    return CTL_ERROR_FAILED;
}

} // namespace ctl::stubs
