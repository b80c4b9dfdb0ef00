// The receiver against the camera media sender and ffmpeg, over loopback.
#include "mediasender/MediaSender.h"
#include "session/TransmissionOp.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/Pcap.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace vq::sdk;
using namespace vq::peers;
using vq::test::ChildProcess;
using vq::test::readFile;

namespace {

using Clock = std::chrono::steady_clock;

// A test clip in encoded form together with the MD5 of each source picture; frames[i] belongs to
// md5s[i]. The file lies in the clip's own temporary directory, so path is meant for use while the
// clip exists.
struct Clip {
    TempDir dir;
    std::string path;
    std::vector<EncodedFrame> frames;
    std::vector<std::string> md5s;
    // The steps run in order and stop at the first failure, as the later ones read the file
    // written by the first. Unequal counts are a failure because frames and pictures are matched
    // by index.
    bool make(Codec c, int n, int gop) {
        path = dir.file(c == Codec::H264 ? "clip.h264" : "clip.m4v");
        return makeClip(path, c, n, gop) && readFrames(path, frames) && sourceFrameMd5s(path, md5s) &&
               frames.size() == md5s.size();
    }
};

// What the live view does with the frames: skip incomplete ones and everything up to the next key
// frame, decode the rest.
struct Viewer {
    PictureDecoder decoder;
    // Set by an incomplete frame and cleared by the next complete key frame.
    bool waitKey = false;
    std::set<std::int64_t> seen, flagged, keys;
    explicit Viewer(Codec c) : decoder(c) {}
    void take(const VideoFrame& f, std::uint32_t step) {
        // Frame i carries the timestamp i * step, so the division gives back its place in the
        // clip: with a step of 3000, timestamp 39000 is frame 13.
        const std::int64_t index = f.timeStamp() / step;
        seen.insert(index);
        if (f.isKeyFrame()) keys.insert(index);
        // Comes before the key frame test, so an incomplete key frame does not end the wait. The
        // frame already counts as seen, which lets drain() finish even if the last frame is
        // damaged.
        if (f.isShouldForceDecode()) {
            flagged.insert(index);
            waitKey = true;
            return;
        }
        if (waitKey && !f.isKeyFrame()) return;
        waitKey = false;
        decoder.decode(f.getFrameData(), static_cast<std::size_t>(f.frameDataLength()), index);
    }
};

// Drains the receiver until the frame of lastIndex came or the bound passed.
void drain(TransmissionOp& rx, Viewer& v, std::int64_t lastIndex, std::uint32_t step, int boundMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(boundMs);
    // The last frame ends the loop even when the viewer skipped it; if it never comes, the time
    // limit does.
    while (Clock::now() < end && !v.seen.count(lastIndex)) {
        if (auto f = rx.getVideoFrame())
            v.take(*f, step);
        else
            usleep(2000);
    }
    // The decoder may still hold pictures back, so pictures() is complete only after this.
    v.decoder.flush();
}

// Binds both local ports to numbers the system picks and points the video side at the sender. Call
// it before startReceiveVideo(). A failed ASSERT leaves this function but not the test that called
// it.
void setUpReceiver(TransmissionOp& rx, std::uint16_t senderPort) {
    ASSERT_TRUE(rx.setLocalVideoAddress("127.0.0.1", 0));
    ASSERT_TRUE(rx.setLocalAudioAddress("127.0.0.1", 0));
    rx.setTargetVideoAddress("127.0.0.1", senderPort);
    rx.setVideoStreamPayloadType(98);
    rx.setCallID("link-under-test");
    rx.setSessionID("305419896");
}

// Linux lists one directory per thread here; the names "." and ".." are left out. Gives 0 if the
// directory cannot be opened.
int threadCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

} // namespace

// One run of the stream test. The three rates are fractions, so 0.05 means about one packet in
// twenty.
struct StreamCase {
    const char* name;
    Codec codec;
    bool encrypted;
    double drop, reorder, dup;
    std::uint16_t firstSeq;
    bool passwordAfterStart = false; // entered while the receive thread already runs
};

class MediaStream : public ::testing::TestWithParam<StreamCase> {};

// Sends a whole clip through the chosen faults and expects each source picture back, unchanged.
// Lost packets must therefore be repaired by resends, since one frame left incomplete would be
// flagged and its group cut short.
TEST_P(MediaStream, FramesDecodeToTheSourcePictures) {
    const StreamCase& c = GetParam();
    Clip clip;
    ASSERT_TRUE(clip.make(c.codec, 30, 10));

    SenderOptions o;
    // Small payloads spread a frame over several packets, which gives loss and reordering
    // something to break.
    o.maxPayload = 300;
    o.dropRate = c.drop;
    o.reorderRate = c.reorder;
    o.dupRate = c.dup;
    o.firstSeq = c.firstSeq;
    // A fixed seed keeps the choice of damaged packets the same from run to run.
    o.seed = 42;
    const std::string password = "pässwort";
    const std::string salt = "7d3a9c0e";
    if (c.encrypted) {
        // The sender's DES key is the first 8 of the 16 bytes of the password's MD5. The receiver
        // gets just the password and must arrive at the same key.
        const auto d = vq::crypto::md5(password);
        std::array<std::uint8_t, 8> k;
        std::copy(d.begin(), d.begin() + 8, k.begin());
        o.desKey = k;
    }
    CameraMediaSender cam(o);
    ASSERT_TRUE(cam.open());
    TransmissionOp rx;
    setUpReceiver(rx, cam.port());
    if (c.encrypted) {
        // Four fields joined by "&": the third is the salt, the fourth the MD5 of "password:salt"
        // in hex. That lets the receiver refuse "wrong" before any media has come.
        const std::string info = "0x1&0x1&" + salt + "&" + vq::crypto::md5Hex(password + ":" + salt);
        rx.setSecurityInfo(&info);
        ASSERT_TRUE(rx.streamIsEncrypted());
        EXPECT_FALSE(rx.authenPassword("wrong"));
        if (!c.passwordAfterStart) {
            ASSERT_TRUE(rx.authenPassword(password.c_str()));
        }
    }
    const auto datagrams = cam.packetise(clip.frames);
    rx.startReceiveVideo();
    // In this case the thread is already running without a key. The password still arrives before
    // the first media packet is sent, so no frame may be lost over it.
    if (c.encrypted && c.passwordAfterStart) {
        ASSERT_TRUE(rx.authenPassword(password.c_str()));
    }
    cam.start(datagrams);
    Viewer v(c.codec);
    drain(rx, v, static_cast<std::int64_t>(clip.frames.size()) - 1, o.timestampStep, 15000);
    rx.endReceiveVideo();
    cam.stop();

    // The test does not tell the sender the receiver's port; the traversal packet is what travels
    // the other way, so at least one must have arrived.
    EXPECT_GE(cam.traversalPackets.load(), 1);
    EXPECT_TRUE(v.flagged.empty());
    ASSERT_EQ(v.decoder.pictures().size(), clip.md5s.size());
    for (const auto& [index, md5] : v.decoder.pictures()) {
        // Checked before the index is used on md5s, so a bad timestamp fails the test and does not
        // read past the vector.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, static_cast<std::int64_t>(clip.md5s.size()));
        EXPECT_EQ(md5, clip.md5s[static_cast<std::size_t>(index)]) << "frame " << index;
    }
    for (std::size_t i = 0; i < clip.frames.size(); ++i)
        EXPECT_EQ(v.keys.count(i) == 1, clip.frames[i].key) << i;
    EXPECT_EQ(v.decoder.errors(), 0);
    // The receiver's count also covers losses that a resend repaired, as no frame was flagged
    // above.
    if (c.drop > 0) {
        EXPECT_GT(cam.resendsAnswered.load(), 0);
        EXPECT_GT(rx.lostFrameCount(), 0u);
    }
    EXPECT_GT(rx.receiveFrameCount(), 0u);
}

// Starting at 65500 leaves 36 packets before the 16-bit sequence number wraps, and 65530 leaves 6,
// so both runs cross the wrap early. The case name becomes part of the test name, where GoogleTest
// allows just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Clips, MediaStream,
    ::testing::Values(StreamCase{"h264_clean", Codec::H264, false, 0, 0, 0, 100},
                      StreamCase{"h264_impaired_encrypted_wrap", Codec::H264, true, 0.05, 0.05, 0.05, 65500},
                      StreamCase{"mpeg4_impaired", Codec::Mpeg4, false, 0.05, 0.05, 0.05, 7},
                      StreamCase{"mpeg4_encrypted_password_after_start", Codec::Mpeg4, true, 0.02, 0, 0, 65530, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MediaStream, IncompleteFrameMarkedAndDecoderSkipsToNextKey) {
    Clip clip;
    ASSERT_TRUE(clip.make(Codec::H264, 30, 10));
    SenderOptions o;
    o.maxPayload = 120;
    // This first sender serves to cut the clip into packets. The packet to lose must be known when
    // a sender is built, so a second one delivers the same datagrams.
    CameraMediaSender cam(o);
    ASSERT_TRUE(cam.open());
    const auto datagrams = cam.packetise(clip.frames);
    // Lose for good the second packet of a frame in the middle of a group of pictures.
    std::map<std::uint32_t, std::vector<std::uint16_t>> byTs;
    // In the RTP header the sequence number is in bytes 2 and 3 and the timestamp in bytes 4 to 7,
    // high byte first. Packets with one timestamp form one frame.
    for (const auto& d : datagrams)
        byTs[std::uint32_t(d[4]) << 24 | std::uint32_t(d[5]) << 16 | std::uint32_t(d[6]) << 8 | d[7]].push_back(
            static_cast<std::uint16_t>(d[2] << 8 | d[3]));
    std::int64_t damaged = -1;
    // Frames 13 to 17 lie inside the group 10 to 19, with good frames before them and frames to
    // skip after them. Three packets or more make the second one neither the first nor the last.
    for (std::int64_t i = 13; i < 18 && damaged < 0; ++i)
        if (byTs[static_cast<std::uint32_t>(i) * o.timestampStep].size() >= 3) damaged = i;
    ASSERT_GE(damaged, 0);
    const std::uint16_t lost = byTs[static_cast<std::uint32_t>(damaged) * o.timestampStep][1];
    SenderOptions o2 = o;
    o2.neverDeliver = {lost};
    CameraMediaSender cam2(o2);
    ASSERT_TRUE(cam2.open());

    TransmissionOp rx;
    setUpReceiver(rx, cam2.port());
    cam2.start(datagrams);
    rx.startReceiveVideo();
    Viewer v(Codec::H264);
    drain(rx, v, 29, o.timestampStep, 15000);
    rx.endReceiveVideo();
    cam2.stop();

    // Later frames of the group arrive whole and are not flagged; it is the viewer that leaves
    // them out.
    EXPECT_EQ(v.flagged, (std::set<std::int64_t>{damaged}));
    const auto req = cam2.requestedSeqs();
    EXPECT_EQ(std::count(req.begin(), req.end(), lost), 5); // asked five times, then given up
    // Counts the missing packet once, not once per request.
    EXPECT_EQ(rx.lostFrameCount(), 1u);
    std::set<std::int64_t> expected;
    // If frame 13 is the damaged one, 0 to 12 and 20 to 29 remain, 23 pictures; decoding starts
    // again at the key frame 20.
    for (std::int64_t i = 0; i < 30; ++i)
        if (i < damaged || i >= 20) expected.insert(i);
    std::set<std::int64_t> decoded;
    for (const auto& [index, md5] : v.decoder.pictures()) {
        decoded.insert(index);
        EXPECT_EQ(md5, clip.md5s[static_cast<std::size_t>(index)]) << index;
    }
    EXPECT_EQ(decoded, expected);
}

TEST(MediaReceiver, StartStopStartLeavesOneThread) {
    TransmissionOp rx;
    ASSERT_TRUE(rx.setLocalVideoAddress("127.0.0.1", 0));
    rx.setTargetVideoAddress("127.0.0.1", 9);
    // Taken after the receiver is set up, so the difference later on is the receive thread alone.
    const int base = threadCount();
    rx.startReceiveVideo();
    EXPECT_TRUE(rx.videoRtpReceiveThreadIsRunning());
    EXPECT_EQ(threadCount(), base + 1);
    rx.endReceiveVideo();
    EXPECT_FALSE(rx.videoRtpReceiveThreadIsRunning());
    // Read straight after the call, so endReceiveVideo() must have waited for its thread to
    // finish.
    EXPECT_EQ(threadCount(), base);
    rx.startReceiveVideo();
    rx.startReceiveVideo(); // a second start replaces the thread
    EXPECT_EQ(threadCount(), base + 1);
    rx.endReceiveVideo();
    rx.startReceiveVideo();
    EXPECT_EQ(threadCount(), base + 1);
    rx.endReceiveVideo();
    EXPECT_EQ(threadCount(), base);
    // With nothing received the call returns null at once and does not wait for a frame.
    EXPECT_EQ(rx.getVideoFrame(), nullptr);
}

namespace {

// The camera's side of a port, with room for a burst.
struct Udp : vq::test::UdpSocket {
    // The buffer is asked for as 4 MiB, because the sequence test lets up to 512 datagrams queue
    // up between reads.
    Udp() : vq::test::UdpSocket("127.0.0.1", 0, 4 << 20) {}
};

// Needs at least 4 bytes, so callers test for an empty datagram first.
std::uint16_t seqOf(const std::vector<std::uint8_t>& d) {
    return static_cast<std::uint16_t>(d[2] << 8 | d[3]);
}

} // namespace

TEST(MediaReceiver, AudioFromFfmpegRtp) {
    TransmissionOp rx;
    ASSERT_TRUE(rx.setLocalAudioAddress("127.0.0.1", 0));
    rx.setTargetAudioAddress("127.0.0.1", 9);
    // The receiver gives its ports in network byte order, while ffmpeg and the test sockets take
    // host order.
    const std::uint16_t port = ntohs(rx.getAudioLocalPort());
    ChildProcess ffmpeg;
    ASSERT_TRUE(ffmpeg.start({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                              "sine=frequency=440:sample_rate=8000:duration=3", "-c:a", "pcm_alaw", "-ar", "8000",
                              "-ac", "1", "-f", "rtp", "rtp://127.0.0.1:" + std::to_string(port)}));
    std::uint8_t buf[1488];
    int got = 0;
    std::set<std::uint16_t> seqs;
    std::uint32_t bytes = 0;
    const auto end = Clock::now() + std::chrono::seconds(8);
    // A call without audio returns false and is simply repeated; the 8 seconds also cover the time
    // ffmpeg needs to start.
    while (got < 10 && Clock::now() < end) {
        std::uint32_t len = 0, ts = 0;
        std::uint16_t seq = 0;
        if (rx.receiveAudio(buf, &len, &ts, &seq)) {
            ++got;
            seqs.insert(seq);
            bytes += len;
        }
    }
    ffmpeg.stop();
    EXPECT_EQ(got, 10);
    // Ten different sequence numbers show that no packet was handed out twice.
    EXPECT_EQ(seqs.size(), 10u);
    EXPECT_GT(bytes, 0u);
}

TEST(MediaReceiver, AudioControlPacketRetargetsAndProbes) {
    TransmissionOp rx;
    ASSERT_TRUE(rx.setLocalAudioAddress("127.0.0.1", 0));
    Udp cam, camOtherPort;
    rx.setTargetAudioAddress("127.0.0.1", cam.port());
    rx.setCallID("abc");
    // A control packet from another port of the camera's address: accepted, retargets, NO.
    camOtherPort.sendTo(ntohs(rx.getAudioLocalPort()), {0x80, 48, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 9});
    std::uint8_t buf[1488];
    std::uint32_t len = 0;
    // The packet is taken in and acted on, but it holds no audio, so the result is false.
    EXPECT_FALSE(rx.receiveAudio(buf, &len, nullptr, nullptr));
    EXPECT_EQ(ntohs(rx.getAudioDstPort()), camOtherPort.port());
    // The probe of that call went to the old destination: a traversal packet and a keep-alive byte.
    auto t = cam.receiveBytes(1000);
    ASSERT_EQ(t.size(), 152u);
    EXPECT_EQ(std::memcmp(t.data() + 20, "FNAT", 4), 0);
    EXPECT_EQ(cam.receiveBytes(1000), (std::vector<std::uint8_t>{0x40}));
    // Audio now goes to the new port.
    const std::uint8_t pcm[160] = {0xD5};
    ASSERT_TRUE(rx.sendAudio(pcm, sizeof pcm));
    auto a = camOtherPort.receiveBytes(1000);
    // 160 bytes of audio after the 12-byte RTP header.
    ASSERT_EQ(a.size(), 172u);
    // Marker bit plus payload type 8, which is A-law audio.
    EXPECT_EQ(a[1], 0x80 | 8);
    EXPECT_FALSE(rx.sendAudio(pcm, 0));
    std::vector<std::uint8_t> big(1501);
    EXPECT_FALSE(rx.sendAudio(big.data(), 1501));
    // 1489 bytes and the 12-byte header make 1501, one more than the 1500 that 1488 bytes fill
    // exactly.
    EXPECT_FALSE(rx.sendAudio(big.data(), 1489)); // does not fit a datagram
    EXPECT_TRUE(rx.sendAudio(big.data(), 1488));
    EXPECT_EQ(camOtherPort.receiveBytes(1000).size(), 1500u);
    // Nothing else is waiting, so the refused calls sent no datagram.
    EXPECT_TRUE(camOtherPort.receiveBytes(50).empty());
}

TEST(MediaReceiver, AudioSequenceWrapsToOne) {
    TransmissionOp rx;
    ASSERT_TRUE(rx.setLocalAudioAddress("127.0.0.1", 0));
    Udp cam;
    rx.setTargetAudioAddress("127.0.0.1", cam.port());
    const std::uint8_t pcm[4] = {1, 2, 3, 4};
    std::vector<std::uint16_t> tail;
    for (int i = 1; i <= 65537; ++i) {
        ASSERT_TRUE(rx.sendAudio(pcm, sizeof pcm));
        // Empties the socket every 512 sends so its buffer cannot fill up and drop packets, and
        // after each of the last seven. Just the numbers next to the wrap are kept.
        if (i % 512 == 0 || i > 65530)
            for (auto d = cam.receiveBytes(0); !d.empty(); d = cam.receiveBytes(0))
                if (seqOf(d) < 4 || seqOf(d) > 65530) tail.push_back(seqOf(d));
    }
    for (auto d = cam.receiveBytes(50); !d.empty(); d = cam.receiveBytes(50))
        tail.push_back(seqOf(d));
    // Guards the fixed positions and the end() - 4 below.
    ASSERT_GE(tail.size(), 6u);
    EXPECT_EQ(tail[0], 1);
    EXPECT_EQ(tail[1], 2);
    // Sends 65534 to 65537 must carry 65534, 65535, 1 and 1: zero is left out and 1 appears twice.
    EXPECT_EQ(std::vector<std::uint16_t>(tail.end() - 4, tail.end()), (std::vector<std::uint16_t>{65534, 65535, 1, 1}));
}

TEST(MediaReceiver, AudioSendPacketsAreValidRtpForTshark) {
    TransmissionOp rx;
    ASSERT_TRUE(rx.setLocalAudioAddress("127.0.0.1", 0));
    Udp cam;
    rx.setTargetAudioAddress("127.0.0.1", cam.port());
    rx.setSessionID("3735928559"); // 0xDEADBEEF
    std::vector<std::vector<std::uint8_t>> got;
    std::uint8_t pcm[160];
    for (int i = 0; i < 5; ++i) {
        std::memset(pcm, 0xD5 + i, sizeof pcm);
        ASSERT_TRUE(rx.sendAudio(pcm, sizeof pcm));
        // Waiting for each datagram before the next send keeps the capture in sending order.
        got.push_back(cam.receiveBytes(1000));
        ASSERT_EQ(got.back().size(), 172u);
    }
    TempDir dir;
    const std::string pcap = dir.file("audio.pcap"), out = dir.file("fields.txt");
    ASSERT_TRUE(vq::test::writeUdpPcap(pcap, got, ntohs(rx.getAudioLocalPort()), cam.port()));
    // The port is random, so tshark has to be told to read it as RTP. One line per packet goes to
    // the output file.
    ASSERT_EQ(
        ChildProcess::run({"sh", "-c",
                           "tshark -n -r " + pcap + " -d udp.port==" + std::to_string(cam.port()) +
                               ",rtp -T fields -E separator=, -e rtp.version -e rtp.p_type -e rtp.marker -e rtp.seq "
                               "-e rtp.timestamp -e rtp.ssrc > " +
                               out + " 2>/dev/null"},
                          60000),
        0);
    // Version 2, payload type 8, marker set, sequence 1 to 5, timestamp 0 in all five, and the
    // session ID as the SSRC.
    EXPECT_EQ(readFile(out), "2,8,1,1,0,0xdeadbeef\n2,8,1,2,0,0xdeadbeef\n2,8,1,3,0,0xdeadbeef\n"
                             "2,8,1,4,0,0xdeadbeef\n2,8,1,5,0,0xdeadbeef\n");
}
