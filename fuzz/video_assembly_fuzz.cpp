// The engine's frame assembly over arbitrary packets: every assemble mode, with and without header
// decryption, across loss windows. Frames in the pane's list are whole, padded and bounded.
#include "engine/FifoList.h"
#include "engine/VideoFrameAssembler.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

} // namespace

// Input: a flags byte (bits 0-1: assemble mode 0, 1, 2 or 3; bit 2: encrypted stream with a key;
// bit 3: encrypted without a key; bit 4: video playback off), then records of [sequence step]
// [bit 0 marker, bits 1-7 tick step in 100 ms][length / 9][payload bytes].
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t flags = data[0];
    auto state = std::make_unique<SessionStateRecord>();
    state->assembleMode = flags & 3;
    state->videoEncrypted = (flags & 0x0C) ? 1 : 0;
    state->keyReady = (flags & 4) ? 1 : 0;
    const std::uint8_t key[8] = {8, 0, 6, 5, 4, 3, 2, 1};
    std::memcpy(state->desKey, key, 8);
    state->videoPlaybackOn = (flags & 0x10) ? 0 : 1;
    state->decoderWidth = 176;
    state->decoderHeight = 144;
    FifoList* lists[1] = {ListCreate()};
    check(lists[0] != nullptr);
    CallRecord call{};
    call.sessionState = state.get();
    call.videoFrameList = lists;
    {
        VideoFrameAssembler a({&call, state.get(), 0, "fuzz:"});
        std::uint16_t seq = 0;
        std::uint32_t tick = 1000;
        std::vector<std::uint8_t> payload;
        for (std::size_t pos = 1; pos + 3 <= size;) {
            seq = static_cast<std::uint16_t>(seq + static_cast<std::int8_t>(data[pos]));
            const bool marker = data[pos + 1] & 1;
            tick += (data[pos + 1] >> 1) * 100u;
            std::size_t len = data[pos + 2] * 9u;
            pos += 3;
            if (len > size - pos) len = size - pos;
            payload.assign(data + pos, data + pos + len);
            pos += len;
            VideoPacketView v{1, 96, seq, tick * 90, marker, payload.data(), payload.size(), payload.size() + 12};
            a.AcceptPacket(v, tick);
            check(a.FragmentsHeld() <= VideoFrameAssembler::kMaxFragments);
            check(state->lossPercent >= 0 && state->lossPercent <= 100);
            check(ListGetCount(lists[0]) <= VideoFrameAssembler::kFrameListLimit);
        }
    }
    while (FifoNode* n = ListPopFront(lists[0])) {
        const auto* d = static_cast<const std::uint8_t*>(n->data);
        check(d != nullptr && n->length > 0);
        for (std::size_t i = 0; i < VideoFrameAssembler::kFramePadding; ++i)
            check(d[n->length + i] == 0);
        std::free(n->data);
        std::free(n);
    }
    CloseHandle(lists[0]->mutex);
    std::free(lists[0]);
    return 0;
}
