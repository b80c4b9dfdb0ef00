// Talk packets read by code we did not write: tshark decodes a capture of them as RTP G.711
// A-law, and ffmpeg decodes their payloads back to the tone within G.711's error.
#include "TalkTestUtil.h"

#include "testsupport/ChildProcess.h"
#include "testsupport/Pcap.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

#include <cmath>
#include <fstream>
#include <sstream>

using namespace soundtest;
using vq::test::ChildProcess;

namespace {

constexpr size_t kBlocks = 16; // about 2 s of talk

TEST_F(TalkRig, TsharkReadsTheTalkPacketsAsG711ALaw) {
    const auto got = TalkBlocks(kBlocks);
    ASSERT_EQ(got.size(), kBlocks);
    // Talk is stopped once the sixteen packets are in hand, before the peer program runs. The test
    // reads what TalkBlocks collected, not the live socket.
    ASSERT_EQ(capture_.EnableTalk(false), 0);
    std::vector<std::vector<uint8_t>> datagrams;
    for (const Packet& p : got)
        datagrams.push_back(p.bytes);
    vq::test::TempDir dir("talk");
    const std::string pcap = dir.file("talk.pcap"), out = dir.file("fields.txt");
    ASSERT_TRUE(vq::test::writeUdpPcap(pcap, datagrams, sessionPort_, camera_.port()));
    // The camera socket's port is whatever the system gave it, so -d tells tshark to decode that
    // port as RTP. The shell is there for the redirection into the file that is read back below.
    ASSERT_EQ(ChildProcess::run({"sh", "-c",
                                 "tshark -n -r " + pcap + " -d udp.port==" + std::to_string(camera_.port()) +
                                     ",rtp -T fields -E separator=, -e rtp.version -e rtp.p_type -e rtp.marker "
                                     "-e rtp.seq -e rtp.timestamp -e rtp.ssrc -e _ws.col.Info > " +
                                     out + " 2>/dev/null"},
                                60000),
              0);
    std::istringstream lines(vq::test::readFile(out));
    std::string line;
    size_t n = 0;
    for (; std::getline(lines, line); ++n) {
        ASSERT_LT(n, kBlocks);
        std::ostringstream expected;
        // In field order: RTP version 2, payload type 8 (PCMA), marker 0, then sequence number,
        // timestamp and SSRC. The Info column is free text, so the comparison stops at the comma
        // before it and the two searches below look inside it.
        expected << "2,8,0," << got[n].seq << "," << got[n].timestamp << ",0xdeadbeef,";
        EXPECT_EQ(line.substr(0, expected.str().size()), expected.str()) << line;
        EXPECT_NE(line.find("PT=ITU-T G.711 PCMA"), std::string::npos) << line;
        EXPECT_NE(line.find("Seq=" + std::to_string(n + 1)), std::string::npos) << line;
    }
    EXPECT_EQ(n, kBlocks);
}

TEST_F(TalkRig, FfmpegDecodesThePayloadsBackToTheTone) {
    const auto got = TalkBlocks(kBlocks);
    ASSERT_EQ(got.size(), kBlocks);
    ASSERT_EQ(capture_.EnableTalk(false), 0);
    vq::test::TempDir dir("talk");
    const std::string alaw = dir.file("talk.alaw"), pcm = dir.file("talk.pcm");
    {
        // The inner scope closes the stream, which flushes the payloads to disk before ffmpeg
        // opens the file.
        std::ofstream f(alaw, std::ios::binary);
        for (const Packet& p : got)
            f.write(reinterpret_cast<const char*>(p.payload.data()), std::streamsize(p.payload.size()));
    }
    // Raw A-law has no header, so the sample rate and channel count must be given on the command
    // line ahead of the input.
    ASSERT_EQ(ChildProcess::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "alaw", "-ar", "8000", "-ac", "1",
                                 "-i", alaw, "-f", "s16le", "-acodec", "pcm_s16le", pcm},
                                60000),
              0);
    const std::string decoded = vq::test::readFile(pcm);
    ASSERT_EQ(decoded.size(), kBlocks * kTalkBlockBytes);
    std::vector<int16_t> tone(decoded.size() / 2), back(decoded.size() / 2);
    // A fresh source starts at the tone's beginning, as the one set in SetUp did, so sample i here
    // lines up with decoded sample i.
    vq::sound::ToneSource(kToneHz, kToneAmplitude, 8000)(reinterpret_cast<uint8_t*>(tone.data()), decoded.size());
    std::memcpy(back.data(), decoded.data(), decoded.size());
    double signal = 0, noise = 0;
    for (size_t i = 0; i < tone.size(); ++i) {
        // At the tone's peak of 8000 the limit is 8000 / 32 + 16 = 266, and at a zero crossing it
        // is 16.
        const int error = std::abs(back[i] - tone[i]);
        // G.711: half a step of the sample's segment plus the three bits below 13, at most
        // |x| / 32 + 16 for 16-bit samples.
        ASSERT_LE(error, std::abs(tone[i]) / 32 + 16) << "sample " << i << ": " << tone[i] << " came back " << back[i];
        signal += double(tone[i]) * tone[i];
        noise += double(error) * error;
    }
    EXPECT_GT(10 * std::log10(signal / noise), 30.0); // A-law's ~38 dB on a loud tone
}

} // namespace
