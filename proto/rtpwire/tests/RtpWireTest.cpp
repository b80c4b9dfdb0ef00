/*
 * Pins the wire format down byte by byte. Tables drive the header, start code and probe tests at
 * the edges of their rules, and golden bytes fix the layout of the written packets independently
 * of the reader. The helpers traversal and probeFields build packets with the real writer, which
 * the tests then read back, shorten or alter. Header decryption is checked against ciphertext made
 * by the openssl command line tool, so that test needs the tool to be installed.
 */
#include "rtpwire/RtpWire.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

using namespace vq::sdk::rtp;

TEST(RtpWire, HeaderTestTable) {
    // The refused rows are long enough where length is not the point: the CSRC row has 16 bytes,
    // so the count in its first byte is what rejects it. 0x90 and 0xA0 pass the 0xCF mask and are
    // stopped by the separate padding and extension test.
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool accepted;
        const char* what;
    } cases[] = {
        {{0x80, 98, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, true, "video 98"},
        {{0x80, 0x80 | 97, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, true, "video 97 with marker"},
        {{0x80, 8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, true, "audio"},
        {{0x80, 48, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}, true, "control"},
        {{0x80, 96, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, false, "other payload type"},
        {{0x90, 98, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, false, "extension"},
        {{0xA0, 98, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, false, "padding"},
        {{0x81, 98, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false, "one CSRC"},
        {{0x40, 98, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}, false, "version 1"},
        {{0x80, 98, 0, 1, 0, 0, 0, 0, 0, 0, 0}, false, "11 bytes"},
        {{0x40}, false, "keep-alive byte"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(checkRtpInfo(c.bytes.data(), c.bytes.size()), c.accepted) << c.what;
    // The byte values tell the fields and their order apart: 0x80 | 98 must split into marker and
    // type, and FF FE must read as 0xFFFE, not 0xFEFF.
    const std::uint8_t d[] = {0x80, 0x80 | 98, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78, 0xDE, 0xAD, 0xBE, 0xEF};
    RtpHeader h = parseRtpHeader(d);
    EXPECT_TRUE(h.marker);
    EXPECT_EQ(h.payloadType, 98);
    EXPECT_EQ(h.seq, 0xFFFE);
    EXPECT_EQ(h.timeStamp, 0x12345678u);
    EXPECT_EQ(h.ssrc, 0xDEADBEEFu);
}

TEST(RtpWire, StartCodesAndPrivateHeader) {
    // Each input has two expected results because the two rules differ. B0 and B5 are MPEG-4 only
    // for the Windows rule, while AF and B7, just outside its range B0 to B6, are H.264 there and
    // no start code for the other.
    struct Case {
        std::vector<std::uint8_t> b;
        int code;
        int winCode; // the Windows receiver's rule
    } cases[] = {
        {{0, 0, 0, 1, 0x67}, kCodeH264, kCodeH264}, {{0, 0, 1, 0x00}, kCodeMpeg4, kCodeMpeg4},
        {{0, 0, 1, 0xB6}, kCodeMpeg4, kCodeMpeg4},  {{0, 0, 1, 0xB0}, kCodeNone, kCodeMpeg4},
        {{0, 0, 1, 0xB5}, kCodeNone, kCodeMpeg4},   {{0, 0, 1, 0xB7}, kCodeNone, kCodeH264},
        {{0, 0, 1, 0xAF}, kCodeNone, kCodeH264},    {{0, 0, 1, 0x20}, kCodeNone, kCodeH264},
        {{0, 0, 1, 0x67}, kCodeNone, kCodeH264},    {{0, 0, 1}, kCodeNone, kCodeNone},
        {{1, 0, 0, 1}, kCodeNone, kCodeNone},       {{0, 0, 2, 1}, kCodeNone, kCodeNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startCodeType(c.b.data(), c.b.size()), c.code);
        EXPECT_EQ(winStartCodeType(c.b.data(), c.b.size()), c.winCode);
    }
    const std::uint8_t ph[] = {0x00, 0x2B, 1, 2, 3, 4, 0x20, 0};
    EXPECT_TRUE(hasPrivateHeader(ph, sizeof ph));
    EXPECT_TRUE(privateHeaderKeyFrame(ph, sizeof ph));
    // 0xDF has every bit set except 0x20, so a test of any other bit of byte 6 would wrongly
    // report a key frame.
    const std::uint8_t notKey[] = {0x00, 0x2B, 1, 2, 3, 4, 0xDF, 0};
    EXPECT_FALSE(privateHeaderKeyFrame(notKey, sizeof notKey));
    // Shifted by one, the bytes start with 0x2B 0x01, so the two-byte mark must be found only at
    // the front.
    EXPECT_FALSE(hasPrivateHeader(ph + 1, 7));
}

TEST(RtpWire, TraversalPacketGoldenBytes) {
    // Left uninitialised and larger than the packet: the writer itself has to produce the zero
    // bytes checked below and must return 152, not the buffer size.
    std::uint8_t out[kTraversalPacketSize + 10];
    in_addr a{};
    inet_pton(AF_INET, "192.168.1.10", &a);
    // htonl and htons put the values in memory in wire order, so the expected bytes are the same
    // on any host: 01 02 03 04 for the SSRC and 27 10 for port 10000.
    ASSERT_EQ(writeTraversalPacket(out, sizeof out, htonl(0x01020304), 1, htons(10000), a.s_addr, "abc"), 152u);
    const std::uint8_t hdr[] = {0x80, 48, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(out, hdr, 12));
    const std::uint8_t body[] = {0x00, 0x01, 0x27, 0x10, 0xC0, 0xA8, 0x01, 0x0A, 'F', 'N', 'A', 'T', 'a', 'b', 'c'};
    EXPECT_EQ(0, std::memcmp(out + 12, body, sizeof body));
    // The header and the 15 compared body bytes end at offset 27; the rest of the link id field up
    // to 151 must be padding.
    for (std::size_t i = 12 + sizeof body; i < 152; ++i)
        ASSERT_EQ(out[i], 0) << i;
    // One byte too few must give 0 rather than a shortened packet.
    EXPECT_EQ(writeTraversalPacket(out, 151, 0, 1, 0, 0, "abc"), 0u);
    // A link id of 128 bytes or more is cut to 128 bytes, without a terminator.
    std::string longId(200, 'x');
    ASSERT_EQ(writeTraversalPacket(out, sizeof out, 0, 1, 0, 0, longId.c_str()), 152u);
    // The link id starts at 24, after the 12-byte header and the 12 bytes of version, port,
    // address and magic.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 24, 128), std::string(128, 'x'));
}

TEST(RtpWire, ResendRequestGoldenBytes) {
    std::uint8_t out[kResendPacketSize];
    in_addr a{};
    inet_pton(AF_INET, "10.0.0.2", &a);
    // The buffer has exactly the needed size, which must be accepted. This overload takes no
    // version; the 2 in the expected bytes is set inside it.
    ASSERT_EQ(writeResendPacket(out, sizeof out, htonl(7), htons(4000), a.s_addr, "link-1", 0x1234), 292u);
    const std::uint8_t* p = out + 12;
    const std::uint8_t head[] = {0x00, 0x02, 0x0F, 0xA0, 10, 0, 0, 2, 'F', 'N', 'A', 'T', 'l', 'i', 'n', 'k', '-', '1'};
    EXPECT_EQ(0, std::memcmp(p, head, sizeof head));
    // These are little-endian words, while the version and port at the front are big-endian. The
    // lost sequence number 0x1234 therefore shows up as 34 12 00 00.
    const std::uint8_t tail[] = {1, 0, 0, 0, 132, 0, 0, 0, 1, 0, 0, 0, 0x34, 0x12, 0, 0};
    EXPECT_EQ(0, std::memcmp(p + 140, tail, sizeof tail));
    for (std::size_t i = 156; i < 280; ++i)
        ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(out[1], 48);
    // The SSRC was htonl(7), so its low byte lies last, at offset 11.
    EXPECT_EQ(out[11], 7);
}

// ---- The Windows receiver's rules ------------------------------------------------------------------

namespace {

std::vector<std::uint8_t> traversal(const NatFields& f) {
    std::vector<std::uint8_t> out(kTraversalPacketSize);
    // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_EQ(writeTraversalPacket(out.data(), out.size(), f), kTraversalPacketSize);
    return out;
}

// Gives a packet that matches the session in the tests below, with the default magic "FNAT". The
// link id is a string literal, so the pointer in the returned struct stays valid.
NatFields probeFields(std::uint8_t rtpVersion, std::uint8_t payloadType) {
    NatFields f;
    f.rtpVersion = rtpVersion;
    f.payloadType = payloadType;
    f.ssrcNet = htonl(0x11223344);
    f.version = 1;
    f.portNet = htons(5000);
    f.addrNet = htonl(0x0A000001);
    f.linkId = "3f2a@10.0.0.1";
    return f;
}

} // namespace

TEST(RtpWire, TraversalPacketReadsBackAndTheWindowsFormKeepsATerminator) {
    const std::vector<std::uint8_t> d = traversal(probeFields(2, kPayloadControl));
    TraversalPacket t;
    ASSERT_TRUE(readTraversalPacket(d.data(), d.size(), &t));
    EXPECT_EQ(t.rtpVersion, 2);
    EXPECT_EQ(t.payloadType, kPayloadControl);
    EXPECT_EQ(t.ssrc, 0x11223344u);
    EXPECT_EQ(t.version, 1);
    EXPECT_EQ(t.portNet, htons(5000));
    EXPECT_EQ(t.addrNet, htonl(0x0A000001));
    EXPECT_STREQ(t.magic, "FNAT");
    EXPECT_STREQ(t.linkId, "3f2a@10.0.0.1");
    // One byte short of 152 must be refused, even though the missing byte is only padding of the
    // link id.
    EXPECT_FALSE(readTraversalPacket(d.data(), d.size() - 1, &t));

    // A link id of 200 bytes: 128 without terminator from the macOS form, 127 and a zero from the
    // Windows form; both read back whole from inside the datagram.
    const std::string longId(200, 'L');
    NatFields f = probeFields(2, kPayloadControl);
    // The struct keeps only the pointer, so longId has to outlive both traversal calls.
    f.linkId = longId.c_str();
    std::vector<std::uint8_t> mac = traversal(f);
    f.linkIdLimit = kLinkIdSize - 1;
    std::vector<std::uint8_t> win = traversal(f);
    // Offset 151 is the last of the 128 link id bytes, which start at 24.
    EXPECT_EQ(mac[kTraversalPacketSize - 1], 'L');
    EXPECT_EQ(win[kTraversalPacketSize - 2], 'L');
    EXPECT_EQ(win[kTraversalPacketSize - 1], 0);
    ASSERT_TRUE(readTraversalPacket(mac.data(), mac.size(), &t));
    EXPECT_EQ(std::string(t.linkId), longId.substr(0, 128));
    // The same t still holds 128 characters from the previous read, so this also shows that the
    // reader ends the shorter text at 127.
    ASSERT_TRUE(readTraversalPacket(win.data(), win.size(), &t));
    EXPECT_EQ(std::string(t.linkId), longId.substr(0, 127));
}

TEST(RtpWire, PortPredictionProbeGoldenBytes) {
    // 97 + 16 is 113, the payload type byte expected below, and RTP version 1 makes the first byte
    // 0x40.
    const std::vector<std::uint8_t> d = traversal(probeFields(1, 97 + 16));
    const std::uint8_t head[] = {0x40, 113,  0,    0,    0,  0, 0, 0, 0x11, 0x22, 0x33, 0x44,
                                 0x00, 0x01, 0x13, 0x88, 10, 0, 0, 1, 'F',  'N',  'A',  'T'};
    EXPECT_EQ(0, std::memcmp(d.data(), head, sizeof head));
    // The text has 13 characters; comparing 14 includes the zero byte after it.
    EXPECT_EQ(0, std::memcmp(d.data() + 24, "3f2a@10.0.0.1", 14));
}

TEST(RtpWire, ProbesAreAcceptedOnlyWhenEveryFieldMatches) {
    constexpr std::uint32_t kSession = 0x11223344;
    const char* kLink = "3f2a@10.0.0.1";
    // Most refused rows differ from an accepted packet in a single field, so each points at one
    // condition. The longer and shorter link ids show that a common prefix is not enough.
    struct Case {
        const char* what;
        std::uint8_t rtpVersion;
        std::uint8_t payloadType;
        std::uint16_t version;
        const char* magic;
        std::uint32_t ssrc;
        const char* linkId;
        std::size_t length;
        bool cameraProbe;     // isCameraProbe(version 1, kSession, kLink)
        bool predictionProbe; // isPortPredictionProbe(configured 97, kSession, kLink)
    } cases[] = {
        {"traversal answer", 2, 48, 1, "FNAT", kSession, kLink, 152, true, false},
        {"answer longer than 152 bytes", 2, 48, 1, "FNAT", kSession, kLink, 300, true, false},
        {"151 bytes", 2, 48, 1, "FNAT", kSession, kLink, 151, false, false},
        {"version word 2", 2, 48, 2, "FNAT", kSession, kLink, 152, false, false},
        {"other magic", 2, 48, 1, "FNAX", kSession, kLink, 152, false, false},
        {"other session id", 2, 48, 1, "FNAT", kSession + 1, kLink, 152, false, false},
        {"other link id", 2, 48, 1, "FNAT", kSession, "3f2a@10.0.0.2", 152, false, false},
        {"link id longer", 2, 48, 1, "FNAT", kSession, "3f2a@10.0.0.1x", 152, false, false},
        {"link id shorter", 2, 48, 1, "FNAT", kSession, "3f2a@10.0.0.", 152, false, false},
        {"video payload type", 2, 97, 1, "FNAT", kSession, kLink, 152, false, false},
        {"prediction probe", 1, 113, 1, "FNAT", kSession, kLink, 152, false, true},
        {"prediction probe without the + 16", 1, 97, 1, "FNAT", kSession, kLink, 152, false, false},
        {"prediction probe with RTP version 2", 2, 113, 1, "FNAT", kSession, kLink, 152, false, false},
        {"prediction probe, version word 2", 1, 113, 2, "FNAT", kSession, kLink, 152, false, false},
        {"prediction probe of 151 bytes", 1, 113, 1, "FNAT", kSession, kLink, 151, false, false},
        {"prediction probe, other link id", 1, 113, 1, "FNAT", kSession, "x", 152, false, false},
    };
    for (const auto& c : cases) {
        NatFields f = probeFields(c.rtpVersion, c.payloadType);
        f.version = c.version;
        f.magic = c.magic;
        f.ssrcNet = htonl(c.ssrc);
        f.linkId = c.linkId;
        std::vector<std::uint8_t> d = traversal(f);
        // Growing to 300 appends zeros, which must be ignored. Cutting to 151 drops a padding byte
        // of the link id, so the length alone causes the refusal.
        d.resize(c.length); // the datagram is all there is to read
        EXPECT_EQ(isCameraProbe(d.data(), d.size(), 1, kSession, kLink), c.cameraProbe) << c.what;
        EXPECT_EQ(isPortPredictionProbe(d.data(), d.size(), 97, kSession, kLink), c.predictionProbe) << c.what;
    }
    // The + 16 wraps within the 7 bits of the payload type.
    std::vector<std::uint8_t> wrapped = traversal(probeFields(1, (120 + 16) & 0x7F));
    // 120 + 16 is 136, and 136 & 0x7F is 8. Without the mask the comparison with the 7-bit field
    // could not succeed.
    EXPECT_TRUE(isPortPredictionProbe(wrapped.data(), wrapped.size(), 120, kSession, kLink));
    EXPECT_FALSE(isCameraProbe(wrapped.data(), wrapped.size(), 1, kSession, nullptr));
}

TEST(RtpWire, StrictPrivateHeader) {
    // The 0xE0 row shows that only the low five bits of byte 7 count, and 0x01 and 0x1F that any
    // of them spoils the header. With 7 bytes there is no byte 7 to test.
    struct Case {
        std::vector<std::uint8_t> bytes;
        bool header;
        const char* what;
    } cases[] = {
        {{0x00, 0x2B, 1, 2, 3, 4, 0x20, 0x00}, true, "key frame start"},
        {{0x00, 0x2B, 1, 2, 3, 4, 0x00, 0xE0}, true, "high bits of byte 7 set"},
        {{0x00, 0x2B, 1, 2, 3, 4, 0x20, 0x01}, false, "byte 7 low bit set"},
        {{0x00, 0x2B, 1, 2, 3, 4, 0x20, 0x1F}, false, "byte 7 low bits set"},
        {{0x00, 0x2B, 1, 2, 3, 4, 0x20}, false, "7 bytes"},
        {{0x01, 0x2B, 1, 2, 3, 4, 0x20, 0x00}, false, "byte 0 not 0"},
        {{0x00, 0x2C, 1, 2, 3, 4, 0x20, 0x00}, false, "byte 1 not 0x2B"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hasStrictPrivateHeader(c.bytes.data(), c.bytes.size()), c.header) << c.what;
    // The length is valid here, so the null check itself must give the refusal.
    EXPECT_FALSE(hasStrictPrivateHeader(nullptr, 8));
}

namespace {

// `openssl enc -des-ecb` of the bytes with the key, no padding; empty when it could not run.
std::vector<std::uint8_t> opensslDesEcb(const std::uint8_t key[8], const std::vector<std::uint8_t>& plain) {
    vq::test::TempDir dir("rtpwire");
    const std::string in = dir.file("plain"), out = dir.file("cipher");
    if (!vq::test::writeFile(in, std::string(plain.begin(), plain.end()))) return {};
    // Sixteen hex digits for the 8 key bytes and the terminator.
    char hex[17];
    // Each snprintf writes two digits and a NUL, and the next one overwrites that NUL.
    for (int i = 0; i < 8; ++i)
        snprintf(hex + 2 * i, 3, "%02x", key[i]);
    // OpenSSL builds with providers keep single DES in the legacy one, and once a provider is
    // named the default must be named as well. -nopad keeps 32 bytes at 32; padding would add an
    // 8-byte block.
    const int rc = vq::test::ChildProcess::run({"openssl", "enc", "-des-ecb", "-nopad", "-K", hex, "-provider",
                                                "legacy", "-provider", "default", "-in", in, "-out", out},
                                               30000);
    if (rc != 0) return {};
    const std::string cipher = vq::test::readFile(out);
    return std::vector<std::uint8_t>(cipher.begin(), cipher.end());
}

} // namespace

TEST(RtpWire, WindowsHeaderDecryptionAgainstOpenssl) {
    // The stream key: the first 8 bytes of the MD5 of the stream password.
    const auto digest = vq::crypto::md5("stream password");
    const vq::crypto::DesKey key(digest.data());
    // 40 bytes leave 8 behind the encrypted part, to show that decryption stops at 32.
    std::vector<std::uint8_t> plain(40);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i * 13 + 1);
    const std::uint8_t header[] = {0x00, 0x2B, 1, 2, 3, 4, 0x20, 0x00}; // inside the encrypted part
    // Replaces the first 8 pattern bytes, so a correct decryption also yields a valid private
    // header with the key-frame bit set.
    std::copy(std::begin(header), std::end(header), plain.begin());
    const std::vector<std::uint8_t> head(plain.begin(), plain.begin() + 32);
    const std::vector<std::uint8_t> encrypted = opensslDesEcb(digest.data(), head);
    // A missing or failing openssl is a test failure, not a skip, and the copies below need the 32
    // bytes.
    ASSERT_EQ(encrypted.size(), 32u) << "openssl enc -des-ecb did not run";

    // Exactly 32 bytes: decrypted (the Windows rule), and so is the head of a longer payload.
    struct Case {
        std::size_t length;
        bool decrypted;
    } cases[] = {{31, false}, {32, true}, {40, true}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> payload(plain.begin(), plain.begin() + static_cast<long>(c.length));
        // Puts ciphertext over the head only. At length 40 the last 8 bytes stay plain, and at 31
        // just 31 cipher bytes fit.
        std::copy(encrypted.begin(), encrypted.begin() + static_cast<long>(std::min<std::size_t>(32, c.length)),
                  payload.begin());
        // Kept to prove that a refused call changes nothing in the payload.
        const std::vector<std::uint8_t> before = payload;
        EXPECT_EQ(winHeaderEncrypted(c.length), c.decrypted) << c.length;
        EXPECT_EQ(decryptWinVideoHeader(key, payload.data(), payload.size()), c.decrypted) << c.length;
        if (c.decrypted) {
            // Compares the whole payload, so bytes past 32 that were changed by mistake would show
            // up too.
            EXPECT_EQ(payload, std::vector<std::uint8_t>(plain.begin(), plain.begin() + static_cast<long>(c.length)));
            EXPECT_TRUE(hasStrictPrivateHeader(payload.data(), payload.size()));
            EXPECT_TRUE(privateHeaderKeyFrame(payload.data(), payload.size()));
        } else {
            EXPECT_EQ(payload, before);
        }
    }
}
