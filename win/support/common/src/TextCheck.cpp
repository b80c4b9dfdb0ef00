/*
 * Checks text against a list of allowed values, against 7-bit ASCII, or against a set of
 * characters. The two character-set exports share checkChars, which compares UTF-16 units and
 * differs only in whether membership is wanted. Null or empty text passes, as does a null or empty
 * list or set, so callers that need a value must test for one themselves.
 */
#include "config/TextCheck.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "w32/windows.h"

namespace {

// Folds only A to Z, independent of the locale; other bytes must match exactly.
bool equalNoCase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
        if (!x) return true;
    }
}

// The text with its terminator in UTF-16, as the ANSI page reads it; empty on failure.
std::vector<WCHAR> wide(const char* text) {
    size_t n = strlen(text) + 1;
    std::vector<WCHAR> out(n + 2, 0); // twice the byte length plus 4 bytes, zero-filled
    if (MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), static_cast<int>(out.size())) <= 0) out.clear();
    return out;
}

// -1 at the first unit of the text whose membership in the set is not what is wanted.
int32_t checkChars(const char* text, const char* set, bool wantMember) {
    if (!text || !*text || !set || !*set) return 0;
    try {
        std::vector<WCHAR> t = wide(text), s = wide(set);
        // A successful conversion holds at least the terminator, so an empty vector means failure,
        // and the text is refused.
        if (t.empty() || s.empty()) return -1;
        for (const WCHAR* p = t.data(); *p; ++p) {
            bool member = false;
            for (const WCHAR* q = s.data(); *q && !member; ++q)
                member = *q == *p;
            if (member != wantMember) return -1;
        }
        return 0;
    } catch (...) {
        return -1;
    }
}

} // namespace

CONFIG_COMMON_API int32_t CheckTextOfList(const char* value, const char* list, int32_t ignoreCase) {
    if (!value || !*value || !list || !*list) return 0;
    try {
        std::string copy(list);
        std::vector<std::string> items;
        size_t start = 0;
        // "a||b|" gives "a", "" and "b"; nothing is added after the last bar. An empty piece
        // cannot match, as an empty value has already returned.
        for (size_t bar; (bar = copy.find('|', start)) != std::string::npos; start = bar + 1)
            items.push_back(copy.substr(start, bar - start)); // empty pieces count before a bar
        if (start < copy.size()) items.push_back(copy.substr(start));
        for (const std::string& item : items) {
            int lo, hi;
            if (!item.empty() && sscanf(item.c_str(), "<%d-%d>", &lo, &hi) == 2) {
                // Base 0 follows C prefixes: for the item "<1-16>", "0x10" reads as 16 and passes,
                // and "010" reads as 8.
                long number = strtol(value, nullptr, 0);
                if (lo <= number && number <= hi) return 0;
                continue;
            }
            if (ignoreCase ? equalNoCase(item.c_str(), value) : item == value) return 0;
        }
        return -1;
    } catch (...) {
        return -1;
    }
}

CONFIG_COMMON_API int32_t CheckTextOfIndependentCharSet(const char* text) {
    if (!text) return 0;
    // Read as unsigned, since with a signed char a byte from 0x80 up would be negative and slip
    // past the comparison.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        if (*p >= 0x80) return -1;
    return 0;
}

CONFIG_COMMON_API int32_t CheckTextOfChars(const char* text, const char* set) {
    return checkChars(text, set, true);
}

CONFIG_COMMON_API int32_t CheckTextOutOfChars(const char* text, const char* set) {
    return checkChars(text, set, false);
}
