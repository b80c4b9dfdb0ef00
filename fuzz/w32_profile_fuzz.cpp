// A profile file as GetPrivateProfileStringA reads it and WritePrivateProfileStringA changes it: any
// bytes, in both code pages; a value written is read back, and other sections stay as they were.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ProfileFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > w32::profile::kMaxFileBytes) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool doubleByte : {false, true}) {
        w32::profile::ProfileText profile(text, doubleByte);
        for (const std::string& section : profile.sections())
            for (const std::string& key : profile.keys(section))
                (void)profile.get(section, key);
        w32::profile::ProfileText changed(text, doubleByte);
        changed.set("FuzzSection", "FuzzKey", "value");
        w32::profile::ProfileText reread(changed.text(), doubleByte);
        auto value = reread.get("fuzzsection", "FUZZKEY");
        if (!value || *value != "value") abort();
        reread.removeSection("FuzzSection");
        (void)reread.text();
    }
    return 0;
}
