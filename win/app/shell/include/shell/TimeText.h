// A camera's UTC seconds as "YYYY-MM-DD hh:mm:ss", in local time or in a whole-hour zone. Neither
// reads nor changes the process's TZ variable beyond what localtime_r itself consults.
#pragma once

#include <cstdint>

// Seconds as decimal, "0x" hexadecimal or leading-0 octal text. 0, or -1 for absent arguments or a
// time the conversion refuses.
int32_t FormatLocalTime(const char* utcSecondsText, char* out, int32_t outSize);
// The same in the zone given as whole hours east of UTC (read like the seconds, held to -12..12).
int32_t FormatZoneTime(const char* utcSecondsText, const char* zoneText, char* out, int32_t outSize);
