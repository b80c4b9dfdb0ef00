// A string table (language.xml and the tables by language) as the strings service reads it.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/services/Strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    vq::ui::StringTable table;
    vq::ui::StringsError e = vq::ui::ParseStringTable(bytes, table);
    if (e != vq::ui::StringsError::Ok && (!table.byKey.empty() || !table.byId.empty())) abort();
    for (const auto& [id, text] : table.byId)
        if (id == 0 || id > 65535) abort();
    return 0;
}
