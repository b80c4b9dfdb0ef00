/*
 * Keeps user settings as key and value texts, in a file or, in the second class, in memory alone.
 * The file version loads everything in its constructor, serves reads and changes from a map under
 * a mutex, and touches the disk again only in flush(). The file is a header line followed by one
 * escaped line per entry. Parsing accepts the whole text or nothing, and a file that does not
 * parse is moved aside so that the next flush can start afresh.
 */
#include "ui/services/UserDefaults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "foundation/UserFolders.h"

namespace vq::ui {
namespace {

constexpr const char* kHeaderLine = "Vistelo defaults 1";

// Escapes the characters that give the file its structure, so a raw tab or line feed in it is
// always a separator. The backslash is escaped too, or a backslash followed by the letter t in a
// value would come back as a tab.
void Escape(const std::string& in, std::string& out) {
    for (char c : in) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
}

// Reverses Escape over [begin, end) and refuses what Escape cannot have written: a raw tab or
// carriage return, an unknown escape, or a backslash with nothing after it. On failure out may
// hold part of the text.
bool Unescape(const std::string& in, size_t begin, size_t end, std::string& out) {
    out.clear();
    for (size_t i = begin; i < end; ++i) {
        char c = in[i];
        if (c != '\\') {
            if (c == '\r' || c == '\t') return false;
            out += c;
            continue;
        }
        // Steps onto the character after the backslash. The test keeps it from reading the
        // separator that stands at end.
        if (++i == end) return false;
        switch (in[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

// Stops as soon as the text passes the limit and still returns true, with tooLarge set and the
// text incomplete. False means the open or a read failed.
bool ReadWholeFile(const std::string& path, std::string& text, bool& tooLarge) {
    tooLarge = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
        if (text.size() > kDefaultsMaxFileBytes) {
            tooLarge = true;
            break;
        }
    }
    ::close(fd);
    return n >= 0;
}

// write() may take only part of the data, so the loop goes on from where it stopped, and starts
// the call again when a signal interrupted it.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// The map is sorted by key, so equal settings give the same bytes. An entry a with value b becomes
// the letter a, a tab, b and a line feed.
std::string FormatDefaults(const std::map<std::string, std::string>& values) {
    std::string out = kHeaderLine;
    out += '\n';
    for (const auto& [key, value] : values) {
        Escape(key, out);
        out += '\t';
        Escape(value, out);
        out += '\n';
    }
    return out;
}

namespace {

DefaultsError ParseDefaultsInto(const std::string& text, std::map<std::string, std::string>& values) {
    if (text.size() > kDefaultsMaxFileBytes) return DefaultsError::TooLarge;
    size_t headerEnd = text.find('\n');
    // The header is compared as a whole line, so a carriage return before its line feed or a
    // different version number makes the file damaged.
    if (headerEnd == std::string::npos || text.compare(0, headerEnd, kHeaderLine) != 0) return DefaultsError::Damaged;
    // Every line ends with a line feed: a file cut short shows as damaged.
    if (text.back() != '\n') return DefaultsError::Damaged;
    size_t pos = headerEnd + 1;
    std::string key, value;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        size_t tab = text.find('\t', pos);
        // A tab beyond the end of the line belongs to a later entry, so this line has none of its
        // own.
        if (tab == std::string::npos || tab > end) return DefaultsError::Damaged;
        if (!Unescape(text, pos, tab, key) || !Unescape(text, tab + 1, end, value) || key.empty())
            return DefaultsError::Damaged;
        // FormatDefaults writes from a map and cannot repeat a key, so a duplicate means the file
        // was changed by something else.
        if (!values.emplace(key, value).second) return DefaultsError::Damaged;
        pos = end + 1;
    }
    return DefaultsError::Ok;
}

} // namespace

DefaultsError ParseDefaults(const std::string& text, std::map<std::string, std::string>& values) {
    values.clear();
    DefaultsError e = ParseDefaultsInto(text, values);
    if (e != DefaultsError::Ok) values.clear();
    return e;
}

FileUserDefaults::FileUserDefaults(const std::string& configFolder, const std::string& application)
    : folder_(configFolder), path_(configFolder + "/" + application + ".defaults") {
    std::string text;
    bool tooLarge = false;
    if (!ReadWholeFile(path_, text, tooLarge)) return; // nothing saved yet
    // The size is tested first, because a text cut off at the limit would otherwise be parsed and
    // reported as damaged.
    loadResult_ = tooLarge ? DefaultsError::TooLarge : ParseDefaults(text, values_);
    if (loadResult_ == DefaultsError::Ok) return;
    values_.clear();
    // Kept for a person to look at; the next flush writes a fresh file.
    std::string aside = path_ + ".damaged";
    // The rename replaces an earlier file set aside under the same name, so at most the latest
    // damaged one is kept.
    int renamed = std::rename(path_.c_str(), aside.c_str());
    std::fprintf(stderr, "user defaults: %s did not read (%s); %s\n", path_.c_str(), ErrorName(loadResult_),
                 renamed == 0 ? ("set aside as " + aside).c_str() : "could not be set aside");
    // Set after the message, which still names the exact reason. Callers see Damaged for an
    // oversized file as well.
    loadResult_ = DefaultsError::Damaged;
}

// Does not flush, so changes made since the last successful flush() are lost.
FileUserDefaults::~FileUserDefaults() = default;

std::optional<std::string> FileUserDefaults::text(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

// An empty key is ignored because the parser treats one as damage. Setting the value already held
// leaves dirty_ alone, so it causes no write.
void FileUserDefaults::setText(const std::string& key, const std::string& value) {
    if (key.empty()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    auto [it, inserted] = values_.emplace(key, value);
    if (!inserted) {
        if (it->second == value) return;
        it->second = value;
    }
    dirty_ = true;
}

void FileUserDefaults::remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (values_.erase(key)) dirty_ = true;
}

void FileUserDefaults::removeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!values_.empty()) dirty_ = true;
    values_.clear();
}

// Writes only after a change. dirty_ is cleared at the very end, so after a failure the next call
// tries again. The mutex is held throughout, so other threads wait while the disk is written.
DefaultsError FileUserDefaults::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dirty_) return DefaultsError::Ok;
    if (!foundation::MakeFolders(folder_)) return DefaultsError::NoFolder;
    std::string text = FormatDefaults(values_);
    if (text.size() > kDefaultsMaxFileBytes) return DefaultsError::TooLarge;
    // A temporary file of our own in the same folder, then one rename: a reader (or another
    // process flushing at the same time) sees one whole file or the other, never a mix.
    std::string tmp = path_ + ".XXXXXX";
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    if (fd < 0) return DefaultsError::WriteFailed;
    // The data is synced before the rename, so the final name does not come to point at contents
    // that have not reached the disk.
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    // close() stands first so that the descriptor is released even when an earlier step failed,
    // and its own error counts too.
    ok = ::close(fd) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), path_.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return DefaultsError::WriteFailed;
    }
    dirty_ = false;
    return DefaultsError::Ok;
}

std::optional<std::string> MemoryUserDefaults::text(const std::string& key) const {
    auto it = values.find(key);
    if (it == values.end()) return std::nullopt;
    return it->second;
}
// Takes an empty key, unlike the file version, and uses no lock.
void MemoryUserDefaults::setText(const std::string& key, const std::string& value) {
    values[key] = value;
}
void MemoryUserDefaults::remove(const std::string& key) {
    values.erase(key);
}
void MemoryUserDefaults::removeAll() {
    values.clear();
}
// Writes nothing; the count lets a caller see how often a flush was asked for.
DefaultsError MemoryUserDefaults::flush() {
    ++flushes;
    return DefaultsError::Ok;
}

} // namespace vq::ui
