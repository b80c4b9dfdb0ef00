// Methods the control accepts and answers without doing anything: no initialisation check, no
// busy status, no state change.
#pragma once

#include <cstdint>

#include "com/Dispatch.h"

namespace ctl::stubs {

// SetOEMID, SetNatMode, SetNatType, SetPanMode: -1 whatever they are given.
void ReturnMinusOne(void* control, const vq::com::DispArgs& args, vq::com::DispValue& result);
int32_t SetForwardAddr(int32_t kind, const char* address, int32_t port); // SetVideo/AudioForwardAddr
uint32_t GetRtpSessionId(const char* account);
int32_t SetLocalCharSet(const char* localCharSet, const char* remoteCharSet, uint32_t flags);
int32_t GetPanMode();

} // namespace ctl::stubs
