// Which of a camera's two addresses lies in the subnet of one of this computer's adapters.
#pragma once

#include <cstdint>

// Both texts read as four dot-separated decimal numbers (a missing one reads as 0); writes their
// bytewise AND as "%d.%d.%d.%d" (at most outSize - 1 characters).
void ApplySubnetMask(const char* address, const char* mask, char* out, int32_t outSize);

// Through UdpLink's adapter lists (the application's export table): *result becomes 1 when the
// first address with its mask falls in an adapter's subnet, else 2 when the second does; 0 when
// there is no adapter; otherwise it is left as the caller set it. 0, or -1 for an absent or empty
// address, an absent result or exhausted memory.
int32_t CheckLocalSubnet(const char* firstAddress, const char* secondAddress, const char* firstMask,
                         const char* secondMask, int32_t* result);
