// A looping secondary buffer: a ring of bytes whose play cursor the buffer's device moves.
#include <algorithm>
#include <cstring>

#include "SoundInternal.h"

namespace vq::sound {

// Keeps a ring of samples, initially silence (0x80 for 8-bit, 0 for 16-bit), and moves one play
// cursor round it in two ways: a device pulls bytes through Consume, or SyncLocked catches up with
// the device's Due() count when a caller looks. control_ is taken first and serialises starting,
// stopping and seeking; m_ guards the ring and cursor. The shared state's mutex may be held while
// taking m_, never the reverse, so taps are fetched before m_ and events journaled after it is
// released.
PlaybackBuffer::PlaybackBuffer(const SoundDevice& device, const WAVEFORMATEX& format, DWORD bytes)
    : device_(device), format_(format), ring_(bytes, format.wBitsPerSample == 8 ? 0x80 : 0) {
    ++soundState().buffers;
    std::lock_guard<std::mutex> lk(soundState().m);
    soundState().playbackBuffers.push_back(this);
}

PlaybackBuffer::~PlaybackBuffer() {
    // The device has to stop first, since it may still call Consume on this object.
    StopDevice();
    {
        std::lock_guard<std::mutex> lk(soundState().m);
        auto& v = soundState().playbackBuffers;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
    --soundState().buffers;
}

HRESULT PlaybackBuffer::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDirectSoundBuffer) &&
        !IsEqualIID(iid, IID_IDirectSoundBuffer8))
        return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IDirectSoundBuffer8*>(this);
    return S_OK;
}

// The caller holds m_, and the tap runs under it, so a tap must not call back into this buffer.
// With a ring of 8000, the cursor at 7000 and 10000 bytes to pass, the tap gets 1000, 8000 and
// 1000 bytes and the cursor ends at 1000.
void PlaybackBuffer::AdvanceLocked(size_t bytes, const PlaybackTap* tap) {
    const size_t size = ring_.size();
    if (tap && *tap) {
        // What the cursor passes, in order; a pass over more than the ring repeats it, as a
        // looping buffer plays it again.
        size_t left = bytes;
        DWORD at = cursor_;
        while (left > 0) {
            const size_t n = std::min(left, size - at);
            (*tap)(ring_.data() + at, n);
            at = DWORD((at + n) % size);
            left -= n;
        }
    }
    cursor_ = DWORD((cursor_ + bytes) % size);
}

void PlaybackBuffer::SyncLocked(const PlaybackTap* tap) {
    if (!playing_ || !runningDevice_) return;
    const uint64_t due = runningDevice_->Due();
    // Both are running totals: with due 1600 and taken_ 1000 the cursor moves 600. Returning when
    // due is not ahead also keeps the unsigned subtraction from wrapping.
    if (due <= taken_) return;
    AdvanceLocked(size_t(due - taken_), tap);
    taken_ = due;
}

void PlaybackBuffer::Consume(uint8_t* out, size_t bytes) {
    const std::shared_ptr<PlaybackTap> tap = CurrentTap();
    {
        std::lock_guard<std::mutex> lk(m_);
        const size_t size = ring_.size();
        size_t left = bytes, done = 0;
        while (left > 0) {
            const size_t n = std::min(left, size - cursor_);
            std::memcpy(out + done, ring_.data() + cursor_, n);
            cursor_ = DWORD((cursor_ + n) % size);
            done += n;
            left -= n;
        }
        // Counted here as well, so SyncLocked adds only what Due() reports beyond the bytes
        // already copied.
        taken_ += bytes;
    }
    if (tap && *tap) (*tap)(out, bytes);
}

HRESULT PlaybackBuffer::GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) {
    // The tap is fetched before m_ is taken (lock order: the layer's state, then a buffer).
    const std::shared_ptr<PlaybackTap> tap = CurrentTap();
    std::lock_guard<std::mutex> lk(m_);
    SyncLocked(tap.get());
    // Ten milliseconds of sound rounded down to a whole frame: 11025 Hz 16-bit stereo gives 44100
    // / 100 = 441, less 441 % 4 = 1, so 440 bytes.
    const DWORD lead = format_.nAvgBytesPerSec / 100 - (format_.nAvgBytesPerSec / 100) % format_.nBlockAlign;
    if (playCursor) *playCursor = cursor_;
    if (writeCursor) *writeCursor = DWORD((cursor_ + (playing_ ? lead : 0)) % ring_.size());
    return DS_OK;
}

HRESULT PlaybackBuffer::SetCurrentPosition(DWORD newPosition) {
    if (newPosition >= ring_.size()) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> c(control_);
    const std::shared_ptr<PlaybackTap> tap = CurrentTap();
    {
        std::lock_guard<std::mutex> lk(m_);
        // Credits bytes already played to the old position and brings taken_ up to date; otherwise
        // the next sync would add them to the new one.
        SyncLocked(tap.get());
        cursor_ = newPosition - newPosition % format_.nBlockAlign;
    }
    Journal({SoundEvent::SetPosition, newPosition, 0, 0});
    return DS_OK;
}

HRESULT PlaybackBuffer::Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2, LPDWORD bytes2,
                             DWORD flags) {
    if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
    *part1 = nullptr;
    *bytes1 = 0;
    if (part2) *part2 = nullptr;
    if (bytes2) *bytes2 = 0;
    const DWORD size = DWORD(ring_.size());
    const std::shared_ptr<PlaybackTap> tap = (flags & DSBLOCK_FROMWRITECURSOR) ? CurrentTap() : nullptr;
    bool lost = false;
    {
        std::lock_guard<std::mutex> lk(m_);
        if (lostRestores_ > 0) {
            lost = true;
        } else {
            if (flags & DSBLOCK_ENTIREBUFFER) {
                bytes = size;
            }
            if (flags & DSBLOCK_FROMWRITECURSOR) {
                SyncLocked(tap.get());
                offset = cursor_;
            }
            if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
            if (locked_) return DSERR_INVALIDCALL;
            // A span past the end comes back in two parts: in a ring of 0x8000, 0x2000 bytes from
            // 0x7000 give 0x1000 at the offset and 0x1000 at the ring's start.
            const DWORD first = std::min(bytes, size - offset);
            if (first < bytes && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
            *part1 = ring_.data() + offset;
            *bytes1 = first;
            if (first < bytes) {
                *part2 = ring_.data();
                *bytes2 = bytes - first;
            }
            locked_ = true;
            lockOffset_ = offset;
        }
    }
    if (lost) {
        Journal({SoundEvent::LostLock, offset, bytes, 0});
        return DSERR_BUFFERLOST;
    }
    return DS_OK;
}

HRESULT PlaybackBuffer::Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) {
    DWORD offset = 0;
    {
        std::lock_guard<std::mutex> lk(m_);
        if (!locked_) return DSERR_INVALIDCALL;
        // The data is already in the ring, as Lock gave out pointers into it. Wrong pointers leave
        // the lock in place, so Unlock can be called again.
        if (part1 != ring_.data() + lockOffset_ || (part2 && part2 != ring_.data())) return DSERR_INVALIDPARAM;
        locked_ = false;
        offset = lockOffset_;
    }
    Journal({SoundEvent::Write, offset, bytes1 + (part2 ? bytes2 : 0), 0});
    return DS_OK;
}

HRESULT PlaybackBuffer::SetVolume(LONG volume) {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
    {
        std::lock_guard<std::mutex> lk(m_);
        volume_ = volume;
    }
    Journal({SoundEvent::SetVolume, 0, 0, volume});
    return DS_OK;
}

HRESULT PlaybackBuffer::GetVolume(LONG* volume) {
    if (!volume) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lk(m_);
    *volume = volume_;
    return DS_OK;
}

HRESULT PlaybackBuffer::Play(DWORD reserved, DWORD priority, DWORD flags) {
    if (reserved != 0 || priority != 0 || !(flags & DSBPLAY_LOOPING)) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> c(control_);
    {
        std::lock_guard<std::mutex> lk(m_);
        if (lostRestores_ > 0) return DSERR_BUFFERLOST;
    }
    bool already = false;
    {
        std::lock_guard<std::mutex> lk(m_);
        already = playing_;
    }
    if (!already) {
        std::unique_ptr<PlaybackDevice> d = MakePlayback(device_, PcmFormatOf(format_));
        if (!d) return DSERR_NODRIVER;
        {
            // Reset before Start, because the device may call Consume as soon as it runs and add
            // to taken_.
            std::lock_guard<std::mutex> lk(m_);
            taken_ = 0;
        }
        // Start is called without m_, which Consume needs. On failure the new device is destroyed
        // and playing_ stays false.
        const HRESULT hr = FromDeviceStatus(d->Start(this));
        if (FAILED(hr)) return hr;
        std::lock_guard<std::mutex> lk(m_);
        runningDevice_ = std::move(d);
        playing_ = true;
    }
    Journal({SoundEvent::Play, 0, 0, int32_t(flags)});
    return DS_OK;
}

HRESULT PlaybackBuffer::Stop() {
    StopDevice();
    Journal({SoundEvent::Stop, 0, 0, 0});
    return DS_OK;
}

void PlaybackBuffer::StopDevice() {
    std::lock_guard<std::mutex> c(control_);
    const std::shared_ptr<PlaybackTap> tap = CurrentTap();
    std::unique_ptr<PlaybackDevice> d;
    {
        std::lock_guard<std::mutex> lk(m_);
        // Last catch-up before playing_ turns false, after which SyncLocked does nothing; the
        // cursor stays put, so a later Play goes on from there.
        SyncLocked(tap.get());
        playing_ = false;
        d = std::move(runningDevice_);
    }
    // Outside m_: a device that takes bytes itself may be waiting for it.
    if (d) d->Stop();
}

HRESULT PlaybackBuffer::GetStatus(LPDWORD status) {
    if (!status) return DSERR_INVALIDPARAM;
    std::lock_guard<std::mutex> lk(m_);
    *status = (playing_ ? DSBSTATUS_PLAYING | DSBSTATUS_LOOPING : 0) | (lostRestores_ > 0 ? DSBSTATUS_BUFFERLOST : 0);
    return DS_OK;
}

HRESULT PlaybackBuffer::Restore() {
    {
        std::lock_guard<std::mutex> lk(m_);
        // One call undoes one count: after Lose(2) the first Restore still leaves Lock and Play
        // returning DSERR_BUFFERLOST, and the second clears it.
        if (lostRestores_ > 0) --lostRestores_;
    }
    Journal({SoundEvent::Restore, 0, 0, 0});
    return DS_OK;
}

// LoseAllSoundBuffers calls this with the state mutex held, so journaling here would deadlock.
// Zero or a negative count becomes 1.
void PlaybackBuffer::Lose(int times) {
    std::lock_guard<std::mutex> lk(m_);
    lostRestores_ = std::max(times, 1);
}

std::vector<uint8_t> PlaybackBuffer::Bytes() {
    std::lock_guard<std::mutex> lk(m_);
    return ring_;
}

} // namespace vq::sound
