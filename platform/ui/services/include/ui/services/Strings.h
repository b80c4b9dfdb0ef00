// Texts of the interface: by localisation key and by numeric id, from string tables of ours.
//
// A table is an XML file:
//   <strings language="en">
//     <string key="kIpcamSystemAwakeFromSleep">The system woke from sleep.</string>
//     <string id="436">...</string>
//   </strings>
// Each <string> has a key, an id (decimal, 1 to 65535) or both. The program's resource library
// is such a table, "language.xml" beside the program; the tables by language are
// "<resources>/strings/<language>.xml".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/services/ServiceErrors.h"

namespace vq::ui {

struct StringTable {
    std::string language;
    std::map<std::string, std::string> byKey;
    std::map<uint32_t, std::string> byId;
};

inline constexpr size_t kStringTableMaxBytes = 8u << 20;
// The reader (fuzzed). No DTD, entity or network access.
StringsError ParseStringTable(const std::string& bytes, StringTable& table);
StringsError ReadStringTable(const std::string& path, StringTable& table);

class Strings {
public:
    virtual ~Strings() = default;
    // The text of the key; the key itself when the table lacks it.
    virtual std::string text(const std::string& key) const = 0;
    // As LoadString: the text's length with the text in *out, or 0 with *out empty when missing.
    virtual size_t loadString(uint32_t id, std::string* out) const = 0;
};

// The languages to try for a locale name ("zh_CN.UTF-8@x" -> "zh_CN", "zh"), then "en".
std::string UserLocaleName(); // LC_ALL, LC_MESSAGES, then LANG
std::vector<std::string> LanguageCandidates(const std::string& localeName);

// The real strings: the table of the user's language from <resources>/strings (English when
// there is none), and the program's language.xml for the numeric ids. Missing tables leave
// their lookups empty.
class TableStrings final : public Strings {
public:
    TableStrings(const std::string& resourcesFolder, const std::string& programFolder,
                 const std::string& localeName = UserLocaleName());
    std::string text(const std::string& key) const override;
    size_t loadString(uint32_t id, std::string* out) const override;

    // Reading language.xml by absolute path: Missing or Malformed is the case where the program
    // shows "Unable to load resource DLL!".
    StringsError libraryResult() const { return libraryResult_; }
    const std::string& language() const { return keyed_.language; }

private:
    StringTable keyed_, library_;
    StringsError libraryResult_ = StringsError::Missing;
};

// The text shown when language.xml cannot be loaded.
inline constexpr const char* kResourceLibraryFailureText = "Unable to load resource DLL!";

// The double: tables set by the test.
class FixedStrings final : public Strings {
public:
    std::string text(const std::string& key) const override;
    size_t loadString(uint32_t id, std::string* out) const override;
    StringTable table;
};

} // namespace vq::ui
