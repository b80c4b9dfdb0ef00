/*
 * Checks the STUN decoder and encoder against messages written as hex text. Each table row is
 * decoded and its error compared; an accepted row is then encoded again and compared byte for
 * byte, so the two directions check each other. Further tests look at single decoded fields, the
 * size limits and binding requests. The field test picks table rows by index, so new rows belong
 * after those it uses.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stun/StunMessage.h"

using namespace vq::stun;

namespace {

// "T" stands for the 16-byte transaction id used throughout; spaces are ignored.
std::vector<uint8_t> hex(const std::string& text) {
    // The text is expanded in full before it is cut into bytes, so spaces may stand anywhere, even
    // between the two digits of one byte.
    std::string s;
    for (char c : text) {
        if (c == ' ') continue;
        if (c == 'T')
            s += "00112233445566778899aabbccddeeff";
        else
            s += c;
    }
    std::vector<uint8_t> out;
    // Digits are taken in pairs, and an odd last one is dropped without notice, so a row needs an
    // even count. A pair that does not start with a hex digit makes stoi throw, which fails the
    // test.
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return out;
}

struct Case {
    const char* name;
    const char* input;
    StunParseError expect;
    // "-" marks a row that must be refused, where nothing is encoded. Other text is the expected
    // output in hex, for rows whose bytes change on the way through.
    const char* reprint; // nullptr: the input itself
};

// 0x8022 is the server's name, padded; 0x8020 an optional XOR address; both are skipped.
const Case kCases[] = {
    {"plain request", "0001 0000 T", StunParseError::Ok, nullptr},
    {"request with change flags", "0001 0008 T 0003 0004 00000006", StunParseError::Ok, nullptr},
    {"response with addresses",
     "0101 0024 T 0001 0008 0001 4b2f 7f000001 0004 0008 0001 87ec 7f000001 0005 0008 0001 87ed 7f000002",
     StunParseError::Ok, nullptr},
    {"response with optional attributes",
     "0101 002c T 0001 0008 0001 4b2f 7f000001 8020 0008 0001 aaaa bbbbbbbb 8022 000f 566f7669 64612e6f 72672030 "
     "2e393700",
     StunParseError::Ok, "0101 000c T 0001 0008 0001 4b2f 7f000001"},
    {"later revision XOR address is known", "0101 0018 T 0020 0008 0001 1234 11223344 0001 0008 0001 4b2f 0a000001",
     StunParseError::Ok, "0101 000c T 0001 0008 0001 4b2f 0a000001"},
    {"error response", "0111 001c T 0009 0018 0000 0414 556e6b6e 6f776e20 41747472 69627574 65000000",
     StunParseError::Ok, "0111 001c T 0009 0018 0000 0414 556e6b6e 6f776e20 41747472 69627574 65202020"},
    {"19 bytes", "0101 0000 00112233445566778899aabbccddee", StunParseError::TooShort, "-"},
    {"length beyond datagram", "0101 0008 T 0001 0008", StunParseError::BadLength, "-"},
    {"length not a multiple of four", "0101 0002 T 0001", StunParseError::BadLength, "-"},
    {"top bits set", "c101 0000 T", StunParseError::BadType, "-"},
    {"attribute runs past the end", "0101 0008 T 0001 0008 0001 4b2f", StunParseError::AttributeOverrun, "-"},
    {"attribute without its value", "0101 0004 T 0001 0008", StunParseError::AttributeOverrun, "-"},
    {"padded length runs past the end", "0101 0008 T 8022 0005 41424344", StunParseError::AttributeOverrun, "-"},
    {"address of twelve bytes", "0101 0010 T 0001 000c 0001 4b2f 7f000001 00000000", StunParseError::BadAttributeLength,
     "-"},
    {"change request of eight bytes", "0001 000c T 0003 0008 00000006 00000000", StunParseError::BadAttributeLength,
     "-"},
    {"address family IPv6", "0101 000c T 0001 0008 0002 4b2f 7f000001", StunParseError::BadAddressFamily, "-"},
    {"mapped address twice", "0101 0018 T 0001 0008 0001 4b2f 7f000001 0001 0008 0001 4b30 7f000001",
     StunParseError::DuplicateAttribute, "-"},
    {"unknown mandatory attribute", "0101 0008 T 0030 0004 00000000", StunParseError::UnknownMandatoryAttribute, "-"},
    {"error class 7", "0111 0008 T 0009 0004 0000 0701", StunParseError::BadErrorCode, "-"},
    {"error number 100", "0111 0008 T 0009 0004 0000 0464", StunParseError::BadErrorCode, "-"},
};

} // namespace

TEST(StunMessage, DecodeTable) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> in = hex(c.input);
        StunMessage m;
        // Names are compared instead of enum values so that a failure prints readable text. The
        // std::string on one side makes this a comparison of contents, not of pointers.
        EXPECT_EQ(stunParseErrorName(decodeStunMessage(in.data(), in.size(), &m)),
                  std::string(stunParseErrorName(c.expect)));
        if (c.reprint && std::string(c.reprint) == "-") continue;
        // The row with optional attributes goes in with a body of 44 bytes and comes out with 12,
        // because just the mapped address is kept.
        std::vector<uint8_t> want = c.reprint ? hex(c.reprint) : in;
        EXPECT_EQ(encodeStunMessage(m), want);
    }
}

TEST(StunMessage, FieldsOfAResponse) {
    // Index 2 is the row "response with addresses".
    std::vector<uint8_t> in = hex(kCases[2].input);
    StunMessage m;
    ASSERT_EQ(decodeStunMessage(in.data(), in.size(), &m), StunParseError::Ok);
    EXPECT_EQ(m.type, kBindingResponse);
    EXPECT_EQ(m.tid, (TransactionId{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd,
                                    0xee, 0xff}));
    // This has to be an ASSERT: the lines below dereference the optionals, which must not happen
    // when one is empty.
    ASSERT_TRUE(m.mappedAddress && m.sourceAddress && m.changedAddress);
    // The port is 4b2f in the row: 0x4b * 256 + 0x2f = 75 * 256 + 47 = 19247.
    EXPECT_EQ(addressText(*m.mappedAddress), "127.0.0.1:19247");
    EXPECT_EQ(addressText(*m.sourceAddress), "127.0.0.1:34796");
    EXPECT_EQ(addressText(*m.changedAddress, false), "127.0.0.2");

    // Index 5 is the row "error response". Reusing m is fine because decoding resets it first.
    std::vector<uint8_t> err = hex(kCases[5].input);
    ASSERT_EQ(decodeStunMessage(err.data(), err.size(), &m), StunParseError::Ok);
    ASSERT_TRUE(m.errorCode);
    EXPECT_EQ(m.errorCode->code, 420);
    // The value is 24 bytes: 4 for the code and 20 of text. The text ends in three zeros that the
    // decoder strips, which leaves 17 characters.
    EXPECT_EQ(m.errorCode->reason, "Unknown Attribute");
}

TEST(StunMessage, LimitsAndRequests) {
    // The buffer is four bytes over the limit. Its type and length fields are filled in to agree
    // with its size, so the size is what gets it refused.
    std::vector<uint8_t> big(kMaxMessageSize + 4, 0);
    big[0] = 0x01;
    big[1] = 0x01;
    big[2] = static_cast<uint8_t>((big.size() - kHeaderSize) >> 8);
    big[3] = static_cast<uint8_t>(big.size() - kHeaderSize);
    StunMessage m;
    EXPECT_EQ(decodeStunMessage(big.data(), big.size(), &m), StunParseError::TooLong);
    // A null pointer is reported as too short and is never read.
    EXPECT_EQ(decodeStunMessage(nullptr, 0, &m), StunParseError::TooShort);

    TransactionId tid{};
    // A mark in the last byte shows that the id is carried through to its end.
    tid[15] = 7;
    EXPECT_EQ(encodeBindingRequest(tid, 0).size(), kHeaderSize); // no CHANGE-REQUEST when no flag
    std::vector<uint8_t> req = encodeBindingRequest(tid, kChangeIp | kChangePort);
    ASSERT_EQ(decodeStunMessage(req.data(), req.size(), &m), StunParseError::Ok);
    EXPECT_EQ(m.type, kBindingRequest);
    EXPECT_EQ(m.tid, tid);
    ASSERT_TRUE(m.changeRequest);
    // Both flags together must read back as 6, the same value as in the table row "request with
    // change flags".
    EXPECT_EQ(*m.changeRequest, 6u);
}
