/*
 * Checks typed text and dates by scanning characters, with 0 for acceptable input and a negative
 * code for the rest. Letters and digits are plain ASCII ranges, so the locale has no influence.
 * Null text passes the digit, alphanumeric and forbidden-character checks just as empty text does,
 * while the address checks refuse both. The functions share no state and can be called in any
 * order.
 */
#include "shell/InputChecks.h"

#include <cstring>

#include "config/TextCheck.h"

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// A label of the domain: letters and digits, hyphens only inside. Returns its end, or null.
const char* domainLabel(const char* p) {
    const char* start = p;
    while (isLetter(*p) || isDigit(*p) || *p == '-')
        ++p;
    // The empty label is tested first, so p[-1] stays inside the label.
    if (p == start || *start == '-' || p[-1] == '-') return nullptr;
    return p;
}

} // namespace

int32_t CheckDigits(const char* text) {
    for (const char* p = text ? text : ""; *p; ++p)
        if (!isDigit(*p)) return -1;
    return 0;
}

// Looks at exactly length characters and ignores what follows: "abc1" passes with length 3 and
// fails with 4. A length of zero or less passes.
int32_t CheckLetters(const char* text, int32_t length) {
    const char* p = text ? text : "";
    for (int32_t i = 0; i < length; ++i, ++p)
        if (!isLetter(*p)) return -1; // the terminator is no letter, so nothing past it is read
    return 0;
}

int32_t CheckAlphaNumeric(const char* text) {
    for (const char* p = text ? text : ""; *p; ++p)
        if (!isLetter(*p) && !isDigit(*p)) return -1;
    return 0;
}

int32_t CheckSpecialChars(const char* text) {
    // Every forbidden character is below 0x40, so no trail byte of a double-byte code page matches.
    return text && std::strpbrk(text, CONFIG_FORBIDDEN_CHARS) ? -1 : 0;
}

int32_t CheckDayOfMonth(int32_t year, int32_t month, int32_t day) {
    static const int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return -1;
    // 2000 is a leap year and 1900 is not, so 29 February passes for the first and fails for the
    // second.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int32_t last = kDays[month - 1] + (month == 2 && leap ? 1 : 0);
    return day >= 1 && day <= last ? 0 : -1;
}

int32_t CheckIPv4Address(const char* text, int32_t mode) {
    if (!text || !*text) return -1;
    int dots = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == '.')
            ++dots;
        else if (!isDigit(*p))
            return -1;
    }
    // With only digits and exactly three dots left, the second pass can step over each dot without
    // testing it.
    if (dots != 3) return -1;
    long numbers[4];
    const char* p = text;
    for (int i = 0; i < 4; ++i) {
        if (!isDigit(*p)) return -1; // an empty number
        long n = 0;
        // Digits stop counting once n exceeds 1000: 99999 stays at 9999, which is still refused
        // below.
        for (; isDigit(*p); ++p)
            if (n <= 1000) n = n * 10 + (*p - '0'); // held above 255 without overflowing
        numbers[i] = n;
        if (i < 3) ++p; // the dot
    }
    if (numbers[0] == 0 && numbers[1] == 0 && numbers[2] == 0 && numbers[3] == 0) return -2;
    for (long n : numbers) {
        if (mode != kIPv4MaskMode && n == 255) return -1;
        if (n > 255) return -1;
    }
    return 0;
}

int32_t CheckEmailAddress(const char* text) {
    if (!text) return -1;
    const char* p = text;
    while (isLetter(*p) || isDigit(*p) || *p == '_' || *p == '.' || *p == '+' || *p == '-')
        ++p;
    if (p == text || *p != '@') return -1;
    ++p;
    int labels = 0;
    for (;;) {
        p = domainLabel(p);
        if (!p) return -1;
        ++labels;
        if (*p == '\0') break;
        if (*p != '.') return -1;
        ++p;
    }
    return labels >= 2 ? 0 : -1;
}
