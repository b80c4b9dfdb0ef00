// Values and item lists as they reach the configuration checks: the first byte splits the input
// into value and list.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "config/TextCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    size_t cut = data[0] % (rest.size() + 1);
    std::string value = std::string(rest.substr(0, cut).c_str());
    std::string list = std::string(rest.substr(cut).c_str());
    for (int ignoreCase : {0, 1}) {
        int32_t r = CheckTextOfList(value.c_str(), list.c_str(), ignoreCase);
        if (r != 0 && r != -1) abort();
    }
    int32_t a = CheckTextOfIndependentCharSet(value.c_str());
    int32_t in = CheckTextOfChars(value.c_str(), list.c_str());
    int32_t out = CheckTextOutOfChars(value.c_str(), list.c_str());
    if ((a != 0 && a != -1) || (in != 0 && in != -1) || (out != 0 && out != -1)) abort();
    // A text made only of the set's characters cannot also be free of them (unless empty).
    if (!value.empty() && !list.empty() && in == 0 && out == 0) abort();
    return 0;
}
