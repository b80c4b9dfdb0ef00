// Text from cameras and files: Base64, UTF-8 check and repair, UTF-8 to UTF-16 and to the ANSI page.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TextCodec/TextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str(); // the exports take zero-terminated texts

    unsigned char out[64];
    int full = Base64Decode(nullptr, text.c_str(), 0);
    if (Base64Decode(out, text.c_str(), sizeof out) != full) abort();
    if (out[sizeof out - 1] != 0) abort();

    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    bool wellFormed = IsUTF8CharSet(copy.data()) != nullptr;
    if ((EnsureUTF8CharSet(copy.data()) != nullptr) != wellFormed) abort();
    if (!IsUTF8CharSet(copy.data())) abort(); // repaired text is well-formed

    std::vector<WCHAR> wide(text.size() + 1);
    if (UTF8ToUnicode(text.c_str(), wide.data(), -1) > static_cast<int>(wide.size())) abort();

    char local[16];
    int len = UTF8ToLocalCharSet(text.c_str(), local, sizeof local, nullptr);
    if (len < 0 || strlen(local) >= sizeof local) abort();
    char back[16];
    LocalCharSetToUTF8(local, back, sizeof back, nullptr);
    if (strlen(back) >= sizeof back) abort();

    // A length of 0 would mean a zero-terminated text, which the raw input is not.
    char* enc = size > 0 ? Base64Encode(data, static_cast<int>(size)) : nullptr;
    if (size > 0 && !enc) abort();
    if (enc) {
        std::vector<unsigned char> dec(size + 1);
        if (Base64Decode(dec.data(), enc, static_cast<int>(dec.size())) != static_cast<int>(size)) abort();
        if (memcmp(dec.data(), data, size) != 0) abort();
        Base64Release(enc);
    }
    return 0;
}
