/*
 * Checks and adapts the text values that callers set or that go into messages. The address, MAC
 * and account checks accept null and answer false for it, whereas isFreeOfForbiddenBytes treats
 * null as having nothing forbidden.
 */
#include "devsetup/ValueRules.h"

#include <cstring>

#include "config/TextCheck.h"
#include "w32/inaddr.h"

namespace devsetup {
namespace {

char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool isReadableAddress(const char* text) {
    return text && inet_addr(text) != INADDR_NONE;
}

bool isTargetAddress(const char* text) {
    if (!text) return false;
    // Tested first because inet_addr returns INADDR_NONE for the broadcast address as well as for
    // unreadable text.
    if (std::strcmp(text, "255.255.255.255") == 0) return true;
    const uint32_t address = inet_addr(text);
    return address != INADDR_NONE && address != 0;
}

bool isUsableMac(const char* text) {
    if (!text || !*text) return false;
    // The text itself, or a leading part of it, spelling a MAC that is no device's.
    if (startsWithNoCase("00:00:00:00:00:00", text) || startsWithNoCase("FF:FF:FF:FF:FF:FF", text)) return false;
    return isPlainText(text);
}

bool isPlainText(const char* text) {
    return ConfigTextPasses(text);
}

bool isAccountText(const char* text) {
    return text && *text && ConfigTextPasses(text, CONFIG_FORBIDDEN_CHARS_WITH_COLON);
}

std::string asElementText(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // XML parsers turn a raw carriage return into a line feed; the character reference keeps
        // it.
        if (c == '\r')
            out += "&#13;";
        else
            out += c;
    }
    return out;
}

bool isFreeOfForbiddenBytes(const char* text) {
    return !text || std::strpbrk(text, CONFIG_FORBIDDEN_CHARS) == nullptr;
}

bool isOneOf(const char* text, const char* choices) {
    if (!text || !choices) return false;
    const size_t n = std::strlen(text);
    for (const char* p = choices;; ++p) {
        const char* bar = std::strchr(p, '|');
        const size_t len = bar ? static_cast<size_t>(bar - p) : std::strlen(p);
        // Lengths must match too: in "-1|1M|2M", "1M" matches the second choice, while "1" matches
        // none.
        if (len == n && std::strncmp(p, text, n) == 0) return true;
        if (!bar) return false;
        // The loop's ++p then steps past the bar.
        p = bar;
    }
}

bool startsWithNoCase(const char* text, const char* prefix) {
    if (!text) return false;
    for (; *prefix; ++text, ++prefix)
        if (!*text || lowerAscii(*text) != lowerAscii(*prefix)) return false;
    return true;
}

} // namespace devsetup
