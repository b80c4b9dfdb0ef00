// Paths as the Windows code writes them.
#include <sys/stat.h>

#include "Internal.h"

namespace w32 {

std::string nativePath(const char* path) {
    std::string out;
    if (!path) return out;
    const bool doubleByte = GetACP() == 936;
    for (const char* p = path; *p; ++p) {
        // A GBK trail byte may be 0x5C, which is no separator there.
        unsigned char lead = static_cast<unsigned char>(*p);
        if (doubleByte && lead >= 0x81 && lead <= 0xFE && p[1]) {
            out.push_back(*p++);
            out.push_back(*p);
            continue;
        }
        char c = *p == '\\' ? '/' : *p;
        if (c == '/' && !out.empty() && out.back() == '/') continue;
        out.push_back(c);
    }
    return out;
}

std::string resolvePath(const char* path) {
    if (!path) return {};
    struct stat st;
    if (*path && lstat(path, &st) == 0) return path;
    return nativePath(path);
}

} // namespace w32
