// The page events' script texts from arbitrary camera texts: four arguments of either kind (texts
// of any bytes in either code page, numbers of any value) into a buffer of any size. A text is
// refused whole, or written whole and terminated inside the buffer exactly when it fits; a written
// text parses in the test browser's Duktape page and hands the page function every argument as it
// was (each text as its UTF-8 conversion).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "BrowserFuncs.h"
#include "NpHost.h"
#include "PageEvents.h"
#include "TextCodec/TextCodec.h"

namespace {

using vq::com::EventArg;
using vq::nphost::NpHost;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::string Text(size_t n) {
        std::string s;
        while (n-- && at_ < size_)
            s.push_back(static_cast<char>(data_[at_++]));
        return s.c_str(); // a C text ends at its first zero
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

NpHost& ThePage() {
    static NpHost* host = [] {
        auto* h = new NpHost;
        if (np::TakeBrowserFuncs(&h->BrowserTable()) != NPERR_NO_ERROR) abort();
        if (!h->RunPageScript(NpHost::RecordingPage({"onAlarmEvent"}))) abort();
        return h;
    }();
    return *host;
}

std::string Utf8Of(const std::string& local) {
    if (local.empty()) return {};
    std::vector<char> out(3 * local.size() + 1);
    const int n = LocalCharSetToUTF8(local.c_str(), out.data(), static_cast<int>(out.size()), nullptr);
    return n > 0 ? std::string(out.data(), static_cast<size_t>(n)) : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    NpHost& host = ThePage();
    Reader in(data, size);
    W32SetACP(in.Byte() & 1 ? 936 : 1252);
    const size_t first = in.Byte();
    const size_t bufferSize = 1 + (first | static_cast<size_t>(in.Byte()) << 8) % 2600;
    std::string texts[4];
    EventArg args[4];
    bool number[4];
    for (int i = 0; i < 4; ++i) {
        number[i] = in.Byte() & 1;
        if (number[i]) {
            uint32_t bits = 0;
            for (int b = 0; b < 4; ++b)
                bits = bits << 8 | in.Byte();
            args[i] = EventArg::Long(static_cast<LONG>(static_cast<int32_t>(bits)));
        } else {
            texts[i] = in.Text(in.Byte());
            args[i] = EventArg::Text(texts[i].c_str());
        }
    }
    // At most six bytes are written for one byte of a text: the whole text fits here.
    static char whole[8192];
    const size_t needed =
        np::WriteScriptCall("onAlarmEvent", {args[0], args[1], args[2], args[3]}, whole, sizeof whole);
    if (needed == 0 || whole[needed] != '\0') abort();
    std::vector<char> buffer(bufferSize + 1, '\x7f');
    const size_t written =
        np::WriteScriptCall("onAlarmEvent", {args[0], args[1], args[2], args[3]}, buffer.data(), bufferSize);
    if (buffer[bufferSize] != '\x7f') abort(); // nothing past the buffer
    if (needed < bufferSize) {
        if (written != needed || std::memcmp(buffer.data(), whole, needed + 1) != 0) abort();
    } else if (written != 0) {
        abort();
    }

    host.ClearPageCalls();
    if (!host.RunPageScript(std::string(whole, needed))) abort();
    if (host.PageCalls().size() != 1 || host.PageCalls()[0].args.size() != 4) abort();
    for (int i = 0; i < 4; ++i) {
        const NpHost::PageValue& v = host.PageCalls()[0].args[i];
        if (v.number != number[i]) abort();
        if (number[i] ? v.value != static_cast<double>(args[i].l) : v.text != Utf8Of(texts[i])) abort();
    }
    return 0;
}
