// The DirectSound 8 subset of the engine's playback and talk capture, over ring-buffer devices.
//
// - A sound buffer is a ring of bytes in memory with a play cursor that a device moves; a capture
//   buffer is a ring that a device fills, moving its capture cursor. Lock hands out the one or two
//   parts of a range (two when it wraps past the end).
// - Devices (sound/SoundSwitches.h): the null device, the default, moves the cursors by a
//   millisecond clock (GetTickCount unless a test sets another) at the format's byte rate; playback
//   discards what it passed and capture fills from a source a test gives (silence by default).
//   ALSA, where built in and chosen, moves them as the PCM takes and gives frames.
// - Playback buffers play looping only. A buffer can be marked lost; it then answers
//   DSERR_BUFFERLOST to Lock until Restore.
// - Capture notification positions signal their event when the capture cursor passes them.
#pragma once

#include <com/Unknown.h>
#include <w32/wintypes.h>

#define DS_API extern "C" __attribute__((visibility("default")))

#define MAKE_DSHRESULT(code) MAKE_HRESULT(1, 0x878, code)
#define DS_OK S_OK
#define DSERR_GENERIC E_FAIL
#define DSERR_INVALIDPARAM E_INVALIDARG
#define DSERR_OUTOFMEMORY E_OUTOFMEMORY
#define DSERR_UNSUPPORTED E_NOTIMPL
#define DSERR_NOAGGREGATION CLASS_E_NOAGGREGATION
#define DSERR_ALLOCATED MAKE_DSHRESULT(10)
#define DSERR_BADFORMAT MAKE_DSHRESULT(100)
#define DSERR_INVALIDCALL MAKE_DSHRESULT(50)
#define DSERR_NODRIVER MAKE_DSHRESULT(120)
#define DSERR_BUFFERLOST MAKE_DSHRESULT(150)
#define DSERR_UNINITIALIZED MAKE_DSHRESULT(170)

#define DSSCL_NORMAL 0x00000001u
#define DSSCL_PRIORITY 0x00000002u

#define DSBCAPS_PRIMARYBUFFER 0x00000001u
#define DSBCAPS_CTRLVOLUME 0x00000080u
#define DSBCAPS_CTRLPOSITIONNOTIFY 0x00000100u
#define DSBCAPS_CTRLFX 0x00000200u
#define DSBCAPS_GLOBALFOCUS 0x00008000u
#define DSBCAPS_GETCURRENTPOSITION2 0x00010000u

#define DSBPLAY_LOOPING 0x00000001u
#define DSBSTATUS_PLAYING 0x00000001u
#define DSBSTATUS_BUFFERLOST 0x00000002u
#define DSBSTATUS_LOOPING 0x00000004u
#define DSBLOCK_FROMWRITECURSOR 0x00000001u
#define DSBLOCK_ENTIREBUFFER 0x00000002u

#define DSBVOLUME_MIN (-10000)
#define DSBVOLUME_MAX 0

#define DSCBSTART_LOOPING 0x00000001u
#define DSCBSTATUS_CAPTURING 0x00000001u
#define DSCBSTATUS_LOOPING 0x00000002u
#define DSCBLOCK_ENTIREBUFFER 0x00000001u

#define DSBSIZE_MIN 4u
#define DSBSIZE_MAX 0x0FFFFFFFu
#define DSBPN_OFFSETSTOP 0xFFFFFFFFu

#define WAVE_FORMAT_PCM 1u

// WAVEFORMATEX (w32/wintypes.h): here WAVE_FORMAT_PCM only, 1 or 2 channels, 8 or 16 bits.
typedef const WAVEFORMATEX* LPCWAVEFORMATEX;

typedef struct _DSBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes; // DSBSIZE_MIN to DSBSIZE_MAX, a whole number of blocks
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
    GUID guid3DAlgorithm;
} DSBUFFERDESC, *LPDSBUFFERDESC;
typedef const DSBUFFERDESC* LPCDSBUFFERDESC;

typedef struct _DSCBUFFERDESC {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwBufferBytes;
    DWORD dwReserved;
    LPWAVEFORMATEX lpwfxFormat;
} DSCBUFFERDESC, *LPDSCBUFFERDESC;
typedef const DSCBUFFERDESC* LPCDSCBUFFERDESC;

typedef struct _DSBPOSITIONNOTIFY {
    DWORD dwOffset; // a byte of the buffer, or DSBPN_OFFSETSTOP: when capture stops
    HANDLE hEventNotify;
} DSBPOSITIONNOTIFY, *LPDSBPOSITIONNOTIFY;
typedef const DSBPOSITIONNOTIFY* LPCDSBPOSITIONNOTIFY;

// Interface identifiers of this layer.
inline constexpr IID IID_IDirectSound8 = {0x5d1a0b01, 0x7c2e, 0x4d11, {0x9a, 0x31, 0x56, 0x4e, 0x44, 0x53, 0x01, 0x08}};
inline constexpr IID IID_IDirectSoundBuffer = {
    0x5d1a0b02, 0x7c2e, 0x4d11, {0x9a, 0x31, 0x56, 0x4e, 0x44, 0x53, 0x02, 0x00}};
inline constexpr IID IID_IDirectSoundBuffer8 = {
    0x5d1a0b03, 0x7c2e, 0x4d11, {0x9a, 0x31, 0x56, 0x4e, 0x44, 0x53, 0x02, 0x08}};
inline constexpr IID IID_IDirectSoundCapture = {
    0x5d1a0b04, 0x7c2e, 0x4d11, {0x9a, 0x31, 0x56, 0x4e, 0x44, 0x53, 0x03, 0x00}};
inline constexpr IID IID_IDirectSoundCaptureBuffer = {
    0x5d1a0b05, 0x7c2e, 0x4d11, {0x9a, 0x31, 0x56, 0x4e, 0x44, 0x53, 0x04, 0x00}};
inline constexpr IID IID_IDirectSoundNotify = {
    0x5d1a0b06, 0x7c2e, 0x4d11, {0x9a, 0x31, 0x56, 0x4e, 0x44, 0x53, 0x05, 0x00}};

struct IDirectSoundBuffer : IUnknown {
    static constexpr const IID& kIid = IID_IDirectSoundBuffer;
    // Play cursor, and the write cursor (where writing is safe: one 10 ms chunk ahead); either may be
    // NULL.
    virtual HRESULT GetCurrentPosition(LPDWORD playCursor, LPDWORD writeCursor) = 0;
    virtual HRESULT SetCurrentPosition(DWORD newPosition) = 0;
    // bytes (at most the buffer's size) from offset, wrapping: the first part to the end of the
    // ring, the second from its start (NULL and 0 when there is none). One lock at a time.
    virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2, LPDWORD bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) = 0;
    // Hundredths of a decibel, DSBVOLUME_MIN to DSBVOLUME_MAX; kept, not applied.
    virtual HRESULT SetVolume(LONG volume) = 0;
    virtual HRESULT GetVolume(LONG* volume) = 0;
    // DSBPLAY_LOOPING (DSERR_INVALIDPARAM without it); reserved and priority must be 0.
    virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetStatus(LPDWORD status) = 0;
    // Ends the lost state (the bytes are kept).
    virtual HRESULT Restore() = 0;

protected:
    ~IDirectSoundBuffer() = default;
};
typedef IDirectSoundBuffer* LPDIRECTSOUNDBUFFER;

struct IDirectSoundBuffer8 : IDirectSoundBuffer {
    static constexpr const IID& kIid = IID_IDirectSoundBuffer8;

protected:
    ~IDirectSoundBuffer8() = default;
};
typedef IDirectSoundBuffer8* LPDIRECTSOUNDBUFFER8;

struct IDirectSound8 : IUnknown {
    static constexpr const IID& kIid = IID_IDirectSound8;
    // DSSCL_NORMAL or DSSCL_PRIORITY, for a window (NULL is refused); needed before buffers are made.
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD level) = 0;
    // A secondary buffer (no DSBCAPS_PRIMARYBUFFER) of a PCM format; it answers for
    // IDirectSoundBuffer8 too. outer must be NULL.
    virtual HRESULT CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* buffer, IUnknown* outer) = 0;

protected:
    ~IDirectSound8() = default;
};
typedef IDirectSound8* LPDIRECTSOUND8;

struct IDirectSoundCaptureBuffer : IUnknown {
    static constexpr const IID& kIid = IID_IDirectSoundCaptureBuffer;
    // The capture cursor, and the read cursor (data before it is complete: the same here).
    virtual HRESULT GetCurrentPosition(LPDWORD capturePosition, LPDWORD readPosition) = 0;
    virtual HRESULT Lock(DWORD offset, DWORD bytes, LPVOID* part1, LPDWORD bytes1, LPVOID* part2, LPDWORD bytes2,
                         DWORD flags) = 0;
    virtual HRESULT Unlock(LPVOID part1, DWORD bytes1, LPVOID part2, DWORD bytes2) = 0;
    // DSCBSTART_LOOPING only; a started buffer stays started.
    virtual HRESULT Start(DWORD flags) = 0;
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetStatus(LPDWORD status) = 0;

protected:
    ~IDirectSoundCaptureBuffer() = default;
};
typedef IDirectSoundCaptureBuffer* LPDIRECTSOUNDCAPTUREBUFFER;

// Asked of a capture buffer.
struct IDirectSoundNotify : IUnknown {
    static constexpr const IID& kIid = IID_IDirectSoundNotify;
    // Replaces the positions (at most 64 offsets below the buffer's size, or DSBPN_OFFSETSTOP);
    // DSERR_INVALIDCALL while capturing.
    virtual HRESULT SetNotificationPositions(DWORD count, LPCDSBPOSITIONNOTIFY positions) = 0;

protected:
    ~IDirectSoundNotify() = default;
};
typedef IDirectSoundNotify* LPDIRECTSOUNDNOTIFY;

struct IDirectSoundCapture : IUnknown {
    static constexpr const IID& kIid = IID_IDirectSoundCapture;
    virtual HRESULT CreateCaptureBuffer(LPCDSCBUFFERDESC desc, LPDIRECTSOUNDCAPTUREBUFFER* buffer, IUnknown* outer) = 0;

protected:
    ~IDirectSoundCapture() = default;
};
typedef IDirectSoundCapture* LPDIRECTSOUNDCAPTURE;
typedef IDirectSoundCapture IDirectSoundCapture8;
typedef IDirectSoundCapture* LPDIRECTSOUNDCAPTURE8;

// device NULL (or GUID_NULL): the default device of the chosen kind; outer must be NULL.
// DSERR_NODRIVER when the device cannot be had.
DS_API HRESULT DirectSoundCreate8(const GUID* device, LPDIRECTSOUND8* out, IUnknown* outer);
DS_API HRESULT DirectSoundCaptureCreate(const GUID* device, LPDIRECTSOUNDCAPTURE* out, IUnknown* outer);
DS_API HRESULT DirectSoundCaptureCreate8(const GUID* device, LPDIRECTSOUNDCAPTURE8* out, IUnknown* outer);
