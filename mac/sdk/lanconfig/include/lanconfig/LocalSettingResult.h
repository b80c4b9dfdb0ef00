#pragma once
// The result record of one LAN configuration reply: the SDK's dictionary, element name to element
// text, one entry per name. The survey readers that make lists add one more entry, "RouterList":
// a list of network records (dictionaries).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "session/Dict.h"

namespace vq::lan {

// Dictionaries of the LAN commands (arguments, network records, attributes): the SDK's own.
using LanDict = sdk::Dict;

class LocalSettingResult {
public:
    static constexpr const char* kRouterList = "RouterList";

    LocalSettingResult() = default;
    explicit LocalSettingResult(sdk::Dict fields) : fields_(std::move(fields)) {}

    bool has(const std::string& key) const { return sdk::hasKey(fields_, key); }
    // The text of an entry, or nothing (also for an entry that is not text).
    std::optional<std::string> get(const std::string& key) const { return sdk::optTextFor(fields_, key); }
    // The text of an entry, or "" when absent.
    std::string value(const std::string& key) const { return get(key).value_or(std::string()); }
    void set(const std::string& key, sdk::Value v) { fields_[key] = std::move(v); }
    void erase(const std::string& key) { fields_.erase(key); }

    const sdk::Dict& fields() const { return fields_; }
    size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }

    // The network list, when the record has one.
    std::optional<std::vector<sdk::Dict>> routerList() const;
    void setRouterList(const std::vector<sdk::Dict>& list);

    bool operator==(const LocalSettingResult&) const = default;

private:
    sdk::Dict fields_;
};

} // namespace vq::lan
