// The URL loader's reader of an answer's head over arbitrary lines (split at line feeds, as the
// transport hands them over): whatever a peer sends, the head keeps its limits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/UrlLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view in(reinterpret_cast<const char*>(data), size);
    vq::UrlResponse head;
    while (!in.empty()) {
        size_t nl = in.find('\n');
        std::string_view line = in.substr(0, nl == std::string_view::npos ? in.size() : nl + 1);
        in.remove_prefix(line.size());
        const auto kind = vq::urlhead::readHeadLine(head, line);
        if (head.statusCode < 0 || head.statusCode > 999) std::abort();
        if (kind == vq::urlhead::HeadLine::kBad && head.statusCode != 0) std::abort();
    }
    if (head.headers.size() > vq::urlhead::kMaxFields) std::abort();
    for (const auto& [name, value] : head.headers) {
        if (name.empty() || name.find_first_of(": \t\r\n") != std::string::npos) std::abort();
        if (value.find_first_of("\r\n") != std::string::npos) std::abort();
    }
    return 0;
}
