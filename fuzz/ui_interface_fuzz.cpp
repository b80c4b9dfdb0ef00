// An interface file as the resources service reads it: bounded in depth, every node named.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/services/Resources.h"

namespace {

// Counts the nodes of a subtree, itself included: a root with two leaves gives 3. The depth test
// comes before the descent, so it also bounds this recursion.
size_t Check(const vq::ui::InterfaceNode& node, int depth) {
    if (depth > vq::ui::kInterfaceMaxDepth || node.element.empty()) abort();
    size_t count = 1;
    for (const auto& child : node.children)
        count += Check(child, depth + 1);
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    vq::ui::InterfaceNode root;
    if (vq::ui::ParseInterface(bytes, root) != vq::ui::ResourceError::Ok) {
        // A refused input must leave the root without element or children, not half filled.
        if (!root.element.empty() || !root.children.empty()) abort();
        return 0;
    }
    if (Check(root, 1) > vq::ui::kInterfaceMaxNodes) abort();
    // The result is dropped; the lookup only has to run without fault.
    root.find("ok");
    return 0;
}
