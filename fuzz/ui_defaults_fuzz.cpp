// The user-defaults file as it is read back: whatever reads must print to a text that reads again
// into the same values (a file edited by hand may list its keys in any order).
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "ui/services/UserDefaults.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> values;
    vq::ui::DefaultsError e = vq::ui::ParseDefaults(text, values);
    if (e != vq::ui::DefaultsError::Ok) {
        if (!values.empty()) abort();
        return 0;
    }
    std::map<std::string, std::string> again;
    if (vq::ui::ParseDefaults(vq::ui::FormatDefaults(values), again) != vq::ui::DefaultsError::Ok || again != values)
        abort();
    return 0;
}
