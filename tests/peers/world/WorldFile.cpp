/*
 * Turns the world's text into entries and back, and escapes values for XML. readWorld() loads a
 * file and leaves the reading to parseWorld(), which splits each line into words, decodes the
 * values and checks the entry before keeping it. worldText() goes the other way through encode(),
 * so that spaces and percent signs survive a round trip. Faults travel as a false return with the
 * text in an optional error string.
 */
#include "WorldFile.h"

#include <fstream>
#include <sstream>

namespace vq::peers {

namespace {

// One pass from left to right, so decoded text is not decoded again: "%2520" becomes "%20", not a
// space. Any other percent sign, such as a "%2" at the end, stays as it is.
std::string decode(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v.compare(i, 3, "%20") == 0) {
            out += ' ';
            i += 2;
        } else if (v.compare(i, 3, "%25") == 0) {
            out += '%';
            i += 2;
        } else {
            out += v[i];
        }
    }
    return out;
}

// The percent sign must be escaped too, or a value that really holds "%20" would come back as a
// space.
std::string encode(const std::string& v) {
    std::string out;
    for (char c : v) {
        if (c == '%')
            out += "%25";
        else if (c == ' ')
            out += "%20";
        else
            out += c;
    }
    return out;
}

// Returns false so that a caller can report and leave in one statement; error may be null.
bool fault(int line, const std::string& what, std::string* error) {
    if (error) *error = "line " + std::to_string(line) + ": " + what;
    return false;
}

} // namespace

std::string WorldEntry::get(const std::string& key, const std::string& otherwise) const {
    auto it = fields.find(key);
    return it == fields.end() ? otherwise : it->second;
}

bool parseWorld(const std::string& text, World* out, std::string* error) {
    // Filled apart from *out, which is assigned only at the end, so a failed parse leaves the
    // caller's world untouched.
    World w;
    bool haveAccount = false;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        WorldEntry e;
        // Reading by words skips leading blanks, so an indented '#' starts a comment too. After
        // the kind word a '#' is an ordinary character.
        if (!(words >> e.kind) || e.kind[0] == '#') continue;
        for (std::string word; words >> word;) {
            const size_t eq = word.find('=');
            // The first '=' splits the word, so "a=b=c" gives the key a and the value "b=c". An
            // empty value is accepted here.
            if (eq == 0 || eq == std::string::npos) return fault(number, "not KEY=VALUE: " + word, error);
            if (!e.fields.emplace(word.substr(0, eq), decode(word.substr(eq + 1))).second)
                return fault(number, "twice: " + word.substr(0, eq), error);
        }
        const char* required[2] = {nullptr, nullptr};
        if (e.kind == "account") {
            if (haveAccount) return fault(number, "a second account", error);
            haveAccount = true;
            required[0] = "name";
            required[1] = "password";
        } else if (e.kind == "camera") {
            required[0] = "serial";
            required[1] = "name";
        } else {
            return fault(number, "unknown entry " + e.kind, error);
        }
        // get() gives an empty string for a missing key, so "name=" and no name at all fail alike.
        for (const char* key : required)
            if (e.get(key).empty()) return fault(number, std::string("no ") + key, error);
        if (e.kind == "account")
            w.account = std::move(e);
        else
            w.cameras.push_back(std::move(e));
    }
    // The number is that of the last line read, or 0 for an empty text.
    if (!haveAccount) return fault(number, "no account", error);
    *out = std::move(w);
    return true;
}

bool readWorld(const std::string& path, World* out, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    if (parseWorld(ss.str(), out, error)) return true;
    if (error) *error = path + ", " + *error;
    return false;
}

// Writes the account first and each entry's fields in the map's key order, so the source's
// comments and layout are not kept.
std::string worldText(const World& w) {
    std::string out;
    auto put = [&](const WorldEntry& e) {
        out += e.kind;
        for (const auto& [k, v] : e.fields)
            out += " " + k + "=" + encode(v);
        out += "\n";
    };
    put(w.account);
    for (const WorldEntry& c : w.cameras)
        put(c);
    return out;
}

// Escapes character by character, so the '&' of an entity just written is not escaped again. The
// name goes in unescaped and must already be a valid element name.
std::string xmlElement(const std::string& name, const std::string& text) {
    std::string out = "<" + name + ">";
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out + "</" + name + ">";
}

} // namespace vq::peers
