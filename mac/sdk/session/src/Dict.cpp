#include "session/Dict.h"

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

std::optional<double> Value::real() const {
    if (auto p = std::get_if<double>(&v_)) return *p;
    if (auto p = std::get_if<int64_t>(&v_)) return static_cast<double>(*p);
    return std::nullopt;
}

std::optional<bool> Value::boolean() const {
    if (auto p = std::get_if<bool>(&v_)) return *p;
    return std::nullopt;
}

bool operator==(const Value& a, const Value& b) {
    if (a.v_.index() != b.v_.index()) return false;
    if (const Dict* da = a.dict()) return *da == *b.dict();
    if (const List* la = a.list()) return *la == *b.list();
    return a.v_ == b.v_;
}

const std::string* textFor(const Dict& d, std::string_view key) {
    auto it = d.find(key);
    return it == d.end() ? nullptr : it->second.text();
}

std::optional<std::string> optTextFor(const Dict& d, std::string_view key) {
    if (const std::string* t = textFor(d, key)) return *t;
    return std::nullopt;
}

bool hasKey(const Dict& d, std::string_view key) { return d.find(key) != d.end(); }

} // namespace vq::sdk
