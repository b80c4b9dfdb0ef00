/*
 * Holds a profile as a list of lines and finds sections and keys by scanning that list afresh on
 * each call, with no index to keep in step. Lookups go from findSection to the header's line, then
 * over the lines up to sectionEnd, with keyOf splitting each one. Edits replace, insert or erase
 * single lines, so comments, blank lines and unknown text elsewhere survive, and text() joins the
 * list again. Where names repeat, the first match is the one read or changed.
 */
#include "ProfileFile.h"

namespace w32::profile {
namespace {

// The result is a view into s and lives no longer than the text behind it.
std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t'))
        ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t'))
        --e;
    return s.substr(b, e - b);
}

char Fold(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "[name]" with spaces around; the trimmed name.
bool HeaderOf(std::string_view line, std::string_view* name) {
    std::string_view t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    // The first closing bracket ends the name and the rest of the line is ignored: "[a] x" is the
    // section "a", and "[]" has an empty name.
    size_t close = t.find(']');
    if (close == std::string_view::npos) return false;
    *name = Trim(t.substr(1, close - 1));
    return true;
}

} // namespace

ProfileText::ProfileText(std::string_view text, bool doubleByte) : doubleByte_(doubleByte) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
            // One CR anywhere is enough to make text() end every line with CRLF.
            crlf_ = true;
        }
        lines_.emplace_back(line);
        // This steps over the LF, so "a\nb\n" gives two lines and no empty third. Without a final
        // LF, pos passes the end and the loop stops.
        pos = end + 1;
    }
}

bool ProfileText::sameName(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(a[i]);
        // The trail byte of a double-byte character can fall in the range of the ASCII letters.
        // Folding it would make two different characters equal, so both bytes must match exactly.
        if (doubleByte_ && c >= 0x81 && c <= 0xFE && i + 1 < a.size()) {
            if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
            ++i;
            continue;
        }
        if (Fold(a[i]) != Fold(b[i])) return false;
    }
    return true;
}

long ProfileText::findSection(std::string_view section) const {
    std::string_view wanted = Trim(section), name;
    for (size_t i = 0; i < lines_.size(); ++i)
        if (HeaderOf(lines_[i], &name) && sameName(name, wanted)) return static_cast<long>(i);
    return -1;
}

size_t ProfileText::sectionEnd(size_t header) const {
    std::string_view name;
    size_t i = header + 1;
    while (i < lines_.size() && !HeaderOf(lines_[i], &name))
        ++i;
    return i;
}

// The views point into line and are good only until that line changes. The first '=' splits, so "a
// = b=c" has the key "a" and the value "b=c"; comments, headers and lines without '=' are no keys.
bool ProfileText::keyOf(const std::string& line, std::string_view* key, std::string_view* value) const {
    std::string_view t = Trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '[') return false;
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    *key = Trim(t.substr(0, eq));
    *value = Trim(t.substr(eq + 1));
    return true;
}

std::optional<std::string> ProfileText::get(std::string_view section, std::string_view key) const {
    long header = findSection(section);
    if (header < 0) return std::nullopt;
    std::string_view wanted = Trim(key), k, v;
    for (size_t i = static_cast<size_t>(header) + 1, end = sectionEnd(static_cast<size_t>(header)); i < end; ++i) {
        if (!keyOf(lines_[i], &k, &v) || !sameName(k, wanted)) continue;
        // The length check keeps a value that is a single quote character from being taken as a
        // pair.
        if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
            v = v.substr(1, v.size() - 2);
        return std::string(v);
    }
    return std::nullopt;
}

std::vector<std::string> ProfileText::sections() const {
    std::vector<std::string> names;
    std::string_view name;
    for (const std::string& line : lines_)
        if (HeaderOf(line, &name)) names.emplace_back(name);
    return names;
}

std::vector<std::string> ProfileText::keys(std::string_view section) const {
    std::vector<std::string> names;
    long header = findSection(section);
    if (header < 0) return names;
    std::string_view k, v;
    for (size_t i = static_cast<size_t>(header) + 1, end = sectionEnd(static_cast<size_t>(header)); i < end; ++i)
        if (keyOf(lines_[i], &k, &v)) names.emplace_back(k);
    return names;
}

// The value is stored as given; spaces around it are dropped only when it is read back.
void ProfileText::set(std::string_view section, std::string_view key, std::string_view value) {
    std::string line = std::string(Trim(key)) + "=" + std::string(value);
    long header = findSection(section);
    if (header < 0) {
        // A blank line sets the new section off, unless the file is empty or already ends in one.
        if (!lines_.empty() && !Trim(lines_.back()).empty()) lines_.emplace_back();
        std::string title = "[";
        title.append(Trim(section)).append("]");
        lines_.push_back(std::move(title));
        lines_.push_back(line);
        return;
    }
    size_t end = sectionEnd(static_cast<size_t>(header));
    std::string_view wanted = Trim(key), k, v;
    // Tracks the last line with text, so a new key goes before the blank lines that close the
    // section. With "[a]", "x=1", "", "[b]" last ends at 1 and the key is inserted at index 2.
    size_t last = static_cast<size_t>(header);
    for (size_t i = static_cast<size_t>(header) + 1; i < end; ++i) {
        if (!Trim(lines_[i]).empty()) last = i;
        if (keyOf(lines_[i], &k, &v) && sameName(k, wanted)) {
            lines_[i] = line;
            return;
        }
    }
    lines_.insert(lines_.begin() + static_cast<long>(last) + 1, line);
}

void ProfileText::removeKey(std::string_view section, std::string_view key) {
    long header = findSection(section);
    if (header < 0) return;
    std::string_view wanted = Trim(key), k, v;
    for (size_t i = static_cast<size_t>(header) + 1, end = sectionEnd(static_cast<size_t>(header)); i < end; ++i)
        if (keyOf(lines_[i], &k, &v) && sameName(k, wanted)) {
            // The erase shifts the lines and makes end stale, so the loop must not go on.
            lines_.erase(lines_.begin() + static_cast<long>(i));
            return;
        }
}

void ProfileText::removeSection(std::string_view section) {
    long header = findSection(section);
    if (header < 0) return;
    size_t end = sectionEnd(static_cast<size_t>(header));
    // Comments and blank lines up to the next header go with the section.
    lines_.erase(lines_.begin() + header, lines_.begin() + static_cast<long>(end));
}

// The last line gets an ending too, so text that lacked one comes back longer even without an
// edit.
std::string ProfileText::text() const {
    std::string out;
    for (const std::string& line : lines_) {
        out += line;
        out += crlf_ ? "\r\n" : "\n";
    }
    return out;
}

} // namespace w32::profile
