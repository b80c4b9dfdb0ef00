// A registry root's file as it is read back: whatever is read must print to a text that reads
// again into the same tree, for a file of this version and for an earlier version's registry.txt.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "RegistryHive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (bool legacy : {false, true}) {
        w32::reg::Node tree;
        if (w32::reg::Parse(text, "HKEY_CLASSES_ROOT", legacy, &tree) != w32::reg::ParseResult::Ok) continue;
        const std::string printed = w32::reg::Print(tree, "HKEY_CLASSES_ROOT");
        w32::reg::Node again;
        if (w32::reg::Parse(printed, "HKEY_CLASSES_ROOT", false, &again) != w32::reg::ParseResult::Ok) abort();
        if (w32::reg::Print(again, "HKEY_CLASSES_ROOT") != printed) abort();
    }
    return 0;
}
