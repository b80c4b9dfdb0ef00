// The input checks that the dialogs run before they send anything to a camera or to the cloud
// service. Each takes a NUL-terminated text (an absent one reads as empty) and returns 0 when the
// text is acceptable.
#pragma once

#include <cstdint>

// Every character a digit 0 to 9; an empty text passes. Else -1.
int32_t CheckDigits(const char* text);
// Each of the first `length` characters an ASCII letter. Else -1.
int32_t CheckLetters(const char* text, int32_t length);
// Every character an ASCII letter or digit; an empty text passes. Else -1.
int32_t CheckAlphaNumeric(const char* text);
// -1 when the text holds a character the cloud and LAN protocols refuse in values
// (CONFIG_FORBIDDEN_CHARS); else 0.
int32_t CheckSpecialChars(const char* text);
// 0 when the month is 1 to 12 and the day exists in it that year (Gregorian leap years); else -1.
int32_t CheckDayOfMonth(int32_t year, int32_t month, int32_t day);

enum : int32_t { kIPv4AddressMode = 0, kIPv4MaskMode = 1 };
// 0 valid, -1 invalid, -2 for all four numbers 0. Mode kIPv4MaskMode checks a subnet mask (255
// allowed), any other mode an address (a 255 anywhere is refused, 255.255.255.255 included).
int32_t CheckIPv4Address(const char* text, int32_t mode);

// The whole text is one address: a local part of letters, digits, "_", ".", "+" and "-", "@", then
// two or more dot-separated labels of letters, digits and inner hyphens. 0 or -1.
int32_t CheckEmailAddress(const char* text);
