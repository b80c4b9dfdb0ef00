// Text checks and the intrusive list of the device configuration libraries. Compiled into each
// library that exports them (DevSetup, DevProbe, CloudAcct), which links this archive whole.
#pragma once

#include <cstdint>

#define CONFIG_COMMON_API extern "C" __attribute__((visibility("default")))

// The forbidden set, and the forbidden set with colon for account names and passwords.
#define CONFIG_FORBIDDEN_CHARS "'\"<>&$"
#define CONFIG_FORBIDDEN_CHARS_WITH_COLON ":'\"<>&$"

// Each returns 0 when the text passes, -1 when it fails.
CONFIG_COMMON_API int32_t CheckTextOfList(const char* value, const char* list, int32_t ignoreCase);
CONFIG_COMMON_API int32_t CheckTextOfIndependentCharSet(const char* text);
CONFIG_COMMON_API int32_t CheckTextOfChars(const char* text, const char* set);
CONFIG_COMMON_API int32_t CheckTextOutOfChars(const char* text, const char* set);

// 7-bit ASCII and none of the forbidden set: what every text must pass before it goes, unescaped,
// into a request.
inline bool ConfigTextPasses(const char* text, const char* forbidden = CONFIG_FORBIDDEN_CHARS) {
    return CheckTextOfIndependentCharSet(text) == 0 && CheckTextOutOfChars(text, forbidden) == 0;
}
