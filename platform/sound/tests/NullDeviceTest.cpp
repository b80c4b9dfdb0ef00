// The DirectSound stand-in over the null device, on a clock the test moves.
#include "sound/SoundSwitches.h"

#include "PcmFormat.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

#include <atomic>
#include <cmath>
#include <cstring>

using namespace vq::sound;

namespace {

// Checks a software sound device by driving it through the DirectSound interfaces and comparing
// cursors, memory and error codes with exact numbers. The fixture opens a device on a clock that
// stands still until a test adds milliseconds, so at 16 bytes per millisecond a cursor position is
// simple arithmetic. Playback tests go through the fixture's one buffer, while the capture test
// opens its own objects and waits on an event. Faults, taps, sources and the clock are global
// switches, so setup and teardown put them back around each fixture test.
std::atomic<DWORD> gNow{1000};
DWORD TestClock() {
    return gNow.load();
}

class NullDevice : public ::testing::Test {
protected:
    // The switches are global, so a test that stopped early could leave them set for the next one.
    // The event log is drained here so that a test counting events sees its own alone.
    void SetUp() override {
        SetSoundDevice(SoundDevice{});
        SetSoundFaults({});
        SetCaptureSource(nullptr);
        SetPlaybackTap(nullptr);
        SetNullDeviceClock(TestClock);
        TakeSoundEvents();
        window_ = W32CreateWindowHandle();
        ASSERT_EQ(DirectSoundCreate8(nullptr, &ds_, nullptr), DS_OK);
        ASSERT_EQ(ds_->SetCooperativeLevel(window_, DSSCL_PRIORITY), DS_OK);
    }
    void TearDown() override {
        // The buffer goes before its device, and both before the live-object counts below, which
        // fail the test if a reference is still held.
        if (buffer_) buffer_->Release();
        if (ds_) ds_->Release();
        DestroyWindow(window_);
        SetNullDeviceClock(nullptr);
        SetCaptureSource(nullptr);
        SetPlaybackTap(nullptr);
        EXPECT_EQ(LiveSoundObjects().buffers, 0);
        EXPECT_EQ(LiveSoundObjects().devices, 0);
    }
    // Call it once per test: a second call would overwrite buffer_ and lose the reference TearDown
    // releases.
    void MakeBuffer(DWORD bytes = 0x8000) {
        WAVEFORMATEX f = Pcm8k();
        DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0x18300, bytes, 0, &f, GUID_NULL};
        IDirectSoundBuffer* b = nullptr;
        ASSERT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        ASSERT_EQ(b->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer_)), S_OK);
        // QueryInterface took its own reference, so dropping b leaves buffer_ as the one owner.
        b->Release();
    }
    DWORD Cursor() {
        // The start value is no valid offset, so a call that leaves play unset cannot pass for
        // position 0.
        DWORD play = 0xFFFFFFFF, write = 0;
        EXPECT_EQ(buffer_->GetCurrentPosition(&play, &write), DS_OK);
        return play;
    }
    void Write(DWORD offset, uint8_t value, DWORD bytes) {
        void *p1 = nullptr, *p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        ASSERT_EQ(buffer_->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0), DS_OK);
        std::memset(p1, value, n1);
        // The second part exists when the range runs past the end of the ring; otherwise p2 stays
        // null and must not be touched.
        if (p2) std::memset(p2, value, n2);
        ASSERT_EQ(buffer_->Unlock(p1, n1, p2, n2), DS_OK);
    }

    HWND window_ = nullptr;
    IDirectSound8* ds_ = nullptr;
    IDirectSoundBuffer8* buffer_ = nullptr;
};

TEST_F(NullDevice, PlayCursorMovesAtTheByteRateAndWraps) {
    MakeBuffer();
    gNow = 5000;
    EXPECT_EQ(Cursor(), 0u); // not playing: the clock does not move it
    ASSERT_EQ(buffer_->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // 100 ms at 16 bytes per ms is 1600 bytes.
    gNow += 100;
    EXPECT_EQ(Cursor(), 1600u);
    // 2100 ms since Play make 33600 bytes; less one ring of 32768, the cursor stands at 832.
    gNow += 2000; // 33600 bytes in all
    EXPECT_EQ(Cursor(), 33600u - 0x8000u);
    // Samples are 2 bytes, so the odd offset 101 is rounded down to 100. Play goes on from there:
    // 10 ms later the cursor is at 100 + 160.
    ASSERT_EQ(buffer_->SetCurrentPosition(101), DS_OK); // a whole sample
    EXPECT_EQ(Cursor(), 100u);
    gNow += 10;
    EXPECT_EQ(Cursor(), 260u);
    ASSERT_EQ(buffer_->Stop(), DS_OK);
    gNow += 1000;
    EXPECT_EQ(Cursor(), 260u);
    DWORD status = 1;
    ASSERT_EQ(buffer_->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    // Without a looping flag nothing plays.
    EXPECT_EQ(buffer_->Play(0, 0, 0), DSERR_INVALIDPARAM);
}

TEST_F(NullDevice, TheDefaultClockIsTheTickCountAndItsOffset) {
    // The clock is switched before Play, so the start time and the later readings come from the
    // same clock.
    SetNullDeviceClock(nullptr);
    MakeBuffer();
    ASSERT_EQ(buffer_->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    const DWORD before = Cursor();
    W32SetTickCountOffset(1000); // one second later
    // Adding the ring size first keeps the unsigned difference right after a wrap: from 30000 to
    // 13232 gives 46000 - 30000 = 16000.
    const DWORD moved = (Cursor() + 0x8000 - before) % 0x8000;
    // The offset outlives this test, so it is cleared before the checks.
    W32SetTickCountOffset(0);
    EXPECT_GE(moved, 16000u);
    EXPECT_LT(moved, 16000u + 16u * 1000u); // real time stays well under a second here
}

TEST_F(NullDevice, LockHandsOutBothPartsAtTheWrap) {
    MakeBuffer();
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // 0x7F00 + 0x200 ends 0x100 past the 0x8000 ring, so half the range lies at the end and half
    // at the start.
    ASSERT_EQ(buffer_->Lock(0x7F00, 0x200, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 0x100u);
    EXPECT_EQ(n2, 0x100u);
    ASSERT_NE(p2, nullptr);
    std::memset(p1, 1, n1);
    std::memset(p2, 2, n2);
    void* q = nullptr;
    DWORD m = 0;
    EXPECT_EQ(buffer_->Lock(0, 2, &q, &m, nullptr, nullptr, 0), DSERR_INVALIDCALL); // one lock at a time
    ASSERT_EQ(buffer_->Unlock(p1, n1, p2, n2), DS_OK);
    std::vector<uint8_t> ring;
    ASSERT_TRUE(ReadSoundBuffer(buffer_, &ring));
    EXPECT_EQ(ring[0x7F00], 1);
    EXPECT_EQ(ring[0x7FFF], 1);
    EXPECT_EQ(ring[0], 2);
    EXPECT_EQ(ring[0xFF], 2);
    EXPECT_EQ(ring[0x100], 0);

    // Refused are a range longer than the ring, an offset equal to its size, a zero length, and a
    // wrapping range when the caller gives no room for the second part. The whole ring from offset
    // 0 does not wrap, so it needs no second part.
    struct Case {
        DWORD offset, bytes;
        bool withPart2;
        HRESULT expected;
    } cases[] = {
        {0, 0x8001, true, DSERR_INVALIDPARAM},
        {0x8000, 1, true, DSERR_INVALIDPARAM},
        {0, 0, true, DSERR_INVALIDPARAM},
        {0x7FFF, 2, false, DSERR_INVALIDPARAM},
        {0, 0x8000, false, DS_OK},
    };
    for (const Case& c : cases) {
        HRESULT hr =
            buffer_->Lock(c.offset, c.bytes, &p1, &n1, c.withPart2 ? &p2 : nullptr, c.withPart2 ? &n2 : nullptr, 0);
        EXPECT_EQ(hr, c.expected) << c.offset << "+" << c.bytes;
        // A granted lock must be returned, since a buffer holds one at a time.
        if (hr == DS_OK) buffer_->Unlock(p1, n1, nullptr, 0);
    }
}

TEST_F(NullDevice, ALostBufferRefusesLocksUntilRestored) {
    MakeBuffer();
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    for (int times : {1, 2}) {
        // The argument is how many Restore calls it takes to get the buffers back. With 2, the
        // first Restore returns DS_OK yet the next Lock still reports the loss, so callers have to
        // retry the lock rather than rely on Restore's result.
        LoseAllSoundBuffers(times);
        DWORD status = 0;
        buffer_->GetStatus(&status);
        EXPECT_TRUE(status & DSBSTATUS_BUFFERLOST);
        for (int r = 0; r < times; ++r) {
            EXPECT_EQ(buffer_->Lock(0, 16, &p1, &n1, &p2, &n2, 0), DSERR_BUFFERLOST) << times;
            EXPECT_EQ(buffer_->Restore(), DS_OK);
        }
        ASSERT_EQ(buffer_->Lock(0, 16, &p1, &n1, &p2, &n2, 0), DS_OK) << times;
        buffer_->Unlock(p1, n1, p2, n2);
    }
}

TEST_F(NullDevice, TheTapHearsWhatTheCursorPassesInOrder) {
    std::vector<uint8_t> heard;
    SetPlaybackTap([&](const uint8_t* d, size_t n) { heard.insert(heard.end(), d, d + n); });
    MakeBuffer(64);
    // Each quarter of the 64-byte ring gets its own value, 1 to 4, so the bytes heard show where
    // they came from.
    for (DWORD i = 0; i < 64; i += 16)
        Write(i, uint8_t(i / 16 + 1), 16);
    ASSERT_EQ(buffer_->SetCurrentPosition(32), DS_OK);
    ASSERT_EQ(buffer_->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    gNow += 4; // 64 bytes: from 32 around to 32 again
    // Called for its effect: by the time the position is returned, the tap has been given the
    // bytes passed since Play. A full turn ends where it began, so the position itself would show
    // nothing.
    Cursor();
    ASSERT_EQ(heard.size(), 64u);
    EXPECT_EQ(heard[0], 3);
    EXPECT_EQ(heard[16], 4);
    EXPECT_EQ(heard[32], 1);
    EXPECT_EQ(heard[63], 2);
    const auto events = TakeSoundEvents();
    // Four writes, one position change and one Play; reading the cursor logs nothing.
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].kind, SoundEvent::Write);
    EXPECT_EQ(events[3].offset, 48u);
    EXPECT_EQ(events[4].kind, SoundEvent::SetPosition);
    EXPECT_EQ(events[5].kind, SoundEvent::Play);
    EXPECT_EQ(events[5].value, int32_t(DSBPLAY_LOOPING));
}

TEST_F(NullDevice, CreationRefusals) {
    IDirectSound8* other = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &other, nullptr), DS_OK);
    // bad claims 8000 bytes per second where 8000 samples of 2 bytes need 16000. stereo8 stays
    // consistent, as two 8-bit channels also make 2-byte frames.
    WAVEFORMATEX good = Pcm8k(), stereo8 = Pcm8k(), bad = Pcm8k(), odd = Pcm8k();
    stereo8.nChannels = 2;
    stereo8.wBitsPerSample = 8;
    stereo8.nBlockAlign = 2;
    bad.nAvgBytesPerSec = 8000;
    odd.wBitsPerSample = 12;
    IDirectSoundBuffer* b = nullptr;
    DSBUFFERDESC d{sizeof(DSBUFFERDESC), 0, 0x8000, 0, &good, GUID_NULL};
    EXPECT_EQ(other->CreateSoundBuffer(&d, &b, nullptr), DSERR_UNINITIALIZED); // no cooperative level yet
    EXPECT_EQ(other->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DSERR_INVALIDPARAM);
    other->Release();

    // The sizes 3 and 0x8001 are refused with a good format: neither is a whole number of 2-byte
    // frames.
    struct Case {
        WAVEFORMATEX* format;
        DWORD bytes, flags;
        HRESULT expected;
    } cases[] = {
        {&good, 0x8000, 0x18300, DS_OK},        {&stereo8, 4096, 0, DS_OK},
        {&bad, 0x8000, 0, DSERR_BADFORMAT},     {&odd, 0x8000, 0, DSERR_BADFORMAT},
        {nullptr, 0x8000, 0, DSERR_BADFORMAT},  {&good, 3, 0, DSERR_INVALIDPARAM},
        {&good, 0x8001, 0, DSERR_INVALIDPARAM}, {&good, 0x8000, DSBCAPS_PRIMARYBUFFER, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        DSBUFFERDESC cd{sizeof(DSBUFFERDESC), c.flags, c.bytes, 0, c.format, GUID_NULL};
        // Cleared for each case so that the release below cannot hit a buffer from an earlier one.
        b = nullptr;
        EXPECT_EQ(ds_->CreateSoundBuffer(&cd, &b, nullptr), c.expected) << c.bytes;
        if (b) b->Release();
    }
    SetSoundFaults({true, true, false});
    EXPECT_EQ(DirectSoundCreate8(nullptr, &other, nullptr), DSERR_NODRIVER);
    IDirectSoundCapture* cap = nullptr;
    EXPECT_EQ(DirectSoundCaptureCreate(nullptr, &cap, nullptr), DSERR_NODRIVER);
    // The device opened in SetUp is still usable, so the third fault can be seen alone on buffer
    // creation.
    SetSoundFaults({false, false, true});
    EXPECT_EQ(ds_->CreateSoundBuffer(&d, &b, nullptr), DSERR_OUTOFMEMORY);
    // Without this reset, the refusal below could come from a fault instead of the unknown device
    // GUID.
    SetSoundFaults({});
    const GUID someDevice = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(DirectSoundCreate8(&someDevice, &other, nullptr), DSERR_NODRIVER);
}

TEST_F(NullDevice, CaptureFillsFromTheSourceAndSignalsEachPosition) {
    SetCaptureSource(ToneSource(1000, 8000, 8000));
    IDirectSoundCapture* cap = nullptr;
    ASSERT_EQ(DirectSoundCaptureCreate(nullptr, &cap, nullptr), DS_OK);
    WAVEFORMATEX f = Pcm8k();
    DSCBUFFERDESC d{sizeof(DSCBUFFERDESC), 0, 16384, 0, &f};
    IDirectSoundCaptureBuffer* cb = nullptr;
    ASSERT_EQ(cap->CreateCaptureBuffer(&d, &cb, nullptr), DS_OK);
    IDirectSoundNotify* notify = nullptr;
    ASSERT_EQ(cb->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)), S_OK);
    // An auto-reset event: a successful wait clears it, so one handle can serve all eight
    // positions.
    HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    DSBPOSITIONNOTIFY positions[8];
    for (int i = 0; i < 8; ++i)
        positions[i] = {DWORD(2048 * i + 2047), event};
    ASSERT_EQ(notify->SetNotificationPositions(8, positions), DS_OK);
    ASSERT_EQ(cb->Start(DSCBSTART_LOOPING), DS_OK);
    EXPECT_EQ(notify->SetNotificationPositions(8, positions), DSERR_INVALIDCALL); // not while capturing

    gNow += 127; // 2032 bytes: short of the first position
    DWORD pos = 0;
    // Capture may catch up with the clock a little later, so the position is polled, with the wait
    // serving as a short sleep and 200 rounds as the limit.
    for (int i = 0; i < 200 && pos < 2032; ++i) {
        WaitForSingleObject(event, 5);
        cb->GetCurrentPosition(&pos, nullptr);
    }
    EXPECT_EQ(pos, 2032u);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    // The 128th millisecond brings the total to 2048 bytes, which covers offset 2047.
    gNow += 1;
    ASSERT_EQ(WaitForSingleObject(event, 5000), WAIT_OBJECT_0);
    cb->GetCurrentPosition(&pos, nullptr);
    EXPECT_EQ(pos, 2048u);

    std::vector<uint8_t> expected(2048);
    // A new source starts the tone from its first sample, as the captured one did, so the bytes
    // must match exactly.
    ToneSource(1000, 8000, 8000)(expected.data(), expected.size());
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    ASSERT_EQ(cb->Lock(0, 2048, &p1, &n1, &p2, &n2, 0), DS_OK);
    ASSERT_EQ(n1, 2048u);
    EXPECT_EQ(std::memcmp(p1, expected.data(), 2048), 0);
    ASSERT_EQ(cb->Unlock(p1, n1, p2, n2), DS_OK);

    ASSERT_EQ(cb->Stop(), DS_OK);
    DWORD status = 1;
    cb->GetStatus(&status);
    EXPECT_EQ(status, 0u);
    notify->Release();
    cb->Release();
    cap->Release();
    // Closed last, because the notification positions refer to this handle.
    CloseHandle(event);
}

TEST(CaptureSources, APcmFileLoopsAndAMissingOneIsSilence) {
    vq::test::TempDir dir("sound");
    const std::string path = dir.file("voice.pcm");
    {
        // The inner scope closes the file, so its bytes are on disk before the source reads them.
        std::ofstream f(path, std::ios::binary);
        f.write("\x01\x02\x03\x04\x05", 5);
    }
    std::vector<uint8_t> out(12, 0xEE);
    PcmFileSource(path)(out.data(), out.size());
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 1, 2, 3, 4, 5, 1, 2}));
    // out still holds the looped bytes, so zeros here prove that silence was written.
    PcmFileSource(dir.file("missing.pcm"))(out.data(), out.size());
    EXPECT_EQ(out, std::vector<uint8_t>(12, 0));
    // A tone's samples, whatever the sizes it is asked for.
    std::vector<uint8_t> whole(64), pieces(64);
    ToneSource(440, 1000, 8000)(whole.data(), 64);
    auto tone = ToneSource(440, 1000, 8000);
    // Three bytes end in the middle of a 16-bit sample; the next call must go on with that
    // sample's second byte.
    tone(pieces.data(), 3);
    tone(pieces.data() + 3, 61);
    EXPECT_EQ(whole, pieces);
    // Sample 0 of a sine is 0 at any volume, so the next one is checked: 1000 * sin(0.3456) rounds
    // to 339.
    int16_t second;
    std::memcpy(&second, whole.data() + 2, 2);
    EXPECT_EQ(second, int16_t(std::lround(1000 * std::sin(2 * M_PI * 440 / 8000))));
}

} // namespace
