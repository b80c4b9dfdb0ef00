// A capture buffer: a ring its device fills at the capture cursor, signalling the notification
// positions the cursor passes.
#include <algorithm>
#include <cstring>

#include "SoundInternal.h"

namespace vq::sound {

namespace {

// Callers read the ring through Lock while the device writes it through Deliver. Two mutexes split
// the work: control_ puts Start and Stop in turn, and m_ guards the ring's state. control_ is
// taken first where both are needed, and Deliver takes m_ alone, so the device may be stopped
// under control_ but not under m_.
class CaptureBuffer final : public IDirectSoundCaptureBuffer, public IDirectSoundNotify, public CaptureSink {
public:
    // bytes must not be zero, since Deliver takes the cursor modulo the ring's size, which stays
    // fixed from here on.
    CaptureBuffer(const SoundDevice& device, const WAVEFORMATEX& format, DWORD bytes)
        : device_(device), format_(format), ring_(bytes, 0) {
        ++soundState().buffers;
    }
    ~CaptureBuffer() {
        // Deliveries must have ended before the ring is destroyed. Stop events are not signalled
        // on this path.
        StopDevice();
        --soundState().buffers;
    }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        // Both interfaces derive from IUnknown, so a cast has to pick one; IUnknown gets the same
        // pointer each time, as COM identity requires.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDirectSoundCaptureBuffer))
            *out = static_cast<IDirectSoundCaptureBuffer*>(this);
        else if (IsEqualIID(iid, IID_IDirectSoundNotify))
            *out = static_cast<IDirectSoundNotify*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.AddRefImpl(); }
    ULONG Release() override { return refs_.ReleaseImpl(this); }

    HRESULT GetCurrentPosition(LPDWORD capturePosition, LPDWORD readPosition) override {
        std::lock_guard<std::mutex> lk(m_);
        // Deliver moves the cursor under the same lock as it copies, so the bytes behind it are
        // complete and one value serves for both positions.
        if (capturePosition) *capturePosition = cursor_;
        if (readPosition) *readPosition = cursor_;
        return DS_OK;
    }

    HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2, LPDWORD bytes2,
                 DWORD flags) override {
        if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
        *part1 = nullptr;
        *bytes1 = 0;
        if (part2) *part2 = nullptr;
        if (bytes2) *bytes2 = 0;
        const DWORD size = DWORD(ring_.size());
        if (flags & DSCBLOCK_ENTIREBUFFER) bytes = size;
        if (offset >= size || bytes == 0 || bytes > size) return DSERR_INVALIDPARAM;
        // In a ring of 8,000 bytes, offset 6,000 and 4,000 bytes give 2,000 up to the end and
        // 2,000 from the start.
        const DWORD first = std::min(bytes, size - offset);
        if (first < bytes && (!part2 || !bytes2)) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lk(m_);
        // locked_ bars a second Lock only; the device goes on writing, so a reader keeps to bytes
        // behind the cursor.
        if (locked_) return DSERR_INVALIDCALL;
        *part1 = ring_.data() + offset;
        *bytes1 = first;
        if (first < bytes) {
            *part2 = ring_.data();
            *bytes2 = bytes - first;
        }
        locked_ = true;
        lockOffset_ = offset;
        return DS_OK;
    }

    HRESULT Unlock(LPVOID part1, DWORD, LPVOID part2, DWORD) override {
        std::lock_guard<std::mutex> lk(m_);
        if (!locked_) return DSERR_INVALIDCALL;
        // The sizes are not looked at; the pointers must match what Lock gave, though part2 may be
        // null. A mismatch leaves the lock in place.
        if (part1 != ring_.data() + lockOffset_ || (part2 && part2 != ring_.data())) return DSERR_INVALIDPARAM;
        locked_ = false;
        return DS_OK;
    }

    HRESULT Start(DWORD flags) override {
        if (!(flags & DSCBSTART_LOOPING)) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> c(control_);
        if (runningDevice_) return DS_OK;
        std::unique_ptr<CaptureDevice> d = MakeCapture(device_, PcmFormatOf(format_));
        if (!d) return DSERR_NODRIVER;
        {
            std::lock_guard<std::mutex> lk(m_);
            // Set ahead of the device's start, so the notification list is already frozen when the
            // first delivery reads it.
            capturing_ = true;
        }
        const HRESULT hr = FromDeviceStatus(d->Start(this));
        if (FAILED(hr)) {
            std::lock_guard<std::mutex> lk(m_);
            capturing_ = false;
            return hr;
        }
        // cursor_ is not reset, so a restart goes on filling where the last run ended.
        runningDevice_ = std::move(d);
        return DS_OK;
    }

    HRESULT Stop() override {
        std::vector<HANDLE> stopEvents;
        {
            std::lock_guard<std::mutex> c(control_);
            if (!runningDevice_) return DS_OK;
            StopDeviceLocked();
            // StopDeviceLocked took and released m_ itself, so it can be locked again here.
            std::lock_guard<std::mutex> lk(m_);
            for (const auto& n : notify_)
                if (n.dwOffset == DSBPN_OFFSETSTOP) stopEvents.push_back(n.hEventNotify);
        }
        for (HANDLE e : stopEvents)
            SetEvent(e);
        return DS_OK;
    }

    HRESULT GetStatus(LPDWORD status) override {
        if (!status) return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lk(m_);
        *status = capturing_ ? DSCBSTATUS_CAPTURING | DSCBSTATUS_LOOPING : 0;
        return DS_OK;
    }

    HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) override {
        if (count > 64 || (count > 0 && !positions)) return DSERR_INVALIDPARAM;
        // The entries are checked before the old list is replaced, so a bad one changes nothing. A
        // count of 0 clears the list.
        for (DWORD i = 0; i < count; ++i)
            if ((positions[i].dwOffset >= ring_.size() && positions[i].dwOffset != DSBPN_OFFSETSTOP) ||
                !positions[i].hEventNotify)
                return DSERR_INVALIDPARAM;
        std::lock_guard<std::mutex> lk(m_);
        if (capturing_) return DSERR_INVALIDCALL;
        notify_.assign(positions, positions + count);
        return DS_OK;
    }

    void Deliver(const uint8_t* data, size_t bytes) override {
        std::vector<HANDLE> fire;
        {
            std::lock_guard<std::mutex> lk(m_);
            const size_t size = ring_.size();
            const DWORD from = cursor_;
            // Every position whose byte this delivery wrote: [from, from + bytes) around the ring.
            for (const auto& n : notify_) {
                if (n.dwOffset == DSBPN_OFFSETSTOP) continue;
                // Distance from the cursor forward to the position; size is added first so the
                // unsigned difference cannot go below zero. With size 8,000, from 7,900 and 200
                // bytes, offset 50 is 150 ahead and fires, while offset 100 is 200 ahead and waits
                // for the next delivery.
                const size_t ahead = (n.dwOffset + size - from) % size;
                if (bytes >= size || ahead < bytes) fire.push_back(n.hEventNotify);
            }
            size_t left = bytes, done = 0;
            while (left > 0) {
                const size_t k = std::min(left, size - cursor_);
                std::memcpy(ring_.data() + cursor_, data + done, k);
                cursor_ = DWORD((cursor_ + k) % size);
                done += k;
                left -= k;
            }
        }
        // Signalled after the copy and the unlock, so a woken reader finds the cursor already
        // moved.
        for (HANDLE e : fire)
            SetEvent(e);
    }

private:
    void StopDevice() {
        std::lock_guard<std::mutex> c(control_);
        StopDeviceLocked();
    }
    // Caller holds control_. capturing_ falls only after the device was told to stop, so the
    // notification list stays frozen until then.
    void StopDeviceLocked() {
        if (runningDevice_) runningDevice_->Stop(); // outside m_: Deliver takes it
        runningDevice_.reset();
        std::lock_guard<std::mutex> lk(m_);
        capturing_ = false;
    }

    RefCounted refs_;
    const SoundDevice device_;
    const WAVEFORMATEX format_;
    std::mutex control_; // Start and Stop, in turn; guards runningDevice_
    std::unique_ptr<CaptureDevice> runningDevice_;
    std::mutex m_; // everything below
    std::vector<uint8_t> ring_;
    std::vector<DSBPOSITIONNOTIFY> notify_;
    DWORD cursor_ = 0;
    bool capturing_ = false;
    bool locked_ = false;
    DWORD lockOffset_ = 0;
};

} // namespace

HRESULT MakeCaptureBuffer(const SoundDevice& device, const WAVEFORMATEX& format, DWORD bytes,
                          LPDIRECTSOUNDCAPTUREBUFFER* out) {
    auto* b = new (std::nothrow) CaptureBuffer(device, format, bytes);
    if (!b) return DSERR_OUTOFMEMORY;
    *out = b;
    return DS_OK;
}

} // namespace vq::sound
