#include "ScriptingStubs.h"

namespace ctl::stubs {

void ReturnMinusOne(void*, const vq::com::DispArgs&, vq::com::DispValue& result) {
    result.l = -1;
}

int32_t SetForwardAddr(int32_t, const char*, int32_t) {
    return -1;
}

uint32_t GetRtpSessionId(const char*) {
    return 0;
}

// Only the local character set may be named; a remote one or any flag is refused as invalid.
int32_t SetLocalCharSet(const char*, const char* remoteCharSet, uint32_t flags) {
    if ((remoteCharSet && *remoteCharSet) || flags != 0) return -10;
    return -1;
}

int32_t GetPanMode() {
    return -1;
}

} // namespace ctl::stubs
