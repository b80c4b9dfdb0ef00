/*
 * Keeps one atomic result per ComCall, starting as S_OK, which InjectedFault returns until
 * FailComCall sets another.
 */
#include "com/Faults.h"

#include <atomic>

namespace vq::com {

namespace {
// UnRegisterTypeLib must stay the last enumerator, or later calls would index past the array.
constexpr int kCalls = static_cast<int>(ComCall::UnRegisterTypeLib) + 1;
std::atomic<HRESULT> gFaults[kCalls];
} // namespace

void FailComCall(ComCall call, HRESULT result) {
    gFaults[static_cast<int>(call)] = result;
}

void ClearComFaults() {
    for (auto& f : gFaults)
        f = S_OK;
}

HRESULT InjectedFault(ComCall call) {
    return gFaults[static_cast<int>(call)].load();
}

} // namespace vq::com
