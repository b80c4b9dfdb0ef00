/*
 * Finds interface trees, images and skins by name, either in a folder on disk or in maps held in
 * memory. Both kinds check the name with IsSafeResourceName before they build a path or search a
 * map. After that they share the same steps: ParseInterface makes the tree and TypedImage accepts
 * the picture, so the same bytes give the same result from either source.
 */
#include <sys/stat.h>

#include "ui/services/Resources.h"

namespace vq::ui {

// Shared with the skin reader: a whole file of at most limit bytes.
ResourceError ReadResourceFile(const std::string& path, std::string& bytes, uint64_t limit);

namespace {

constexpr uint64_t kImageMaxBytes = 64u << 20;
// Tried in this order. The empty entry comes first, so a name that already has its extension is
// found as it stands.
const char* const kImageExtensions[] = {"", ".png", ".jpg", ".tiff", ".gif", ".bmp"};

// The type comes from the bytes and not from the file name: PNG data in a file called a.jpg is
// reported as PNG. On an unknown type image is left as it was.
ResourceError TypedImage(std::string bytes, Image& image) {
    ImageType type = ImageTypeOf(bytes);
    if (type == ImageType::Unknown) return ResourceError::UnknownType;
    image.type = type;
    image.bytes = std::move(bytes);
    return ResourceError::Ok;
}

} // namespace

FolderResources::FolderResources(std::string resourcesFolder) : folder_(std::move(resourcesFolder)) {}

ResourceError FolderResources::interfaceFile(const std::string& name, InterfaceNode& root) const {
    root = InterfaceNode{};
    if (!IsSafeResourceName(name)) return ResourceError::BadName;
    std::string bytes;
    ResourceError e = ReadResourceFile(folder_ + "/" + name + ".xml", bytes, kInterfaceMaxBytes);
    return e == ResourceError::Ok ? ParseInterface(bytes, root) : e;
}

ResourceError FolderResources::image(const std::string& name, Image& image) const {
    image = Image{};
    if (!IsSafeResourceName(name)) return ResourceError::BadName;
    for (const char* extension : kImageExtensions) {
        std::string bytes;
        ResourceError e = ReadResourceFile(folder_ + "/" + name + extension, bytes, kImageMaxBytes);
        // Only a missing file moves the search on. If a.png is too large, that error is returned
        // even when a.jpg exists.
        if (e == ResourceError::NotFound) continue;
        if (e != ResourceError::Ok) return e;
        return TypedImage(std::move(bytes), image);
    }
    return ResourceError::NotFound;
}

// No extension is added, so the name must be complete. A directory is read as an unpacked skin,
// anything else as a zip; every stat failure counts as NotFound.
ResourceError FolderResources::openSkin(const std::string& name, SkinArchive& skin) const {
    if (!IsSafeResourceName(name)) return ResourceError::BadName;
    std::string path = folder_ + "/" + name;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return ResourceError::NotFound;
    if (S_ISDIR(st.st_mode)) return skin.openFolder(path);
    return skin.openZip(path);
}

ResourceError MemoryResources::interfaceFile(const std::string& name, InterfaceNode& root) const {
    root = InterfaceNode{};
    if (!IsSafeResourceName(name)) return ResourceError::BadName;
    auto it = interfaceFiles.find(name);
    return it == interfaceFiles.end() ? ResourceError::NotFound : ParseInterface(it->second, root);
}

ResourceError MemoryResources::image(const std::string& name, Image& image) const {
    image = Image{};
    if (!IsSafeResourceName(name)) return ResourceError::BadName;
    auto it = images.find(name);
    // The stored bytes are copied into the call, so the map entry remains for later lookups.
    return it == images.end() ? ResourceError::NotFound : TypedImage(it->second, image);
}

ResourceError MemoryResources::openSkin(const std::string& name, SkinArchive& skin) const {
    if (!IsSafeResourceName(name)) return ResourceError::BadName;
    auto it = skinZips.find(name);
    return it == skinZips.end() ? ResourceError::NotFound : skin.openZipBytes(it->second);
}

} // namespace vq::ui
