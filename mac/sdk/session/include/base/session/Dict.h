#pragma once
// The dictionary value type of the camera SDK: a small tagged value (none, text, integer, real,
// boolean, nested dictionary, list) and a text-keyed map of them. The SIP records keep text to
// text; callers' dictionaries (handed back with answers) may nest.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vq::sdk {

class Value;
using Dict = std::map<std::string, Value, std::less<>>;
using List = std::vector<Value>;

class Value {
public:
    Value() = default;
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(const char* s) : v_(std::string(s ? s : "")) {}
    Value(int v) : v_(static_cast<int64_t>(v)) {}
    Value(int64_t v) : v_(v) {}
    Value(double v) : v_(v) {}
    Value(bool v) : v_(v) {}
    Value(Dict d) : v_(std::make_shared<Dict>(std::move(d))) {}
    Value(List l) : v_(std::make_shared<List>(std::move(l))) {}

    bool isNone() const { return std::holds_alternative<std::monostate>(v_); }
    bool isText() const { return std::holds_alternative<std::string>(v_); }
    bool isInt() const { return std::holds_alternative<int64_t>(v_); }
    bool isReal() const { return std::holds_alternative<double>(v_); }
    bool isBool() const { return std::holds_alternative<bool>(v_); }
    bool isDict() const { return std::holds_alternative<std::shared_ptr<Dict>>(v_); }
    bool isList() const { return std::holds_alternative<std::shared_ptr<List>>(v_); }

    // Null when the value is of another kind.
    const std::string* text() const { return std::get_if<std::string>(&v_); }
    const Dict* dict() const;
    const List* list() const;
    std::optional<int64_t> integer() const;
    std::optional<double> real() const;
    std::optional<bool> boolean() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    // Nested containers are held by pointer so the map can hold its own value type; copies share
    // nothing observable because the accessors hand out only const views.
    std::variant<std::monostate, std::string, int64_t, double, bool, std::shared_ptr<Dict>, std::shared_ptr<List>> v_;
};

// The text stored under key, or null when the key is absent or its value is not text.
const std::string* textFor(const Dict& d, std::string_view key);
// The same as an optional copy.
std::optional<std::string> optTextFor(const Dict& d, std::string_view key);
bool hasKey(const Dict& d, std::string_view key);
// A value as the text it is written as: a text unchanged, an integer or a finite real in its
// decimal text ("3", "2.5"); nothing for any other kind.
std::optional<std::string> valueText(const Value& v);

} // namespace vq::sdk
