/*
 * Converts between seconds since 1970 and date fields, either at a fixed offset of whole hours or
 * in the machine's own zone. The functions return false if a value does not fit or the C library
 * refuses it.
 */
#include "pages/ZoneClock.h"

#include <ctime>

namespace pages {
namespace {

bool toTime(long long seconds, time_t& out) {
    out = static_cast<time_t>(seconds);
    // The way back shows a loss: with a 32-bit time_t, 4294967296 becomes 0 and is refused.
    return static_cast<long long>(out) == seconds;
}

bool fromTm(const struct tm& t, DateTimeRecord& out) {
    // Keeps the addition of 1900 far from an int overflow.
    if (t.tm_year > 1000000 || t.tm_year < -1000000) return false;
    out = {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
    return true;
}

struct tm toTm(const DateTimeRecord& f) {
    struct tm t {};
    t.tm_year = f.year - 1900;
    t.tm_mon = f.month - 1;
    t.tm_mday = f.day;
    t.tm_hour = f.hour;
    t.tm_min = f.minute;
    t.tm_sec = f.second;
    // Lets mktime find out whether summer time applies.
    t.tm_isdst = -1;
    return t;
}

} // namespace

int ClampZone(long long hours) {
    return hours < -12 ? -12 : hours > 12 ? 12 : static_cast<int>(hours);
}

bool ZoneFieldsOf(long long seconds, int zone, DateTimeRecord& out) {
    long long shifted;
    // Zone 8 turns 0 into 28800, which gmtime_r reads as 08:00:00 on 1 January 1970.
    if (__builtin_add_overflow(seconds, ClampZone(zone) * 3600LL, &shifted)) return false;
    time_t when;
    struct tm t {};
    return toTime(shifted, when) && gmtime_r(&when, &t) && fromTm(t, out);
}

bool LocalFieldsOf(long long seconds, DateTimeRecord& out) {
    time_t when;
    struct tm t {};
    return toTime(seconds, when) && localtime_r(&when, &t) && fromTm(t, out);
}

bool ZoneSecondsOf(const DateTimeRecord& fields, int zone, long long& out) {
    struct tm t = toTm(fields);
    const time_t when = timegm(&t);
    // timegm gives -1 both for a failure and for 23:59:59 on 31 December 1969, so that day is let
    // through.
    if (when == static_cast<time_t>(-1) && !(t.tm_year == 69 && t.tm_mon == 11 && t.tm_mday == 31)) return false;
    out = static_cast<long long>(when) - ClampZone(zone) * 3600LL;
    return true;
}

bool LocalSecondsOf(const DateTimeRecord& fields, long long& out) {
    struct tm t = toTm(fields);
    const time_t when = mktime(&t);
    if (when == static_cast<time_t>(-1) && !(t.tm_year == 69 && t.tm_mon == 11 && t.tm_mday == 31)) return false;
    out = static_cast<long long>(when);
    return true;
}

} // namespace pages
