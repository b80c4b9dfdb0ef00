// The live view's snapshots and recordings: the camera folders, the names, the client settings,
// the snapshot file, the movie files cut on the virtual clock, the free-space stop, and the frame
// thread appending while the files change; movies read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "JpegRead.h"
#include "VideoRig.h"
#include "app/image/ImageFile.h"
#include "app/video/VideoRecording.h"
#include "testmedia/MediaCheck.h"

extern "C" {
#include <libavutil/log.h>
}

namespace vq::app {
namespace {

using test::VideoRig;
using Strings = std::vector<std::string>;

// The tests drive a live view with H.264 datagrams made from a clip, while a virtual clock stamps
// the file names and fires the recording timer. RecordRig joins the view, its window and the
// datagrams: a test opens the stream, sends a range of frames, waits until they are shown or
// hooked, and then captures or records. Results are read from the view's state, the window's
// messages and the files on disk. The plain file helpers are tested first, without a view. This
// constant exists for its initialiser, which limits libav's logging to warnings.
const bool kQuietLibav = (av_log_set_level(AV_LOG_WARNING), true);

// 2026-01-01 00:00:00 UTC.
constexpr int64_t kBaseTime = 1767225600;

// Sizes travel as text in the dictionary. They are the 176 by 144 that the snapshot and movie
// checks expect.
sdk::Dict size176() {
    sdk::Dict d;
    d["width"] = std::string("176");
    d["height"] = std::string("144");
    return d;
}

// Works on a copy of the options so that only the payload type differs from what the caller gave.
// The result holds one byte vector per datagram, which RecordRig::send() later filters by frame.
std::vector<std::vector<std::uint8_t>> datagramsOf(const peers::SenderOptions& o,
                                                   const std::vector<peers::EncodedFrame>& f) {
    peers::SenderOptions p = o;
    p.payloadType = sdk::kPayloadTypeFirstStream;
    return peers::CameraMediaSender(p).packetise(f);
}

// True for a folder as well as a file; any failure of stat counts as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A file that cannot be opened gives an empty result, just like an empty file, so callers compare
// against bytes that are not empty.
std::vector<uint8_t> fileBytes(const std::string& path) {
    std::vector<uint8_t> out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

// The zone of the names, for one test.
struct Zone {
    // The old value is kept for the destructor. tzset() makes the C library read TZ again, so
    // local times change from here on.
    explicit Zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) was = old;
        ::setenv("TZ", tz, 1);
        tzset();
    }
    // An empty was stands for a TZ that was unset or empty, and both end up unset. The second
    // tzset() is needed for the restored zone to take effect in later tests.
    ~Zone() {
        if (was.empty())
            ::unsetenv("TZ");
        else
            ::setenv("TZ", was.c_str(), 1);
        tzset();
    }
    std::string was;
};

// The window's side of the recording messages.
class RecordWindow : public test::RecordingWindow {
public:
    // Both overrides add to the same list as the inherited messages, so comparing the whole list
    // also checks the order and that nothing else arrived.
    void captureSuccess(const std::string& path) override { got.push_back("captureSuccess: " + path); }
    void onStopRecord(View*) override { got.push_back("onStopRecord:"); }
};

// A playing view with pictures, its window, names stamped by the virtual clock.
struct RecordRig {
    // The delegate is set here, before open(), so the window's list starts with the message of the
    // opened stream. The same options go to the rig and to the datagrams.
    explicit RecordRig(int frames = 20, peers::SenderOptions o = {}) : rig(o) {
        rig.view->setDelegate(&window);
        // Whole seconds only: a virtual clock at 2,500,000 microseconds gives kBaseTime + 2. The
        // lambda holds this, so the rig must stay where it was built.
        rig.view->setWallClock([this] { return kBaseTime + rig.clock.nowUs() / 1000000; });
        EXPECT_TRUE(clip.make(peers::Codec::H264, frames, 10));
        datagrams = datagramsOf(o, clip.frames);
    }
    // Opens the stream and sends the frames [from, to).
    void open() { rig.open(size176()); }
    // Selects by frame number, with toFrame left out: send(10, 20) sends frames 10 to 19. The step
    // comes from default SenderOptions, so a rig built with another timestampStep would be cut at
    // the wrong frames.
    void send(size_t fromFrame, size_t toFrame) {
        // A frame's datagrams carry its timestamp: those of the frames asked for, in order.
        std::vector<std::vector<std::uint8_t>> part;
        peers::SenderOptions o;
        for (const auto& d : datagrams) {
            // Bytes 4 to 7 of an RTP header are the timestamp, highest byte first. Divided by the
            // step it gives the frame's index: three steps is frame 3, counting from a first
            // timestamp of zero.
            const std::uint32_t ts =
                std::uint32_t(d[4]) << 24 | std::uint32_t(d[5]) << 16 | std::uint32_t(d[6]) << 8 | d[7];
            const size_t frame = ts / o.timestampStep;
            if (frame >= fromFrame && frame < toFrame) part.push_back(d);
        }
        // The sender is stopped before it gets a new list. Tests that send in parts first wait for
        // the pictures of the earlier part.
        rig.sender->stop();
        rig.sender->start(std::move(part));
    }
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes on.
    void showFrames(uint64_t n) {
        ASSERT_TRUE(rig.pumpUntil([&] { return rig.view->videoPlayImageView->frameCounter() >= n; }));
    }
    // Holds for the default serial and storage only; a test that changes either has to build its
    // own path.
    std::string folder() const { return rig.services.folders->home() + "/Pictures/Ipcam/VQ0001234"; }
    bool indicatorsShown() const {
        auto& v = *rig.view;
        return !v.videoRecordImage->isHidden() && !v.videoRecordFlagImage->isHidden() &&
               !v.videoRecordShowTimeImage->isHidden() && !v.videoRecordTimeString->isHidden();
    }
    // Not the opposite of indicatorsShown(): with some of the four shown and some hidden, both
    // return false, so a half-changed view fails either check.
    bool indicatorsHidden() const {
        auto& v = *rig.view;
        return v.videoRecordImage->isHidden() && v.videoRecordFlagImage->isHidden() &&
               v.videoRecordShowTimeImage->isHidden() && v.videoRecordTimeString->isHidden();
    }
    std::string label() const { return rig.view->videoRecordTimeString->value(); }
    // Ticks of the recording timer, one second each.
    void tick(int n) {
        // Steps one second at a time, so that a file change or a label update happens at its own
        // tick and not in one jump of n seconds.
        for (int i = 0; i < n; ++i)
            rig.advance(1.0);
    }

    VideoRig rig;
    RecordWindow window;
    test::Clip clip;
    std::vector<std::vector<std::uint8_t>> datagrams;
};

// Passes only if there is an h264 stream of the given size and ffmpeg then reads the file without
// complaint. Sizes are compared as text because the probe returns text.
void expectMovie(const std::string& path, int w, int h) {
    SCOPED_TRACE(path);
    const auto streams = testmedia::probeStreams(path);
    bool video = false;
    for (const auto& st : streams) {
        // Streams of other codecs, such as sound, are skipped and do not fail the check.
        if (st.at("codec_name") != "h264") continue;
        video = true;
        EXPECT_EQ(st.at("width"), std::to_string(w));
        EXPECT_EQ(st.at("height"), std::to_string(h));
    }
    EXPECT_TRUE(video) << "no h264 stream";
    testmedia::expectSilentFfmpeg(path);
}

// ---- folders, names, settings

TEST(RecordFiles, TheCameraFolderTable) {
    struct Case {
        std::optional<std::string> store;
        std::string home, serial, folder;
    };
    // A given store takes Ipcam directly, while the home folder adds Pictures first. Separators
    // and dots in these serials become underscores, one for one: the six characters of ../../ give
    // six, so the serial stays a single folder name. An empty serial, a relative store, or an
    // empty home with no store gives an empty path.
    const std::vector<Case> cases = {
        {std::nullopt, "/home/u", "VQ1", "/home/u/Pictures/Ipcam/VQ1"},
        {std::string("/mnt/disk"), "/home/u", "VQ1", "/mnt/disk/Ipcam/VQ1"},
        {std::string(""), "/home/u", "VQ1", "/home/u/Pictures/Ipcam/VQ1"}, // empty counts as absent
        {std::nullopt, "/home/u", "../../etc", "/home/u/Pictures/Ipcam/______etc"},
        {std::nullopt, "/home/u", "a/b\\c", "/home/u/Pictures/Ipcam/a_b_c"},
        {std::nullopt, "/home/u", "..", "/home/u/Pictures/Ipcam/__"},
        {std::nullopt, "/home/u", "", ""},
        {std::string("relative"), "/home/u", "VQ1", ""},
        {std::nullopt, "", "VQ1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cameraFolderOf(c.store, c.home, c.serial), c.folder) << c.serial << " " << c.store.value_or("-");
}

TEST(RecordFiles, SettingsReadWithTheirUnitsAndDefaults) {
    // The text is in minutes and the result in seconds. Reading stops at the first character that
    // is no digit, so " 5x" is 5 minutes, 300 seconds; absent, empty, zero and unreadable text
    // give the default of 600.
    const std::vector<std::pair<std::optional<std::string>, int64_t>> limits = {
        {std::nullopt, 600},       {std::string("10"), 600},  {std::string("1"), 60}, {std::string("0"), 600},
        {std::string("abc"), 600}, {std::string(" 5x"), 300}, {std::string(""), 600}};
    for (const auto& [text, sec] : limits)
        EXPECT_EQ(recordLimitSecOf(text), sec) << text.value_or("-");
    // The text counts units of 1024 bytes: 500 gives 512,000. Unlike the time limit, unreadable
    // text gives 0 here and only an absent setting gives the default.
    const std::vector<std::pair<std::optional<std::string>, int64_t>> thresholds = {
        {std::nullopt, 512000}, {std::string("500"), 512000}, {std::string("10"), 10240}, {std::string("x"), 0}};
    for (const auto& [text, bytes] : thresholds)
        EXPECT_EQ(hardDiskFreeSpaceOf(text), bytes) << text.value_or("-");
    // Twenty digits do not fit in 64 bits, so the result stays at the largest value instead of
    // wrapping round.
    EXPECT_EQ(recordLimitSecOf(std::string("99999999999999999999")), INT64_MAX); // no overflow
}

TEST(RecordFiles, NamesAreStampedInLocalTime) {
    {
        // 3723 seconds are 1 hour, 2 minutes and 3 seconds. The inner block puts the old zone back
        // before the next one is set.
        Zone z("UTC0");
        EXPECT_EQ(fileStemOf("VQ1", kBaseTime + 3723), "VQ1-2026-01-01-01-02-03");
    }
    Zone z("ABC+5"); // five hours behind
    // 01:02:03 less five hours falls on the evening before, so the day, the month and the year all
    // change.
    EXPECT_EQ(fileStemOf("VQ1", kBaseTime + 3723), "VQ1-2025-12-31-20-02-03");
    EXPECT_EQ(fileStemOf("../x", kBaseTime), "___x-2025-12-31-19-00-00");
}

TEST(RecordFiles, AWrittenFileIsNeverReplaced) {
    vq::test::TempDir dir("keep");
    const std::string path = dir.file("a.jpg");
    // The returned path is the one really written. A taken name gets -2, then -3, and the first
    // file keeps its bytes.
    EXPECT_EQ(writeFileKeeping(path, {1, 2}), path);
    EXPECT_EQ(writeFileKeeping(path, {3}), dir.file("a-2.jpg"));
    EXPECT_EQ(writeFileKeeping(path, {4}), dir.file("a-3.jpg"));
    EXPECT_EQ(fileBytes(path), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(fileBytes(dir.file("a-2.jpg")), (std::vector<uint8_t>{3}));
    EXPECT_EQ(testmedia::entries(dir.path()), (Strings{"a-2.jpg", "a-3.jpg", "a.jpg"})); // no temporary left
    // A missing folder is not created; the empty result is the sign of failure.
    EXPECT_EQ(writeFileKeeping(dir.file("none/a.jpg"), {1}), "");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST(RecordFiles, FreeSpaceIsThatOfTheFoldersVolume) {
    vq::test::TempDir dir("space");
    const int64_t free = freeSpaceOfVolume(dir.path());
    struct statvfs st {};
    ASSERT_EQ(::statvfs(dir.path().c_str(), &st), 0);
    // The two readings are taken at different moments and other programs may write in between,
    // hence the margin of 64 MiB.
    EXPECT_NEAR(double(free), double(st.f_bavail) * double(st.f_frsize), 64.0 * 1024 * 1024);
    EXPECT_GT(free, 0);
    EXPECT_EQ(freeSpaceOfVolume(dir.file("missing")), 0);
}

// ---- snapshots

TEST(VideoViewCapture, NothingBeforeTheFirstPictureThenTheShownPictureAsJpeg) {
    Zone z("UTC0");
    RecordRig r;
    r.open();
    // With no picture there is neither a folder nor a message: the list below holds only the
    // opening of the stream.
    r.rig.view->capture(); // no picture yet
    EXPECT_FALSE(exists(r.folder()));
    EXPECT_TRUE(r.window.got == Strings{"openTermDeviceSuccess:"});
    r.send(0, 20);
    r.showFrames(20);
    // The pixels are copied before the snapshot, to be compared with the decoded JPEG. The stamp
    // is computed here too, and matches because the virtual clock stays within the same second
    // until capture().
    const auto shown = *r.rig.view->playVideoImage().bytes;
    const std::string stamp = fileStemOf("VQ0001234", kBaseTime + r.rig.clock.nowUs() / 1000000);
    r.rig.view->capture();
    r.rig.view->capture(); // the same second
    const std::string first = r.folder() + "/" + stamp + ".jpg";
    const std::string second = r.folder() + "/" + stamp + "-2.jpg";
    EXPECT_EQ(r.window.got,
              (Strings{"openTermDeviceSuccess:", "captureSuccess: " + first, "captureSuccess: " + second}));
    EXPECT_EQ(r.rig.view->captureImagePath(), second);
    for (const auto& path : {first, second}) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(test::decodeMjpeg(fileBytes(path), w, h, rgb)) << path;
        EXPECT_EQ(w, 176);
        EXPECT_EQ(h, 144);
        // JPEG loses detail, so the pixels are compared by their signal-to-noise ratio and not for
        // equality.
        EXPECT_GE(test::psnr(rgb, shown), 30.0);
    }
    EXPECT_EQ(testmedia::entries(r.folder()).size(), 2u);
}

TEST(VideoViewCapture, TheStorageFolderKeyAndAFileWhereTheFolderShouldBe) {
    for (const bool blocked : {false, true}) {
        SCOPED_TRACE(blocked ? "blocked" : "free");
        RecordRig r(10);
        const std::string store = r.rig.dir.file("store");
        r.rig.services.defaults->setText(kStoreFilePathKey, store);
        // The serial tries to climb out of the store; its three leading characters become
        // underscores, giving ___VQ9.
        r.rig.camera->deviceNumber = "../VQ9";
        if (blocked) { // a file where the camera's folder goes
            ASSERT_TRUE(ensureFolder(store + "/Ipcam"));
            // A plain file under the folder's name makes the folder impossible to create, so the
            // snapshot has nowhere to go.
            FILE* f = std::fopen((store + "/Ipcam/___VQ9").c_str(), "w");
            ASSERT_NE(f, nullptr);
            std::fclose(f);
        }
        r.open();
        r.send(0, 10);
        r.showFrames(10);
        r.rig.view->capture();
        const auto names = blocked ? Strings{} : testmedia::entries(store + "/Ipcam/___VQ9");
        ASSERT_EQ(names.size(), blocked ? 0u : 1u);
        EXPECT_EQ(r.window.got.size(), blocked ? 1u : 2u);                  // no message for a snapshot not written
        EXPECT_EQ(testmedia::entries(store + "/Ipcam"), Strings{"___VQ9"}); // never outside its folder
        // With a store set, the home folder must stay untouched, even when the store cannot be
        // used.
        EXPECT_FALSE(exists(r.rig.services.folders->home() + "/Pictures"));
    }
}

// ---- recording

TEST(VideoViewRecord, NothingWithoutAStreamAndTheLabelCountsFromTheFirstSecond) {
    RecordRig r;
    // Called before open(), so it must leave both the state and the indicators as they were.
    r.rig.view->record(); // not playing
    EXPECT_FALSE(r.rig.view->isVideoRecordInRuning());
    EXPECT_TRUE(r.indicatorsHidden());
    r.open();
    r.send(0, 5);
    r.showFrames(5);
    r.rig.view->record();
    EXPECT_TRUE(r.rig.view->isVideoRecordInRuning());
    EXPECT_TRUE(r.rig.view->isVideoRecordReady());
    EXPECT_TRUE(r.indicatorsShown());
    EXPECT_EQ(r.label(), "00:00:01");
    EXPECT_EQ(r.rig.view->recordLimitTime(), 600);
    EXPECT_EQ(r.rig.view->hardDiskFreeSpace(), 512000);
    const std::string first = r.rig.view->moviePath();
    // rfind() with position 0 tests for a prefix: only the folder and serial are fixed here, not
    // the time.
    EXPECT_EQ(first.rfind(r.folder() + "/VQ0001234-", 0), 0u) << first;
    r.rig.view->record(); // already recording: the movie being written stays
    EXPECT_EQ(r.rig.view->moviePath(), first);
    // The label starts at 1, so 59 ticks make 60 seconds, shown as 00:01:00.
    r.tick(59);
    EXPECT_EQ(r.label(), "00:01:00");
    // 59 and 3540 ticks, plus the starting 1, make 3600. On the way the file changes at 600, 1200
    // and so on up to 3600, six times, which with the first file gives seven.
    r.tick(3540);
    EXPECT_EQ(r.label(), "01:00:00");
    EXPECT_EQ(r.rig.view->recordStartTime(), 3600);
    r.rig.view->stopRecord();
    EXPECT_FALSE(r.rig.view->isVideoRecordInRuning());
    EXPECT_FALSE(r.rig.view->recordTimerArmed());
    EXPECT_TRUE(r.indicatorsHidden());
    EXPECT_EQ(testmedia::entries(r.folder()).size(), 7u); // one file per 600 s, the last one begun at 3,600
}

TEST(VideoViewRecord, ALimitOfTenChangesFileEvery600TicksAndEachMovieIsWhole) {
    RecordRig r(40);
    r.rig.services.defaults->setText(kRecordLimitTimeKey, "10");
    // Each picture taken a little later, so that every movie gets several.
    r.rig.view->setFrameTakenHook([&clock = r.rig.clock] { clock.advanceMs(40); });
    r.open();
    r.send(0, 10);
    r.showFrames(10);
    r.rig.view->record();
    auto& sink = r.rig.view->recording();
    std::vector<std::string> movies{r.rig.view->moviePath()};
    r.send(10, 20);
    // picturesHooked runs on across file changes, so the waits ask for 10, 20 and 30. The ten
    // pictures shown before record() are not in it.
    ASSERT_TRUE(r.rig.pumpUntil([&] { return sink.picturesHooked.load() >= 10; }));
    sink.setSilenceFilling(true);
    EXPECT_TRUE(sink.silenceFillingArmed());
    // The frames moved the clock a little: tick up to the change at 600 by the label's count.
    while (r.rig.view->recordStartTime() < 600)
        r.tick(1);
    EXPECT_EQ(r.rig.view->recordStartTime(), 600);
    movies.push_back(r.rig.view->moviePath());
    EXPECT_NE(movies[0], movies[1]);
    EXPECT_FALSE(sink.silenceFillingArmed()); // not carried over to the new file
    r.send(20, 30);
    ASSERT_TRUE(r.rig.pumpUntil([&] { return sink.picturesHooked.load() >= 20; }));
    while (r.rig.view->recordStartTime() < 1200)
        r.tick(1);
    movies.push_back(r.rig.view->moviePath());
    EXPECT_NE(movies[1], movies[2]);
    r.send(30, 40);
    ASSERT_TRUE(r.rig.pumpUntil([&] { return sink.picturesHooked.load() >= 30; }));
    while (r.rig.view->recordStartTime() < 1300)
        r.tick(1);
    // 1300 seconds are 21 minutes and 40 seconds. The changes came at 600 and 1200 and the next
    // would be at 1800, so three files exist.
    EXPECT_EQ(r.label(), "00:21:40");
    r.rig.view->stopRecord();
    EXPECT_EQ(testmedia::entries(r.folder()).size(), 3u);
    for (const auto& m : movies)
        expectMovie(m, 176, 144);
    // The counts of the last file's pictures: those sent before the stop, none after it.
    const uint64_t hooked = sink.picturesHooked.load();
    // The condition is never true, so this only lets time pass in which a late picture could still
    // be counted.
    r.rig.pumpUntil([] { return false; }, 50);
    EXPECT_EQ(sink.picturesHooked.load(), hooked);
}

TEST(VideoViewRecord, FreeSpaceAtTheThresholdStopsTheRecordingAndKeepsTheMovie) {
    RecordRig r(30);
    r.rig.services.defaults->setText(kHardDiskFreeSpaceKey, "500");
    r.rig.view->setFrameTakenHook([&clock = r.rig.clock] { clock.advanceMs(40); });
    // One byte above the threshold of 500 times 1024, so the recording must go on until the value
    // drops.
    std::atomic<int64_t> free{512001};
    std::string asked;
    // The probe may run on the frame thread while the test reads the folder name, so the string is
    // guarded and the free space is atomic.
    std::mutex askedMu;
    r.rig.view->recording().setFreeSpaceProbe([&](const std::string& folder) {
        std::lock_guard<std::mutex> g(askedMu);
        asked = folder;
        return free.load();
    });
    r.open();
    r.send(0, 10);
    r.showFrames(10);
    r.rig.view->record();
    EXPECT_EQ(r.rig.view->hardDiskFreeSpace(), 512000);
    const std::string movie = r.rig.view->moviePath();
    auto& sink = r.rig.view->recording();
    r.send(10, 20);
    ASSERT_TRUE(r.rig.pumpUntil([&] { return sink.picturesHooked.load() >= 10; }));
    EXPECT_TRUE(r.rig.view->isVideoRecordInRuning());
    {
        std::lock_guard<std::mutex> g(askedMu);
        EXPECT_EQ(asked, r.folder()); // the folder's volume, not the root's
    }
    // Exactly the threshold: being equal to it is already enough to stop.
    free = 512000;
    r.send(20, 30);
    ASSERT_TRUE(r.rig.pumpUntil([&] { return !r.rig.view->isVideoRecordInRuning(); }));
    EXPECT_FALSE(r.rig.view->isVideoRecordReady());
    EXPECT_EQ(sink.noSpaceStops.load(), 1u);
    EXPECT_FALSE(sink.hasRecorder());
    EXPECT_FALSE(r.rig.view->recordTimerArmed());
    EXPECT_TRUE(r.indicatorsHidden());
    // The window hears of the stop once, although nobody called stopRecord().
    EXPECT_EQ(r.window.got, (Strings{"openTermDeviceSuccess:", "onStopRecord:"}));
    expectMovie(movie, 176, 144);
}

TEST(VideoViewRecord, TheStreamsEndFinishesTheMovie) {
    RecordRig r(20);
    r.rig.view->setFrameTakenHook([&clock = r.rig.clock] { clock.advanceMs(40); });
    r.open();
    r.send(0, 10);
    r.showFrames(10);
    r.rig.view->record();
    const std::string movie = r.rig.view->moviePath();
    r.send(10, 20);
    // Waits for only five of the ten pictures, so that the stream can end while others are still
    // on their way.
    ASSERT_TRUE(r.rig.pumpUntil([&] { return r.rig.view->recording().picturesHooked.load() >= 5; }));
    r.rig.view->stopVideo();
    EXPECT_FALSE(r.rig.view->isVideoRecordInRuning());
    EXPECT_FALSE(r.rig.view->recording().hasRecorder());
    EXPECT_TRUE(r.indicatorsHidden());
    // Checked straight after stopVideo(), so the movie has to be finished by the time that call
    // returns.
    expectMovie(movie, 176, 144);
}

TEST(VideoViewRecord, AMovieThatCannotBeMadeRecordsNothingWhileTheViewRecords) {
    Zone z("UTC0");
    RecordRig r(10);
    r.open();
    r.send(0, 10);
    r.showFrames(10);
    // The name the movie will get is taken already.
    ASSERT_TRUE(ensureFolder(r.folder()));
    // Builds the very name record() will choose. This works because the clock does not pass into
    // another second before the call.
    const std::string taken =
        r.folder() + "/" + fileStemOf("VQ0001234", kBaseTime + r.rig.clock.nowUs() / 1000000) + ".mov";
    FILE* f = std::fopen(taken.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("kept", f);
    std::fclose(f);
    r.rig.view->record();
    // The view's recording state and the recorder are separate: the first is on while the second
    // writes nothing.
    EXPECT_TRUE(r.rig.view->isVideoRecordInRuning());
    EXPECT_FALSE(r.rig.view->recording().recorderWrites());
    r.rig.view->stopRecord();
    EXPECT_EQ(fileBytes(taken), (std::vector<uint8_t>{'k', 'e', 'p', 't'}));
}

// The frame thread appends real pictures while the timer changes the file again and again: no
// append reaches a recorder being released (the sanitizers watch).
TEST(VideoViewRecord, AppendsWhileTheFilesChangeManyTimes) {
    peers::SenderOptions o;
    o.gapUs = 1500;
    RecordRig r(200, o);
    r.rig.services.defaults->setText(kRecordLimitTimeKey, "1");
    r.open();
    r.send(0, 200);
    // Three pictures are enough to have a playing view; the rest of the 200 are left to arrive
    // while files change.
    r.showFrames(3);
    r.rig.view->record();
    auto& sink = r.rig.view->recording();
    const uint64_t before = sink.generation();
    for (int i = 0; i < 30 && !r.rig.sender->allSent(); ++i) {
        // The limit is one minute, so each step of 60 seconds is due to bring a new file. The loop
        // ends after 30 passes, or sooner if the sender runs out.
        r.rig.advance(60.0);
        // A wait that never succeeds, giving the frame thread real time to append between two
        // changes.
        r.rig.pumpUntil([] { return false; }, 20);
    }
    r.rig.view->stopRecord();
    EXPECT_GT(sink.generation() - before, 3u);
    EXPECT_GT(sink.picturesHooked.load(), 10u);
    // Every name left in the folder must carry .mov, so a leftover working file under another name
    // would show up here.
    for (const auto& name : testmedia::entries(r.folder()))
        EXPECT_NE(name.find(".mov"), std::string::npos) << name;
}

} // namespace
} // namespace vq::app
