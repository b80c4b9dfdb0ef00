// The DirectSound and capture objects: the device is chosen when they are made.
#include <cstring>

#include "SoundInternal.h"

namespace vq::sound {

namespace {

// Checks what a caller asks for and turns it into objects bound to a device. The exported create
// functions vet their arguments, read the current sound device once and give the new object its
// own copy; that object then vets each buffer description and hands the same copy to the buffer it
// makes. Choosing another device later therefore leaves existing objects on theirs. Live objects
// are counted in the shared state, and a created object already holds one reference for its
// caller.
bool IsDefaultDevice(const GUID* device) {
    return !device || IsEqualGUID(*device, GUID_NULL);
}

class DirectSound final : public IDirectSound8 {
public:
    explicit DirectSound(const SoundDevice& device) : device_(device) { ++soundState().devices; }
    ~DirectSound() { --soundState().devices; }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDirectSound8)) return E_NOINTERFACE;
        // The pointer handed out owns a reference of its own, which the caller must Release.
        AddRef();
        *out = static_cast<IDirectSound8*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return refs_.AddRefImpl(); }
    ULONG Release() override { return refs_.ReleaseImpl(this); }

    HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) override {
        // DSSCL_EXCLUSIVE and DSSCL_WRITEPRIMARY are refused too; neither the window nor the
        // accepted level is kept, only the fact that a level was set.
        if (!hwnd || !IsWindow(hwnd) || (level != DSSCL_NORMAL && level != DSSCL_PRIORITY)) return DSERR_INVALIDPARAM;
        cooperative_ = true;
        return DS_OK;
    }

    HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) override {
        if (!buffer) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer) return DSERR_NOAGGREGATION;
        if (!desc || desc->dwSize != sizeof(DSBUFFERDESC) || (desc->dwFlags & DSBCAPS_PRIMARYBUFFER))
            return DSERR_INVALIDPARAM;
        // Has to come before the size check: it rejects a null format and ensures a block align of
        // 1 to 4, so the modulo below never divides by zero.
        if (!IsSupportedFormat(desc->lpwfxFormat)) return DSERR_BADFORMAT;
        // The ring must hold whole frames: with 16-bit stereo (block align 4) 4096 bytes pass,
        // while 4098 leave a remainder of 2 and fail.
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes % desc->lpwfxFormat->nBlockAlign)
            return DSERR_INVALIDPARAM;
        // Tested after the description, so a bad description gets its own error even before
        // SetCooperativeLevel has been called.
        if (!cooperative_) return DSERR_UNINITIALIZED;
        if (CurrentFaults().failBuffer) return DSERR_OUTOFMEMORY;
        auto* b = new (std::nothrow) PlaybackBuffer(device_, *desc->lpwfxFormat, desc->dwBufferBytes);
        if (!b) return DSERR_OUTOFMEMORY;
        *buffer = b;
        return DS_OK;
    }

private:
    RefCounted refs_;
    const SoundDevice device_;
    std::atomic<bool> cooperative_{false};
};

class DirectSoundCapture final : public IDirectSoundCapture {
public:
    explicit DirectSoundCapture(const SoundDevice& device) : device_(device) { ++soundState().devices; }
    ~DirectSoundCapture() { --soundState().devices; }

    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDirectSoundCapture)) return E_NOINTERFACE;
        AddRef();
        *out = static_cast<IDirectSoundCapture*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return refs_.AddRefImpl(); }
    ULONG Release() override { return refs_.ReleaseImpl(this); }

    // Same order of checks as for playback buffers, but no cooperative level is needed first.
    HRESULT CreateCaptureBuffer(LPCDSCBUFFERDESC desc, LPDIRECTSOUNDCAPTUREBUFFER* buffer, IUnknown* outer) override {
        if (!buffer) return DSERR_INVALIDPARAM;
        *buffer = nullptr;
        if (outer) return DSERR_NOAGGREGATION;
        if (!desc || desc->dwSize != sizeof(DSCBUFFERDESC)) return DSERR_INVALIDPARAM;
        if (!IsSupportedFormat(desc->lpwfxFormat)) return DSERR_BADFORMAT;
        if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
            desc->dwBufferBytes % desc->lpwfxFormat->nBlockAlign)
            return DSERR_INVALIDPARAM;
        if (CurrentFaults().failBuffer) return DSERR_OUTOFMEMORY;
        return MakeCaptureBuffer(device_, *desc->lpwfxFormat, desc->dwBufferBytes, buffer);
    }

private:
    RefCounted refs_;
    const SoundDevice device_;
};

} // namespace

} // namespace vq::sound

using namespace vq::sound;

DS_API HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* out, IUnknown* outer) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!IsDefaultDevice(device)) return DSERR_NODRIVER;
    if (CurrentFaults().failCreate) return DSERR_NODRIVER;
    const SoundDevice d = CurrentSoundDevice();
    // Probes the PCM now, so a name that cannot be opened already fails the create call and not
    // just a later Play; false asks for playback, where the capture function passes true.
    if (d.kind == SoundDevice::Alsa && !AlsaPcmOpens(d.alsaPcm, false)) return DSERR_NODRIVER;
    auto* ds = new (std::nothrow) DirectSound(d);
    if (!ds) return DSERR_OUTOFMEMORY;
    *out = ds;
    return DS_OK;
}

DS_API HRESULT DirectSoundCaptureCreate(const GUID* device, LPDIRECTSOUNDCAPTURE* out, IUnknown* outer) {
    if (!out) return DSERR_INVALIDPARAM;
    *out = nullptr;
    if (outer) return DSERR_NOAGGREGATION;
    if (!IsDefaultDevice(device)) return DSERR_NODRIVER;
    if (CurrentFaults().failCaptureCreate) return DSERR_NODRIVER;
    const SoundDevice d = CurrentSoundDevice();
    if (d.kind == SoundDevice::Alsa && !AlsaPcmOpens(d.alsaPcm, true)) return DSERR_NODRIVER;
    auto* dc = new (std::nothrow) DirectSoundCapture(d);
    if (!dc) return DSERR_OUTOFMEMORY;
    *out = dc;
    return DS_OK;
}

DS_API HRESULT DirectSoundCaptureCreate8(const GUID* device, LPDIRECTSOUNDCAPTURE8* out, IUnknown* outer) {
    return DirectSoundCaptureCreate(device, out, outer);
}
