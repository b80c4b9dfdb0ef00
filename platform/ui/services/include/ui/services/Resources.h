// The program's read-only resources: interface files, images by name and the skin, from the
// resource folder.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/services/ServiceErrors.h"

namespace vq::ui {

// ---- interface files -----------------------------------------------------------------------
// An interface file is an XML tree of ours: elements with attributes and text, as
//   <window name="main" title="..."><button name="ok" title="OK"/></window>
struct InterfaceNode {
    std::string element;
    std::vector<std::pair<std::string, std::string>> attributes; // in file order
    std::string text;                                            // the element's own text, joined
    std::vector<InterfaceNode> children;

    // The attribute's value, or empty.
    std::string attribute(const std::string& name) const;
    // The first descendant (depth first, this node included) whose "name" attribute is name.
    const InterfaceNode* find(const std::string& name) const;
};

inline constexpr size_t kInterfaceMaxBytes = 4u << 20;
inline constexpr int kInterfaceMaxDepth = 64;
inline constexpr size_t kInterfaceMaxNodes = 100000;
// The reader (fuzzed): no DTD, entities or network; bounded in depth and node count.
ResourceError ParseInterface(const std::string& bytes, InterfaceNode& root);

// ---- images --------------------------------------------------------------------------------
enum class ImageType { Unknown, Png, Jpeg, Tiff, Gif, Bmp };
const char* ImageTypeName(ImageType type);
// From the content's first bytes, never from the name.
ImageType ImageTypeOf(const std::string& bytes);

struct Image {
    ImageType type = ImageType::Unknown;
    std::string bytes;
};

// ---- names ---------------------------------------------------------------------------------
// A resource name is relative: not empty, no NUL, no leading "/" or "\", no ".." component
// (between "/" or "\" separators).
bool IsSafeResourceName(const std::string& name);

// ---- skins ---------------------------------------------------------------------------------
inline constexpr uint64_t kSkinEntryMaxBytes = 4u << 20;

// A skin: files by name from a folder, or the entries of a zip archive read with libzip (CRC
// checked; entries over 4 MiB, encrypted ones and unsafe names refused).
class SkinArchive {
public:
    SkinArchive();
    ~SkinArchive();
    SkinArchive(SkinArchive&&) noexcept;
    SkinArchive& operator=(SkinArchive&&) noexcept;

    ResourceError openFolder(const std::string& folder);
    ResourceError openZip(const std::string& path);
    // The archive from memory (the bytes are copied).
    ResourceError openZipBytes(const std::string& bytes);

    bool isOpen() const;
    ResourceError entry(const std::string& name, std::string& bytes) const;
    // The archive's entry names (a folder's: none listed).
    std::vector<std::string> names() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// ---- the service ---------------------------------------------------------------------------
class Resources {
public:
    virtual ~Resources() = default;
    virtual ResourceError interfaceFile(const std::string& name, InterfaceNode& root) const = 0;
    virtual ResourceError image(const std::string& name, Image& image) const = 0;
    // The skin: the folder "<resources>/<name>" or the zip "<resources>/<name>" when it is a file.
    virtual ResourceError openSkin(const std::string& name, SkinArchive& skin) const = 0;
};

// Interface files are "<resources>/<name>.xml"; an image is "<resources>/<name>" as given, else
// with one of ".png", ".jpg", ".tiff", ".gif", ".bmp" added.
class FolderResources final : public Resources {
public:
    explicit FolderResources(std::string resourcesFolder);
    ResourceError interfaceFile(const std::string& name, InterfaceNode& root) const override;
    ResourceError image(const std::string& name, Image& image) const override;
    ResourceError openSkin(const std::string& name, SkinArchive& skin) const override;

private:
    std::string folder_;
};

// The double: files in memory by name.
class MemoryResources final : public Resources {
public:
    ResourceError interfaceFile(const std::string& name, InterfaceNode& root) const override;
    ResourceError image(const std::string& name, Image& image) const override;
    ResourceError openSkin(const std::string& name, SkinArchive& skin) const override;

    std::map<std::string, std::string> interfaceFiles; // name -> XML
    std::map<std::string, std::string> images;         // name -> bytes
    std::map<std::string, std::string> skinZips;       // name -> zip bytes
};

} // namespace vq::ui
