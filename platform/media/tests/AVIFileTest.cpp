// AVIFile: recordings written as the engine writes them, read back by libavformat, ffprobe and
// ffmpeg, and walked chunk by chunk; the size limit and write failures.
#include "media/AVIFile.h"
#include "mediaclips/MediaClips.h"
#include "testmedia/MediaCheck.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's count of the heap in use (its allocator stands in for malloc's).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include "testsupport/HostileFiles.h"

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace vq::peers;
using namespace vq::testmedia;

namespace {

// Frames per second; with a scale of 1 in the stream header, one frame lasts 1000 / 25 = 40 ms.
constexpr int kRate = 25;
constexpr std::size_t kAudioChunk = 1024; // 128 ms of A-law

// s needs at least four characters. mmioFOURCC puts the first one in the lowest byte, so the code
// reads as text in a little-endian file, which is what id() relies on below.
DWORD tag(const char* s) {
    return mmioFOURCC(s[0], s[1], s[2], s[3]);
}

// The handler set here and the compression in videoFormat differ for MPEG-4 (XVID against DIVX),
// so a writer that copied one into the other would show in the header checks.
AVISTREAMINFOA videoInfo(Codec codec, int w, int h) {
    AVISTREAMINFOA i{};
    i.fccType = streamtypeVIDEO;
    i.fccHandler = tag(codec == Codec::H264 ? "H264" : "XVID");
    i.dwScale = 1;
    i.dwRate = kRate;
    // Room for one uncompressed 24-bit picture: 640 x 480 gives 921600, the number the header test
    // looks for.
    i.dwSuggestedBufferSize = static_cast<DWORD>(w * h * 3);
    i.dwQuality = 0xFFFFFFFFu;
    i.rcFrame = RECT{0, 0, w, h};
    // Seven characters and the terminating zero, which the strn check counts as 8 bytes.
    std::strcpy(i.szName, "Rec.avi");
    return i;
}

// The same structure is handed to the writer and later compared with the strf chunk byte by byte,
// so fields not set here must reach the file as zeros.
BITMAPINFOHEADER videoFormat(Codec codec, int w, int h) {
    BITMAPINFOHEADER b{};
    b.biSize = 40;
    b.biWidth = w;
    b.biHeight = h;
    b.biPlanes = 1;
    b.biBitCount = 12;
    b.biCompression = tag(codec == Codec::H264 ? "H264" : "DIVX");
    return b;
}

// With a sample size of 1 and 8000 samples a second, positions and lengths of this stream count
// bytes. The name stays empty, and such a stream gets no strn chunk.
AVISTREAMINFOA audioInfo() {
    AVISTREAMINFOA i{};
    i.fccType = streamtypeAUDIO;
    i.fccHandler = tag("G711");
    i.dwScale = 1;
    i.dwRate = 8000;
    i.dwSampleSize = 1;
    return i;
}

// In field order: format tag, channels, samples per second, bytes per second, block alignment,
// bits per sample, extra bytes. The structure takes 18 bytes in the file, the size passed with it
// below.
WAVEFORMATEX audioFormat() {
    return WAVEFORMATEX{WAVE_FORMAT_ALAW, 1, 8000, 8000, 1, 8, 0};
}

// Plain handles with no destructor: a test has to release them itself. A null audio means a
// recording without sound, and writeRecording and release both test for it.
struct Streams {
    PAVIFILE file = nullptr;
    PAVISTREAM video = nullptr, audio = nullptr;
};

// Opens the file with a video stream and, when asked, an A-law audio stream.
void openRecording(const std::string& path, Codec codec, int w, int h, bool withAudio, Streams& s) {
    // A failed ASSERT leaves just this helper, not the test that called it, so callers wrap the
    // call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(AVIFileOpenA(&s.file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    AVISTREAMINFOA vi = videoInfo(codec, w, h);
    // Video is created before audio and so becomes stream 0, whose chunks are named 00dc; audio
    // becomes stream 1 with 01wb.
    ASSERT_EQ(AVIFileCreateStreamA(s.file, &s.video, &vi), AVIERR_OK);
    BITMAPINFOHEADER vf = videoFormat(codec, w, h);
    ASSERT_EQ(AVIStreamSetFormat(s.video, 0, &vf, sizeof vf), AVIERR_OK);
    if (!withAudio) return;
    AVISTREAMINFOA ai = audioInfo();
    ASSERT_EQ(AVIFileCreateStreamA(s.file, &s.audio, &ai), AVIERR_OK);
    WAVEFORMATEX af = audioFormat();
    ASSERT_EQ(AVIStreamSetFormat(s.audio, 0, &af, 18), AVIERR_OK);
}

// Writes one chunk and hands back the result code, so that tests can expect refusals as well. The
// sample count passed is 1 even for 1024 bytes of audio; the header length still has to come out
// in bytes, as the header test checks.
HRESULT writeChunk(PAVISTREAM s, LONG pos, const Bytes& data, bool key) {
    // Both start at -1, so a successful write that leaves the byte count unset fails the
    // comparison below.
    LONG samples = -1, bytes = -1;
    const HRESULT r = AVIStreamWrite(s, pos, 1, const_cast<std::uint8_t*>(data.data()), static_cast<LONG>(data.size()),
                                     key ? AVIIF_KEYFRAME : 0, &samples, &bytes);
    if (r == AVIERR_OK) {
        EXPECT_EQ(bytes, static_cast<LONG>(data.size()));
    }
    return r;
}

// What was handed to the writer, for comparison with what is read back: video and keys share their
// index, while audio is one run of bytes with no chunk borders.
struct Written {
    std::vector<Bytes> video;
    std::vector<bool> keys;
    Bytes audio;
};

// The frames at 25 fps, with 1024-byte audio chunks while audio time does not lead video time.
void writeRecording(const Streams& s, const std::vector<EncodedFrame>& frames, Written& w) {
    // Stream times in milliseconds. Frame 0 brings videoMs to 40, so a chunk goes out at 0 and
    // audioMs becomes 128; frames 1 and 2 (80, 120) add none, frame 3 (160) adds the second. Five
    // frames therefore carry two chunks, 2048 bytes.
    double videoMs = 0, audioMs = 0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        ASSERT_EQ(writeChunk(s.video, static_cast<LONG>(i), frames[i].data, frames[i].key), AVIERR_OK);
        w.video.push_back(frames[i].data);
        w.keys.push_back(frames[i].key);
        videoMs += 1000.0 / kRate;
        while (s.audio && audioMs <= videoMs) {
            Bytes chunk(kAudioChunk);
            for (std::size_t k = 0; k < chunk.size(); ++k)
                chunk[k] = static_cast<std::uint8_t>(w.audio.size() + k * 7);
            // The position is the number of audio bytes already written, since one sample is one
            // byte. Audio chunks are all marked as key.
            ASSERT_EQ(writeChunk(s.audio, static_cast<LONG>(w.audio.size()), chunk, true), AVIERR_OK);
            w.audio.insert(w.audio.end(), chunk.begin(), chunk.end());
            // 1024 bytes at 8000 a second.
            audioMs += 128;
        }
    }
}

// Releases the streams before the file. Each stream holds the file, so just in this order does the
// file's own release return 0 and complete the recording. The handles are not cleared, which lets
// a test try them again afterwards.
void release(Streams& s) {
    if (s.audio) {
        EXPECT_EQ(AVIStreamRelease(s.audio), 0u);
    }
    EXPECT_EQ(AVIStreamRelease(s.video), 0u);
    EXPECT_EQ(AVIFileRelease(s.file), 0u);
}

// A whole recording with audio, written and completed.
void recordFile(const std::string& avi, Codec codec, int w, int h, const std::vector<EncodedFrame>& frames,
                Written& written) {
    Streams s;
    ASSERT_NO_FATAL_FAILURE(openRecording(avi, codec, w, h, true, s));
    ASSERT_NO_FATAL_FAILURE(writeRecording(s, frames, written));
    release(s);
}

// The top byte is widened first, because shifting a value of 128 or more by 24 would run into the
// sign bit of int. There is no bounds check: the caller must know that four bytes are there.
std::uint32_t le32(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t le16(const Bytes& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}
// Four characters as a string, zeros included, so it compares with the literal names of chunks.
std::string id(const Bytes& b, std::size_t at) {
    return std::string(b.begin() + at, b.begin() + at + 4);
}

// One RIFF chunk. Offsets count from the start of the file, not of the enclosing list, so they
// index the file's bytes directly; a list's size leaves out its 4-byte type, which makes data and
// size span exactly its children.
struct Chunk {
    std::string id;   // for lists, "LIST:" and the list type
    std::size_t data; // offset of the contents (after the list type for lists)
    std::uint32_t size;
};

// The chunks between begin and end; false when one runs past end.
bool walk(const Bytes& f, std::size_t begin, std::size_t end, std::vector<Chunk>& out) {
    for (std::size_t at = begin; at < end;) {
        // An id and a size, 8 bytes together, must fit before the size can be read.
        if (at + 8 > end) return false;
        const std::uint32_t size = le32(f, at + 4);
        // at is a size_t, so the sum is computed in that width rather than in the 32 bits of the
        // size field.
        if (at + 8 + size > end) return false;
        if (id(f, at) == "LIST")
            out.push_back({"LIST:" + id(f, at + 8), at + 12, size - 4});
        else
            out.push_back({id(f, at), at + 8, size});
        // Chunks start on even offsets, and the pad byte is not counted in the size: a chunk of
        // 1001 bytes moves at by 8 + 1001 + 1 = 1010. Without the pad, the next id would be read
        // one byte early.
        at += 8 + size + (size & 1);
    }
    return true;
}

// A broken list is recorded as a failure but the chunks found so far are still returned, so
// callers must assert the count before they index the result.
std::vector<Chunk> walkOrFail(const Bytes& f, const Chunk& list) {
    std::vector<Chunk> c;
    EXPECT_TRUE(walk(f, list.data, list.data + list.size, c)) << list.id;
    return c;
}

// One codec with the names it goes by in the stream header, in the format and in what libavformat
// reports.
struct CodecCase {
    const char* name;
    Codec codec;
    const char* handler;
    const char* compression;
    const char* readTag; // libavformat reports the XVID handler over the DIVX compression
    AVCodecID id;
};

const CodecCase kCodecs[] = {{"H.264", Codec::H264, "H264", "H264", "H264", AV_CODEC_ID_H264},
                             {"MPEG-4", Codec::Mpeg4, "XVID", "DIVX", "XVID", AV_CODEC_ID_MPEG4}};

// Carries real encoded clips through the writer and compares at three levels: the packets and key
// flags as libavformat returns them, the pictures they decode to, and the counts that ffprobe
// reports.
TEST(AVIFile, RecordingReadsBackAsWritten) {
    for (const auto& c : kCodecs) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string clip = dir.file(c.codec == Codec::H264 ? "src.h264" : "src.m4v");
        ASSERT_TRUE(makeVideoClip(clip, {c.codec, 320, 240, 30, 8, {}}));
        // The compressed frames go into the recording as they are, so the pictures decoded from
        // the AVI must have the same MD5s as those decoded from the clip.
        std::vector<EncodedFrame> frames;
        ASSERT_TRUE(readFrames(clip, frames));
        std::vector<std::string> sourceMd5s;
        ASSERT_TRUE(sourceFrameMd5s(clip, sourceMd5s));
        const std::string avi = dir.file("rec.avi");
        Written w;
        ASSERT_NO_FATAL_FAILURE(recordFile(avi, c.codec, 320, 240, frames, w));

        ReadBack r;
        ASSERT_TRUE(readBack(avi, r));
        // An assertion rather than an expectation: the tags of both streams are indexed right
        // after it.
        ASSERT_EQ(r.codecs, (std::vector<AVCodecID>{c.id, AV_CODEC_ID_PCM_ALAW}));
        EXPECT_EQ(r.tags[0], tag(c.readTag));
        // 6 is the value of WAVE_FORMAT_ALAW, which stands where the video stream has its four
        // characters.
        EXPECT_EQ(r.tags[1], 6u);
        EXPECT_EQ(r.sampleRate, 8000);
        EXPECT_EQ(r.channels, 1);
        EXPECT_EQ(r.video, w.video);
        EXPECT_EQ(r.keys, w.keys);
        EXPECT_EQ(r.audio, w.audio);
        expectSilentFfmpeg(avi);
        EXPECT_EQ(videoFrameMd5s(avi), sourceMd5s);

        // ffprobe's view of the stream headers: codec tags and lengths (frames; A-law bytes).
        std::string probe;
        // The csv writer without section names prints one line per stream, tag first and count
        // second. The A-law tag has no printable characters, so its four bytes appear as
        // [6][0][0][0].
        ASSERT_TRUE(runCaptured(
            {"ffprobe", "-v", "error", "-show_entries", "stream=codec_tag_string,nb_frames", "-of", "csv=p=0", avi},
            60000, probe));
        EXPECT_EQ(probe, std::string(c.readTag) + "," + std::to_string(frames.size()) + "\n[6][0][0][0]," +
                             std::to_string(w.audio.size()) + "\n");
    }
}

// Bytes of heap in use now.
std::size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    // uordblks is the number of bytes that malloc has handed out and not got back.
    return mallinfo2().uordblks;
#endif
}

// 300000 frames and 30000 audio chunks make 330000 index entries of 16 bytes, about 5.3 million
// bytes. The heap may grow by 2 MiB at most while they are written, so the entries have to be kept
// elsewhere until the file is closed.
TEST(AVIFile, ALongRecordingsIndexDoesNotStayInMemory) {
    TempDir dir;
    const std::string avi = dir.file("long.avi");
    Streams s;
    ASSERT_NO_FATAL_FAILURE(openRecording(avi, Codec::H264, 320, 240, true, s));
    constexpr int kFrames = 300000, kAudioEvery = 10;
    // Rebuilds frame i on demand, for the write and again for the comparison, so the test itself
    // keeps no frames on the heap it measures. Sizes run 1, 2, 3 bytes: frame 4 is two bytes of
    // value 4.
    auto frame = [](int i) { return Bytes(static_cast<std::size_t>(1 + i % 3), static_cast<std::uint8_t>(i)); };
    std::size_t before = 0, audioBytes = 0;
    for (int i = 0; i < kFrames; ++i) {
        ASSERT_EQ(writeChunk(s.video, i, frame(i), i % 25 == 0), AVIERR_OK) << i;
        if (i % kAudioEvery == 0) {
            ASSERT_EQ(writeChunk(s.audio, static_cast<LONG>(audioBytes), Bytes(1, 0xD5), true), AVIERR_OK);
            ++audioBytes;
        }
        // The starting point is taken after 1000 frames, when the file is open and writing is
        // under way, so that what the writer sets up at the start does not count as growth.
        if (i == 1000) before = heapInUse();
    }
    // Each chunk's entry in memory until the end would be megabytes here.
    EXPECT_LT(heapInUse(), before + (2u << 20));
    // The heap was measured just before this, while the file was still open; closing must then
    // produce an index that covers everything.
    release(s);

    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    ASSERT_EQ(r.video.size(), static_cast<std::size_t>(kFrames));
    for (int i = 0; i < kFrames; ++i)
        ASSERT_EQ(r.video[static_cast<std::size_t>(i)], frame(i)) << i;
    EXPECT_EQ(r.audio.size(), audioBytes);
    std::string probe;
    // The audio count is 30000: one-byte chunks at a sample size of 1, so bytes and samples agree.
    ASSERT_TRUE(runCaptured({"ffprobe", "-v", "quiet", "-show_entries", "stream=nb_frames", "-of", "csv=p=0", avi},
                            60000, probe));
    EXPECT_EQ(probe, std::to_string(kFrames) + "\n" + std::to_string(audioBytes) + "\n");
}

// Reads the file without a library, following the RIFF chunks by hand and checking header fields
// at their offsets. The frame contents are filler that no codec could decode, which does not
// matter as nothing here decodes them.
TEST(AVIFile, ChunksAndHeadersAsGiven) {
    for (const auto& c : kCodecs) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<EncodedFrame> frames;
        for (int i = 0; i < 5; ++i) // odd sizes, so chunks need their pad byte
            frames.push_back({Bytes(static_cast<std::size_t>(1001 + i), static_cast<std::uint8_t>(i)), i % 3 == 0});
        const std::string avi = dir.file("rec.avi");
        Written w;
        ASSERT_NO_FATAL_FAILURE(recordFile(avi, c.codec, 640, 480, frames, w));
        Bytes f;
        ASSERT_TRUE(readFileBytes(avi, f));
        ASSERT_GE(f.size(), 12u);
        ASSERT_EQ(id(f, 0), "RIFF");
        // The RIFF size leaves out its own id and size field, 8 bytes.
        EXPECT_EQ(le32(f, 4), f.size() - 8);
        EXPECT_EQ(id(f, 8), "AVI ");
        std::vector<Chunk> top;
        // The first chunk follows the 12 bytes of RIFF, size and "AVI ".
        ASSERT_TRUE(walk(f, 12, f.size(), top));
        // Exactly headers, data and index, in this order; an extra padding chunk would fail here.
        ASSERT_EQ(top.size(), 3u);
        EXPECT_EQ(top[0].id, "LIST:hdrl");
        EXPECT_EQ(top[1].id, "LIST:movi");
        EXPECT_EQ(top[2].id, "idx1");

        const auto hdrl = walkOrFail(f, top[0]);
        // The main header and one strl list for each of the two streams.
        ASSERT_EQ(hdrl.size(), 3u);
        ASSERT_EQ(hdrl[0].id, "avih");
        ASSERT_EQ(hdrl[0].size, 56u);
        // 1000000 x scale 1 / rate 25.
        EXPECT_EQ(le32(f, hdrl[0].data), 40000u); // microseconds per frame
        // Video frames alone, so 5, although movi holds 7 chunks. The next offsets are the stream
        // count, the width and the height.
        EXPECT_EQ(le32(f, hdrl[0].data + 16), frames.size());
        EXPECT_EQ(le32(f, hdrl[0].data + 24), 2u);
        EXPECT_EQ(le32(f, hdrl[0].data + 32), 640u);
        EXPECT_EQ(le32(f, hdrl[0].data + 36), 480u);

        const auto vstrl = walkOrFail(f, hdrl[1]);
        ASSERT_EQ(vstrl.size(), 3u);
        ASSERT_EQ(vstrl[0].id, "strh");
        ASSERT_EQ(vstrl[0].size, 56u);
        const std::size_t vh = vstrl[0].data;
        EXPECT_EQ(id(f, vh), "vids");
        EXPECT_EQ(id(f, vh + 4), c.handler);
        // Ten 32-bit fields from offset 8 on: flags, priority and language, initial frames, scale,
        // rate, start, length, buffer size, quality, sample size. Length is known just at the end
        // of the recording, so it shows that the header was completed at the close.
        const std::vector<std::uint32_t> vfields = {
            0,           0, 0, 1, kRate, 0, static_cast<std::uint32_t>(frames.size()), 640 * 480 * 3,
            0xFFFFFFFFu, 0}; // flags .. sample size
        for (std::size_t k = 0; k < vfields.size(); ++k)
            EXPECT_EQ(le32(f, vh + 8 + 4 * k), vfields[k]) << "strh field " << k;
        // The frame rectangle is stored as four 16-bit numbers, unlike the RECT in memory; right
        // and bottom stand at 52 and 54.
        EXPECT_EQ(le16(f, vh + 52), 640);
        EXPECT_EQ(le16(f, vh + 54), 480);
        ASSERT_EQ(vstrl[1].id, "strf");
        ASSERT_EQ(vstrl[1].size, 40u);
        const BITMAPINFOHEADER bi = videoFormat(c.codec, 640, 480);
        // The whole structure at once, so a field the writer altered or left out would show.
        EXPECT_EQ(std::memcmp(f.data() + vstrl[1].data, &bi, 40), 0);
        // biBitCount on its own, at offset 14 after three 32-bit fields and the 16-bit plane
        // count.
        EXPECT_EQ(le16(f, vstrl[1].data + 14), 12);
        ASSERT_EQ(vstrl[2].id, "strn");
        // The stored name includes its terminating zero; giving the length 8 makes the expected
        // string take the zero in too.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.data() + vstrl[2].data), vstrl[2].size),
                  std::string("Rec.avi", 8));

        const auto astrl = walkOrFail(f, hdrl[2]);
        ASSERT_EQ(astrl.size(), 2u); // an empty name has no strn
        // The audio header has the same layout as the video one: scale at 20, rate at 24, length
        // at 32, sample size at 44.
        const std::size_t ah = astrl[0].data;
        EXPECT_EQ(id(f, ah), "auds");
        EXPECT_EQ(id(f, ah + 4), "G711");
        EXPECT_EQ(le32(f, ah + 20), 1u);
        EXPECT_EQ(le32(f, ah + 24), 8000u);
        EXPECT_EQ(le32(f, ah + 32), w.audio.size()); // length in samples, one byte each
        EXPECT_EQ(le32(f, ah + 44), 1u);
        ASSERT_EQ(astrl[1].size, 18u);
        const WAVEFORMATEX wf = audioFormat();
        EXPECT_EQ(std::memcmp(f.data() + astrl[1].data, &wf, 18), 0);

        // movi holds the chunks in write order; idx1 points at each with its size and key flag.
        const auto movi = walkOrFail(f, top[1]);
        // An index entry is 16 bytes: id, flags, offset, size. Seven chunks give 112 bytes.
        ASSERT_EQ(top[2].size % 16, 0u);
        ASSERT_EQ(top[2].size / 16, movi.size());
        std::size_t videoSeen = 0, audioBytes = 0;
        for (std::size_t k = 0; k < movi.size(); ++k) {
            SCOPED_TRACE("chunk " + std::to_string(k));
            const std::size_t e = top[2].data + 16 * k;
            EXPECT_EQ(id(f, e), movi[k].id);
            // Offsets count from the movi tag, which lies 4 bytes before the list's contents, to
            // the chunk's id, 8 bytes before its data. The first entry is therefore 4 and the
            // second 4 + 8 + 1001 + 1 = 1014.
            EXPECT_EQ(top[1].data - 4 + le32(f, e + 8), movi[k].data - 8); // from the movi tag
            EXPECT_EQ(le32(f, e + 12), movi[k].size);
            if (movi[k].id == "00dc") {
                ASSERT_LT(videoSeen, frames.size());
                EXPECT_EQ(le32(f, e + 4), frames[videoSeen].key ? AVIIF_KEYFRAME : 0u);
                EXPECT_EQ(movi[k].size, frames[videoSeen].data.size());
                ++videoSeen;
            } else {
                EXPECT_EQ(movi[k].id, "01wb");
                // The flag that writeRecording gave with each audio chunk.
                EXPECT_EQ(le32(f, e + 4), AVIIF_KEYFRAME);
                audioBytes += movi[k].size;
            }
        }
        EXPECT_EQ(videoSeen, frames.size());
        EXPECT_EQ(audioBytes, w.audio.size());
    }
}

// Fills a file until the writer refuses, then checks that the refusal is lasting and that the
// closed file is within the limit and holds precisely the accepted frames.
TEST(AVIFile, StopsBeforeTheSizeLimitAndClosesValid) {
    EXPECT_EQ(W32AVISetFileSizeLimit(0), 0x7FFFFFFFu); // the default: below 2 GiB
    constexpr DWORD kLimit = 100000;
    // The limit belongs to the process, not to one file, so it must be put back below or later
    // tests would run with it.
    W32AVISetFileSizeLimit(kLimit);
    TempDir dir;
    const std::string clip = dir.file("src.h264");
    ASSERT_TRUE(makeVideoClip(clip, {Codec::H264, 320, 240, 25, 1, {}})); // key frames only: large
    std::vector<EncodedFrame> frames;
    ASSERT_TRUE(readFrames(clip, frames));
    const std::string avi = dir.file("rec.avi");
    Streams s;
    ASSERT_NO_FATAL_FAILURE(openRecording(avi, Codec::H264, 320, 240, false, s));
    // accepted grows by one for each frame taken and equals round just as long as none was
    // refused; the first refusal ends the loop. Frames are reused in turn when the clip is shorter
    // than the number of rounds.
    std::size_t accepted = 0;
    for (int round = 0; round < 100 && accepted == static_cast<std::size_t>(round); ++round)
        accepted += writeChunk(s.video, round, frames[round % frames.size()].data, true) == AVIERR_OK;
    // The default is back while the file is still open, yet the write and the size check below
    // hold it to the earlier limit.
    W32AVISetFileSizeLimit(0);
    // At least one frame went in and the loop ended by a refusal, not by running out of rounds;
    // otherwise the checks below would prove nothing.
    ASSERT_GT(accepted, 0u);
    ASSERT_LT(accepted, 100u);
    EXPECT_EQ(writeChunk(s.video, 0, Bytes(10, 0), false), AVIERR_FILEWRITE); // even a small one
    release(s);
    // The size covers the index too, 16 bytes per frame, so the writer must stop early enough to
    // leave room for it.
    EXPECT_LE(std::filesystem::file_size(avi), kLimit);
    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    EXPECT_EQ(r.video.size(), accepted);
    expectSilentFfmpeg(avi);
}

// The file cannot grow past 100 KB: the process's file size limit, set in a child of the test (a
// device that fails writes is no longer a target).
TEST(AVIFile, AWriteErrorStopsFurtherWrites) {
    TempDir dir;
    const std::string avi = dir.file("full.avi");
    // The child cannot report through gtest, so each step has its own exit code, 10 to 15, which
    // the parent compares with 0.
    const pid_t pid = fork();
    if (pid == 0) {
        // By default the signal would kill the child at the limit. Ignored, it lets the write
        // return an error instead, which is the case wanted here.
        std::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit alike. They bind just the child, so the tests that follow in the
        // parent are not affected.
        const rlimit small{100000, 100000};
        if (setrlimit(RLIMIT_FSIZE, &small) != 0) _exit(10);
        Streams s;
        if (AVIFileOpenA(&s.file, avi.c_str(), OF_WRITE | OF_CREATE, nullptr) != AVIERR_OK) _exit(11);
        AVISTREAMINFOA vi = videoInfo(Codec::H264, 320, 240);
        BITMAPINFOHEADER vf = videoFormat(Codec::H264, 320, 240);
        if (AVIFileCreateStreamA(s.file, &s.video, &vi) != AVIERR_OK ||
            AVIStreamSetFormat(s.video, 0, &vf, sizeof vf) != AVIERR_OK)
            _exit(12);
        // Two frames already exceed the 100000 bytes, but a buffering writer may notice later; 50
        // frames, 3000000 bytes, is the most the loop gives it.
        const Bytes frame(60000, 1);
        int written = 0;
        while (written < 50 && writeChunk(s.video, written, frame, true) == AVIERR_OK)
            ++written;
        if (written >= 50) _exit(13); // the buffer went out and failed
        // After the failure even 4 bytes are refused, so no later chunk can land behind a gap.
        for (int k = 0; k < 3; ++k)
            if (writeChunk(s.video, written + k, Bytes(4, 0), true) != AVIERR_FILEWRITE) _exit(14);
        // Releasing must still succeed and give up the handles after a failed write.
        if (AVIStreamRelease(s.video) != 0u || AVIFileRelease(s.file) != 0u) _exit(15);
        // _exit runs no destructors and no exit handlers, so the child's copy of the temporary
        // folder object does nothing to the folder the parent is using.
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // False when a signal ended the child, so a crash is told apart from a failed step.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed";
}

// The file handle is released first here, the reverse of release(), and the streams alone must
// carry the recording to its end.
TEST(AVIFile, StreamsKeepTheFileUntilTheyAreReleased) {
    TempDir dir;
    const std::string avi = dir.file("rec.avi");
    Streams s;
    ASSERT_NO_FATAL_FAILURE(openRecording(avi, Codec::H264, 176, 144, true, s));
    // The return value is the number of holders left.
    EXPECT_EQ(AVIFileRelease(s.file), 2u); // both streams still hold it
    // This second release must not take away a stream's hold; the writes below would fail if it
    // did.
    EXPECT_EQ(AVIFileRelease(s.file), 0u); // a released handle is refused
    std::vector<EncodedFrame> frames;
    const std::string clip = dir.file("src.h264");
    ASSERT_TRUE(makeVideoClip(clip, {Codec::H264, 176, 144, 5, 5, {}}));
    ASSERT_TRUE(readFrames(clip, frames));
    Written w;
    ASSERT_NO_FATAL_FAILURE(writeRecording(s, frames, w));
    EXPECT_EQ(AVIStreamRelease(s.audio), 0u);
    // The released stream is refused although the file is still open through the video stream.
    EXPECT_EQ(writeChunk(s.audio, 0, Bytes(4, 0), true), AVIERR_BADHANDLE);
    EXPECT_EQ(writeChunk(s.video, 5, frames[0].data, true), AVIERR_OK);
    w.video.push_back(frames[0].data);
    // The last holder goes, so this call completes the file; the next one finds a released handle
    // and changes nothing. No release of the file follows before it is read back.
    EXPECT_EQ(AVIStreamRelease(s.video), 0u);
    EXPECT_EQ(AVIStreamRelease(s.video), 0u);
    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    EXPECT_EQ(r.video, w.video);
    EXPECT_EQ(r.audio, w.audio);
    expectSilentFfmpeg(avi);
}

// A stream whose format was never set (the engine's audio stream when setting it failed) stays out
// of the file: the recording is video only.
TEST(AVIFile, StreamWithoutFormatIsLeftOut) {
    TempDir dir;
    const std::string avi = dir.file("rec.avi");
    Streams s;
    ASSERT_NO_FATAL_FAILURE(openRecording(avi, Codec::Mpeg4, 176, 144, false, s));
    // Created like any other stream but given no format, so it has a handle and refuses data.
    AVISTREAMINFOA ai = audioInfo();
    ASSERT_EQ(AVIFileCreateStreamA(s.file, &s.audio, &ai), AVIERR_OK);
    const std::string clip = dir.file("src.m4v");
    std::vector<EncodedFrame> frames;
    ASSERT_TRUE(makeVideoClip(clip, {Codec::Mpeg4, 176, 144, 5, 5, {}}));
    ASSERT_TRUE(readFrames(clip, frames));
    for (std::size_t i = 0; i < frames.size(); ++i)
        ASSERT_EQ(writeChunk(s.video, static_cast<LONG>(i), frames[i].data, frames[i].key), AVIERR_OK);
    // Refused without harm to the file: the video written before it reads back complete.
    EXPECT_EQ(writeChunk(s.audio, 0, Bytes(1024, 0xD5), true), AVIERR_BADFORMAT);
    PAVISTREAM late = nullptr;
    // The first sample fixes the set of streams, so a new one is turned away and the caller's
    // pointer stays null.
    EXPECT_EQ(AVIFileCreateStreamA(s.file, &late, &ai), AVIERR_UNSUPPORTED); // after the first write
    EXPECT_EQ(late, nullptr);
    WAVEFORMATEX af = audioFormat();
    // Too late for the stream that lacks its format as well, so it cannot slip into the file after
    // the headers are settled.
    EXPECT_EQ(AVIStreamSetFormat(s.audio, 0, &af, 18), AVIERR_UNSUPPORTED);
    release(s);
    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    EXPECT_EQ(r.codecs, std::vector<AVCodecID>{AV_CODEC_ID_MPEG4});
    EXPECT_EQ(r.video.size(), frames.size());
    expectSilentFfmpeg(avi);
}

// A stream opened for one codec takes another's handler and format until the file's first
// sample, which is written under them; after it both stay.
TEST(AVIFile, HandlerAndFormatSettleUntilTheFirstSample) {
    TempDir dir;
    const std::string clip = dir.file("src.h264");
    std::vector<EncodedFrame> frames;
    ASSERT_TRUE(makeVideoClip(clip, {Codec::H264, 176, 144, 5, 5, {}}));
    ASSERT_TRUE(readFrames(clip, frames));
    const std::string avi = dir.file("rec.avi");
    Streams s;
    // Opened as MPEG-4, so the handler is XVID and the format says DIVX until the next calls
    // replace both.
    ASSERT_NO_FATAL_FAILURE(openRecording(avi, Codec::Mpeg4, 176, 144, true, s));
    EXPECT_EQ(W32AVIStreamSetHandler(s.video, tag("H264")), AVIERR_OK);
    BITMAPINFOHEADER h264 = videoFormat(Codec::H264, 176, 144);
    EXPECT_EQ(AVIStreamSetFormat(s.video, 0, &h264, sizeof h264), AVIERR_OK);
    // A file handle is not taken for a stream.
    EXPECT_EQ(W32AVIStreamSetHandler(reinterpret_cast<PAVISTREAM>(s.file), tag("H264")), AVIERR_BADHANDLE);
    Written w;
    ASSERT_NO_FATAL_FAILURE(writeRecording(s, frames, w));
    // Samples now exist under H264; a change at this point would describe them wrongly.
    EXPECT_EQ(W32AVIStreamSetHandler(s.video, tag("XVID")), AVIERR_UNSUPPORTED);
    BITMAPINFOHEADER mpeg4 = videoFormat(Codec::Mpeg4, 176, 144);
    EXPECT_EQ(AVIStreamSetFormat(s.video, 0, &mpeg4, sizeof mpeg4), AVIERR_UNSUPPORTED);
    release(s);
    // The handle value is still in s.video after release(), which is what makes this call
    // possible.
    EXPECT_EQ(W32AVIStreamSetHandler(s.video, tag("H264")), AVIERR_BADHANDLE); // released

    Bytes f;
    ASSERT_TRUE(readFileBytes(avi, f));
    std::vector<Chunk> top;
    ASSERT_TRUE(walk(f, 12, f.size(), top));
    ASSERT_FALSE(top.empty());
    const auto hdrl = walkOrFail(f, top[0]);
    ASSERT_EQ(hdrl.size(), 3u);
    const auto vstrl = walkOrFail(f, hdrl[1]);
    ASSERT_EQ(vstrl.size(), 3u);
    // The handler stands 4 bytes into the stream header, after the stream type. It and the format
    // below must be the replacements, not the values given at opening.
    EXPECT_EQ(id(f, vstrl[0].data + 4), "H264");
    ASSERT_EQ(vstrl[1].size, 40u);
    EXPECT_EQ(std::memcmp(f.data() + vstrl[1].data, &h264, 40), 0);
    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    EXPECT_EQ(r.codecs, (std::vector<AVCodecID>{AV_CODEC_ID_H264, AV_CODEC_ID_PCM_ALAW}));
    EXPECT_EQ(r.video, w.video);
    expectSilentFfmpeg(avi);
}

TEST(AVIFile, Refusals) {
    TempDir dir;
    // A value that is not null, so the check below proves that a failed open clears the caller's
    // pointer.
    PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
    EXPECT_EQ(AVIFileOpenA(&file, dir.file("missing/rec.avi").c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_FILEOPEN);
    EXPECT_EQ(file, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    const std::string avi = dir.file("rec.avi");
    const CLSID handler{};
    // Writing without creating, reading, and a handler class are refused as unsupported; null
    // arguments as bad parameters. All are refused before a file is made, since the folder is
    // still empty afterwards.
    EXPECT_EQ(AVIFileOpenA(&file, avi.c_str(), OF_WRITE, nullptr), AVIERR_UNSUPPORTED);
    EXPECT_EQ(AVIFileOpenA(&file, avi.c_str(), OF_READ, nullptr), AVIERR_UNSUPPORTED);
    EXPECT_EQ(AVIFileOpenA(&file, avi.c_str(), OF_WRITE | OF_CREATE, &handler), AVIERR_UNSUPPORTED);
    EXPECT_EQ(AVIFileOpenA(&file, nullptr, OF_WRITE | OF_CREATE, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileOpenA(nullptr, avi.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_BADPARAM);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    ASSERT_EQ(AVIFileOpenA(&file, avi.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK);
    PAVISTREAM stream = nullptr;
    AVISTREAMINFOA midi = videoInfo(Codec::H264, 16, 16);
    midi.fccType = tag("mids");
    EXPECT_EQ(AVIFileCreateStreamA(file, &stream, &midi), AVIERR_UNSUPPORTED);
    AVISTREAMINFOA noRate = videoInfo(Codec::H264, 16, 16);
    // A rate of zero would give a frame no duration.
    noRate.dwRate = 0;
    EXPECT_EQ(AVIFileCreateStreamA(file, &stream, &noRate), AVIERR_BADPARAM);
    EXPECT_EQ(AVIFileCreateStreamA(file, &stream, nullptr), AVIERR_BADPARAM);
    AVISTREAMINFOA vi = videoInfo(Codec::H264, 16, 16);
    ASSERT_EQ(AVIFileCreateStreamA(file, &stream, &vi), AVIERR_OK);
    BITMAPINFOHEADER vf = videoFormat(Codec::H264, 16, 16);
    // A format applies from position 0; one that starts later in the stream is refused.
    EXPECT_EQ(AVIStreamSetFormat(stream, 1, &vf, sizeof vf), AVIERR_UNSUPPORTED);
    EXPECT_EQ(AVIStreamSetFormat(stream, 0, nullptr, 40), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamSetFormat(stream, 0, &vf, 0), AVIERR_BADPARAM);
    ASSERT_EQ(AVIStreamSetFormat(stream, 0, &vf, sizeof vf), AVIERR_OK);
    // No data with a positive length, then a negative length. Neither counts as a sample: the file
    // read back at the end has no frames.
    EXPECT_EQ(AVIStreamWrite(stream, 0, 1, nullptr, 4, 0, nullptr, nullptr), AVIERR_BADPARAM);
    EXPECT_EQ(AVIStreamWrite(stream, 0, 1, &vf, -1, 0, nullptr, nullptr), AVIERR_BADPARAM);
    // Handles that are not streams or files are refused.
    alignas(8) std::uint8_t notHandle[256] = {};
    // Memory that was never a handle has to be recognised as such, and below it a file is not
    // taken for a stream nor a stream for a file.
    EXPECT_EQ(AVIStreamWrite(reinterpret_cast<PAVISTREAM>(notHandle), 0, 1, &vf, 4, 0, nullptr, nullptr),
              AVIERR_BADHANDLE);
    EXPECT_EQ(AVIStreamWrite(reinterpret_cast<PAVISTREAM>(file), 0, 1, &vf, 4, 0, nullptr, nullptr), AVIERR_BADHANDLE);
    PAVISTREAM other = nullptr;
    EXPECT_EQ(AVIFileCreateStreamA(reinterpret_cast<PAVIFILE>(stream), &other, &vi), AVIERR_BADHANDLE);
    EXPECT_EQ(AVIStreamRelease(stream), 0u);
    EXPECT_EQ(AVIFileRelease(file), 0u);
    // The same handle again: 0 once more, as for a stream released twice.
    EXPECT_EQ(AVIFileRelease(file), 0u);
    ReadBack r; // no frame written: still a file libavformat opens
    ASSERT_TRUE(readBack(avi, r));
    EXPECT_EQ(r.codecs, std::vector<AVCodecID>{AV_CODEC_ID_H264});
    EXPECT_TRUE(r.video.empty());
    EXPECT_STREQ(AVIFileErrorName(AVIERR_FILEWRITE), "AVIERR_FILEWRITE");
}

// A FIFO, a device node or a symlink at the named path is refused without waiting on the FIFO and
// without writing through the link; a file that was there is emptied and written, and a new file
// takes the user's usual mode.
TEST(AVIFile, OpensOnlyRegularFilesWithoutFollowingLinks) {
    TempDir dir;
    vq::test::HostileFiles hostile(dir.path());
    ASSERT_TRUE(hostile.ok());
    for (const auto& target : hostile.targets()) {
        // Both start at values a refusal must change, so a call that did nothing would not pass.
        PAVIFILE file = reinterpret_cast<PAVIFILE>(1);
        HRESULT r = AVIERR_OK;
        // Opening a FIFO for writing normally waits for a reader, so the call runs under a watch
        // that fails the test rather than hanging it.
        EXPECT_TRUE(hostile.ReturnsWithoutWaiting([&] {
            r = AVIFileOpenA(&file, target.path.c_str(), OF_WRITE | OF_CREATE, nullptr);
        })) << target.kind;
        EXPECT_EQ(r, AVIERR_FILEOPEN) << target.kind;
        EXPECT_EQ(file, nullptr) << target.kind;
        if (file) AVIFileRelease(file);
    }
    // Checked after the attempts on every target, so that something written through a link would
    // show.
    EXPECT_TRUE(hostile.unchanged());

    // Makes the expected mode independent of who runs the test: 0666 without the bits of 022 is
    // 0644. The mask belongs to the process and is put back at the end.
    const mode_t mask = umask(022);
    const std::string earlier = dir.file("earlier.avi");
    ASSERT_TRUE(writeFileBytes(earlier, Bytes(100000, 'x')));
    for (const std::string& path : {earlier, dir.file("new.avi")}) {
        PAVIFILE file = nullptr;
        ASSERT_EQ(AVIFileOpenA(&file, path.c_str(), OF_WRITE | OF_CREATE, nullptr), AVIERR_OK) << path;
        // No stream was created, and the release still has to close the file without error.
        EXPECT_EQ(AVIFileRelease(file), 0u);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // For the earlier file, a size of 100000 or more would mean that its old contents were
        // kept.
        EXPECT_LT(st.st_size, 100000) << "emptied first";
        // The mode is checked for the new file alone; a file that already existed keeps the mode
        // it had.
        if (path != earlier) {
            EXPECT_EQ(st.st_mode & 0777, 0644u) << "the user's usual mode";
        }
    }
    umask(mask);
}

// The stream limit of files opened while it is set: the stream past it is refused, the file keeps
// the ones it has.
TEST(AVIFile, StreamLimit) {
    // Returns the limit in force until now, here the default of 100; passing 0 restores that
    // default.
    EXPECT_EQ(W32AVISetStreamLimit(1), 100u);
    TempDir dir;
    const std::string avi = dir.file("rec.avi");
    Streams s;
    ASSERT_NO_FATAL_FAILURE(openRecording(avi, Codec::H264, 176, 144, false, s));
    // The limit is back to the default before the second stream is tried. That stream is still
    // refused, which shows that a file keeps the limit it was opened under.
    EXPECT_EQ(W32AVISetStreamLimit(0), 1u);
    AVISTREAMINFOA ai = audioInfo();
    EXPECT_EQ(AVIFileCreateStreamA(s.file, &s.audio, &ai), AVIERR_BADPARAM);
    EXPECT_EQ(s.audio, nullptr);
    // s.audio is null after the refusal, so just the video stream and the file are released.
    release(s);
    ReadBack r;
    ASSERT_TRUE(readBack(avi, r));
    EXPECT_EQ(r.codecs, std::vector<AVCodecID>{AV_CODEC_ID_H264});
    // Files opened after the reset take streams again.
    Streams again;
    ASSERT_NO_FATAL_FAILURE(openRecording(dir.file("again.avi"), Codec::H264, 176, 144, true, again));
    release(again);
}

} // namespace
