// A profile (.ini) file's text as lines, read and changed by Win32's rules. Pure code: no files
// (the fuzz target and the tests drive it directly).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace w32::profile {

constexpr size_t kMaxFileBytes = 4u << 20;

class ProfileText {
public:
    // Lines end at LF; a CR before it is dropped. Names compare without regard to ASCII case, a
    // double-byte character (doubleByte: code page 936) as it stands.
    ProfileText(std::string_view text, bool doubleByte);

    // The value, spaces around it and one pair of enclosing quotes dropped; nothing when the
    // section or key is missing (the first of either counts).
    std::optional<std::string> get(std::string_view section, std::string_view key) const;
    std::vector<std::string> sections() const;
    std::vector<std::string> keys(std::string_view section) const;

    // Replaces the key's line, or adds it at the end of its section (made at the end as needed).
    void set(std::string_view section, std::string_view key, std::string_view value);
    void removeKey(std::string_view section, std::string_view key);
    void removeSection(std::string_view section);

    std::string text() const;

private:
    bool sameName(std::string_view a, std::string_view b) const;
    // The line index of the section's header, or -1.
    long findSection(std::string_view section) const;
    // The end of the section starting at header (the next header or the end).
    size_t sectionEnd(size_t header) const;
    bool keyOf(const std::string& line, std::string_view* key, std::string_view* value) const;
    std::vector<std::string> lines_;
    bool doubleByte_;
    bool crlf_ = false;
};

} // namespace w32::profile
