// The sound player over the null device: passes driven directly on the test clock, and the play
// thread started and stopped.
#include "engine/SoundPlayer.h"

#include "SoundTestUtil.h"
#include "engine/ALawCodec.h"
#include "testsupport/ChildProcess.h"

#include <gtest/gtest.h>

using namespace vq::sound;
using namespace soundtest;

namespace {

// Checks the player's play buffer as a looping ring: decoded frames go in at a write position, and
// silence is added when the play cursor comes too close behind it. Tests that call Prepare run the
// player's steps on their own thread, so the outcome depends on gNow, which drives both the null
// device's cursor and the player's due times. The other tests start the real play thread and wait
// on its events. Results are read from the recorded sound events, which TakeSoundEvents drains, so
// set-up events must be taken out before the step under test.
class Player : public ::testing::Test {
protected:
    void SetUp() override {
        ResetSound();
        window_ = W32CreateWindowHandle();
        ASSERT_EQ(player_.Create(window_), 1);
        player_.SetClock(TestClock);
        player_.SetAudioLists(&pane_.playList, &pane_.recordingList);
    }
    void TearDown() override {
        // The thread has to end before the device it plays on is released. The clock and the tap
        // are set through global functions, so they are cleared here rather than left for the next
        // test.
        player_.Stop();
        player_.ReleaseDevice();
        DestroyWindow(window_);
        SetNullDeviceClock(nullptr);
        SetPlaybackTap(nullptr);
        EXPECT_EQ(LiveSoundObjects().buffers, 0);
    }
    // The buffer made and prepared as the play thread does: 4096 bytes of silence, playing.
    void Prepare() {
        ASSERT_TRUE(player_.CreatePlayBuffer());
        player_.PreparePlayback();
        TakeSoundEvents();
    }
    std::vector<uint8_t> Ring() {
        std::vector<uint8_t> r;
        EXPECT_TRUE(ReadSoundBuffer(player_.Buffer(), &r));
        return r;
    }
    DWORD PlayCursor() {
        DWORD play = 0;
        player_.Buffer()->GetCurrentPosition(&play, nullptr);
        return play;
    }
    // Sets the write position from a fresh start (4096) by writing silence.
    void SetWritePosition(DWORD wp) {
        player_.PreparePlayback();
        player_.Buffer()->Stop();
        const DWORD move = (wp + kPlayBufferBytes - player_.WritePosition()) % kPlayBufferBytes;
        if (move) player_.WriteSilence(int32_t(move), true);
        ASSERT_EQ(player_.WritePosition(), wp);
    }

    HWND window_ = nullptr;
    // Declared before the player, so it is destroyed after it: the player holds the addresses of
    // this pane's list pointers.
    Pane pane_;
    CDirectSoundPlayer player_;
};

TEST_F(Player, StartPreparesTheRingThenPlaysFramesAndStops) {
    player_.StartPlayback();
    ASSERT_TRUE(player_.Running());
    ASSERT_TRUE(WaitForSoundEvents(6, 5000));
    auto e = TakeSoundEvents();
    ASSERT_GE(e.size(), 6u);
    EXPECT_EQ(e[0].kind, SoundEvent::Stop);
    EXPECT_EQ(e[1].kind, SoundEvent::Write);
    EXPECT_EQ(e[1].offset, 0u);
    EXPECT_EQ(e[1].bytes, 4096u);
    EXPECT_EQ(e[2].kind, SoundEvent::SetPosition);
    EXPECT_EQ(e[2].offset, 0u);
    // DirectSound volumes are hundredths of a decibel of attenuation: -10000 is silence and 0 is
    // full volume. The player mutes first and opens up just before Play.
    EXPECT_EQ(e[3].kind, SoundEvent::SetVolume);
    EXPECT_EQ(e[3].value, -10000);
    EXPECT_EQ(e[4].kind, SoundEvent::SetVolume);
    EXPECT_EQ(e[4].value, 0);
    EXPECT_EQ(e[5].kind, SoundEvent::Play);
    EXPECT_EQ(e[5].value, int32_t(DSBPLAY_LOOPING));
    EXPECT_EQ(e.size(), 6u); // the clock stands still: nothing more to write

    // 160 A-law bytes become 160 16-bit samples, so 320 bytes land at 4096. The 2048 bytes of
    // silence behind them start at 4416.
    pane_.Queue(Frame(160), 0, 0); // no session-state record: played at once
    ASSERT_TRUE(WaitForSoundEvents(3, 5000));
    e = TakeSoundEvents();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, SoundEvent::SetVolume);
    EXPECT_EQ(e[1].kind, SoundEvent::Write);
    EXPECT_EQ(e[1].offset, 4096u);
    EXPECT_EQ(e[1].bytes, 320u);
    EXPECT_EQ(e[2].offset, 4096u + 320u);
    EXPECT_EQ(e[2].bytes, 2048u);
    EXPECT_EQ(ListGetCount(pane_.playList), 0);

    player_.Stop();
    EXPECT_FALSE(player_.Running());
    EXPECT_EQ(player_.Buffer(), nullptr);
    e = TakeSoundEvents();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().kind, SoundEvent::Stop);
    player_.Stop(); // a second stop has nothing to do
}

TEST_F(Player, AFrameLandsAtTheWritePositionWithSilenceBehindIt) {
    Prepare();
    // A filler that is neither silence nor decoded sound, so the bytes the player leaves alone can
    // be told from those it writes. Writing it at offset 0 does not move the write position.
    const std::vector<uint8_t> junk(kPlayBufferBytes, 0x77);
    ASSERT_EQ(player_.WriteBuffer(0, junk.data(), kPlayBufferBytes), 1);
    const auto frame = Frame(160);
    pane_.Queue(frame, 0, 0);
    ASSERT_EQ(player_.PlayNextFrame(pane_.playList), 320);
    EXPECT_EQ(player_.WritePosition(), 4096u + 320u);
    int16_t pcm[160];
    ASSERT_EQ(DecodeALaw(frame.data(), pcm, 160), 160);
    const auto ring = Ring();
    EXPECT_EQ(std::memcmp(ring.data() + 4096, pcm, 320), 0);
    for (DWORD i = 4416; i < 4416 + 2048; ++i)
        ASSERT_EQ(ring[i], 0) << i;
    // The first byte past the silence and the last one before the frame still hold the filler, so
    // the write touched 4096 to 6463 and nothing next to it.
    EXPECT_EQ(ring[4416 + 2048], 0x77);
    EXPECT_EQ(ring[4095], 0x77);
    EXPECT_EQ(player_.PlayNextFrame(pane_.playList), -1); // empty

    // A frame above 4096 A-law bytes is cut to 4096 samples.
    pane_.Queue(Frame(5000), 0, 0);
    EXPECT_EQ(player_.PlayNextFrame(pane_.playList), 8192);
    EXPECT_EQ(player_.WritePosition(), 4096u + 320u + 8192u);
}

TEST_F(Player, CheckUnderrunKeepsTheWritePositionAhead) {
    Prepare();
    // Silence is due when the write position is 2048 bytes or less ahead of the play cursor,
    // counted round the ring, or when the cursor has passed it. Write 1000 with play 31718 is 1000
    // + 32768 - 31718 = 2050 ahead and is left alone; play 31720 gives 2048 and triggers it. Write
    // 4096 with play 8000 comes out as 28864, which counts as overtaken, not as far ahead.
    struct Case {
        DWORD write, play;
        bool silence;
    } cases[] = {
        {4096, 0, false},      {4096, 2046, false},  {4096, 2048, true}, {4096, 8000, true},
        {1000, 31718, false},  {1000, 31720, true},  {1000, 100, true},  {1000, 998, true},
        {30000, 27950, false}, {30000, 27952, true}, {30000, 500, true}, {0, 30718, false},
        {0, 30720, true},      {0, 0, true},         {2048, 0, true},    {2048, 32766, false},
    };
    for (const Case& c : cases) {
        SetWritePosition(c.write);
        ASSERT_EQ(player_.Buffer()->SetCurrentPosition(c.play), DS_OK);
        TakeSoundEvents();
        player_.CheckUnderrun();
        const auto e = TakeSoundEvents();
        const bool wrote = !e.empty() && e.back().kind == SoundEvent::Write;
        EXPECT_EQ(wrote, c.silence) << "write " << c.write << " play " << c.play;
        // The block moves the position by 4096 modulo the ring: from 30000 it ends at 1328. It is
        // still recorded as one write at the old position, although it runs over the end.
        EXPECT_EQ(player_.WritePosition(), c.silence ? (c.write + 4096) % kPlayBufferBytes : c.write)
            << "write " << c.write << " play " << c.play;
        if (wrote) {
            EXPECT_EQ(e.back().offset, c.write);
            EXPECT_EQ(e.back().bytes, 4096u);
        }
    }
}

TEST_F(Player, AStarvedPlayerPlaysSilenceAndNeverOldAudio) {
    std::vector<int16_t> heard;
    // Collects what the null device plays as 16-bit samples. Frame's code decodes to a non-zero
    // sample, so counting non-zero samples counts how much of the frame was heard.
    SetPlaybackTap([&](const uint8_t* d, size_t n) {
        const size_t at = heard.size();
        heard.resize(at + n / 2);
        std::memcpy(heard.data() + at, d, n / 2 * 2);
    });
    Prepare();
    pane_.Queue(Frame(800), 0, 0); // 100 ms of sound, then nothing for 5 s
    int silenceBlocks = 0;
    for (int pass = 0; pass < 500; ++pass) {
        // The clock moves before the pass, so each pass meets a cursor 10 ms, or 160 bytes,
        // further on.
        gNow += 10;
        player_.PlayPass();
        for (const auto& e : TakeSoundEvents())
            silenceBlocks += e.kind == SoundEvent::Write && e.bytes == 4096;
    }
    // 5 s at 8000 samples a second is 40000; one pass of 80 samples may be short.
    ASSERT_GE(heard.size(), 8000u * 5u - 80u);
    size_t loud = 0;
    for (int16_t s : heard)
        loud += s != 0;
    EXPECT_EQ(loud, 800u); // the frame once; the ring went round twice without it
    // 80000 bytes passed the cursor after the first 4096: one 4096-byte block each time
    EXPECT_GE(silenceBlocks, 80000 / 4096 - 1);
    // 80000 / 4096 is 19 in whole numbers, so 18 to 21 blocks are accepted, which leaves room for
    // how the first and last ones fall.
    EXPECT_LE(silenceBlocks, 80000 / 4096 + 2);
}

TEST_F(Player, WhenAFrameIsPlayed) {
    Prepare();
    struct Case {
        bool withState;
        int32_t bufferingOn;
        int queued;
        int32_t aheadMs; // presentation tick - now
        bool zeroTicks;  // both ticks 0
        bool played;
    } cases[] = {
        {false, 1, 1, 5000, false, true},  // no session-state records
        {true, 0, 1, 5000, false, true},   // buffering off
        {true, 1, 1, 5000, true, true},    // both ticks 0
        {true, 1, 1, 0, false, true},      // due now
        {true, 1, 1, -20, false, true},    // late
        {true, 1, 1, 1, false, false},     // 1 ms early
        {true, 1, 74, 5000, false, false}, // a backlog of 74 waits
        {true, 1, 75, 5000, false, true},  // 75 do not
    };
    for (const Case& c : cases) {
        // A frame that was held back stays on the list, so it must go before the next case counts
        // its own.
        ListClear(pane_.playList);
        pane_.state->audioBufferingOn = c.bufferingOn;
        player_.SetSessionStates(c.withState ? pane_.state : nullptr);
        // A negative aheadMs wraps as unsigned, and the sum wraps back: -20 gives a tick 20 ms
        // before now.
        const uint32_t due = gNow.load() + uint32_t(c.aheadMs);
        for (int i = 0; i < c.queued; ++i)
            pane_.Queue(Frame(80), c.zeroTicks ? 0 : gNow.load(), c.zeroTicks ? 0 : due);
        player_.PlayPass();
        // A pass plays one frame at most here: with 75 queued, 74 remain.
        EXPECT_EQ(ListGetCount(pane_.playList), c.queued - (c.played ? 1 : 0))
            << "state " << c.withState << " buffering " << c.bufferingOn << " queued " << c.queued << " ahead "
            << c.aheadMs;
    }
}

TEST_F(Player, WithBufferingAFrame300MsAheadWaitsAbout300Ms) {
    Prepare();
    pane_.state->audioBufferingOn = 1;
    // Differs from the 300 ms lead on purpose: the frame's presentation tick decides the wait, not
    // this figure.
    pane_.state->audioBufferingMs = 500;
    player_.SetSessionStates(pane_.state);
    const DWORD start = gNow.load();
    pane_.Queue(Frame(160), start, start + 300);
    DWORD playedAt = 0;
    for (int pass = 0; pass < 100 && !playedAt; ++pass) {
        gNow += kPlayPassMs;
        player_.PlayPass();
        if (ListGetCount(pane_.playList) == 0) playedAt = gNow.load();
    }
    // Time moves in steps of kPlayPassMs, so an exact 300 holds only while that constant divides
    // 300.
    EXPECT_EQ(playedAt - start, 300u);
}

TEST_F(Player, ALostBufferIsRestoredOnceAndASecondLossDropsTheWrite) {
    Prepare();
    const uint8_t bytes[64] = {1, 2, 3};
    // One loss: the first lock fails, the buffer is restored and the second lock succeeds, so the
    // caller still gets 1.
    LoseAllSoundBuffers(1);
    EXPECT_EQ(player_.WriteBuffer(100, bytes, 64), 1);
    auto e = TakeSoundEvents();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].kind, SoundEvent::LostLock);
    EXPECT_EQ(e[1].kind, SoundEvent::Restore);
    EXPECT_EQ(e[2].kind, SoundEvent::Write);
    EXPECT_EQ(Ring()[100], 1);

    LoseAllSoundBuffers(2);
    const DWORD wp = player_.WritePosition();
    pane_.Queue(Frame(160), 0, 0);
    // 0 means the write was dropped, unlike -1 for an empty list. The write position stays, so the
    // next frame takes the same place.
    EXPECT_EQ(player_.PlayNextFrame(pane_.playList), 0);
    EXPECT_EQ(player_.WritePosition(), wp);
    e = TakeSoundEvents();
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[1].kind, SoundEvent::LostLock);
    EXPECT_EQ(e[2].kind, SoundEvent::Restore);
    EXPECT_EQ(e[3].kind, SoundEvent::LostLock);
    EXPECT_EQ(ListGetCount(pane_.playList), 0); // the frame is gone all the same
}

TEST_F(Player, WriteSilence) {
    Prepare();
    // Lengths above the ring size are split into chunks of at most 0x8000 bytes: 0x8000 * 2 + 1
    // takes three writes. The position moves once by the whole length, so 0x8000 + 10 from 4096
    // ends at 4106.
    struct Case {
        int32_t length;
        bool advance;
        int32_t result;
        DWORD writePosition; // after, from 4096
        size_t writes;
    } cases[] = {
        {0, true, -1, 4096, 0},
        {-4, true, -1, 4096, 0},
        {100, false, 100, 4096, 1},
        {100, true, 100, 4196, 1},
        {0x8000 + 10, true, 0x8000 + 10, 4096 + 10, 2},
        {0x8000 * 2 + 1, false, 0x8000 * 2 + 1, 4096, 3},
    };
    for (const Case& c : cases) {
        SetWritePosition(4096);
        TakeSoundEvents();
        EXPECT_EQ(player_.WriteSilence(c.length, c.advance), c.result) << c.length;
        EXPECT_EQ(player_.WritePosition(), c.writePosition) << c.length;
        const auto e = TakeSoundEvents();
        EXPECT_EQ(e.size(), c.writes) << c.length;
        for (const auto& w : e)
            EXPECT_EQ(w.offset, 4096u) << c.length; // every chunk at the same position
    }
}

TEST(PlayerStop, AThreadThatWillNotEndIsLeftRunningWithItsBuffer) {
    ResetSound();
    HWND window = W32CreateWindowHandle();
    // Outside the inner block, so the lists outlive the player, whose destructor waits for a
    // thread that still uses them.
    Pane pane;
    {
        CDirectSoundPlayer player;
        ASSERT_EQ(player.Create(window), 1);
        player.SetAudioLists(&pane.playList, &pane.recordingList);
        // The play thread blocks in its pass on the play mutex the test holds.
        ASSERT_EQ(WaitForSingleObject(player.PlayMutex(), 5000), WAIT_OBJECT_0);
        player.StartPlayback();
        ASSERT_TRUE(WaitForSoundEvents(6, 5000)); // prepared, then stuck at its first pass
        TakeSoundEvents();
        const int64_t t0 = vq::test::nowMs();
        player.Stop(); // 500 + 500 + 1500 + 1500 ms, then it gives up
        const int64_t waited = vq::test::nowMs() - t0;
        // The four waits add up to 4000 ms of real time, not of the test clock; 100 ms are allowed
        // for timer rounding.
        EXPECT_GE(waited, 3900);
        EXPECT_LT(waited, 30000);
        // Running is already false while the old thread lives on, so it does not tell whether a
        // new start will be accepted.
        EXPECT_FALSE(player.Running());
        EXPECT_NE(player.Buffer(), nullptr); // the thread still uses it
        EXPECT_TRUE(TakeSoundEvents().empty());
        player.StartPlayback(); // refused while that thread runs
        EXPECT_FALSE(player.Running());
        // Must come before the block ends: the player's destructor waits for the thread, and the
        // thread waits for this mutex.
        ReleaseMutex(player.PlayMutex());
        ASSERT_TRUE(WaitForSoundEvents(1, 5000)); // the thread ends on its own: it stops the buffer
        EXPECT_EQ(TakeSoundEvents().back().kind, SoundEvent::Stop);
    } // the player waits for the thread before it goes
    EXPECT_EQ(LiveSoundObjects().buffers, 0);
    DestroyWindow(window);
}

TEST(PlayerDevice, WithoutADeviceNothingStarts) {
    ResetSound();
    SetSoundFaults({true, false, false});
    CDirectSoundPlayer player;
    HWND window = W32CreateWindowHandle();
    EXPECT_EQ(player.Create(window), 0);
    player.StartPlayback();
    EXPECT_FALSE(player.Running());
    EXPECT_EQ(player.Buffer(), nullptr);
    SetSoundFaults({false, false, true}); // the device, but no buffer
    EXPECT_EQ(player.Create(window), 1);
    player.StartPlayback();
    EXPECT_FALSE(player.Running());
    SetSoundFaults({});
    // With a device in place the window is not needed, so null is accepted; a player without one
    // refuses it, as the next lines show with the faults cleared.
    EXPECT_EQ(player.Create(nullptr), 1); // already made
    CDirectSoundPlayer noWindow;
    EXPECT_EQ(noWindow.Create(nullptr), 0);
    DestroyWindow(window);
}

} // namespace
