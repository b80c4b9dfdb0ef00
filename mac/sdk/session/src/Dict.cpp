/*
 * Reads typed data out of variant values and out of dictionaries of them. A wrong type or a
 * missing key comes back as null or nullopt, not as an exception, so callers test the result.
 * Returned pointers borrow from the value or dictionary and are good only while it lives
 * unchanged.
 */
#include "session/Dict.h"

#include <charconv>
#include <cmath>

namespace vq::sdk {

const Dict* Value::dict() const {
    auto p = std::get_if<std::shared_ptr<Dict>>(&v_);
    return p ? p->get() : nullptr;
}

const List* Value::list() const {
    auto p = std::get_if<std::shared_ptr<List>>(&v_);
    return p ? p->get() : nullptr;
}

std::optional<int64_t> Value::integer() const {
    if (auto p = std::get_if<int64_t>(&v_)) return *p;
    return std::nullopt;
}

// An integer is widened, so 7 reads as 7.0, but integer() does not accept a real in return.
std::optional<double> Value::real() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (auto p = std::get_if<int64_t>(&v_)) return static_cast<double>(*p);
    return std::nullopt;
}

std::optional<bool> Value::boolean() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    return std::nullopt;
}

// The held types must agree first, so integer 1 and real 1.0 differ. Dictionaries and lists then
// compare by contents, not by pointer.
bool operator==(const Value& a, const Value& b) {
    if (a.v_.index() != b.v_.index()) return false;
    if (const Dict* da = a.dict()) return *da == *b.dict();
    if (const List* la = a.list()) return *la == *b.list();
    return a.v_ == b.v_;
}

// Null means either no such key or a value that is not text; hasKey tells the two apart.
const std::string* textFor(const Dict& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.text();
}

std::optional<std::string> optTextFor(const Dict& d, std::string_view key) {
    if (const std::string* t = textFor(d, key)) return *t;
    return std::nullopt;
}

bool hasKey(const Dict& d, std::string_view key) {
    return d.find(key) != d.end();
}

std::optional<std::string> valueText(const Value& v) {
    if (const std::string* t = v.text()) return *t;
    if (auto i = v.integer()) return std::to_string(*i);
    if (!v.isReal()) return std::nullopt;
    const double r = *v.real();
    if (!std::isfinite(r)) return std::nullopt;
    char buf[64];
    // The shortest text that reads back as the same number, never in exponent form.
    auto res = std::to_chars(buf, buf + sizeof buf, r, std::chars_format::fixed);
    // Fixed notation can outgrow the buffer: 1e300 needs 301 digits, so it yields no text.
    if (res.ec != std::errc()) return std::nullopt;
    return std::string(buf, res.ptr);
}

} // namespace vq::sdk
