// Texts the camera keeps in the user's language travel as UTF-8 and are held in the ANSI code
// page here. Each conversion writes into a 128-byte buffer; when it yields nothing the text is
// kept as it is, cut to 127 bytes.
#pragma once

#include <string>

namespace devsetup {

constexpr int kLocalTextBytes = 128;

std::string utf8ToLocal(const std::string& utf8);
std::string localToUtf8(const std::string& local);

} // namespace devsetup
