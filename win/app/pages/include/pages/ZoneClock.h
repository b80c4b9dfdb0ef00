// A camera's clock (seconds since 1970-01-01 00:00 UTC) against a local date and time, in a
// whole-hour zone without daylight saving or in the computer's own zone. Zone times are plain
// arithmetic on UTC: the process's TZ value is neither read nor changed for them.
#pragma once

#include <cstdint>

namespace pages {

// A local date and time: year (four digits), month 1-12, day, hour, minute, second.
struct DateTimeRecord {
    int32_t year, month, day, hour, minute, second;
};

// Zones run from UTC-12 to UTC+12.
int ClampZone(long long hours);
// Seconds as local time in zone (hours east of UTC, clamped); false when they make no date.
bool ZoneFieldsOf(long long seconds, int zone, DateTimeRecord& out);
// The same in the computer's own zone.
bool LocalFieldsOf(long long seconds, DateTimeRecord& out);
// A local time in zone (clamped) as seconds; false when it makes no time.
bool ZoneSecondsOf(const DateTimeRecord& fields, int zone, long long& out);
// The same in the computer's own zone (daylight saving as the zone has it then).
bool LocalSecondsOf(const DateTimeRecord& fields, long long& out);

} // namespace pages
