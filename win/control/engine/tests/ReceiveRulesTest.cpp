// The receive threads' rules as tables: traversal timer and counters, traffic windows, the no-video
// watch, audio joining and its bound, camera address learning, audio frame routing, and the
// presentation ticks of the playout clock (90 and 8 kHz, across the tick's wrap).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/EngineMessages.h"
#include "engine/FifoList.h"
#include "engine/PlayoutClock.h"
#include "engine/ReceiveRules.h"

namespace {

// The rows form one running history: each expected value depends on the last tick recorded by
// Sent, so inserting or reordering a row changes what the later ones must say.
TEST(TraversalTimer, FirstCheckThenEveryThousandMsAcrossTheWrap) {
    struct Step {
        uint32_t tick;
        bool due;
    };
    const uint32_t t0 = 0xFFFFFD00u; // 768 ms before the wrap
    // Ticks past the first 767 ms wrap to small numbers: t0 + 999 is 231. The row still expects
    // "not due", which holds only if the elapsed time is an unsigned 32-bit difference and the
    // ticks are not compared directly.
    const Step steps[] = {
        {t0, true},                                                // first pass after start
        {t0 + 10, false},   {t0 + 999, false},  {t0 + 1000, true}, // 1000 ms after the first send
        {t0 + 1500, false}, {t0 + 1999, false}, {t0 + 2000, true}, // across 0
        {t0 + 2999, false}, {t0 + 3100, true},
    };
    TraversalTimer timer;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tick);
        EXPECT_EQ(timer.Due(s.tick), s.due);
        // Due is asked twice at the same tick, so asking must not change the timer. Sent alone
        // moves the reference point: after the send at t0 + 2000, t0 + 2999 is 999 ms later and
        // not due.
        if (timer.Due(s.tick)) timer.Sent(s.tick);
    }
    // The last send was at t0 + 3100, just 1 ms before the next question, so without Restart the
    // answer would be false.
    timer.Restart();
    EXPECT_TRUE(timer.Due(t0 + 3101)); // a new start sends at once
}

// Both limits are saturating. Eleven steps are run so that the counter is seen to stay at 9 and
// the countdown, which gives 2 after its first step from 3, to stay at 0 without going negative.
TEST(TraversalTimer, CounterStopsAtNineCountdownAtZero) {
    int32_t counter = 0, countdown = kProbeCountdownStart;
    const int32_t counters[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9};
    const int32_t countdowns[] = {2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < sizeof counters / sizeof counters[0]; ++i) {
        StepTraversalCounters(&counter, &countdown);
        EXPECT_EQ(counter, counters[i]) << i;
        EXPECT_EQ(countdown, countdowns[i]) << i;
    }
}

// The thread's own counting over a scripted schedule: bytes arrive, then the tick moves.
TEST(TrafficMeter, ScriptedScheduleGivesInstantTotalAndAverage) {
    // The columns after closes are the figures as they stand after the row, with the totals
    // running from Start and not from the row before.
    struct Row {
        uint32_t advanceMs;
        uint64_t bytes;
        bool closes;
        int32_t instant;
        int64_t totalMs, totalBytes;
        int32_t average;
    };
    // The first two rows share a window: the 5000 bytes counted at 999 ms are held until 1 ms more
    // completes it. A window may also last longer than 1000 ms, and its rate is then divided by
    // its real length, as with 1500 ms. Rates are rounded to the nearest whole number, so 2000.67
    // becomes 2001.
    const Row rows[] = {
        {999, 5000, false, 0, 0, 0, 0},                    // window not yet full: nothing published
        {1, 0, true, 5000, 1000, 5000, 5000},              // 5000 bytes in 1000 ms
        {1000, 0, true, 0, 2000, 5000, 2500},              // an empty window
        {1500, 3001, true, 2001, 3500, 8001, 2286},        // 3001 / 1.5 s = 2000.67; 8001 / 3.5 s = 2286.0
        {1000, 1, true, 1, 4500, 8002, 1778},              // 8002 / 4.5 = 1778.2
        {4000, 400000, true, 100000, 8500, 408002, 48000}, // 408002 / 8.5 = 48000.2
    };
    // The second start lies 4096 ms before the wrap. The schedule passes it between 3500 and 4500
    // ms, in the row that adds a single byte, so the elapsed times there must survive the
    // overflow.
    for (uint32_t start : {1000u, 0xFFFFF000u}) {
        TrafficMeter meter;
        MediaTraffic figures{};
        meter.Start(start);
        uint32_t now = start;
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "start " << start << " total " << r.totalMs);
            // Bytes are counted before the tick moves, so they belong to the window that this row
            // may close. Counting them afterwards would shift each figure by one row.
            meter.Count(size_t(r.bytes));
            now += r.advanceMs;
            EXPECT_EQ(meter.CloseIfDue(now, &figures), r.closes);
            EXPECT_EQ(figures.instantRate, r.instant);
            EXPECT_EQ(figures.totalTimeMs, r.totalMs);
            EXPECT_EQ(figures.totalBytes, r.totalBytes);
            EXPECT_EQ(figures.averageRate, r.average);
        }
    }
}

TEST(NoVideoWatch, NoticesOnceEachAndNeverWithoutKey) {
    // The three flags describe the stream as a pass finds it at that moment, and a notice of 0
    // means that the pass reports nothing.
    struct Step {
        uint32_t at; // ms after start
        bool packetSeen, keyFrameSeen, decodable;
        int32_t notice;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The time-out is inclusive: with packets first seen at 5000, 14999 is quiet and 15000
    // reports. In the late-key case the wait counts from 19990, the last check that was still
    // undecodable, so the notice comes at 29990 and not at 30000. Each notice has its own
    // once-only rule, which is why -5 can follow -3.
    const Case cases[] = {
        {"silence: -3 once at the time-out",
         {{9999, false, false, true, 0},
          {10000, false, false, true, CAM_EXCEPTION_NO_VIDEO},
          {20000, false, false, true, 0},
          {40000, false, false, true, 0}}},
        {"packets without key frame: -5 after the time-out of packets",
         {{5000, true, false, true, 0},
          {14999, true, false, true, 0},
          {15000, true, false, true, CAM_EXCEPTION_VIDEO_UNUSABLE},
          {30000, true, false, true, 0}}},
        {"key frame in time: nothing",
         {{100, true, false, true, 0}, {9000, true, true, true, 0}, {60000, true, true, true, 0}}},
        {"encrypted without key: neither notice once packets arrive",
         {{100, true, false, false, 0}, {10100, true, false, false, 0}, {50000, true, false, false, 0}}},
        {"key arrives: the -5 timer starts then",
         {{100, true, false, false, 0},
          {19990, true, false, false, 0},
          {20000, true, false, true, 0},
          {29989, true, false, true, 0},
          {29990, true, false, true, CAM_EXCEPTION_VIDEO_UNUSABLE}}},
        {"-3 then packets: -5 may still follow",
         {{10000, false, false, true, CAM_EXCEPTION_NO_VIDEO},
          {11000, true, false, true, 0},
          {21000, true, false, true, CAM_EXCEPTION_VIDEO_UNUSABLE}}},
    };
    for (const Case& c : cases) {
        // From the second start the tick wraps after 4096 ms, before any of the 10000 ms time-outs
        // is reached, so the same table also proves the wrapped arithmetic.
        for (uint32_t start : {5000u, 0xFFFFF000u}) {
            SCOPED_TRACE(testing::Message() << c.name << " from " << start);
            // A fresh watch for each run is needed because the once-only state would otherwise
            // silence the notices of the next case.
            NoVideoWatch watch;
            watch.Start(start, 10000);
            for (const Step& s : c.steps)
                EXPECT_EQ(watch.Check(start + s.at, s.packetSeen, s.keyFrameSeen, s.decodable), s.notice) << s.at;
        }
    }
}

// Fills n bytes with a rising pattern that begins at first and wraps after 255. Content in the
// wrong place then shows up in a comparison, and n = 0 gives an empty vector.
std::vector<uint8_t> Bytes(size_t n, uint8_t first) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

// A model of the joiner runs beside it: expected gathers the bytes that should be held, and each
// joined frame is compared with it. The drop counts in the tables run on through a case and are
// not per fragment.
TEST(AudioJoiner, JoinsAtTheMarkerAndBoundsFragments) {
    struct Fragment {
        size_t length;
        bool marker;
        AudioJoiner::Result result;
        int32_t frameLength; // when joined
        uint64_t dropped;    // fragments dropped so far
    };
    struct Case {
        const char* name;
        std::vector<Fragment> fragments;
    };
    std::vector<Fragment> thirty;
    for (int i = 0; i < 29; ++i)
        thirty.push_back({100, false, AudioJoiner::kHeld, 0, 0});
    // The last fragment has the largest accepted length and is also the 30th, so both limits are
    // met exactly and the frame of 4400 bytes must still join.
    thirty.push_back({1500, true, AudioJoiner::kJoined, 29 * 100 + 1500, 0});
    // Leaves out the marker fragment, so 29 are held. The next one makes 30, and the one after it
    // exceeds the bound: 30 held plus the refused one give 31 dropped.
    std::vector<Fragment> thirtyOne(thirty.begin(), thirty.end() - 1);
    thirtyOne.push_back({100, false, AudioJoiner::kHeld, 0, 0});
    thirtyOne.push_back({100, false, AudioJoiner::kDropped, 0, 31}); // the 31st drops all
    // The marker fragment that ends the skipping belongs to the spoilt frame and is dropped
    // itself, which makes 32. The next frame then starts empty, and 50 + 60 bytes join as 110.
    thirtyOne.push_back({100, true, AudioJoiner::kDropped, 0, 32});  // until the next marker
    thirtyOne.push_back({50, false, AudioJoiner::kHeld, 0, 32});
    thirtyOne.push_back({60, true, AudioJoiner::kJoined, 110, 32});
    // A fragment of 1500 bytes is accepted and one of 1501 is not. If the refused fragment carries
    // no marker, the rest of its frame is skipped up to and including the marker. If it carries
    // the marker, the frame is already over and the next fragment starts a new one.
    const Case cases[] = {
        {"one packet per frame", {{160, true, AudioJoiner::kJoined, 160, 0}, {80, true, AudioJoiner::kJoined, 80, 0}}},
        {"three fragments",
         {{500, false, AudioJoiner::kHeld, 0, 0},
          {500, false, AudioJoiner::kHeld, 0, 0},
          {24, true, AudioJoiner::kJoined, 1024, 0}}},
        {"30 fragments at the bound", thirty},
        {"a 31st fragment", thirtyOne},
        {"a fragment above 1500 bytes",
         {{100, false, AudioJoiner::kHeld, 0, 0},
          {1501, false, AudioJoiner::kDropped, 0, 2},
          {10, true, AudioJoiner::kDropped, 0, 3},
          {10, true, AudioJoiner::kJoined, 10, 3}}},
        {"an oversize marker packet restarts at once",
         {{100, false, AudioJoiner::kHeld, 0, 0},
          {2000, true, AudioJoiner::kDropped, 0, 2},
          {10, true, AudioJoiner::kJoined, 10, 2}}},
        {"empty payloads give no frame", {{0, true, AudioJoiner::kHeld, 0, 0}, {5, true, AudioJoiner::kJoined, 5, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioJoiner joiner;
        std::vector<uint8_t> expected;
        uint8_t next = 0;
        for (size_t i = 0; i < c.fragments.size(); ++i) {
            const Fragment& p = c.fragments[i];
            const std::vector<uint8_t> bytes = Bytes(p.length, next);
            // Shifts the starting byte for each fragment, so fragments joined in the wrong order
            // do not match the expected bytes.
            next = uint8_t(next + 7);
            // Reset before each call, so that the null check below shows that a held or dropped
            // fragment hands out no frame.
            uint8_t* frame = nullptr;
            int32_t length = -1;
            const AudioJoiner::Result r = joiner.Add(bytes.data(), bytes.size(), p.marker, &frame, &length);
            EXPECT_EQ(r, p.result) << i;
            EXPECT_EQ(joiner.FragmentsDropped(), p.dropped) << i;
            if (r == AudioJoiner::kDropped)
                expected.clear();
            else if (r == AudioJoiner::kHeld || r == AudioJoiner::kJoined)
                expected.insert(expected.end(), bytes.begin(), bytes.end());
            if (r == AudioJoiner::kJoined) {
                // A wrong length ends the test here, before the comparison below reads from the
                // frame.
                ASSERT_EQ(length, p.frameLength) << i;
                EXPECT_EQ(0, memcmp(frame, expected.data(), expected.size())) << i;
                expected.clear();
                // A joined frame is a heap block that now belongs to the caller.
                free(frame);
            } else {
                EXPECT_EQ(frame, nullptr);
                // A marker ends the frame even when it yields none, as with an empty payload, so
                // the model starts over too.
                if (p.marker) expected.clear();
            }
        }
    }
}

TEST(MoveCameraAddress, KeepsThePreviousAddressOnlyTheFirstTime) {
    SessionStateRecord state{};
    CopyText(state.videoAddress, "127.0.0.2");
    state.videoPort = 9078;
    // The fields refer to the state record itself: moves made through f are read back from state
    // below.
    const CameraAddressFields f = VideoAddressFields(&state);
    struct Step {
        const char* address;
        uint16_t port;
        bool moved;
        const char* current;
        uint16_t currentPort;
        const char* previous;
        uint16_t previousPort;
    };
    const Step steps[] = {
        {"127.0.0.2", 9078, false, "127.0.0.2", 9078, "", 0},            // the same: nothing
        {"127.0.0.3", 9078, true, "127.0.0.3", 9078, "127.0.0.2", 9078}, // old one kept
        {"127.0.0.3", 9100, true, "127.0.0.3", 9100, "127.0.0.2", 9078}, // port alone moves
        {"127.0.0.4", 9200, true, "127.0.0.4", 9200, "127.0.0.2", 9078}, // previous stays
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.address << ":" << s.port);
        EXPECT_EQ(MoveCameraAddress(f, s.address, s.port), s.moved);
        EXPECT_STREQ(state.videoAddress, s.current);
        EXPECT_EQ(state.videoPort, s.currentPort);
        EXPECT_STREQ(state.previousVideoAddress, s.previous);
        EXPECT_EQ(state.previousVideoPort, s.previousPort);
    }
    // Sixteen bytes hold the longest dotted address, 15 characters, and its terminating NUL.
    char text[16];
    FormatIpv4(0x7F000002u, text, sizeof text);
    EXPECT_STREQ(text, "127.0.0.2");
}

// The block comes from malloc because RouteAudioFrame takes the frame over: it ends up as list
// data or is freed. The fill byte lets a test tell which frame it has got back.
uint8_t* Frame(int32_t length, uint8_t fill) {
    auto* f = static_cast<uint8_t*>(malloc(size_t(length)));
    memset(f, fill, size_t(length));
    return f;
}

TEST(RouteAudioFrame, PlayListBoundRecordingCopiesAndDiscard) {
    FifoList* play = ListCreate();
    FifoList* recording = ListCreate();
    ASSERT_TRUE(play && recording);
    // The counters add up over the whole test, so each stage's expected values include the earlier
    // calls.
    AudioRouteCounts counts;
    // Recording not asked for: only the play list, which stops at 150.
    for (int i = 0; i < 152; ++i)
        RouteAudioFrame(Frame(160, uint8_t(i)), 160, 1000u + uint32_t(i), 2000u + uint32_t(i), play, recording, false,
                        &counts);
    EXPECT_EQ(ListGetCount(play), kAudioPlayListMax);
    EXPECT_EQ(counts.queued, 150u);
    EXPECT_EQ(counts.playListFull, 2u);
    EXPECT_EQ(ListGetCount(recording), 0);
    uint32_t e1 = 0, e2 = 0;
    // The oldest entry is still the first frame sent. A full play list therefore refuses new
    // frames and does not push out old ones.
    ASSERT_EQ(ListPeekExtra(play, 0, &e1, &e2), 0);
    EXPECT_EQ(e1, 1000u); // completion tick
    EXPECT_EQ(e2, 2000u); // presentation tick
    // The popped node and its data are two separate blocks, both owned by the caller now. The play
    // list is left with 149 entries, room for one more.
    FifoNode* oldest = ListPopFront(play);
    ASSERT_NE(oldest, nullptr);
    EXPECT_EQ(oldest->length, 160);
    EXPECT_EQ(static_cast<uint8_t*>(oldest->data)[0], 0);
    free(oldest->data);
    free(oldest);

    // Recording asked for (bit 0): copies, the list cleared once it holds more than 149.
    ListSetFlag(recording, 1);
    // The first of these frames fills the play list again and the other 150 find it full. All 151
    // are still copied for recording, so the copy does not depend on the frame being queued.
    for (int i = 0; i < 151; ++i)
        RouteAudioFrame(Frame(80, 7), 80, 1, 2, play, recording, false, &counts);
    EXPECT_EQ(counts.recordingCopies, 151u);
    EXPECT_EQ(ListGetCount(recording), 1); // 150 copies, then cleared before the 151st
    EXPECT_EQ(counts.recordingCleared, 1u);
    EXPECT_EQ(ListGetCount(play), kAudioPlayListMax);

    // Bit 0 cleared: the recording list is emptied.
    ListSetFlag(recording, 2);
    RouteAudioFrame(Frame(80, 7), 80, 1, 2, play, recording, false, &counts);
    EXPECT_EQ(ListGetCount(recording), 0);

    // Playback off or no display: the frame is freed and the play list cleared.
    RouteAudioFrame(Frame(80, 7), 80, 1, 2, play, recording, true, &counts);
    EXPECT_EQ(ListGetCount(play), 0);
    EXPECT_EQ(counts.discarded, 1u);
    DestroyFifoList(play);
    DestroyFifoList(recording);
}

// Presentation ticks by the rule: the first frame now + D, later frames by their timestamps while
// within 1.5 x D of now, D at least 500 ms (buffering off), the result never 0, across the wrap.
TEST(PlayoutClock, PresentationTicksAt90And8Kilohertz) {
    // Inside this test the name Frame means this struct and hides the helper function of the same
    // name.
    struct Frame {
        uint32_t timestamp;
        uint32_t nowOffset; // ms after the base tick
        int32_t bufferingMs;
        uint32_t presentationOffset; // expected, ms after the base tick
    };
    struct Case {
        const char* name;
        uint32_t rateHz;
        std::vector<Frame> frames;
    };
    // At 90 kHz, 3600 ticks are 40 ms, so 500 becomes 540. With D = 500 the cap is 750 ms and is
    // itself excluded: 67500 ticks are exactly 750 ms and restart. The lead over now counts too:
    // from 580, a step of 18000 ticks would give 780, past the cap, so the clock restarts at 500.
    // A wrapped RTP timestamp is smaller than the last one and is treated as going back, giving
    // 510 and not 540.
    const Case cases[] = {
        {"video, buffering off = 500 ms",
         90000,
         {{0, 0, 0, 500}, {3600, 40, 0, 540}, {7200, 80, 0, 580}, {10800, 100, 0, 620}}},
        {"video, 1000 ms buffering",
         90000,
         {{1000, 0, 1000, 1000}, {1000 + 9000, 100, 1000, 1100}, {1000 + 18000, 150, 1000, 1200}}},
        {"video: a step of 1.5 x D or more restarts at now + D",
         90000,
         {{0, 0, 0, 500}, {67500, 10, 0, 510}, {67500 + 3600, 20, 0, 550}}},
        {"video: ahead of now by the cap restarts",
         90000,
         {{0, 0, 0, 500}, {3600, 0, 0, 540}, {7200, 0, 0, 580}, {3600 * 7, 0, 0, 500}}},
        {"video: a timestamp going back restarts at now + D", 90000, {{90000, 0, 500, 500}, {45000, 50, 500, 550}}},
        {"audio at 8 kHz, 600 ms buffering",
         8000,
         {{0, 0, 600, 600}, {320, 40, 600, 640}, {640, 80, 600, 680}, {960, 200, 600, 720}}},
        {"audio: a late frame keeps its place while inside the cap",
         8000,
         {{0, 0, 500, 500}, {4000, 700, 500, 1000}, {8000, 1300, 500, 1500}}},
        {"audio: the RTP timestamp wraps: a restart at now + D",
         8000,
         {{0xFFFFFF00u, 0, 500, 500}, {0xFFFFFF00u + 320, 10, 500, 510}, {0x40u + 320, 50, 500, 550}}},
        {"below 500 ms is raised to 500", 8000, {{0, 0, 200, 500}, {8000, 10, 200, 510}}},
    };
    for (const Case& c : cases) {
        // The second base is 512 ms before the wrap. A row expecting an offset of exactly 512
        // would land on tick 0 there and fail, because the clock never returns 0.
        for (uint32_t base : {100000u, 0xFFFFFE00u}) { // the second crosses the tick's wrap
            SCOPED_TRACE(testing::Message() << c.name << " from " << base);
            // A new clock for each run makes the first frame count as the first, with no earlier
            // timestamp to follow.
            PlayoutClock clock(c.rateHz);
            for (const Frame& f : c.frames) {
                const uint32_t p = clock.Next(f.timestamp, base + f.nowOffset, f.bufferingMs);
                EXPECT_EQ(p, base + f.presentationOffset) << "timestamp " << f.timestamp;
                EXPECT_NE(p, 0u);
                EXPECT_EQ(clock.LastPresentation(), p);
                EXPECT_EQ(clock.LastTimestamp(), f.timestamp);
            }
        }
    }
    PlayoutClock zero(8000);
    // The tick is 500 ms before the wrap and a buffering of 0 is raised to 500, so the sum is
    // exactly 0 and moves on to 1.
    EXPECT_EQ(zero.Next(0, 0xFFFFFE0Cu, 0), 1u); // now + 500 would be 0: "not set" is never given
}

} // namespace
