// Texts from cameras and the cloud as the application's helpers read them: Base64 (a remembered
// credential), the key=value and line splitters (the control's answers), the capability word and
// the firmware version tests. The first byte picks a cut point and buffer sizes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "shell/Base64.h"
#include "shell/DeviceGates.h"
#include "shell/Splitters.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t control = data[0];
    // An unterminated copy for the decoder, which must stay inside the length it is given.
    std::vector<char> raw(data + 1, data + size);
    std::string text(raw.begin(), raw.end());
    const char* c = text.c_str();

    std::vector<unsigned char> decoded(raw.size() + 1);
    int32_t n = -1;
    int32_t outSize = static_cast<int32_t>(decoded.size()) - (control & 3);
    if (outSize < 1) outSize = 1;
    if (DecodeBase64(raw.data(), static_cast<int32_t>(raw.size()), decoded.data(), outSize, &n) == 0) {
        if (n < 0 || n >= outSize || decoded[static_cast<size_t>(n)] != 0) abort();
        // What decodes also encodes within the computed length.
        std::vector<char> again(static_cast<size_t>(4 * ((n + 2) / 3) + 1));
        int32_t length = 0;
        if (EncodeBase64(decoded.data(), n, again.data(), static_cast<int32_t>(again.size()), &length) != 0) abort();
        if (static_cast<size_t>(length) + 1 != again.size() || std::strlen(again.data()) != static_cast<size_t>(length))
            abort();
    }

    const int32_t pieceSize = 1 + (control >> 4);
    std::vector<char> piece(static_cast<size_t>(pieceSize));
    const char* separators[] = {"&", "\r\n", "=", ""};
    const char* rest = SplitFirstToken(c, separators[control & 3], piece.data(), pieceSize);
    if (std::strlen(piece.data()) >= static_cast<size_t>(pieceSize)) abort();
    if (rest && (rest < c || rest > c + std::strlen(c))) abort();
    // Walking the lines of an answer ends within as many steps as the text has bytes.
    size_t steps = 0;
    for (const char* p = c; p && *p; p = SplitFirstToken(p, "\r\n", piece.data(), pieceSize))
        if (++steps > text.size() + 1) abort();

    std::vector<char> key(static_cast<size_t>(pieceSize)), value(static_cast<size_t>(1 + (control & 15)));
    if (SplitKeyValue(c, "=&,|", key.data(), pieceSize, value.data(), static_cast<int32_t>(value.size())) != 0) abort();
    if (std::strlen(key.data()) >= key.size() || std::strlen(value.data()) >= value.size()) abort();

    int32_t flags[4] = {5, 5, 5, 5};
    int32_t r = ParseFlagWord(c, flags);
    if (r != 0 && r != -1) abort();
    for (int32_t f : flags)
        if (f != 5 && f != 0 && f != 1) abort();

    // Two versions from one text, cut at the control byte; both orders agree with each other.
    size_t cut = text.empty() ? 0 : control % (text.size() + 1);
    std::string a(text.substr(0, cut).c_str()), b(text.substr(cut).c_str());
    if (VersionGreater(a.c_str(), b.c_str()) && VersionGreater(b.c_str(), a.c_str())) abort();
    if (VersionGreater(a.c_str(), b.c_str()) && !VersionAtLeast(a.c_str(), b.c_str())) abort();
    if (!VersionAtLeast(a.c_str(), a.c_str()) || !IsModel(a.c_str(), a.c_str())) abort();
    return 0;
}
