// The ALSA device on ALSA's own "null" PCM: open, play, capture, close, without sound hardware.
#include "sound/SoundSwitches.h"

#include "PcmFormat.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using namespace vq::sound;

namespace {

// Runs the playback and capture objects end to end on ALSA's null PCM. The fixture selects the
// device before each test body, because objects copy it when created, and afterwards restores the
// default and checks that no buffer or device object is left alive. Progress is signalled through
// Win32 events, set from the playback tap or at a capture position, with a limit of 5 seconds on
// each wait.
class AlsaNull : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AlsaBuiltIn());
        SetSoundDevice({SoundDevice::Alsa, "null"});
    }
    void TearDown() override {
        SetSoundDevice({});
        EXPECT_EQ(LiveSoundObjects().buffers, 0);
        EXPECT_EQ(LiveSoundObjects().devices, 0);
    }
};

TEST_F(AlsaNull, PlaysTheRingAtThePcmsPace) {
    HWND window = W32CreateWindowHandle();
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    ASSERT_EQ(ds->SetCooperativeLevel(window, DSSCL_PRIORITY), DS_OK);
    WAVEFORMATEX f = Pcm8k();
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0x18300, 0x8000, 0, &f, GUID_NULL};
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    // Bytes the PCM was handed: 100 ms of them signal the event.
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // The span starts at 0 and covers exactly the ring, so it comes back in one part and p2 stays
    // null; filling p1 fills everything.
    ASSERT_EQ(b->Lock(0, 0x8000, &p1, &n1, &p2, &n2, 0), DS_OK);
    std::memset(p1, 0x11, n1);
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    HANDLE heard = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<size_t> bytes{0}, wrong{0};
    SetPlaybackTap([&](const uint8_t* d, size_t n) {
        for (size_t i = 0; i < n; ++i)
            wrong += d[i] != 0x11;
        if ((bytes += n) >= 1600) SetEvent(heard);
    });
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(WaitForSingleObject(heard, 5000), WAIT_OBJECT_0);
    // Stopped before the totals are compared, so bytes and cursor no longer change; the tap
    // captures locals and is removed before they go away.
    ASSERT_EQ(b->Stop(), DS_OK);
    SetPlaybackTap(nullptr);
    EXPECT_EQ(wrong.load(), 0u);
    DWORD play = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, DWORD(bytes.load() % 0x8000)); // the cursor is where the PCM's bytes end
    CloseHandle(heard);
    b->Release();
    ds->Release();
    DestroyWindow(window);
}

TEST_F(AlsaNull, CapturesAndSignalsAPosition) {
    IDirectSoundCapture* cap = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &cap, nullptr), DS_OK);
    WAVEFORMATEX f = Pcm8k();
    DSCBUFFERDESC d{sizeof(DSCBUFFERDESC), 0, 16384, 0, &f};
    IDirectSoundCaptureBuffer* cb = nullptr;
    ASSERT_EQ(cap->CreateCaptureBuffer(&d, &cb, nullptr), DS_OK);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(cb->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    // Offset 2047 is the last of the first 2048 bytes, which is 128 ms at 16000 bytes a second.
    DSBPOSITIONNOTIFY at = {2047, event};
    ASSERT_EQ(notify->SetNotificationPositions(1, &at), DS_OK);
    ASSERT_EQ(cb->Start(DSCBSTART_LOOPING), DS_OK);
    EXPECT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0); // 128 ms of the null PCM's zeros
    DWORD pos = 0;
    cb->GetCurrentPosition(&pos, nullptr);
    EXPECT_GE(pos, 2048u);
    ASSERT_EQ(cb->Stop(), DS_OK);
    notify->Release();
    cb->Release();
    cap->Release();
    CloseHandle(event);
}

// Replaces the fixture's PCM with a name that does not open; both create calls probe it and fail
// before making an object, so there is nothing to release.
TEST_F(AlsaNull, APcmThatDoesNotOpenIsNoDriver) {
    SetSoundDevice({SoundDevice::Alsa, "vq_no_such_pcm"});
    IDirectSound8* ds = nullptr;
    EXPECT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DSERR_NODRIVER);
    IDirectSoundCapture* cap = nullptr;
    EXPECT_EQ(DirectSoundCaptureCreate(nullptr, &cap, nullptr), DSERR_NODRIVER);
}

} // namespace
