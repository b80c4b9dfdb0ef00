/*
 * Builds the text that surrounds a file in a multipart/form-data upload, and the header lines that
 * announce it. One token has to go into both multipartTexts and uploadHeaderLines, since the
 * receiver finds the parts by matching the delimiters with the boundary parameter. The length
 * given to uploadHeaderLines counts these texts and the file, so the texts are made first.
 */
#include "fwupdate/Multipart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "w32/windows.h"

namespace fwupdate {

namespace {

// 29 dashes before the token in a delimiter line; 27 in the boundary parameter (a delimiter is
// two dashes and the boundary).
const std::string kDelimiterDashes(29, '-');
const std::string kBoundaryDashes(27, '-');

} // namespace

std::string partFileName(const char* path) {
    std::string name;
    if (path) {
        const char* last = path;
        // Both separators count: "a\b/c.bin" gives "c.bin", and a path ending in a separator gives
        // the default name.
        for (const char* p = path; *p; ++p)
            if (*p == '\\' || *p == '/') last = p + 1;
        // The cut counts bytes before the escaping below, which can triple them.
        name.assign(last, std::min(std::strlen(last), kPartFileNameMax));
    }
    if (name.empty()) return kDefaultPartFileName;
    std::string encoded;
    // A raw quote would end the quoted file name, and a line break its header line.
    for (char c : name) {
        if (c == '"')
            encoded += "%22";
        else if (c == '\r')
            encoded += "%0D";
        else if (c == '\n')
            encoded += "%0A";
        else
            encoded += c;
    }
    return encoded;
}

std::string boundaryToken(const std::array<int, 5>& values) {
    char token[16];
    // Each value keeps its low byte as two digits, 0x1234 giving "34", so the token has 12
    // characters and fits with its terminator.
    std::snprintf(token, sizeof token, "%02lx%02lx%02lx%02lx%02lx%02lx", 0x7DUL, values[0] & 0xFFUL, values[1] & 0xFFUL,
                  values[2] & 0xFFUL, values[3] & 0xFFUL, values[4] & 0xFFUL);
    return token;
}

std::string freshBoundaryToken() {
    srand(static_cast<unsigned int>(std::time(nullptr)));
    std::array<int, 5> values;
    for (int& v : values)
        v = rand();
    return boundaryToken(values);
}

// Each text stays well below the 1023 bytes it may take: the longest name encodes to 777.
MultipartTexts multipartTexts(const std::string& token, const std::string& fileName) {
    MultipartTexts t;
    t.first = kDelimiterDashes + token + "\r\nContent-Disposition: form-data; name=\"Language\"\r\n\r\n1\r\n";
    t.second = kDelimiterDashes + token + "\r\nContent-Disposition: form-data; name=\"filename\"; filename=\"" +
               fileName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    // The leading CR LF belongs to the delimiter, not to the file's data.
    t.last = "\r\n" + kDelimiterDashes + token + "--\r\n";
    return t;
}

std::string uploadHeaderLines(const std::string& token, int64_t bodyLength) {
    return "Content-Type: multipart/form-data; boundary=" + kBoundaryDashes + token +
           "\r\nContent-Length: " + std::to_string(bodyLength) + "\r\n";
}

} // namespace fwupdate
