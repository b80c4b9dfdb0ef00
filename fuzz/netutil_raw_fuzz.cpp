// Raw user packets from the network: whatever arrives, the receive stays inside the caller's
// buffer, reports a payload only for this system's magic words, and copies it unchanged.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "NetUtil/NetUtil.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM, 0, pair) != 0) return 0;
    // The first byte picks the caller's payload buffer size (1..256).
    const int room = data[0] + 1;
    const uint8_t* packet = data + 1;
    const size_t length = size - 1;
    if (send(pair[1], reinterpret_cast<const char*>(packet), static_cast<int>(length), 0) == static_cast<int>(length)) {
        std::vector<uint8_t> payload(static_cast<size_t>(room) + 16, 0xA5);
        char src[16], dst[16];
        int n = RecvWinRawUserData(pair[0], 0, payload.data(), room, src, sizeof src, dst, sizeof dst, nullptr);
        for (size_t i = static_cast<size_t>(room); i < payload.size(); ++i)
            if (payload[i] != 0xA5) abort(); // written past the caller's buffer
        if (std::memchr(src, 0, sizeof src) == nullptr || std::memchr(dst, 0, sizeof dst) == nullptr) abort();
        const bool ours = length >= 32 && std::memcmp(packet + 20, "VROQMCPI", 8) == 0;
        if (n >= 0 && n != 0) {
            if (!ours || n > room || static_cast<size_t>(n) != length - 32 ||
                std::memcmp(payload.data(), packet + 32, static_cast<size_t>(n)) != 0)
                abort();
        }
        if (n == -1 && ours && length - 32 <= static_cast<size_t>(room) && length - 32 > 0) abort();
    }
    close(pair[0]);
    close(pair[1]);
    return 0;
}
