// The marked text of labels and list cells: any text reads into runs without fault, every run
// holds what it should (text runs not empty, image slices in range), and nothing is invented: the
// text shown is never longer than the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ui/controls/Markup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using vq::ui::MarkupRun;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto runs = vq::ui::markup::parse(text);
    size_t bytes = 0;
    for (const auto& r : runs) {
        if (r.kind == MarkupRun::Kind::Image) {
            if (r.image.empty() || r.parts < 1 || r.parts > vq::ui::markup::kMaxImageParts || r.index < 0 ||
                r.index >= r.parts)
                __builtin_trap();
            bytes += r.image.size();
        } else {
            if (r.text.empty()) __builtin_trap();
            bytes += r.text.size();
        }
    }
    if (bytes > size || vq::ui::markup::plainText(runs).size() > size) __builtin_trap();
    // Text without any '<' is one text run, as it stands.
    if (text.find('<') == std::string_view::npos && !text.empty() &&
        (runs.size() != 1 || runs[0].kind != MarkupRun::Kind::Text || runs[0].text != text))
        __builtin_trap();
    return 0;
}
