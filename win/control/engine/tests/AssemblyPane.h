#pragma once
// One pane for the frame assembly, as the control and the SIP thread set it up: its session state
// (playback on, the decoder's size), its frame list, pane mutex and decoder slot, and the assembler
// over them. Only the decoder's size is read when the assembler is made; callers set the other
// state fields before they feed packets. Shared by the assembly tests and benchmark.
#include <cstdlib>
#include <memory>

#include "engine/FifoList.h"
#include "engine/VideoFrameAssembler.h"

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
