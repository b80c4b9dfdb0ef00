// The navigator's readers of outside input: addresses, Set-Cookie values and pages.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "ui/web/Navigator.h"

namespace vq::ui::web {

namespace {

// The cast matters: std::tolower is undefined for negative values other than EOF, which a plain
// char above 0x7f may give.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// Tab, CR and LF count as control characters, which keeps line breaks out of addresses and cookies
// that end up in request headers. Bytes from 0x80 up pass.
bool hasControl(std::string_view s) {
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// Removes "." and ".." segments of an absolute path.
std::string normalisePath(std::string_view path) {
    // Expects a leading slash, which the scan skips by starting at 1. "/a/./b/../c/" becomes
    // "/a/c/", and "/a/b/.." becomes "/a/" because a final dot segment names a directory. A ".."
    // at the root is ignored, repeated slashes collapse, and an empty result becomes "/".
    std::vector<std::string_view> segs;
    size_t i = 1;
    const bool trailing = path.size() > 1 && (path.back() == '/' || path.ends_with("/.") || path.ends_with("/.."));
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) j = path.size();
        const std::string_view seg = path.substr(i, j - i);
        if (seg == "..") {
            if (!segs.empty()) segs.pop_back();
        } else if (seg != "." && !seg.empty()) {
            segs.push_back(seg);
        }
        i = j + 1;
    }
    std::string out;
    for (auto s : segs) {
        out += '/';
        out += s;
    }
    if (out.empty() || trailing) out += '/';
    return out;
}

// The text before the first colon must start with a letter and go on with letters, digits, '+',
// '-' or '.'. So "a/b:c" has no scheme, since the slash fails the test. The output is left
// untouched on failure.
bool schemeOf(std::string_view s, std::string& scheme) {
    const size_t colon = s.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const char c = s[i];
        if (!(std::isalpha(static_cast<unsigned char>(c)) ||
              (i && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'))))
            return false;
    }
    scheme = lower(s.substr(0, colon));
    return true;
}

// Does host domain-match domain (RFC 6265 5.1.3)?
bool domainMatch(const std::string& host, const std::string& domain) {
    if (host == domain) return true;
    return host.size() > domain.size() && host.ends_with(domain) && host[host.size() - domain.size() - 1] == '.';
}

} // namespace

std::string Address::withoutFragment() const {
    // An opaque address gets no added "//"; if it had one, it is still part of the path.
    if (scheme != "http" && scheme != "https") return scheme + ":" + authority + path + query;
    return scheme + "://" + authority + path + query;
}

std::optional<Address> parseAddress(std::string_view url) {
    if (url.size() > 8192 || hasControl(url) || url.find(' ') != std::string_view::npos) return std::nullopt;
    Address a;
    if (!schemeOf(url, a.scheme)) return std::nullopt;
    std::string_view rest = url.substr(a.scheme.size() + 1);
    // The fragment is cut before the query, because a '?' after '#' belongs to the fragment. Both
    // go before the path is looked for, so a slash inside a query is not taken for its start.
    if (const size_t h = rest.find('#'); h != std::string_view::npos) {
        a.fragment = std::string(rest.substr(h));
        rest = rest.substr(0, h);
    }
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        a.query = std::string(rest.substr(q));
        rest = rest.substr(0, q);
    }
    if (a.scheme != "http" && a.scheme != "https") {
        a.path = std::string(rest); // opaque: another program's callback address
        return a;
    }
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    const size_t slash = rest.find('/');
    a.authority = std::string(rest.substr(0, slash));
    a.path = slash == std::string_view::npos ? "/" : normalisePath(rest.substr(slash));
    std::string_view hostPort = a.authority;
    // The host follows the last '@'; what precedes it is user information and must not be read as
    // the host.
    if (const size_t at = hostPort.rfind('@'); at != std::string_view::npos) hostPort.remove_prefix(at + 1);
    // A bracketed IPv6 host contains colons, so it ends at ']' and not at the first ':'.
    // "[::1]:80" gives "[::1]".
    if (hostPort.starts_with('[')) {
        const size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        a.host = lower(hostPort.substr(0, close + 1));
    } else {
        a.host = lower(hostPort.substr(0, hostPort.find(':')));
    }
    if (a.host.empty()) return std::nullopt;
    return a;
}

std::optional<std::string> resolve(const std::string& base, std::string_view ref) {
    ref = trim(ref);
    if (ref.size() > 8192 || hasControl(ref)) return std::nullopt;
    std::string scheme;
    // A reference with its own scheme stands alone, and the base is not consulted.
    if (schemeOf(ref, scheme)) {
        auto a = parseAddress(ref);
        return a ? std::optional<std::string>(a->full()) : std::nullopt;
    }
    auto b = parseAddress(base);
    if (!b || (b->scheme != "http" && b->scheme != "https")) return std::nullopt;
    if (ref.starts_with("//")) {
        auto a = parseAddress(b->scheme + ":" + std::string(ref));
        return a ? std::optional<std::string>(a->full()) : std::nullopt;
    }
    Address r = *b;
    r.fragment.clear();
    std::string_view rest = ref;
    std::string frag, query;
    if (const size_t h = rest.find('#'); h != std::string_view::npos) {
        frag = std::string(rest.substr(h));
        rest = rest.substr(0, h);
    }
    const size_t q = rest.find('?');
    if (q != std::string_view::npos) {
        query = std::string(rest.substr(q));
        rest = rest.substr(0, q);
    }
    if (!rest.empty()) {
        if (rest.front() == '/') {
            r.path = normalisePath(rest);
        } else {
            // Keeps the base path up to and including its last slash, so the reference replaces
            // the final segment.
            const std::string dir = b->path.substr(0, b->path.rfind('/') + 1);
            r.path = normalisePath(dir + std::string(rest));
        }
        // A reference with a path drops the base's query even when it brings none of its own.
        r.query = query;
    } else if (q != std::string_view::npos) {
        r.query = query;
    }
    r.fragment = frag;
    // Parsing the joined address again applies the length and space checks to the whole, which the
    // reference alone did not get.
    auto checked = parseAddress(r.full());
    return checked ? std::optional<std::string>(checked->full()) : std::nullopt;
}

// Returns true when the cookie was stored or deleted. Each false return comes before cookies_ is
// touched, so a refused cookie leaves the jar as it was.
bool CookieJar::store(const std::string& url, std::string_view setCookie) {
    if (setCookie.size() > kMaxCookieBytes) return false;
    const auto a = parseAddress(url);
    if (!a || a->host.empty()) return false;
    std::vector<std::string_view> parts;
    // The <= lets an empty input still yield one empty part, so parts[0] below is always there.
    for (size_t i = 0; i <= setCookie.size();) {
        size_t j = setCookie.find(';', i);
        if (j == std::string_view::npos) j = setCookie.size();
        parts.push_back(trim(setCookie.substr(i, j - i)));
        i = j + 1;
    }
    const size_t eq = parts[0].find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    Cookie c;
    c.name = std::string(trim(parts[0].substr(0, eq)));
    c.value = std::string(trim(parts[0].substr(eq + 1)));
    if (hasControl(c.name) || hasControl(c.value)) return false;
    c.domain = a->host;
    // The default path is the directory of the address: "/a/b" gives "/a", and "/a" gives "/", as
    // at least one character is kept.
    c.path = a->path.substr(0, std::max<size_t>(1, a->path.rfind('/')));
    bool remove = false;
    for (size_t i = 1; i < parts.size(); ++i) {
        const size_t e = parts[i].find('=');
        const std::string key = lower(trim(parts[i].substr(0, e)));
        const std::string_view val = e == std::string_view::npos ? std::string_view() : trim(parts[i].substr(e + 1));
        if (key == "domain" && !val.empty()) {
            std::string d = lower(val);
            // One leading dot is dropped, so ".shop.test" and "shop.test" mean the same. A Domain
            // attribute also opens the cookie to subdomains by clearing hostOnly.
            if (d.front() == '.') d.erase(0, 1);
            if (d.empty() || !domainMatch(a->host, d)) return false; // another site's cookie
            c.domain = d;
            c.hostOnly = false;
        } else if (key == "path" && val.starts_with('/')) {
            c.path = std::string(val);
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "max-age" && !val.empty()) {
            char* end = nullptr;
            const std::string v(val);
            const long n = std::strtol(v.c_str(), &end, 10);
            // Deletion needs the whole value to be a number of zero or less: "0" deletes, while
            // "0x" is ignored because parsing stops early.
            if (end && *end == 0 && n <= 0) remove = true;
        }
    }
    if (c.secure && a->scheme != "https") return false;
    // Name, domain and path together identify a cookie. Removing the old one before the size check
    // means a replacement does not push out another cookie, and it moves to the newest end.
    std::erase_if(cookies_,
                  [&](const Cookie& o) { return o.name == c.name && o.domain == c.domain && o.path == c.path; });
    if (remove) return true;
    if (cookies_.size() >= kMaxCookies) cookies_.erase(cookies_.begin()); // the oldest goes
    cookies_.push_back(std::move(c));
    return true;
}

std::string CookieJar::header(const std::string& url) const {
    const auto a = parseAddress(url);
    if (!a) return {};
    std::string out;
    for (const auto& c : cookies_) {
        // A host-only cookie needs the exact host; the others also go to subdomains.
        if (c.hostOnly ? a->host != c.domain : !domainMatch(a->host, c.domain)) continue;
        // Cookie path "/a" covers "/a" and "/a/b" but not "/ab". The index stays in range because
        // the path starts with c.path and is not equal to it, so it is longer.
        if (!(a->path == c.path ||
              (a->path.starts_with(c.path) && (c.path.back() == '/' || a->path[c.path.size()] == '/'))))
            continue;
        if (c.secure && a->scheme != "https") continue;
        if (!out.empty()) out += "; ";
        out += c.name + "=" + c.value;
    }
    return out;
}

namespace {

// Case-insensitive find of an ASCII needle.
size_t ifind(std::string_view hay, std::string_view needle, size_t from = 0) {
    // The needle must already be lower case, since only the searched text is lowered.
    if (needle.empty() || hay.size() < needle.size()) return std::string_view::npos;
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t k = 0;
        while (k < needle.size() && std::tolower(static_cast<unsigned char>(hay[i + k])) == needle[k])
            ++k;
        if (k == needle.size()) return i;
    }
    return std::string_view::npos;
}

// The value of a tag's attribute (quoted or not), or nothing.
std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    size_t i = 0;
    while ((i = ifind(tag, name, i)) != std::string_view::npos) {
        // Needs whitespace before the name, so "content" is not found inside "data-content".
        const bool boundary = i > 0 && (tag[i - 1] == ' ' || tag[i - 1] == '\t' || tag[i - 1] == '\n');
        size_t j = i + name.size();
        // Moves past this hit first, so a rejected one is not found again.
        i = j;
        while (j < tag.size() && tag[j] == ' ')
            ++j;
        if (!boundary || j >= tag.size() || tag[j] != '=') continue;
        ++j;
        while (j < tag.size() && tag[j] == ' ')
            ++j;
        if (j >= tag.size()) return std::string();
        if (tag[j] == '"' || tag[j] == '\'') {
            const size_t end = tag.find(tag[j], j + 1);
            // A missing closing quote takes the rest of the tag as the value.
            return std::string(tag.substr(j + 1, (end == std::string_view::npos ? tag.size() : end) - j - 1));
        }
        size_t end = j;
        while (end < tag.size() && tag[end] != ' ' && tag[end] != '\t' && tag[end] != '/')
            ++end;
        return std::string(tag.substr(j, end - j));
    }
    return std::nullopt;
}

// Decodes in one pass, so output is not read again: "&amp;lt;" becomes "&lt;", not "<". Unlisted
// entities stay as written.
std::string decodeEntities(std::string_view s) {
    static const std::pair<std::string_view, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (size_t i = 0; i < s.size();) {
        bool done = false;
        if (s[i] == '&')
            for (const auto& [name, c] : kEntities)
                if (s.substr(i).starts_with(name)) {
                    out += c;
                    i += name.size();
                    done = true;
                    break;
                }
        if (!done) out += s[i++];
    }
    return out;
}

} // namespace

PageInfo scanPage(std::string_view html) {
    PageInfo info;
    if (const size_t t = ifind(html, "<title"); t != std::string_view::npos) {
        const size_t open = html.find('>', t);
        // When the opening tag has no '>', open is npos and is passed on as the not-found result.
        const size_t close = open == std::string_view::npos ? open : ifind(html, "</title", open);
        if (close != std::string_view::npos) {
            std::string title = decodeEntities(trim(html.substr(open + 1, close - open - 1)));
            if (title.size() > 1024) title.resize(1024);
            info.title = std::move(title);
        }
    }
    // The step of 5 is the length of "<meta", so the search resumes behind the tag name.
    for (size_t m = 0; (m = ifind(html, "<meta", m)) != std::string_view::npos; m += 5) {
        const size_t end = html.find('>', m);
        if (end == std::string_view::npos) break;
        const std::string_view tag = html.substr(m + 5, end - m - 5);
        const auto equiv = attribute(tag, "http-equiv");
        if (!equiv || lower(trim(*equiv)) != "refresh") continue;
        const auto content = attribute(tag, "content");
        if (!content) continue;
        // Reads values such as "5; URL='/next'": the delay is 5, then the separator, the "url"
        // word, the '=' and the quotes are peeled off, leaving "/next". Without a "url" part
        // refreshUrl stays empty, which the navigator takes as the same page.
        std::string_view c = trim(*content);
        size_t k = 0;
        while (k < c.size() && (std::isdigit(static_cast<unsigned char>(c[k])) || c[k] == '.'))
            ++k;
        if (k == 0 || k > 9) continue; // a refresh without a delay is not one
        info.refreshDelaySec = std::strtod(std::string(c.substr(0, k)).c_str(), nullptr);
        c = trim(c.substr(k));
        if (!c.empty() && (c.front() == ';' || c.front() == ',')) c = trim(c.substr(1));
        if (ifind(c, "url") == 0) {
            c = trim(c.substr(3));
            if (!c.empty() && c.front() == '=') c = trim(c.substr(1));
            // The size test keeps a lone quote from counting as both ends of a pair.
            if (c.size() >= 2 && (c.front() == '\'' || c.front() == '"') && c.back() == c.front())
                c = c.substr(1, c.size() - 2);
            info.refreshUrl = decodeEntities(c);
        }
        info.refresh = true;
        break; // the first refresh counts
    }
    return info;
}

} // namespace vq::ui::web
