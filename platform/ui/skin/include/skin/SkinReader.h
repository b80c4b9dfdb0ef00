// The skin file reader: XML markup into a tree of control elements, each with its line, so that a
// fault can name file and line. Pure code over bytes (the fuzz target drives it).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DuiLib {

// Skin files are small; a larger one is refused rather than parsed.
inline constexpr size_t kSkinFileMaxBytes = 1u << 20;
inline constexpr int kSkinMaxDepth = 64;

struct SkinNode {
    std::string cls; // the element name: the control class without "UI" ("Button", "VerticalLayout")
    std::vector<std::pair<std::string, std::string>> attributes; // in file order
    std::vector<SkinNode> children;
    int line = 0;
    const std::string* attribute(const std::string& name) const;
};

struct SkinMarkup {
    std::string file;
    SkinNode window; // the root "Window" element; its children are the control tree (and fonts, images)
};

enum class SkinError { None, TooLarge, NotXml, NoWindow, TooDeep, UnknownClass, UnknownAttribute, BadValue, NotFound };
const char* SkinErrorName(SkinError error);

struct SkinFault {
    SkinError error = SkinError::None;
    std::string file;
    int line = 0;
    std::string detail;
    // "file:line: detail"
    std::string text() const;
};

// Reads markup; on failure fault names what and where.
bool ReadSkin(const std::string& bytes, const std::string& file, SkinMarkup& markup, SkinFault& fault);

// Number of markups read so far in this process (tests show that one parse serves many rows).
uint64_t SkinReadCount();

} // namespace DuiLib
