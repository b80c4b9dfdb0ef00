#pragma once
// The marked text of labels and list cells, read once into runs: plain text, "<a [target]>...</a>"
// links and "<i name [parts [index]]>" images (one of `parts` equal slices of the image). Anything
// else that looks like a tag stays as text, so a name a user typed shows as typed.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vq::ui {

struct MarkupRun {
    enum class Kind { Text, Link, Image };
    Kind kind = Kind::Text;
    std::string text;   // Text and Link: what shows
    std::string target; // Link: the target given in the tag (empty: the link text)
    std::string image;  // Image: the resource or file name
    int parts = 1;      // Image: slices the image is cut into (1..kMaxImageParts)
    int index = 0;      // Image: the slice shown (0..parts-1)
    bool operator==(const MarkupRun&) const = default;
};

namespace markup {
constexpr size_t kMaxTagBytes = 512;
constexpr int kMaxImageParts = 64;
// Runs in order; adjacent text of one kind is joined. Never fails: a tag that does not read is text.
std::vector<MarkupRun> parse(std::string_view text);
// The text that shows (links' text, no images).
std::string plainText(const std::vector<MarkupRun>& runs);
} // namespace markup

} // namespace vq::ui
