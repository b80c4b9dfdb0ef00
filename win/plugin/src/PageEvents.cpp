/*
 * Turns a control event into one piece of script and has the browser evaluate it on the page's
 * window object. Fire maps the id to a function name, WriteScriptCall builds the call in a fixed
 * buffer through ScriptText, and PutLocalText and PutLiteral convert and escape the text
 * arguments. An overflow sticks in ScriptText, so the writers append without checking and Finish
 * alone tells whether the text is usable.
 */
#include "PageEvents.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "BrowserFuncs.h"
#include "TextCodec/TextCodec.h"

namespace np {

namespace {

// Bounded appends into the caller's buffer; once one does not fit, the text is spoilt for good.
class ScriptText {
public:
    // The buffer stays the caller's. Its size must be at least 1, because Finish writes a
    // terminator even when nothing was put; both public writers check this first.
    ScriptText(char* out, size_t size) : out_(out), size_(size) {}
    void Put(char c) {
        if (!fits(1)) return;
        out_[used_++] = c;
    }
    void Put(const char* text, size_t length) {
        if (!fits(length)) return;
        std::memcpy(out_ + used_, text, length);
        used_ += length;
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    // The length, with the terminator written; 0 when something did not fit.
    size_t Finish() {
        if (spoilt_) return 0;
        out_[used_] = '\0';
        return used_;
    }

private:
    // Room for the terminator is kept back from every write.
    bool fits(size_t length) {
        // With size 8 and 5 bytes used, 2 more fit (5 + 2 + 1 = 8) and 3 spoil the text.
        if (!spoilt_ && used_ + length + 1 > size_) spoilt_ = true;
        return !spoilt_;
    }
    char* out_;
    size_t size_;
    size_t used_ = 0;
    bool spoilt_ = false;
};

void PutEscapedCode(ScriptText& text, unsigned code) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", code);
    text.Put(escape);
}

// A UTF-8 text as a script string literal.
void PutLiteral(ScriptText& text, const char* utf8, size_t length) {
    text.Put('"');
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\\' || c == '"') {
            text.Put('\\');
            text.Put(static_cast<char>(c));
        } else if (c < 0x20) {
            PutEscapedCode(text, c);
        } else if (c == 0xE2 && i + 2 < length && static_cast<unsigned char>(utf8[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(utf8[i + 2]) == 0xA9)) {
            // Line and paragraph separators end a line inside a literal.
            PutEscapedCode(text, static_cast<unsigned char>(utf8[i + 2]) == 0xA8 ? 0x2028 : 0x2029);
            // Steps over the two continuation bytes; the loop's own increment takes the lead byte.
            i += 2;
        } else {
            text.Put(static_cast<char>(c));
        }
    }
    text.Put('"');
}

void PutLocalText(ScriptText& text, const char* local) {
    if (!local || !*local) {
        PutLiteral(text, "", 0);
        return;
    }
    // A byte of the code page is at most three of UTF-8: the copy is never cut.
    std::vector<char> utf8(3 * std::strlen(local) + 1);
    int flag = 0;
    const int length = LocalCharSetToUTF8(local, utf8.data(), static_cast<int>(utf8.size()), &flag);
    // A failed conversion, or one that fills the buffer, gives an empty literal, so the call keeps
    // its number of arguments.
    const bool whole = length > 0 && static_cast<size_t>(length) < utf8.size();
    PutLiteral(text, utf8.data(), whole ? static_cast<size_t>(length) : 0);
}

} // namespace

const char* PageFunctionOf(DISPID id) {
    // Script names are case-sensitive, so the capital in OnAdEvent matters to the page.
    switch (id) {
    case 201:
        return "onExceptionEvent";
    case 202:
        return "onAlarmEvent";
    case 203:
        return "onOnlineChangeEvent";
    case 204:
        return "OnAdEvent";
    default:
        return nullptr;
    }
}

size_t WriteScriptCall(const char* function, std::initializer_list<vq::com::EventArg> args, char* out, size_t size) {
    if (!function || !out || size == 0) return 0;
    ScriptText text(out, size);
    text.Put(function);
    text.Put('(');
    bool first = true;
    for (const vq::com::EventArg& arg : args) {
        if (!first) text.Put(", ", 2);
        first = false;
        if (arg.kind == VT_BSTR) {
            PutLocalText(text, arg.ansi);
        } else {
            // The longest value, -2147483648, takes 11 characters and the terminator.
            char number[16];
            std::snprintf(number, sizeof number, "%d", static_cast<int>(arg.l));
            text.Put(number);
        }
    }
    text.Put(");", 2);
    return text.Finish();
}

size_t WriteScriptLiteral(const char* utf8, size_t length, char* out, size_t size) {
    if (!out || size == 0) return 0;
    ScriptText text(out, size);
    // A null text is written as the empty literal "", which needs 3 bytes with its terminator.
    PutLiteral(text, utf8 ? utf8 : "", utf8 ? length : 0);
    return text.Finish();
}

void ScriptEventOutlet::Fire(DISPID id, std::initializer_list<vq::com::EventArg> args) {
    const char* function = PageFunctionOf(id);
    if (!function || !instance_ || !windowObject_) return;
    char buffer[kScriptTextSize];
    const size_t length = WriteScriptCall(function, args, buffer, sizeof buffer);
    if (length == 0) return;
    NPString script{buffer, static_cast<uint32_t>(length)};
    NPVariant result;
    // Set to void first, so that the release below has a valid variant even if the evaluation
    // stores nothing.
    VOID_TO_NPVARIANT(result);
    NPN_Evaluate(instance_, windowObject_, &script, &result);
    NPN_ReleaseVariantValue(&result);
}

} // namespace np
