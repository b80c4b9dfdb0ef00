#include "engine/DebugLog.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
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
    const size_t length = n < static_cast<int>(kLogLineMax) ? static_cast<size_t>(n) : kLogLineMax;
    char escaped[kLogLineMax];
    const size_t escapedLength = EscapeLogLine(line, length, TrailingLineFeeds(format), escaped, sizeof escaped);
    const int sent = sendto(t->socket, escaped, static_cast<int>(escapedLength), 0,
                            reinterpret_cast<const sockaddr*>(&t->to), static_cast<int>(sizeof t->to));
    return sent == SOCKET_ERROR ? -1 : 0;
}

size_t TrailingLineFeeds(const char* format) {
    size_t length = format ? std::strlen(format) : 0, feeds = 0;
    while (feeds < length && format[length - 1 - feeds] == '\n')
        ++feeds;
    return feeds;
}

size_t EscapeLogLine(const char* line, size_t length, size_t keptLineFeeds, char* out, size_t size) {
    // The line feeds the format itself ends with stay; any others came from a value.
    size_t kept = 0;
    while (kept < keptLineFeeds && kept < length && line[length - 1 - kept] == '\n')
        ++kept;
    const size_t body = length - kept;
    size_t used = 0;
    for (size_t i = 0; i < body; ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        char piece[5];
        size_t pieceLength = 1;
        if (c == '\r' || c == '\n' || c == '\t') {
            piece[0] = '\\';
            piece[1] = c == '\r' ? 'r' : c == '\n' ? 'n' : 't';
            pieceLength = 2;
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(piece, sizeof piece, "\\x%02X", c);
            pieceLength = 4;
        } else {
            piece[0] = static_cast<char>(c);
        }
        // A piece that does not fit whole ends the line, so no escape is left cut in two.
        if (used + pieceLength + kept > size) break;
        std::memcpy(out + used, piece, pieceLength);
        used += pieceLength;
    }
    for (size_t i = 0; i < kept && used < size; ++i)
        out[used++] = '\n';
    return used;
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
