// Address fields from peers and settings: what the strict reader accepts must print back to itself.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "w32/windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();
    uint32_t a = W32inet_addr(text.c_str());
    if (a == 0xFFFFFFFFu) return 0;
    // Accepted text holds digits, dots and hex marks only: nothing that could leave an XML field.
    for (char c : text)
        if (!((c >= '0' && c <= '9') || c == '.' || c == 'x' || c == 'X' || (c >= 'a' && c <= 'f') ||
              (c >= 'A' && c <= 'F')))
            abort();
    in_addr in{a};
    if (W32inet_addr(inet_ntoa(in)) != a) abort();
    return 0;
}
