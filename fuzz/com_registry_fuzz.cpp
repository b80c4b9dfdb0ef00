// The saved registry tree as it is read back from its file: whatever is read must print back to a
// text that reads again into the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "com/Registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    vq::com::RegistryTree tree;
    HRESULT hr = vq::com::RegistryTree::Parse(text, &tree);
    if (hr != S_OK && hr != REGDB_E_READREGDB) abort();
    if (hr != S_OK) return 0;
    vq::com::RegistryTree again;
    if (vq::com::RegistryTree::Parse(tree.Text(), &again) != S_OK || again.Text() != tree.Text()) abort();
    return 0;
}
