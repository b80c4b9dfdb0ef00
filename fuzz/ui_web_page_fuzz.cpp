// What the web view's navigator reads from a server: a page (title and meta refresh), a
// Location or refresh address against the page's, and a Set-Cookie value. The input is split at
// its first two NUL bytes into page, reference and cookie. Nothing faults; a resolved address
// reads back as itself; a stored cookie's header carries no line break.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ui/web/Navigator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vq::ui::web;
    if (size > 65536) return 0;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const size_t a = in.find('\0');
    const std::string_view page = in.substr(0, a);
    const std::string_view rest = a == std::string_view::npos ? std::string_view() : in.substr(a + 1);
    const size_t b = rest.find('\0');
    const std::string_view ref = rest.substr(0, b);
    const std::string_view cookie = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);

    const PageInfo info = scanPage(page);
    if (info.title.size() > 1024 || info.refreshDelaySec < 0) __builtin_trap();
    const std::string base = "http://127.0.0.1:8080/web/page?x=1#f";
    for (std::string_view r : {ref, std::string_view(info.refreshUrl)}) {
        const auto resolved = resolve(base, r);
        if (!resolved) continue;
        const auto again = parseAddress(*resolved);
        if (!again || again->full() != *resolved) __builtin_trap();
    }
    CookieJar jar;
    jar.store(base, cookie);
    const std::string header = jar.header(base);
    if (header.find('\r') != std::string::npos || header.find('\n') != std::string::npos) __builtin_trap();
    return 0;
}
