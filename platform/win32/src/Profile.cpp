// GetPrivateProfileStringA and friends over ProfileText: the file is read whole at each call and
// written whole through a rename.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "Internal.h"
#include "ProfileFile.h"

namespace {
using w32::profile::ProfileText;

// Missing and Failed part ways only for writing: a missing file is started from nothing, a failed
// one must be left alone. The two getters treat both as an empty profile.
enum class Read { Missing, Ok, Failed };

Read readProfile(const std::string& path, std::string* text) {
    std::ifstream f(path, std::ios::binary);
    // The open fails for an absent file and for one that may not be opened; access tells the two
    // apart.
    if (!f) return access(path.c_str(), F_OK) != 0 ? Read::Missing : Read::Failed;
    char buf[16384];
    // The last, short read sets the stream's fail state yet still delivers bytes, so gcount keeps
    // the loop going for the tail: 20000 bytes arrive as 16384 and then 3616.
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        text->append(buf, static_cast<size_t>(f.gcount()));
        if (text->size() > w32::profile::kMaxFileBytes) return Read::Failed;
    }
    return f.bad() ? Read::Failed : Read::Ok;
}

bool doubleByte() {
    return GetACP() == 936;
}

// At most size - 1 bytes of text, never half a double-byte character; the count copied.
DWORD copyText(const std::string& text, LPSTR out, DWORD size) {
    if (!out || size == 0) return 0;
    size_t n = 0;
    const bool dbcs = doubleByte();
    while (n < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[n]);
        // A lead byte and the byte after it move as one step; a lead byte at the very end of the
        // text counts as a single byte.
        size_t step = dbcs && c >= 0x81 && c <= 0xFE && n + 1 < text.size() ? 2 : 1;
        // Room for the terminator is held back. With size 4 and two ASCII letters followed by a
        // double-byte character, n is 2 and 2 + 2 > 3, so the copy stops at 2 bytes.
        if (n + step > size - 1) break;
        n += step;
    }
    memcpy(out, text.data(), n);
    out[n] = 0;
    return static_cast<DWORD>(n);
}

// Names, each terminated, and one more terminator; cut to the room (then size - 2, as Win32).
DWORD copyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
    if (!out || size == 0) return 0;
    // Without this case size - 2 below would wrap round to a huge count.
    if (size == 1) {
        out[0] = 0;
        return 0;
    }
    std::string list;
    for (const std::string& n : names) {
        list += n;
        list += '\0';
    }
    // The names "a" and "bc" make 5 bytes and need a size of 6. With size 5 the cut copies 3 bytes
    // ("a", its terminator, "b"), adds two terminators and returns 3.
    if (list.size() + 1 <= size) {
        memcpy(out, list.data(), list.size());
        out[list.size()] = 0;
        return static_cast<DWORD>(list.size());
    }
    memcpy(out, list.data(), size - 2);
    out[size - 2] = 0;
    out[size - 1] = 0;
    return size - 2;
}

} // namespace

W32_API DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR out, DWORD size,
                                       LPCSTR fileName) {
    std::string text;
    Read read = fileName ? readProfile(w32::resolvePath(fileName), &text) : Read::Missing;
    ProfileText profile(read == Read::Ok ? text : std::string(), doubleByte());
    if (!section) return copyList(profile.sections(), out, size);
    if (!key) return copyList(profile.keys(section), out, size);
    std::optional<std::string> value = profile.get(section, key);
    if (!value) {
        // Only a missing section or key brings the default; a key with an empty value returns the
        // empty text.
        SetLastError(ERROR_FILE_NOT_FOUND);
        return copyText(defaultValue ? defaultValue : "", out, size);
    }
    return copyText(*value, out, size);
}

W32_API UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    if (!section || !key) return static_cast<UINT>(defaultValue);
    std::string text;
    Read read = fileName ? readProfile(w32::resolvePath(fileName), &text) : Read::Missing;
    ProfileText profile(read == Read::Ok ? text : std::string(), doubleByte());
    std::optional<std::string> value = profile.get(section, key);
    if (!value) return static_cast<UINT>(defaultValue);
    const char* p = value->c_str();
    bool negative = *p == '-';
    if (negative || *p == '+') ++p;
    uint64_t n = 0;
    // Reading stops at the first other character, so "12abc" gives 12 and a value without digits
    // gives 0, not the default. The bound on n keeps the 64-bit sum from overflowing; the cast
    // then keeps the low 32 bits, so "4294967297" gives 1.
    while (*p >= '0' && *p <= '9' && n <= 0xFFFFFFFFu)
        n = n * 10 + static_cast<uint64_t>(*p++ - '0');
    UINT v = static_cast<UINT>(n);
    return negative ? 0u - v : v;
}

W32_API BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
    if (!section || !fileName) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A line break in a name or value would make lines of its own.
    for (LPCSTR part : {section, key, value})
        if (part && strpbrk(part, "\r\n")) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
    const std::string path = w32::resolvePath(fileName);
    std::string text;
    // Going on after a failed read would replace the file's contents with this one change alone.
    if (readProfile(path, &text) == Read::Failed) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    ProfileText profile(text, doubleByte());
    if (!key)
        profile.removeSection(section);
    else if (!value)
        profile.removeKey(section, key);
    else
        profile.set(section, key, value);
    const std::string out = profile.text();
    // Nothing is written when the text stays the same, and removing from a missing file doesn't
    // create it.
    if (out == text && (out.empty() || access(path.c_str(), F_OK) == 0)) return TRUE;
    const std::string tmp = path + "." + std::to_string(getpid()) + ".tmp";
    {
        // The inner scope closes the stream before the rename, and the flush is checked while the
        // old file is still in place.
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) {
            SetLastError(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
            return FALSE;
        }
        f.write(out.data(), static_cast<std::streamsize>(out.size()));
        if (!f.flush()) {
            std::remove(tmp.c_str());
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return TRUE;
}
