/*
 * Splits a received HTTP answer into version, status, reason and body for the caller's buffers.
 * parseResponse clears the outputs, has LineReader take the status line apart, and then searches
 * the whole answer for the blank line before the body. It works on views bounded by the given
 * length, so the answer needs no terminator. A refused status line leaves the outputs cleared.
 */
#include "fwupdate/ResponseParse.h"

#include <algorithm>
#include <string_view>

#include "fwupdate/Output.h"

namespace fwupdate {

namespace {

// The white space of scanf's %s and %d.
bool space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the status line as "HTTP/%s %d %s" would, never beyond the line.
class LineReader {
public:
    explicit LineReader(std::string_view line) : line_(line) {}
    bool literal(std::string_view text) {
        // A line shorter than the text yields a shorter piece and so no match; the position moves
        // only on a match.
        if (line_.substr(at_, text.size()) != text) return false;
        at_ += text.size();
        return true;
    }
    std::string_view word() {
        skipSpace();
        const size_t start = at_;
        while (at_ < line_.size() && !space(line_[at_]))
            ++at_;
        return line_.substr(start, at_ - start);
    }
    // A signed decimal that fits 32 bits.
    bool number(int32_t& value) {
        skipSpace();
        bool negative = false;
        if (at_ < line_.size() && (line_[at_] == '+' || line_[at_] == '-')) negative = line_[at_++] == '-';
        int64_t v = 0;
        size_t digits = 0;
        for (; at_ < line_.size() && line_[at_] >= '0' && line_[at_] <= '9'; ++at_, ++digits) {
            v = v * 10 + (line_[at_] - '0');
            // Tested after each digit, so the 64-bit value cannot overflow: 4294967496 is refused
            // at its tenth digit.
            if (v > INT32_MAX) return false;
        }
        if (digits == 0) return false;
        value = static_cast<int32_t>(negative ? -v : v);
        return true;
    }

private:
    void skipSpace() {
        while (at_ < line_.size() && space(line_[at_]))
            ++at_;
    }
    std::string_view line_;
    size_t at_ = 0;
};

} // namespace

int32_t parseResponse(const char* answer, int32_t length, const ResponseOutputs& o) {
    clearCount(o.status);
    clearOutput(o.reason, o.reasonSize);
    clearOutput(o.version, o.versionSize);
    clearOutput(o.spare1, o.spare1Size);
    clearOutput(o.spare2, o.spare2Size);
    clearCount(o.bodyLength);
    clearCount(o.copied);
    clearOutput(o.body, o.bodySize);
    // The 5 is the length of "HTTP/". A negative length is stopped here too, before the cast to
    // size_t would make it huge.
    if (!answer || length < 5) return -1;
    const std::string_view all(answer, static_cast<size_t>(length));
    const size_t lineEnd = all.find("\r\n");
    if (lineEnd == std::string_view::npos) return -1;
    LineReader line(all.substr(0, std::min<size_t>(lineEnd + 2, kStatusLineMax)));
    int32_t status = 0;
    if (!line.literal("HTTP/")) return -1;
    const std::string_view version = line.word();
    // White space is skipped only within this line, so "HTTP/" followed by CR LF has no version
    // even if the next line has text.
    if (version.empty() || !line.number(status) || status <= 0) return -1;
    // One word only: "404 Not Found" gives "Not". A missing reason is empty and no error.
    const std::string_view reason = line.word();
    if (o.status) *o.status = status;
    copyText(o.reason, o.reasonSize, reason);
    copyText(o.version, o.versionSize, version);
    // The blank line may begin at the status line's own end: "HTTP/1.1 200\r\n\r\nx" has it at 12,
    // so the body starts at 16.
    const size_t blank = all.find("\r\n\r\n");
    if (blank == std::string_view::npos) return 0;
    const size_t start = blank + 4;
    // Counts the bytes present in the answer, not what a Content-Length header says.
    if (o.bodyLength) *o.bodyLength = static_cast<int32_t>(all.size() - start);
    const size_t n = copyBytes(o.body, o.bodySize, all.data() + start, all.size() - start);
    if (o.copied) *o.copied = static_cast<int32_t>(n);
    return 0;
}

} // namespace fwupdate
