// Any answer bytes (status line, headers, body) through WsAgent's reader and copy rules, over a
// memory wire: the first byte picks the export's shape and the code page, the rest is the answer
// to every request of the call (so a 401 with a realm is read twice). Every text output must stay
// zero-terminated inside its buffer and no more records than fit may be counted.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <vector>

#include "Frame.h"
#include "WsAgent/WsAgent.h"

using namespace vq::wsagent;

namespace {

constexpr int32_t kTextSize = 48;
constexpr int32_t kCapacity = 3;

struct Outputs {
    std::vector<Arg> args;
    std::deque<std::vector<char>> texts;
    std::deque<std::vector<unsigned char>> blocks;
    std::deque<int32_t> integers;
    std::vector<int32_t*> counts;

    void* block(size_t size) { return blocks.emplace_back(size, 0).data(); }
};

void build(const Shape& shape, bool gbk, Outputs& o) {
    const char* lead[kLeadingArgs] = {"http://127.0.0.1:9/ipcam/soapservice",
                                      nullptr,
                                      "user",
                                      "pass",
                                      "s",
                                      gbk ? "zh_CN" : "en_US",
                                      gbk ? "GBK" : "ISO-8859-1",
                                      "1.0.0",
                                      "UserLogin",
                                      "r"};
    for (const char* a : lead)
        o.args.emplace_back(a);
    for (const Slot& slot : shape.slots) {
        switch (slot.kind) {
        case SlotKind::Text:
        case SlotKind::Oem:
        case SlotKind::AuthCode:
            o.args.emplace_back("x");
            break;
        case SlotKind::TextOut:
            o.args.emplace_back(o.texts.emplace_back(kTextSize + 1, 0).data());
            o.args.emplace_back(kTextSize);
            break;
        case SlotKind::ErrorInfo:
            o.args.emplace_back(o.block(sizeof(ErrorInfoBlock)));
            break;
        case SlotKind::Bulletin:
            o.args.emplace_back(o.block(sizeof(BulletinBlock)));
            break;
        case SlotKind::SipServer:
            o.args.emplace_back(o.block(sizeof(SipServerBlock)));
            break;
        case SlotKind::StunServer:
            o.args.emplace_back(o.block(sizeof(StunServerBlock)));
            break;
        case SlotKind::Account:
            o.args.emplace_back(o.block(sizeof(AccountBlock)));
            break;
        case SlotKind::Devices:
            o.args.emplace_back(o.block(kCapacity * sizeof(DeviceInfoRecord)));
            o.args.emplace_back(kCapacity);
            o.counts.push_back(&o.integers.emplace_back(0));
            o.args.emplace_back(o.counts.back());
            break;
        case SlotKind::Device:
            o.args.emplace_back(o.block(sizeof(DeviceInfoRecord)));
            break;
        case SlotKind::Transport:
            o.args.emplace_back(&o.integers.emplace_back(0));
            break;
        }
    }
    for (size_t i = 0; i < kTrailingArgs; ++i)
        o.args.emplace_back(0);
}

} // namespace

// gSOAP's runtime copies an element id onto itself (strncpy with source and target the same
// buffer) when an answer repeats an id; harmless, and not ours to change, but AddressSanitizer
// stops on any overlap inside a string call.
extern "C" const char* __asan_default_suppressions() {
    return "interceptor_via_lib:libgsoapssl++\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto shapes = allShapes();
    const Shape& shape = shapes[data[0] % shapes.size()];
    Outputs o;
    build(shape, (data[0] / shapes.size()) % 2 == 1, o);
    const std::string_view answer(reinterpret_cast<const char*>(data + 1), size - 1);
    MemoryWire wire;
    wire.answers = {answer, answer};
    runTransaction(shape, o.args, &wire);
    for (const auto& t : o.texts)
        if (std::memchr(t.data(), 0, kTextSize) == nullptr) std::abort();
    for (const int32_t* count : o.counts)
        if (*count < 0 || *count > kCapacity) std::abort();
    return 0;
}
