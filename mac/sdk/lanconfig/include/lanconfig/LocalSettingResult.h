#pragma once
// The result record of one LAN configuration reply: a flat map from element name to element text,
// one entry per name. The survey readers that make lists add one more entry, "RouterList": an
// ordered list of network records.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vq::lan {

// A dictionary of texts: request arguments, network records, attributes.
using LanDict = std::map<std::string, std::string>;

class LocalSettingResult {
public:
    static constexpr const char* kRouterList = "RouterList";

    LocalSettingResult() = default;
    explicit LocalSettingResult(LanDict fields) : fields_(std::move(fields)) {}

    bool has(const std::string& key) const {
        return fields_.count(key) != 0 || (key == kRouterList && routerList_.has_value());
    }
    // The text of an entry, or nothing.
    std::optional<std::string> get(const std::string& key) const {
        auto it = fields_.find(key);
        if (it == fields_.end()) return std::nullopt;
        return it->second;
    }
    // The text of an entry, or "" when absent.
    std::string value(const std::string& key) const { return get(key).value_or(std::string()); }
    void set(const std::string& key, const std::string& text) { fields_[key] = text; }
    void erase(const std::string& key) { fields_.erase(key); }

    const LanDict& fields() const { return fields_; }
    // Number of entries, the network list counting as one.
    size_t size() const { return fields_.size() + (routerList_ ? 1 : 0); }
    bool empty() const { return size() == 0; }

    const std::vector<LanDict>* routerList() const { return routerList_ ? &*routerList_ : nullptr; }
    void setRouterList(std::vector<LanDict> list) { routerList_ = std::move(list); }

    bool operator==(const LocalSettingResult&) const = default;

private:
    LanDict fields_;
    std::optional<std::vector<LanDict>> routerList_;
};

} // namespace vq::lan
