// What the player and talk tests share: one clock for the null device and the engine's ticks, a
// pane's session-state record and its audio lists, A-law frames.
#pragma once

#include "engine/EngineRecords.h"
#include "engine/FifoList.h"
#include "sound/SoundSwitches.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace soundtest {

inline std::atomic<DWORD> gNow{100000};
inline DWORD TestClock() {
    return gNow.load();
}

struct Pane {
    SessionStateRecord* state = static_cast<SessionStateRecord*>(std::calloc(1, sizeof(SessionStateRecord)));
    FifoList* playList = ListCreate();
    FifoList* recordingList = ListCreate();
    Pane() { state->mutex = CreateMutexA(nullptr, FALSE, nullptr); }
    ~Pane() {
        for (FifoList* l : {playList, recordingList}) {
            ListClear(l);
            CloseHandle(l->mutex);
            std::free(l);
        }
        CloseHandle(state->mutex);
        std::free(state);
    }
    // A frame of A-law bytes on the play list with its completion and presentation ticks.
    void Queue(const std::vector<uint8_t>& alaw, uint32_t completed, uint32_t presentation) {
        void* data = std::malloc(alaw.size());
        std::memcpy(data, alaw.data(), alaw.size());
        ListAppendEx(playList, data, int32_t(alaw.size()), completed, presentation);
    }
};

// A-law codes that decode to no zero sample and no zero byte (0x2A decodes to -1008 = 0xFC10).
inline std::vector<uint8_t> Frame(size_t bytes, uint8_t code = 0x2A) {
    return std::vector<uint8_t>(bytes, code);
}

// The null device on the test clock; every knob back to its default.
inline void ResetSound() {
    vq::sound::SetSoundDevice({});
    vq::sound::SetSoundFaults({});
    vq::sound::SetCaptureSource(nullptr);
    vq::sound::SetPlaybackTap(nullptr);
    vq::sound::SetNullDeviceClock(TestClock);
    vq::sound::TakeSoundEvents();
}

} // namespace soundtest
