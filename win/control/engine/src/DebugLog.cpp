#include "engine/DebugLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

#include "w32/winsock2.h"

namespace {

// One destination: the socket goes with the last sender still using it.
struct LogTarget {
    SOCKET socket = INVALID_SOCKET;
    sockaddr_in to{};
    ~LogTarget() {
        if (socket != INVALID_SOCKET) closesocket(socket);
    }
};

std::atomic<bool> loggingOn{false};
std::atomic<int32_t> level{0};
std::mutex targetMutex; // guards target; held only to copy or swap the reference
std::shared_ptr<LogTarget> target;

std::shared_ptr<LogTarget> currentTarget() {
    std::lock_guard<std::mutex> lk(targetMutex);
    return target;
}

void replaceTarget(std::shared_ptr<LogTarget> next) {
    std::shared_ptr<LogTarget> old;
    {
        std::lock_guard<std::mutex> lk(targetMutex);
        old = std::move(target);
        target = std::move(next);
    }
    // old is released here, outside the lock; senders still holding it keep its socket open.
}

} // namespace

int32_t LogMessage(const char* format, ...) {
    if (!loggingOn.load(std::memory_order_relaxed)) return -1;
    auto t = currentTarget();
    if (!t || !format) return -1;
    char line[kLogLineMax + 1]; // one more for vsnprintf's terminator: a line may be a full 4096 bytes
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (n < 0) return -1;
    const int length = n < static_cast<int>(kLogLineMax) ? n : static_cast<int>(kLogLineMax);
    const int sent =
        sendto(t->socket, line, length, 0, reinterpret_cast<const sockaddr*>(&t->to), static_cast<int>(sizeof t->to));
    return sent == SOCKET_ERROR ? -1 : 0;
}

int32_t SetDebugLogDestination(const char* destIp, int32_t destPort, int32_t msgLevel) {
    // A refused setting leaves logging off without a socket; an accepted one replaces the target in
    // one step, so lines logged meanwhile go whole to the old or the new address.
    auto next = std::make_shared<LogTarget>();
    next->to.sin_family = AF_INET;
    int32_t result = 0;
    if (!destIp || inet_pton(AF_INET, destIp, &next->to.sin_addr) != 1 || destPort <= 0 || destPort > 65535)
        result = -1;
    else if (msgLevel <= 0)
        result = -2;
    else if ((next->socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)) == INVALID_SOCKET)
        result = -4;
    if (result != 0) {
        CloseDebugLog();
        return result;
    }
    next->to.sin_port = htons(static_cast<uint16_t>(destPort));
    level = msgLevel;
    replaceTarget(std::move(next));
    loggingOn = true;
    return 0;
}

void CloseDebugLog(void) {
    loggingOn = false;
    replaceTarget(nullptr);
}

int32_t DebugLogLevel(void) {
    return level;
}
