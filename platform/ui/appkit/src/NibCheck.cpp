// The check of a folder of interface files: each loads with an owner of the class it names.
#include <algorithm>
#include <filesystem>

#include "ui/appkit/Nib.h"

namespace vq::ui::appkit {

// Gives one line per file that fails and an empty list when all load. A file that fails early is
// recorded and skipped, so the rest are still checked.
std::vector<std::string> checkInterfaceFolder(const std::string& folder, const ClassRegistry& registry) {
    std::vector<std::string> failures;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
        if (it->is_regular_file() && it->path().extension() == ".xml") files.push_back(it->path());
    // The error may come from opening the folder or from a later step. Either way the files found
    // so far are dropped and the folder's error is the sole entry.
    if (ec) return {folder + ": " + ec.message()};
    // Directory order is unspecified; sorting keeps the list of failures the same from run to run.
    std::sort(files.begin(), files.end());
    const FolderResources resources(folder);
    for (const auto& path : files) {
        const std::string name = path.stem().string();
        InterfaceNode root;
        if (ResourceError e = resources.interfaceFile(name, root); e != ResourceError::Ok) {
            failures.push_back(name + ": " + ErrorName(e));
            continue;
        }
        const std::string ownerClass = root.attribute("owner");
        const auto* make = registry.owner(ownerClass);
        if (!make) {
            failures.push_back(name + ": no owner class '" + ownerClass + "'");
            continue;
        }
        // Declared before the contents, so the owner outlives them when both go at the end of the
        // pass.
        std::shared_ptr<NibObject> owner = (*make)();
        NibContents contents;
        NibLoadResult r = loadNibTree(root, name, *owner, contents, registry);
        if (!r.ok()) failures.push_back(r.failure);
    }
    return failures;
}

} // namespace vq::ui::appkit
