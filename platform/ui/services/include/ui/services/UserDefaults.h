// User defaults: texts by key, kept in one file per application in the config folder.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ui/services/ServiceErrors.h"

namespace vq::ui {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    virtual std::optional<std::string> text(const std::string& key) const = 0;
    virtual void setText(const std::string& key, const std::string& value) = 0;
    virtual void remove(const std::string& key) = 0;
    virtual void removeAll() = 0;
    // Writes what changed since the last flush; Ok when nothing changed.
    virtual DefaultsError flush() = 0;
};

// The file's form, and its reader (fuzzed): a first line "Vistelo defaults 1", then one line per
// key in key order, key and value separated by a tab, each with \\ \t \n \r escaped.
inline constexpr size_t kDefaultsMaxFileBytes = 4u << 20;
std::string FormatDefaults(const std::map<std::string, std::string>& values);
DefaultsError ParseDefaults(const std::string& text, std::map<std::string, std::string>& values);

// The real store: <config folder>/<application>.defaults, read at construction, rewritten whole
// through a temporary file and a rename (mode 0600) at flush. A file that does not read is
// renamed to "<file>.damaged" and the store starts empty.
class FileUserDefaults final : public UserDefaults {
public:
    FileUserDefaults(const std::string& configFolder, const std::string& application);
    ~FileUserDefaults() override;

    std::optional<std::string> text(const std::string& key) const override;
    void setText(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;
    void removeAll() override;
    DefaultsError flush() override;

    const std::string& path() const { return path_; }
    // What reading the file at construction gave (Damaged: it was set aside).
    DefaultsError loadResult() const { return loadResult_; }

private:
    std::string folder_, path_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
    bool dirty_ = false;
    DefaultsError loadResult_ = DefaultsError::Ok;
};

// The double: in memory; counts flushes.
class MemoryUserDefaults final : public UserDefaults {
public:
    std::optional<std::string> text(const std::string& key) const override;
    void setText(const std::string& key, const std::string& value) override;
    void remove(const std::string& key) override;
    void removeAll() override;
    DefaultsError flush() override;

    std::map<std::string, std::string> values;
    int flushes = 0;
};

} // namespace vq::ui
