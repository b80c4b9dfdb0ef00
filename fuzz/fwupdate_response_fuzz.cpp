// FwUpdate's reading of an answer from a camera: HTTPParseResponseMessage over arbitrary bytes
// with buffers of every small size, and the answer's end as it arrives whole or in two pieces.
// The first byte picks the buffer sizes; the rest is the answer, copied to exactly its length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "FwUpdate/FwUpdate.h"
#include "fwupdate/AnswerEnd.h"

namespace {

// A buffer of `size` bytes inside guards that must stay as they were.
struct Guarded {
    explicit Guarded(int32_t n) : size(n), bytes(static_cast<size_t>(n) + 32, 0x5A) {}
    char* data() { return bytes.data() + 16; }
    bool intact() const {
        for (size_t i = 0; i < 16; ++i)
            if (bytes[i] != 0x5A || bytes[bytes.size() - 1 - i] != 0x5A) return false;
        return true;
    }
    bool terminated() const { return size == 0 || std::memchr(bytes.data() + 16, 0, static_cast<size_t>(size)); }
    int32_t size;
    std::vector<char> bytes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t sizes = data[0];
    const std::vector<char> answer(data + 1, data + size);
    const int32_t length = static_cast<int32_t>(answer.size());
    Guarded reason(sizes & 7), version((sizes >> 3) & 3), body(((sizes >> 5) & 7) * 9), spare(3);
    int32_t status = -1, bodyLength = -1, copied = -1;
    const int32_t rc = HTTPParseResponseMessage(answer.empty() ? nullptr : answer.data(), length, &status,
                                                reason.data(), reason.size, version.data(), version.size, spare.data(),
                                                spare.size, nullptr, 0, &bodyLength, &copied, body.data(), body.size);
    if (!reason.intact() || !version.intact() || !body.intact() || !spare.intact()) std::abort();
    if (!reason.terminated() || !version.terminated()) std::abort();
    if (rc != 0 && rc != -1) std::abort();
    if (rc == 0 && status <= 0) std::abort();
    if (rc == -1 && (status != 0 || bodyLength != 0 || copied != 0)) std::abort();
    if (bodyLength < 0 || bodyLength > length || copied < 0 || copied > bodyLength || copied > body.size) std::abort();
    if (copied > 0 && std::memcmp(body.data(), answer.data() + (length - bodyLength), static_cast<size_t>(copied)))
        std::abort();

    // The end is found the same way whether the answer comes at once or in two pieces.
    const std::string_view all(answer.data(), answer.size());
    fwupdate::AnswerEnd whole(sizes & 1), split(sizes & 1);
    const auto end = whole.look(all);
    if (end && *end > all.size()) std::abort();
    const size_t cut = answer.size() / 2;
    auto first = split.look(all.substr(0, cut));
    if (!first) first = split.look(all);
    if (first != end || whole.endsWithConnection() != split.endsWithConnection()) std::abort();
    return 0;
}
