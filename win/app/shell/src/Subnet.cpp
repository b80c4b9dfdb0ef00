/*
 * Tells whether one of two addresses lies in the same network as an adapter of this machine. Each
 * address is masked number by number and written back as text, so networks can be compared as
 * strings whatever leading zeros the input had. The adapter list comes from optional library
 * functions, asked first for a count and then for the texts.
 */
#include "shell/Subnet.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "shell/AppExports.h"

namespace {

// Texts as the application passes them to UdpLink's address lists.
constexpr int kAddressTextSize = 32;
// More adapters than any computer has; bounds what a broken count can make us allocate.
constexpr int kMostAdapters = 1024;

// Four dot-separated decimal numbers, read as far as they go; a missing one stays 0.
void readQuad(const char* text, long long numbers[4]) {
    for (int i = 0; i < 4; ++i)
        numbers[i] = 0;
    if (!text) return;
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (*p < '0' || *p > '9') return;
        long long n = 0;
        // Digits past the limit are still consumed but no longer added, so n cannot overflow and
        // the dot after a long number is still found.
        for (; *p >= '0' && *p <= '9'; ++p)
            if (n <= INT_MAX) n = n * 10 + (*p - '0');
        numbers[i] = n > INT_MAX ? INT_MAX : n;
        if (*p != '.') return;
        ++p;
    }
}

std::string masked(const char* address, const char* mask) {
    // Four numbers of at most ten digits, three dots and the terminator need 44 bytes.
    char out[64];
    ApplySubnetMask(address, mask, out, sizeof out);
    return out;
}

} // namespace

void ApplySubnetMask(const char* address, const char* mask, char* out, int32_t outSize) {
    if (!out || outSize <= 0) return;
    long long a[4], m[4];
    readQuad(address, a);
    readQuad(mask, m);
    std::snprintf(out, static_cast<size_t>(outSize), "%lld.%lld.%lld.%lld", a[0] & m[0], a[1] & m[1], a[2] & m[2],
                  a[3] & m[3]);
}

int32_t CheckLocalSubnet(const char* firstAddress, const char* secondAddress, const char* firstMask,
                         const char* secondMask, int32_t* result) {
    if (!firstAddress || !*firstAddress || !secondAddress || !*secondAddress || !result) return -1;
    const AppExports& udp = Exports();
    // The value returned for null lists sets how many entries are allocated; an absent function
    // counts as no adapters.
    int count = udp.EnumAddressList ? udp.EnumAddressList(nullptr, nullptr, nullptr, nullptr, 0) : 0;
    if (count <= 0) {
        *result = 0;
        return 0;
    }
    if (count > kMostAdapters) count = kMostAdapters;
    int written = 0;
    std::vector<std::string> adapterNets;
    try {
        std::vector<char> addressTexts(static_cast<size_t>(count) * kAddressTextSize, '\0');
        std::vector<char> maskTexts(addressTexts.size(), '\0');
        // These pointers lead into the two flat blocks, which must not be resized while they are
        // in use.
        std::vector<char*> addresses(static_cast<size_t>(count)), masks(static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            addresses[static_cast<size_t>(i)] = &addressTexts[static_cast<size_t>(i) * kAddressTextSize];
            masks[static_cast<size_t>(i)] = &maskTexts[static_cast<size_t>(i) * kAddressTextSize];
        }
        if (udp.EnumHostIPSubMaskAddressList)
            written = udp.EnumHostIPSubMaskAddressList(addresses.data(), masks.data(), count);
        // Keeps the loop within the allocated entries if the library reports more.
        if (written > count) written = count;
        for (int i = 0; i < written; ++i) {
            // Whatever a library wrote, each text ends inside its buffer.
            addresses[static_cast<size_t>(i)][kAddressTextSize - 1] = '\0';
            masks[static_cast<size_t>(i)][kAddressTextSize - 1] = '\0';
            adapterNets.push_back(masked(addresses[static_cast<size_t>(i)], masks[static_cast<size_t>(i)]));
        }
    } catch (const std::bad_alloc&) {
        return -1;
    }
    const std::string first = masked(firstAddress, firstMask), second = masked(secondAddress, secondMask);
    // All adapters are tried against the first address before the second, so 1 wins when both
    // match.
    for (const std::string& net : adapterNets)
        if (net == first) {
            *result = 1;
            return 0;
        }
    for (const std::string& net : adapterNets)
        if (net == second) {
            *result = 2;
            return 0;
        }
    return 0;
}
