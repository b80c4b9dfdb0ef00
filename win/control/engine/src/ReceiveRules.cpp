// The receive threads' rules without threads or sockets (see ReceiveRules.h).
#include "engine/ReceiveRules.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/EngineMessages.h"
#include "engine/FifoList.h"

namespace {

// bytes per second over ms, rounded; 0 for an empty or zero-length window.
int32_t RatePerSecond(uint64_t bytes, uint64_t ms) {
    if (bytes == 0 || ms == 0) return 0;
    // For example, 1500 bytes over 2000 ms give 750.
    const long long rate = std::llround(double(bytes) * 1000.0 / double(ms));
    if (rate <= 0) return 0;
    return rate > INT32_MAX ? INT32_MAX : int32_t(rate);
}

} // namespace

// Folds one closed window into the figures: instantRate comes from this window alone, averageRate
// from the running totals. A first window of 1000 bytes in 500 ms gives 2000 for both; a second,
// empty one of 500 ms gives 0 and 1000.
void FoldTrafficWindow(MediaTraffic* figures, uint64_t bytes, uint32_t elapsedMs) {
    if (!figures) return;
    figures->instantRate = RatePerSecond(bytes, elapsedMs);
    // The totals are cast to unsigned for the average, where a negative one would turn into a huge
    // number, so they restart from zero.
    if (figures->totalTimeMs < 0) figures->totalTimeMs = 0;
    if (figures->totalBytes < 0) figures->totalBytes = 0;
    figures->totalTimeMs += elapsedMs;
    figures->totalBytes += int64_t(bytes > uint64_t(INT64_MAX / 2) ? INT64_MAX / 2 : bytes);
    figures->averageRate = RatePerSecond(uint64_t(figures->totalBytes), uint64_t(figures->totalTimeMs));
}

bool TrafficMeter::CloseIfDue(uint32_t nowTick, MediaTraffic* figures) {
    // Unsigned subtraction survives the wrap of the tick counter: a start of 0xFFFFFF00 and a now
    // of 0x100 give 0x200, or 512 ms.
    const uint32_t elapsed = nowTick - windowStart_;
    if (elapsed < kTrafficWindowMs) return false;
    // The real elapsed time is folded in, not kTrafficWindowMs, so a late call does not inflate
    // the rate.
    FoldTrafficWindow(figures, bytes_, elapsed);
    Start(nowTick);
    return true;
}

// Works in two stages, each posting its notice at most once: until a packet is seen the time runs
// from startTick_, after that a second timer waits for a key frame. Returns the notice to post, or
// 0.
int32_t NoVideoWatch::Check(uint32_t nowTick, bool packetSeen, bool keyFrameSeen, bool decodable) {
    if (!packetSeen) {
        if (!noVideoPosted_ && uint32_t(nowTick - startTick_) >= timeoutMs_) {
            noVideoPosted_ = true;
            return CAM_EXCEPTION_NO_VIDEO;
        }
        return 0;
    }
    if (keyFrameSeen || unusablePosted_) return 0;
    // The key-frame timer starts at the first check that has a packet and starts again at each
    // check that is not decodable. Time spent undecodable therefore never counts: if decoding
    // becomes possible just after tick 5000, the timeout runs from 5000.
    if (!keyTimerRunning_ || !decodable) {
        keyTimerRunning_ = true;
        keyTimerStart_ = nowTick;
        return 0;
    }
    if (uint32_t(nowTick - keyTimerStart_) >= timeoutMs_) {
        unusablePosted_ = true;
        return CAM_EXCEPTION_VIDEO_UNUSABLE;
    }
    return 0;
}

AudioJoiner::~AudioJoiner() {
    free(buffer_);
}

void AudioJoiner::Clear() {
    free(buffer_);
    buffer_ = nullptr;
    used_ = 0;
    count_ = 0;
    discarding_ = false;
}

// Collects fragments until one carries the marker, then hands out a copy of the joined bytes. The
// caller owns *frame and releases it with free(); it stays null for every result but kJoined.
AudioJoiner::Result AudioJoiner::Add(const uint8_t* payload, size_t length, bool marker, uint8_t** frame,
                                     int32_t* frameLength) {
    if (frame) *frame = nullptr;
    if (frameLength) *frameLength = 0;
    // The rest of a refused frame is dropped up to and including its marker fragment, so the next
    // fragment starts a new frame.
    if (discarding_) {
        ++fragmentsDropped_;
        if (marker) discarding_ = false;
        return kDropped;
    }
    // These limits keep the memcpy below inside the buffer, which has room for exactly
    // kAudioFragmentsMax fragments of kAudioFragmentBytesMax bytes.
    if (count_ >= kAudioFragmentsMax || length > kAudioFragmentBytesMax || (length > 0 && !payload)) {
        // The fragments already held are lost with this one: three held and one refused count as
        // four.
        fragmentsDropped_ += uint64_t(count_) + 1;
        used_ = 0;
        count_ = 0;
        // If the refused fragment has the marker, its frame is already over and nothing more needs
        // skipping.
        discarding_ = !marker;
        return kDropped;
    }
    if (!buffer_) {
        buffer_ = static_cast<uint8_t*>(malloc(size_t(kAudioFragmentsMax) * kAudioFragmentBytesMax));
        if (!buffer_) {
            ++fragmentsDropped_; // this fragment is lost; what comes next may still join
            return kNoMemory;
        }
    }
    if (length) memcpy(buffer_ + used_, payload, length);
    used_ += length;
    ++count_;
    if (!marker) return kHeld;
    // The counters are reset before the allocation, so a kNoMemory result still leaves the joiner
    // ready for the next frame. The buffer itself is kept for reuse.
    const size_t joined = used_;
    used_ = 0;
    count_ = 0;
    if (joined == 0) return kHeld; // a frame of empty payloads gives nothing
    uint8_t* out = static_cast<uint8_t*>(malloc(joined));
    if (!out) return kNoMemory;
    memcpy(out, buffer_, joined);
    if (frame)
        *frame = out;
    else
        free(out);
    if (frameLength) *frameLength = int32_t(joined);
    return kJoined;
}

// Returns true only when the address or port really changes. The previous pair is filled only
// while it is empty, so it keeps the oldest address: moves from A to B to C leave A there.
bool MoveCameraAddress(const CameraAddressFields& f, const char* newAddress, uint16_t newPort) {
    if (!newAddress || !f.address || !f.port || !f.previousAddress || !f.previousPort) return false;
    if (strncmp(f.address, newAddress, kIpTextSize) == 0 && *f.port == newPort) return false;
    if (f.previousAddress[0] == '\0' || *f.previousPort == 0) {
        // This must come before the new address is written, which overwrites the value being
        // saved.
        CopyText(f.previousAddress, kIpTextSize, f.address);
        *f.previousPort = *f.port;
    }
    CopyText(f.address, kIpTextSize, newAddress);
    *f.port = newPort;
    return true;
}

// The returned pointers lead into the record itself, so they are to be used under its mutex, as
// the receive hook does.
CameraAddressFields VideoAddressFields(SessionStateRecord* s) {
    return {s->videoAddress, &s->videoPort, s->previousVideoAddress, &s->previousVideoPort};
}

CameraAddressFields AudioAddressFields(SessionStateRecord* s) {
    return {s->audioAddress, &s->audioPort, s->previousAudioAddress, &s->previousAudioPort};
}

// Takes the address in host order: 0xC0A80001 becomes 192.168.0.1.
void FormatIpv4(uint32_t ip, char* out, size_t outSize) {
    if (!out || outSize == 0) return;
    snprintf(out, outSize, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
}

// Takes ownership of frame: it ends up in the play list or is freed. The recording list gets a
// copy of its own, because each list holds its frames independently.
void RouteAudioFrame(uint8_t* frame, int32_t length, uint32_t completedTick, uint32_t presentationTick,
                     FifoList* playList, FifoList* recordingList, bool discard, AudioRouteCounts* counts) {
    AudioRouteCounts ignored;
    AudioRouteCounts& c = counts ? *counts : ignored;
    if (discard || !playList) {
        free(frame);
        ListClear(playList);
        ++c.discarded;
        return;
    }
    if (ListGetFlag(recordingList) & 1) {
        // An overfull recording list is emptied as a whole, and the current frame then starts it
        // afresh.
        if (ListGetCount(recordingList) > kAudioRecordingListMax) {
            ListClear(recordingList);
            ++c.recordingCleared;
        }
        if (uint8_t* copy = static_cast<uint8_t*>(malloc(size_t(length)))) {
            memcpy(copy, frame, size_t(length));
            if (ListAppendEx(recordingList, copy, length, completedTick, presentationTick))
                ++c.recordingCopies;
            else
                free(copy);
        }
    } else if (recordingList && ListGetCount(recordingList) > 0) {
        // With the flag's low bit off, frames left from an earlier recording are thrown away.
        ListClear(recordingList);
        ++c.recordingCleared;
    }
    // At the limit the new frame is dropped and the queued ones stay. The count is tested first,
    // so a full list is never appended to.
    if (ListGetCount(playList) < kAudioPlayListMax &&
        ListAppendEx(playList, frame, length, completedTick, presentationTick)) {
        ++c.queued;
        return;
    }
    free(frame);
    ++c.playListFull;
}

void DestroyFifoList(FifoList* list) {
    if (!list) return;
    ListClear(list);
    if (list->mutex) CloseHandle(list->mutex);
    free(list);
}
