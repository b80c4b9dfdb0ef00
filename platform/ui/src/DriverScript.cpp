// The driver's script: one command a line, stopped at the first bad one with its number.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "ui/Driver.h"

namespace vq::ui {

namespace {

// Words of a line: blanks separate, "..." quotes (\" and \\ inside), '#' outside quotes ends it.
bool splitWords(const std::string& line, std::vector<std::string>& words, std::string& error) {
    std::string word;
    // inWord is kept apart from word being empty, so that "" yields an empty word instead of
    // nothing.
    bool inWord = false, quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // A backslash takes the next character as it is, whichever it is: \n inside quotes
            // gives the letter n, not a line break.
            if (c == '\\' && i + 1 < line.size()) {
                word += line[++i];
            } else if (c == '"') {
                quoted = false;
            } else {
                word += c;
            }
            continue;
        }
        if (c == '#') break;
        // Carriage return counts as a blank, so scripts with Windows line ends read the same.
        if (c == ' ' || c == '\t' || c == '\r') {
            if (inWord) words.push_back(std::exchange(word, {}));
            inWord = false;
            continue;
        }
        // Quotes may open in the middle of a word: ab"c d" is the single word abc d.
        inWord = true;
        if (c == '"')
            quoted = true;
        else
            word += c;
    }
    if (quoted) {
        error = "unterminated quote";
        return false;
    }
    if (inWord) words.push_back(word);
    return true;
}

// The whole text must be a finite number: "1.5s" leaves a rest, "nan" is not finite, and "1e999"
// overflows to infinity, so all three are refused. out is written even on failure and must not be
// used then.
bool number(const std::string& text, double& out) {
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0 && std::isfinite(out);
}

} // namespace

// w needs at least the command word; runScript skips lines without words before calling. On false,
// error_ says why.
bool Driver::runCommand(const std::vector<std::string>& w) {
    const std::string& cmd = w[0];
    auto args = [&](size_t min, size_t max) {
        // w[0] is the command itself, so the arguments number size() - 1. A wrong count gives, for
        // example, "'drag' takes 3 arguments" or "'waitfor' takes 1 to 2 arguments".
        if (w.size() - 1 >= min && w.size() - 1 <= max) return true;
        error_ = "'" + cmd + "' takes " +
                 (min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max)) + " argument" +
                 (max == 1 ? "" : "s");
        return false;
    };
    auto seconds = [&](size_t i, double fallback, double max, double& out) {
        // A missing argument takes the fallback and is not held against max.
        if (i >= w.size()) {
            out = fallback;
            return true;
        }
        if (!number(w[i], out) || out < 0 || out > max) {
            error_ = "'" + w[i] + "' is not a number of seconds from 0 to " + std::to_string(static_cast<int>(max));
            return false;
        }
        return true;
    };
    auto distance = [&](size_t i, double& out) {
        if (!number(w[i], out) || std::fabs(out) > 100000) {
            error_ = "'" + w[i] + "' is not a distance";
            return false;
        }
        return true;
    };
    error_.clear();
    if (cmd == "wait") {
        double sec;
        // The order matters: args must pass first, since the checks after it index into w. The
        // same holds for the commands below.
        if (!args(1, 1) || !seconds(1, 0, kMaxWaitSec, sec)) return false;
        advance(sec);
        return true;
    }
    if (cmd == "waitfor" || cmd == "waitgone") {
        double sec;
        if (!args(1, 2) || !seconds(2, kDefaultWaitForSec, kMaxWaitForSec, sec)) return false;
        const std::string path = w[1];
        const bool want = cmd == "waitfor";
        // A path that names nothing counts as not shown, so waitgone succeeds at once for a view
        // that does not exist, and waitfor goes on waiting until it is made.
        if (waitUntil([&] { return isShown(path) == want; }, sec)) return true;
        if (app_.isTerminated()) return true; // the quit ended the wait; the script stops after it
        error_ = "timed out waiting for '" + path + "' to " + (want ? "show" : "go");
        return false;
    }
    if (cmd == "click" || cmd == "doubleclick" || cmd == "rightclick" || cmd == "hover") {
        if (!args(1, 1)) return false;
        if (cmd == "click") return click(w[1]);
        if (cmd == "doubleclick") return click(w[1], 2);
        if (cmd == "rightclick") return rightClick(w[1]);
        return hover(w[1]);
    }
    if (cmd == "drag") {
        double dx, dy;
        if (!args(3, 3) || !distance(2, dx) || !distance(3, dy)) return false;
        return drag(w[1], dx, dy);
    }
    if (cmd == "wheel") {
        double dy;
        if (!args(2, 2) || !distance(2, dy)) return false;
        return wheel(w[1], dy);
    }
    if (cmd == "type") {
        // With no text given, args(1, 1) fails and sets the message, so its false is returned
        // directly.
        if (w.size() < 2) return args(1, 1);
        // Words are joined by one blank each: type a   b types "a b". Quotes keep the blanks as
        // written.
        std::string text = w[1];
        for (size_t i = 2; i < w.size(); ++i)
            text += " " + w[i];
        return type(text);
    }
    if (cmd == "key") {
        if (!args(1, 5)) return false;
        const Key k = keyFromName(w[1]);
        if (k == Key::None) {
            error_ = "unknown key '" + w[1] + "'";
            return false;
        }
        unsigned mods = 0;
        // Modifiers may come in any order, and one named twice changes nothing, since the bits are
        // or-ed.
        for (size_t i = 2; i < w.size(); ++i) {
            if (w[i] == "shift")
                mods |= ShiftKey;
            else if (w[i] == "control")
                mods |= ControlKey;
            else if (w[i] == "option")
                mods |= OptionKey;
            else if (w[i] == "command")
                mods |= CommandKey;
            else {
                error_ = "unknown modifier '" + w[i] + "'";
                return false;
            }
        }
        return key(k, mods);
    }
    if (cmd == "close") {
        if (!args(1, 1)) return false;
        Window* win = window(w[1]);
        if (!win || !win->isVisible()) {
            error_ = "no shown window '" + w[1] + "'";
            return false;
        }
        win->performClose();
        return true;
    }
    if (cmd == "dump") {
        if (!args(1, 1)) return false;
        const std::string json = dump();
        // With file output off the command still checks its argument count and succeeds, but
        // writes nothing, not even to stdout.
        if (!fileOutput_) return true;
        if (w[1] == "-") {
            std::fwrite(json.data(), 1, json.size(), stdout);
            std::fflush(stdout);
            return true;
        }
        std::ofstream out(w[1], std::ios::binary | std::ios::trunc);
        // The stream buffers, so a failed write may show only at the flush; without it a full disk
        // could pass for success.
        if (!(out << json) || !out.flush()) {
            error_ = "cannot write '" + w[1] + "'";
            return false;
        }
        return true;
    }
    if (cmd == "quit") {
        if (!args(0, 0)) return false;
        // runScript notices the termination after this command and reads no further lines.
        app_.terminate();
        return true;
    }
    error_ = "unknown command '" + cmd + "'";
    return false;
}

Driver::ScriptResult Driver::runScript(std::istream& in) {
    ScriptResult r;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        // Blank and comment lines count as well, so the number matches the line in the file.
        ++number;
        std::vector<std::string> words;
        std::string error;
        if (!splitWords(line, words, error)) {
            r.ok = false;
            r.line = number;
            r.error = error;
            return r;
        }
        if (words.empty()) continue;
        if (!runCommand(words)) {
            r.ok = false;
            r.line = number;
            r.error = error_;
            return r;
        }
        // Only commands that succeeded are counted; the one that fails is not.
        ++r.commands;
        // A quit ends the script early without marking it as failed.
        if (app_.isTerminated()) break;
    }
    return r;
}

Driver::ScriptResult Driver::runScriptFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        ScriptResult r;
        r.ok = false;
        r.error = "cannot read '" + path + "'";
        return r;
    }
    return runScript(in);
}

Driver::ScriptResult Driver::runFromEnvironment(Application& app) {
    const char* path = std::getenv("VQ_UI_SCRIPT");
    // An unset or empty variable means no script: the result is a default one and no driver is
    // made.
    if (!path || !*path) return {};
    Driver driver(app);
    ScriptResult r = driver.runScriptFile(path);
    if (!r.ok) std::fprintf(stderr, "VQ_UI_SCRIPT %s:%d: %s\n", path, r.line, r.error.c_str());
    return r;
}

} // namespace vq::ui
