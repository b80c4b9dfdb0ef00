/*
 * Stands in for the session idle status entries while it lives, counting successful acquires in
 * holders and recording both calls.
 */
#include "apptest/FakeIdleGate.h"

#include <cstdlib>

namespace vq::apptest {
namespace {
FakeIdleGate* gCurrent = nullptr;
}

FakeIdleGate::FakeIdleGate() : saved_(Exports()) {
    if (gCurrent) std::abort(); // one fake of a library at a time
    gCurrent = this;
    Exports().AcquireSessionIdleStatus = &Acquire;
    Exports().ReleaseSessionIdleStatus = &Release;
}

FakeIdleGate::~FakeIdleGate() {
    Exports().AcquireSessionIdleStatus = saved_.AcquireSessionIdleStatus;
    Exports().ReleaseSessionIdleStatus = saved_.ReleaseSessionIdleStatus;
    gCurrent = nullptr;
}

int32_t FakeIdleGate::Acquire() {
    FakeIdleGate& f = *gCurrent;
    int32_t r = f.record("AcquireSessionIdleStatus", {}, f.busy ? -1 : 0);
    // Follows the final result, so a scripted 0 counts a holder even while busy is set. Release
    // goes by holders alone, which never drops below zero there.
    if (r == 0) ++f.holders;
    return r;
}

int32_t FakeIdleGate::Release() {
    FakeIdleGate& f = *gCurrent;
    int32_t r = f.record("ReleaseSessionIdleStatus", {}, f.holders > 0 ? 0 : -1);
    if (f.holders > 0) --f.holders;
    return r;
}

} // namespace vq::apptest
