/*
 * Works out where an HTTP answer ends from the bytes received so far, as a state machine that
 * resumes where the previous call stopped. look repeats step until more bytes are needed or a
 * final phase is reached; step cuts out heads, chunk lines and trailer lines, and readHead picks
 * the phase that follows a head. Positions are offsets from the answer's first byte, so every call
 * must pass the same bytes again with the new ones appended. Once the phase is kDone or
 * kUntilClose, further calls change nothing.
 */
#include "fwupdate/AnswerEnd.h"

#include <cctype>
#include <string>

namespace fwupdate {

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// A decimal number of at most 18 digits and nothing else.
std::optional<uint64_t> decimal(std::string_view s) {
    // Eighteen digits stay below 10^18, so v cannot overflow 64 bits, nor can a position added to
    // it later.
    if (s.empty() || s.size() > 18) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

// A chunk-size line: at most 15 hex digits, then nothing, white space or extensions.
std::optional<uint64_t> chunkSize(std::string_view line) {
    uint64_t v = 0;
    size_t digits = 0;
    for (; digits < line.size(); ++digits) {
        const char c = line[digits];
        const int d = c >= '0' && c <= '9'   ? c - '0'
                      : c >= 'a' && c <= 'f' ? c - 'a' + 10
                      : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                             : -1;
        if (d < 0) break;
        v = v * 16 + static_cast<uint64_t>(d);
    }
    // Fifteen hex digits fill at most 60 bits. A longer run may have wrapped v in the loop, but it
    // is refused here before v is used. "1A;x=1" gives 1 * 16 + 10 = 26.
    if (digits == 0 || digits > 15) return std::nullopt;
    const std::string_view rest = line.substr(digits);
    if (!rest.empty() && rest.front() != ';' && rest.front() != ' ' && rest.front() != '\t') return std::nullopt;
    return v;
}

// The status of a status line "HTTP/x SSS ...", or nothing.
std::optional<int> statusOf(std::string_view line) {
    if (line.substr(0, 5) != "HTTP/") return std::nullopt;
    const size_t space = line.find(' ');
    // In "HTTP/1.1 200 OK" the space is at 8, so the line needs 12 characters. The digits are at 9
    // to 11, and index 12 must be a space or the line's end, which refuses "2000".
    if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
    const auto code = decimal(line.substr(space + 1, 3));
    if (!code || (line.size() > space + 4 && line[space + 4] != ' ')) return std::nullopt;
    return static_cast<int>(*code);
}

} // namespace

// step has already moved pos_ past the blank line, so end_ can be computed from it here. False
// means the status line was unreadable, and the phase is then left to the caller.
bool AnswerEnd::readHead(std::string_view head) {
    size_t lineEnd = head.find("\r\n");
    const auto status = statusOf(head.substr(0, lineEnd));
    if (!status) return false;
    bool chunked = false, otherCoding = false;
    std::optional<uint64_t> length;
    bool lengthsDiffer = false;
    // The head keeps the CR LF of its last line but not the blank line, so the loop ends when
    // nothing follows a line end.
    while (lineEnd != std::string_view::npos && lineEnd + 2 < head.size()) {
        const size_t start = lineEnd + 2;
        lineEnd = head.find("\r\n", start);
        const std::string_view line =
            head.substr(start, lineEnd == std::string_view::npos ? head.npos : lineEnd - start);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view name = line.substr(0, colon), value = trimmed(line.substr(colon + 1));
        if (equalsIgnoringCase(name, "Content-Length")) {
            const auto v = decimal(value);
            // Equal repeated lengths are accepted. "10" followed by "12", or a single unreadable
            // value, sets the flag for good, even if a readable length comes later.
            if (!v || (length && *length != *v)) lengthsDiffer = true;
            length = v;
        } else if (equalsIgnoringCase(name, "Transfer-Encoding")) {
            // The last coding decides: chunked last, the chunks end the body; anything else, the close.
            const size_t comma = value.rfind(',');
            const std::string_view last = trimmed(comma == std::string_view::npos ? value : value.substr(comma + 1));
            chunked = equalsIgnoringCase(last, "chunked");
            otherCoding = !chunked;
        }
    }
    // 101 is left out because it is a final answer: the connection changes protocol after it and
    // no second head follows.
    if (*status >= 100 && *status < 200 && *status != 101) {
        phase_ = Phase::kHead; // an interim answer: the real one follows
        return true;
    }
    // The order matters: a 304 with "Content-Length: 500" ends at its head, and a chunked answer
    // ignores any Content-Length.
    if (noBody_ || *status == 101 || *status == 204 || *status == 304) {
        phase_ = Phase::kDone;
        end_ = pos_;
    } else if (chunked) {
        phase_ = Phase::kChunkLine;
    } else if (otherCoding || lengthsDiffer || !length) {
        phase_ = Phase::kUntilClose;
    } else {
        phase_ = Phase::kBody;
        end_ = pos_ + *length;
    }
    return true;
}

bool AnswerEnd::step(std::string_view received) {
    switch (phase_) {
    case Phase::kHead: {
        // The blank line may be split between two receives, so the search backs up three bytes:
        // after 100 scanned bytes it resumes at 97, but never before pos_.
        const size_t from = scanned_ > pos_ + 3 ? scanned_ - 3 : pos_;
        const size_t blank = received.find("\r\n\r\n", from);
        if (blank == std::string_view::npos) {
            scanned_ = received.size();
            return false;
        }
        const std::string_view head = received.substr(pos_, blank + 2 - pos_);
        pos_ = blank + 4;
        scanned_ = pos_;
        if (!readHead(head)) phase_ = Phase::kUntilClose;
        return true;
    }
    case Phase::kBody:
        if (received.size() < end_) return false;
        phase_ = Phase::kDone;
        return true;
    case Phase::kChunkLine:
    case Phase::kTrailer: {
        const size_t lineEnd = received.find("\r\n", pos_);
        if (lineEnd == std::string_view::npos) {
            // An unfinished line waits for more bytes until over 1024 are pending. True is
            // returned only when the phase changed, otherwise look would loop without progress.
            if (received.size() - pos_ > kChunkLineMax) phase_ = Phase::kUntilClose;
            return phase_ == Phase::kUntilClose;
        }
        const std::string_view line = received.substr(pos_, lineEnd - pos_);
        if (line.size() > kChunkLineMax) {
            phase_ = Phase::kUntilClose;
            return true;
        }
        pos_ = lineEnd + 2;
        if (phase_ == Phase::kTrailer) {
            // Without trailer lines, the empty line directly after the zero chunk's line ends the
            // answer.
            if (line.empty()) {
                phase_ = Phase::kDone;
                end_ = pos_;
            }
            return true;
        }
        const auto size = chunkSize(line);
        if (!size) {
            phase_ = Phase::kUntilClose;
        } else if (*size == 0) {
            phase_ = Phase::kTrailer;
        } else {
            phase_ = Phase::kChunkData;
            // With "5", CR LF, "hello", CR LF starting at 100, pos_ is 103 and end_ 108, and the
            // next chunk line starts at 110.
            end_ = pos_ + *size;
        }
        return true;
    }
    case Phase::kChunkData:
        // Waiting for both bytes of the closing CR LF keeps a half-received one from being taken
        // for a malformed chunk.
        if (received.size() < end_ + 2) return false;
        if (received.substr(static_cast<size_t>(end_), 2) != "\r\n") {
            phase_ = Phase::kUntilClose;
            return true;
        }
        pos_ = static_cast<size_t>(end_) + 2;
        phase_ = Phase::kChunkLine;
        return true;
    case Phase::kDone:
    case Phase::kUntilClose:
        return false;
    }
    return false;
}

std::optional<size_t> AnswerEnd::look(std::string_view received) {
    // Each step moves forward over the bytes or changes the phase for good, so this ends.
    while (step(received)) {
    }
    // end_ counts from the first byte received, so the length includes any interim answers before
    // the final one.
    if (phase_ == Phase::kDone) return static_cast<size_t>(end_);
    return std::nullopt;
}

} // namespace fwupdate
