/*
 * Loads string tables from XML and answers lookups by text key or by numeric id. A locale name is
 * turned into a list of languages, and the first language whose table reads without error supplies
 * the keyed texts; the id texts come from a separate table in the program folder. Reading goes
 * from a bounded file read through the XML parser into a StringTable, which is left empty on
 * failure. FixedStrings gives the same lookups over a table it holds itself.
 */
#include "ui/services/Strings.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "XmlDocument.h"

namespace vq::ui {
namespace {

// Accepts 1 to 65535 in plain decimal digits. The limit of five characters keeps the sum at 99999
// or less, so it cannot overflow before the range check. Leading zeros pass: "00007" gives 7. On
// failure id is left as it was.
bool ParseId(const std::string& text, uint32_t& id) {
    if (text.empty() || text.size() > 5) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    id = value;
    return true;
}

// Appends to bytes without clearing it, so the caller passes an empty string. Going over the limit
// returns true with tooLarge set and bytes cut off partway, so tooLarge must be tested before
// bytes is used.
bool ReadFileBounded(const std::string& path, std::string& bytes, size_t limit, bool& tooLarge) {
    tooLarge = false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
        if (bytes.size() > limit) {
            tooLarge = true;
            return true;
        }
    }
    return !in.bad();
}

} // namespace

namespace {

// Fills the table while walking the document, so an error midway leaves the earlier entries in it.
// ParseStringTable wraps this call to clear them.
StringsError ParseStringTableInto(const std::string& bytes, StringTable& table) {
    if (bytes.size() > kStringTableMaxBytes) return StringsError::TooLarge;
    detail::XmlDocument doc(bytes);
    xmlNode* root = doc.root();
    if (!root || std::string(detail::Name(root)) != "strings" || root->ns) return StringsError::Malformed;
    detail::Attribute(root, "language", table.language);
    for (xmlNode* node = root->children; node; node = node->next) {
        // Text between the entries is skipped whatever it says, since indentation arrives as text
        // nodes. Other nodes, such as processing instructions, make the table malformed.
        if (node->type == XML_TEXT_NODE || node->type == XML_COMMENT_NODE) continue;
        if (node->type != XML_ELEMENT_NODE || std::string(detail::Name(node)) != "string")
            return StringsError::Malformed;
        std::string key, idText;
        bool hasKey = detail::Attribute(node, "key", key);
        bool hasId = detail::Attribute(node, "id", idText);
        // An entry needs a key, an id or both. With both, the same text is stored in the two maps.
        if ((!hasKey && !hasId) || (hasKey && key.empty())) return StringsError::Malformed;
        for (xmlNode* child = node->children; child; child = child->next)
            if (child->type != XML_TEXT_NODE && child->type != XML_CDATA_SECTION_NODE &&
                child->type != XML_COMMENT_NODE)
                return StringsError::Malformed;
        // Comments inside an entry drop out of its text: a<!-- x -->b is stored as "ab".
        std::string text = detail::OwnText(node);
        uint32_t id = 0;
        if (hasId && !ParseId(idText, id)) return StringsError::Malformed;
        // A second entry for the same key or id is a mistake in the table, not a choice.
        if (hasKey && !table.byKey.emplace(key, text).second) return StringsError::Malformed;
        if (hasId && !table.byId.emplace(id, text).second) return StringsError::Malformed;
    }
    return StringsError::Ok;
}

} // namespace

StringsError ParseStringTable(const std::string& bytes, StringTable& table) {
    table = StringTable{};
    StringsError e = ParseStringTableInto(bytes, table);
    if (e != StringsError::Ok) table = StringTable{};
    return e;
}

StringsError ReadStringTable(const std::string& path, StringTable& table) {
    table = StringTable{};
    std::string bytes;
    bool tooLarge = false;
    // A relative path would depend on the working directory, so it counts as missing without being
    // opened.
    if (path.empty() || path[0] != '/') return StringsError::Missing;
    if (!ReadFileBounded(path, bytes, kStringTableMaxBytes, tooLarge)) return StringsError::Missing;
    if (tooLarge) return StringsError::TooLarge;
    return ParseStringTable(bytes, table);
}

// LC_ALL wins over LC_MESSAGES, and that over LANG, as POSIX orders them. A variable that is set
// but empty counts as unset.
std::string UserLocaleName() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value) return value;
    }
    return {};
}

// Orders the languages from most to least specific, with English as the last resort. "de_DE.UTF-8"
// gives de_DE, de, en; "en_US" gives en_US, en; "C.UTF-8" gives only en.
std::vector<std::string> LanguageCandidates(const std::string& localeName) {
    std::vector<std::string> out;
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    // The name becomes part of a file path, so only letters and underscores pass; a slash or a dot
    // from the environment cannot reach it. A region written in digits, as in "es_419", fails too
    // and leaves just en.
    auto safe = [](const std::string& s) {
        if (s.empty() || s.size() > 16) return false;
        for (char c : s)
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
        return true;
    };
    if (name != "C" && name != "POSIX" && safe(name)) {
        out.push_back(name);
        size_t underscore = name.find('_');
        if (underscore != std::string::npos && underscore > 0) out.push_back(name.substr(0, underscore));
    }
    if (std::find(out.begin(), out.end(), "en") == out.end()) out.push_back("en");
    return out;
}

TableStrings::TableStrings(const std::string& resourcesFolder, const std::string& programFolder,
                           const std::string& localeName) {
    for (const std::string& language : LanguageCandidates(localeName)) {
        StringTable table;
        // A table that is missing, too large or malformed only moves the search on to the next
        // candidate. If none reads, keyed_ stays empty and text() returns its keys.
        if (ReadStringTable(resourcesFolder + "/strings/" + language + ".xml", table) == StringsError::Ok) {
            if (table.language.empty()) table.language = language;
            keyed_ = std::move(table);
            break;
        }
    }
    // By absolute path beside the program, never through a search path.
    libraryResult_ =
        programFolder.empty() ? StringsError::Missing : ReadStringTable(programFolder + "/language.xml", library_);
    if (libraryResult_ != StringsError::Ok) library_ = StringTable{};
}

// An unknown key comes back as its own text, so the caller has something to show.
std::string TableStrings::text(const std::string& key) const {
    auto it = keyed_.byKey.find(key);
    return it == keyed_.byKey.end() ? key : it->second;
}

// Returns the length in bytes and copies only when out is given, so a null out just asks for the
// size. A result of 0 can mean an unknown id or an entry with empty text.
size_t TableStrings::loadString(uint32_t id, std::string* out) const {
    auto it = library_.byId.find(id);
    if (it == library_.byId.end()) {
        if (out) out->clear();
        return 0;
    }
    if (out) *out = it->second;
    return it->second.size();
}

std::string FixedStrings::text(const std::string& key) const {
    auto it = table.byKey.find(key);
    return it == table.byKey.end() ? key : it->second;
}

size_t FixedStrings::loadString(uint32_t id, std::string* out) const {
    auto it = table.byId.find(id);
    if (it == table.byId.end()) {
        if (out) out->clear();
        return 0;
    }
    if (out) *out = it->second;
    return it->second.size();
}

} // namespace vq::ui
