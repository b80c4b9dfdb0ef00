/*
 * Pins the byte layouts and accept-or-refuse rules of the RTP wire helpers and of the stream
 * password check, using fixed arrays and strings and no socket. The packet writers are given SSRC,
 * port and address already in network order, so the expected arrays show the bytes as they lie in
 * the packet. Each test builds its own input and shares no state with the others, so their order
 * does not matter.
 */
#include "session/RtpWire.h"
#include "session/StreamSecurity.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>
#include <vector>

using namespace vq::sdk;
using namespace vq::sdk::rtp;

TEST(RtpWire, HeaderTestTable) {
    // The first byte holds version, padding, extension and CSRC count: 0x80 is version 2 with the
    // rest clear, and the rows with 0x90, 0xA0, 0x81 and 0x40 each change just one of these. The
    // CSRC row is 16 bytes long, enough for its CSRC, so the count refuses it and not the length.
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
    // Marker and payload type share the second byte: 0x80 | 98 is 0xE2, whose top bit is the
    // marker and whose low seven bits are 98. Multi-byte fields come back in host order.
    const std::uint8_t d[] = {0x80, 0x80 | 98, 0xFF, 0xFE, 0x12, 0x34, 0x56, 0x78, 0xDE, 0xAD, 0xBE, 0xEF};
    RtpHeader h = parseRtpHeader(d);
    EXPECT_TRUE(h.marker);
    EXPECT_EQ(h.payloadType, 98);
    EXPECT_EQ(h.seq, 0xFFFE);
    EXPECT_EQ(h.timeStamp, 0x12345678u);
    EXPECT_EQ(h.ssrc, 0xDEADBEEFu);
}

TEST(RtpWire, StartCodesAndPrivateHeader) {
    // The prefix 00 00 01 is not enough by itself: the fourth byte decides, with 0x00 and 0xB6
    // taken as MPEG-4 and 0xB0 not, so three bytes alone give kCodeNone.
    struct Case {
        std::vector<std::uint8_t> b;
        int code;
    } cases[] = {
        {{0, 0, 0, 1, 0x67}, kCodeH264}, {{0, 0, 1, 0x00}, kCodeMpeg4}, {{0, 0, 1, 0xB6}, kCodeMpeg4},
        {{0, 0, 1, 0xB0}, kCodeNone},    {{0, 0, 1}, kCodeNone},        {{1, 0, 0, 1}, kCodeNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(startCodeType(c.b.data(), c.b.size()), c.code);
    const std::uint8_t ph[] = {0x00, 0x2B, 1, 2, 3, 4, 0x20, 0};
    EXPECT_TRUE(hasPrivateHeader(ph, sizeof ph));
    EXPECT_TRUE(privateHeaderKeyFrame(ph, sizeof ph));
    // 0xDF has every bit set except 0x20, so the key-frame answer must come from that one bit of
    // byte 6.
    const std::uint8_t notKey[] = {0x00, 0x2B, 1, 2, 3, 4, 0xDF, 0};
    EXPECT_FALSE(privateHeaderKeyFrame(notKey, sizeof notKey));
    EXPECT_FALSE(hasPrivateHeader(ph + 1, 7));
}

TEST(RtpWire, TraversalPacketGoldenBytes) {
    // Not initialised, so the zero check below relies on the writer clearing the unused part. The
    // ten spare bytes show that the result is the packet size and not the buffer size.
    std::uint8_t out[kTraversalPacketSize + 10];
    in_addr a{};
    inet_pton(AF_INET, "192.168.1.10", &a);
    ASSERT_EQ(writeTraversalPacket(out, sizeof out, htonl(0x01020304), 1, htons(10000), a.s_addr, "abc"), 152u);
    const std::uint8_t hdr[] = {0x80, 48, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4};
    EXPECT_EQ(0, std::memcmp(out, hdr, 12));
    // Two bytes of 1, port 10000 as 0x2710, the address and a four-byte tag put the link id at 12
    // + 2 + 2 + 4 + 4 = 24, which leaves it 128 bytes up to 152.
    const std::uint8_t body[] = {0x00, 0x01, 0x27, 0x10, 0xC0, 0xA8, 0x01, 0x0A, 'F', 'N', 'A', 'T', 'a', 'b', 'c'};
    EXPECT_EQ(0, std::memcmp(out + 12, body, sizeof body));
    for (std::size_t i = 12 + sizeof body; i < 152; ++i)
        ASSERT_EQ(out[i], 0) << i;
    // One byte less than the packet needs gives 0, so a caller has to check the result before
    // sending.
    EXPECT_EQ(writeTraversalPacket(out, 151, 0, 1, 0, 0, "abc"), 0u);
    // A link id of 128 bytes or more is cut to 128 bytes, without a terminator.
    std::string longId(200, 'x');
    ASSERT_EQ(writeTraversalPacket(out, sizeof out, 0, 1, 0, 0, longId.c_str()), 152u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out) + 24, 128), std::string(128, 'x'));
}

TEST(RtpWire, ResendRequestGoldenBytes) {
    std::uint8_t out[kResendPacketSize];
    in_addr a{};
    inet_pton(AF_INET, "10.0.0.2", &a);
    ASSERT_EQ(writeResendPacket(out, sizeof out, htonl(7), htons(4000), a.s_addr, "link-1", 0x1234), 292u);
    const std::uint8_t* p = out + 12;
    const std::uint8_t head[] = {0x00, 0x02, 0x0F, 0xA0, 10, 0, 0, 2, 'F', 'N', 'A', 'T', 'l', 'i', 'n', 'k', '-', '1'};
    EXPECT_EQ(0, std::memcmp(p, head, sizeof head));
    // Unlike the port and address, these four-byte words are little-endian: 0x1234 becomes 34 12
    // 00 00. They start at 12 + 128 = 140 and end at 156; the rest, up to 292 - 12 = 280, is zero.
    const std::uint8_t tail[] = {1, 0, 0, 0, 132, 0, 0, 0, 1, 0, 0, 0, 0x34, 0x12, 0, 0};
    EXPECT_EQ(0, std::memcmp(p + 140, tail, sizeof tail));
    for (std::size_t i = 156; i < 280; ++i)
        ASSERT_EQ(p[i], 0) << i;
    EXPECT_EQ(out[1], 48);
    EXPECT_EQ(out[11], 7);
}

TEST(StreamSecurity, HexString2Int) {
    // The 0x prefix is required and digits may be in either case. A bare 0x gives 1 and not -1, so
    // the result cannot tell it from 0x1.
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"0x", 1}, {"0x10", 16}, {"0xA", 10}, {"0xa", 10}, {"0x1", 1}, {"10", -1}, {"x1", -1}, {"", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(hexString2Int(c.text, std::strlen(c.text)), c.value) << c.text;
    EXPECT_EQ(hexString2Int(nullptr, 0), -1);
}

TEST(StreamSecurity, PasswordCases) {
    const std::string pwd = "secret1";
    const std::string salt = "3f9a1c";
    const std::string digest = vq::crypto::md5Hex(pwd + ":" + salt);
    std::string upper = digest;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string longSalt(65, 's');
    // The salt has 6 bytes, so 120 + 6 = 126 passes while 121 + 6 = 127 is refused even with a
    // matching digest.
    const std::string pwd126(126 - salt.size(), 'p'); // with the salt, 126 bytes; the colon not counted
    const std::string pwd127 = pwd126 + "p";
    // The last two of the four fields joined by & are the salt and the lower-case hex MD5 of
    // password:salt. The hash-method and long-salt rows carry a correct digest, so only the field
    // under test can refuse them.
    struct Case {
        const char* what;
        std::optional<std::string> info;
        std::string password;
        bool ok;
    } cases[] = {
        {"matching", "0x1&0x1&" + salt + "&" + digest, pwd, true},
        {"digest with more text after 32 digits", "0x1&0x1&" + salt + "&" + digest + "zz", pwd, true},
        {"wrong password", "0x1&0x1&" + salt + "&" + digest, "secret2", false},
        {"upper-case digest", "0x1&0x1&" + salt + "&" + upper, pwd, false},
        {"hash method 2", "0x1&0x2&" + salt + "&" + digest, pwd, false},
        {"None", std::string("None"), pwd, false},
        {"None prefix", std::string("None&x"), pwd, false},
        {"empty", std::string(""), pwd, false},
        {"nil", std::nullopt, pwd, false},
        {"short digest", "0x1&0x1&" + salt + "&" + digest.substr(0, 31), pwd, false},
        {"salt over 64 bytes", "0x1&0x1&" + longSalt + "&" + vq::crypto::md5Hex(pwd + ":" + longSalt), pwd, false},
        {"password and salt of 126", "0x1&0x1&" + salt + "&" + vq::crypto::md5Hex(pwd126 + ":" + salt), pwd126, true},
        {"password and salt over 126", "0x1&0x1&" + salt + "&" + vq::crypto::md5Hex(pwd127 + ":" + salt), pwd127,
         false},
    };
    for (const auto& c : cases) {
        // Success has to replace these starting values, so the checks below prove that the outputs
        // were written.
        int type = -5, keyLen = 0;
        std::uint8_t key[16] = {};
        const bool ok = authenStreamPassword(c.info ? &*c.info : nullptr, c.password, &type, key, &keyLen);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok) {
            EXPECT_EQ(type, 1);
            EXPECT_EQ(keyLen, 8);
            // The key is the MD5 of the password alone, without the salt. All 16 bytes are
            // compared although the reported length is 8.
            const auto d = vq::crypto::md5(c.password);
            EXPECT_EQ(0, std::memcmp(key, d.data(), 16)) << c.what;
        }
    }
    // None counts anywhere in the text, not only at its start.
    std::string none = "xNonex";
    EXPECT_FALSE(securityInfoIsEncrypted(&none));
    std::string des = "0x1&0x1&a&b";
    EXPECT_TRUE(securityInfoIsEncrypted(&des));
    EXPECT_FALSE(securityInfoIsEncrypted(nullptr));
}
