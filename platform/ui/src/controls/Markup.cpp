/*
 * Turns a small tag language into a flat list of runs: text, links and images. parse() walks from
 * one '<' to the next, keeping the open link's target as its only state, and sends text through
 * addText(). Input is never rejected: whatever does not read as a tag comes out as literal text.
 */
#include "ui/controls/Markup.h"

#include <charconv>

namespace vq::ui::markup {

namespace {

// Text joins the last run when kind and target match, so pieces split by the parser come out as
// one run. Empty pieces, such as those between two adjacent tags, add nothing.
void addText(std::vector<MarkupRun>& runs, MarkupRun::Kind kind, std::string_view s, const std::string& target) {
    if (s.empty()) return;
    if (!runs.empty() && runs.back().kind == kind && runs.back().target == target) {
        runs.back().text.append(s);
        return;
    }
    MarkupRun r;
    r.kind = kind;
    r.text = std::string(s);
    r.target = target;
    runs.push_back(std::move(r));
}

std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ')
            ++i;
        const size_t start = i;
        while (i < s.size() && s[i] != ' ')
            ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Three characters at most, so the value can't overflow. The whole word must be used: "12x" fails,
// while "-5" reads and is left to the caller's range checks.
bool number(std::string_view s, int& out) {
    if (s.empty() || s.size() > 3) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// The image of "<i ...>" when its words read, else false.
bool readImage(std::string_view body, MarkupRun& r) {
    const auto w = words(body);
    if (w.size() < 2 || w.size() > 4 || w[0] != "i") return false;
    r.kind = MarkupRun::Kind::Image;
    r.image = std::string(w[1]);
    r.parts = 1;
    r.index = 0;
    if (w.size() >= 3 && (!number(w[2], r.parts) || r.parts < 1 || r.parts > kMaxImageParts)) return false;
    // The index counts from 0 and must be below parts: "i pic 4 3" is the last part of four, "i
    // pic 4 4" is refused. With fewer words it stays 0.
    if (w.size() == 4 && (!number(w[3], r.index) || r.index < 0 || r.index >= r.parts)) return false;
    return true;
}

} // namespace

std::vector<MarkupRun> parse(std::string_view text) {
    std::vector<MarkupRun> runs;
    bool inLink = false;
    std::string target;
    size_t i = 0;
    while (i < text.size()) {
        const MarkupRun::Kind kind = inLink ? MarkupRun::Kind::Link : MarkupRun::Kind::Text;
        const size_t lt = text.find('<', i);
        if (lt == std::string_view::npos) {
            addText(runs, kind, text.substr(i), target);
            break;
        }
        addText(runs, kind, text.substr(i, lt - i), target);
        const size_t gt = text.find('>', lt + 1);
        if (gt == std::string_view::npos || gt - lt - 1 > kMaxTagBytes) {
            addText(runs, kind, text.substr(lt, 1), target); // a lone '<' is text
            // Only the '<' is consumed, so scanning resumes right behind it. "1 < 2" is added in
            // three pieces that addText() joins again.
            i = lt + 1;
            continue;
        }
        const std::string_view body = text.substr(lt + 1, gt - lt - 1);
        MarkupRun image;
        // Links don't nest: a second opening tag inside a link falls through to literal text, as
        // does "/a" outside one. A link left open runs to the end of the input.
        if (!inLink && (body == "a" || body.rfind("a ", 0) == 0)) {
            inLink = true;
            const auto w = words(body.substr(1));
            target = w.empty() ? std::string() : std::string(w[0]);
        } else if (inLink && body == "/a") {
            inLink = false;
            target.clear();
        } else if (readImage(body, image)) {
            runs.push_back(std::move(image));
        } else {
            addText(runs, kind, text.substr(lt, gt - lt + 1), target);
        }
        i = gt + 1;
    }
    return runs;
}

std::string plainText(const std::vector<MarkupRun>& runs) {
    std::string out;
    for (const auto& r : runs)
        if (r.kind != MarkupRun::Kind::Image) out += r.text;
    return out;
}

} // namespace vq::ui::markup
