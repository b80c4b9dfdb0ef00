#include "shell/TimeText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Decimal, "0x" hexadecimal or leading-0 octal, as a C number reader takes them.
long long readNumber(const char* text) {
    return std::strtoll(text, nullptr, 0);
}

int32_t format(const struct tm& t, char* out, int32_t outSize) {
    std::snprintf(out, static_cast<size_t>(outSize), "%04lld-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900LL,
                  t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return 0;
}

bool toTime(long long seconds, time_t& out) {
    out = static_cast<time_t>(seconds);
    return static_cast<long long>(out) == seconds;
}

} // namespace

int32_t FormatLocalTime(const char* utcSecondsText, char* out, int32_t outSize) {
    if (!utcSecondsText || !out || outSize <= 0) return -1;
    time_t when;
    struct tm t {};
    if (!toTime(readNumber(utcSecondsText), when) || !localtime_r(&when, &t)) return -1;
    return format(t, out, outSize);
}

int32_t FormatZoneTime(const char* utcSecondsText, const char* zoneText, char* out, int32_t outSize) {
    if (!utcSecondsText || !zoneText || !out || outSize <= 0) return -1;
    // "UTC+h" is plain arithmetic: no TZ change, which would race with every thread reading it.
    long long zone = readNumber(zoneText);
    if (zone < -12) zone = -12;
    if (zone > 12) zone = 12;
    long long seconds;
    if (__builtin_add_overflow(readNumber(utcSecondsText), zone * 3600, &seconds)) return -1;
    time_t when;
    struct tm t {};
    if (!toTime(seconds, when) || !gmtime_r(&when, &t)) return -1;
    return format(t, out, outSize);
}
