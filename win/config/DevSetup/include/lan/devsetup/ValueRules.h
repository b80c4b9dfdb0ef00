// The checks a value passes before a handle holds it (and, unescaped, a request carries it).
#pragma once

#include <string>

namespace devsetup {

// A value as element content: a CR as the reference &#13; (a reader turns a bare CR, and CRLF,
// into LF), every other byte as it is; the forbidden characters never get this far.
std::string asElementText(const std::string& value);

// Any address the system's inet_addr reads (0.0.0.0 included, 255.255.255.255 not).
bool isReadableAddress(const char* text);
// An address other than 0.0.0.0, or exactly "255.255.255.255": the camera address and netmask rule.
bool isTargetAddress(const char* text);
// A MAC text that is not all-zero or all-ones, nor the start of one, and passes the text check.
bool isUsableMac(const char* text);
// 7-bit ASCII without the forbidden characters (and, for accounts, without colon).
bool isPlainText(const char* text);
bool isAccountText(const char* text);
// None of the forbidden characters, byte by byte: exact for UTF-8 and GBK, whose multi-byte
// characters never use a byte below 0x40.
bool isFreeOfForbiddenBytes(const char* text);
// True when `text` equals one of the "|"-separated choices.
bool isOneOf(const char* text, const char* choices);
// True when text begins with prefix, ASCII letters compared without case.
bool startsWithNoCase(const char* text, const char* prefix);

} // namespace devsetup
