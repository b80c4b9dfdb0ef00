#pragma once
// One pane for the frame assembly, as the control and the SIP thread set it up: its session state
// (playback on, the decoder's size), its frame list, pane mutex and decoder slot, and the assembler
// over them. Only the decoder's size is read when the assembler is made; callers set the other
// state fields before they feed packets. Shared by the assembly tests and benchmark, with the
// display side's reading of a pane's list.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/FifoList.h"
#include "engine/VideoFrameAssembler.h"
#include "media/VDecode.h"

// A frame the display side took from a pane's list, and what the pane's decoder made of it.
struct ShownFrame {
    std::vector<std::uint8_t> frame;
    std::vector<std::uint8_t> picture; // empty when the decoder gave none
    int32_t key = -1;                  // the decoder's key-frame mark of the picture
};

// The display side: every queued frame in order, decoded with the pane's decoder into pictures of
// w x h, and freed. The caller holds the pane mutex.
inline std::vector<ShownFrame> TakeAndDecodeFrames(FifoList* list, VDecoder* decoder, int w, int h) {
    std::vector<ShownFrame> out;
    while (FifoNode* n = ListPopFront(list)) {
        ShownFrame s;
        const auto* d = static_cast<const std::uint8_t*>(n->data);
        s.frame.assign(d, d + n->length);
        std::uint8_t* picture = nullptr;
        std::int32_t used = 0;
        if (DecodeVideoFrameEx(decoder, d, n->length, &picture, &used, 0) == VDEC_OK && picture) {
            s.picture.assign(picture, picture + VDecodePictureSize(w, h));
            VDecodeFrameInfo info{};
            if (QueryVideoFrameInfoEx(decoder, &info) == VDEC_OK) s.key = info.keyFrame;
        }
        std::free(n->data);
        std::free(n);
        out.push_back(std::move(s));
    }
    return out;
}

struct AssemblyPane {
    AssemblyPane(int w, int h, const char* logPrefix) {
        state->mutex = CreateMutexA(nullptr, FALSE, nullptr);
        state->videoPlaybackOn = 1;
        state->decoderWidth = w;
        state->decoderHeight = h;
        lists[0] = ListCreate();
        mutexes[0] = CreateMutexA(nullptr, FALSE, nullptr);
        call.sessionState = state.get();
        call.videoFrameList = lists;
        call.paneMutexes = mutexes;
        call.paneDecoders = decoders;
        assembler = std::make_unique<VideoFrameAssembler>(VideoAssemblyContext{&call, state.get(), 0, logPrefix});
    }
    ~AssemblyPane() {
        assembler.reset();
        ListClear(lists[0]);
        CloseHandle(lists[0]->mutex);
        std::free(lists[0]);
        CloseHandle(mutexes[0]);
        CloseHandle(state->mutex);
    }
    AssemblyPane(const AssemblyPane&) = delete;
    AssemblyPane& operator=(const AssemblyPane&) = delete;

    std::unique_ptr<SessionStateRecord> state = std::make_unique<SessionStateRecord>();
    CallRecord call{};
    FifoList* lists[1] = {};
    HANDLE mutexes[1] = {};
    VDecoder* decoders[1] = {};
    std::unique_ptr<VideoFrameAssembler> assembler;
};
