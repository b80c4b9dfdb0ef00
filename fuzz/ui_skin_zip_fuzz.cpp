// A skin archive from arbitrary bytes: every entry by its name through the zip entry reader, which
// must keep its bounds and name rules whatever the archive claims.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/services/Resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    vq::ui::SkinArchive skin;
    if (skin.openZipBytes(bytes) != vq::ui::ResourceError::Ok) return 0;
    int read = 0;
    for (const std::string& name : skin.names()) {
        if (++read > 64) break;
        std::string entry;
        vq::ui::ResourceError e = skin.entry(name, entry);
        if (e == vq::ui::ResourceError::Ok && entry.size() > vq::ui::kSkinEntryMaxBytes) abort();
        if (e != vq::ui::ResourceError::Ok && !entry.empty()) abort();
        if (e == vq::ui::ResourceError::Ok && !vq::ui::IsSafeResourceName(name)) abort();
    }
    return 0;
}
