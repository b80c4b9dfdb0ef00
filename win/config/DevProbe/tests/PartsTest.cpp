// The pieces of DevProbe without a network: frames, the switch mask, the test data record, the
// built-in sound, the judge of answers, whole numbers and the generic test's datagram.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/ConfigError.h"
#include "devprobe/AnswerJudge.h"
#include "devprobe/FactoryFrame.h"
#include "devprobe/GenericTest.h"
#include "devprobe/TestDataRecord.h"
#include "devprobe/TestServiceItems.h"
#include "devprobe/TestServiceRecord.h"
#include "devprobe/TestSound.h"
#include "devprobe/TestTypes.h"
#include "testsupport/TestData.h"

using namespace devprobe;

namespace {

// Builds an answer as it would arrive. The copy is not bounded by the frame, so callers must give
// no more than its 10 bytes.
FactoryFrame frameOf(std::vector<uint8_t> bytes) {
    FactoryFrame f;
    std::copy(bytes.begin(), bytes.end(), f.bytes.begin());
    return f;
}

} // namespace

TEST(FactoryFrameTest, RequestsAndTheirFields) {
    // The expected bytes show the layout: 55 AA, the command, two zero bytes, the parameter, then
    // four length bytes with the low byte first. 63980 is 0xF9EC and so becomes ec f9 00 00.
    const struct {
        uint8_t command, parameter;
        uint32_t length;
        const char* bytes;
    } cases[] = {
        {0xA2, 0, 63980, "55aaa2000000ecf90000"},        {0xA6, 1, 544, "55aaa6000001 20020000"},
        {0xAB, 0, 32768, "55aaab000000 00800000"},       {0x99, 0, 0, "55aa99000000 00000000"},
        {0xA9, 12, 0x01020304, "55aaa900000c 04030201"},
    };
    for (const auto& c : cases) {
        std::string want = c.bytes;
        // The spaces in the table only make it easier to read; hexOf writes none.
        want.erase(std::remove(want.begin(), want.end(), ' '), want.end());
        const FactoryFrame f = FactoryFrame::request(c.command, c.parameter, c.length);
        EXPECT_EQ(vq::test::hexOf(f.bytes.data(), f.bytes.size()), want);
        EXPECT_EQ(f.command(), c.command);
        // In an answer the status takes the byte in which a request carries its parameter, so
        // reading it from a request gives the parameter back.
        EXPECT_EQ(f.status(), c.parameter);
        EXPECT_EQ(f.length(), c.length);
        EXPECT_EQ(f.value(), 0);
    }
    const FactoryFrame answer = frameOf({0x55, 0xAA, 0xA5, 0x34, 0xF2, 1, 0x20, 0x02, 0, 0});
    // The value lies in bytes 3 and 4, low byte first: 34 F2 reads as 0xF234. The length bytes 20
    // 02 read as 544 in the same way.
    EXPECT_EQ(answer.value(), 0xF234);
    EXPECT_EQ(answer.length(), 544u);
}

TEST(FactoryFrameTest, EchoesComparesTheHeadAndWhereAskedTheLength) {
    // The length 1000 is 0x03E8, hence E8 03 00 00 in the answers that match it.
    const FactoryFrame request = FactoryFrame::request(0xA2, 0, 1000);
    const struct {
        std::vector<uint8_t> answer;
        // `plain` compares only the first three bytes, so value and status may differ.
        // `withLength` also compares all four length bytes: a 1 in the highest one is enough to
        // break the match in the last row.
        bool plain, withLength;
    } cases[] = {
        {{0x55, 0xAA, 0xA2, 9, 9, 1, 0xE8, 3, 0, 0}, true, true},
        {{0x55, 0xAA, 0xA2, 0, 0, 0, 0, 0, 0, 0}, true, false},
        {{0x55, 0xAA, 0xA3, 0, 0, 1, 0xE8, 3, 0, 0}, false, false},
        {{0x54, 0xAA, 0xA2, 0, 0, 1, 0xE8, 3, 0, 0}, false, false},
        {{0x55, 0xAB, 0xA2, 0, 0, 1, 0xE8, 3, 0, 0}, false, false},
        {{0x55, 0xAA, 0xA2, 0, 0, 1, 0xE8, 3, 0, 1}, true, false},
    };
    for (const auto& c : cases) {
        const FactoryFrame a = frameOf(c.answer);
        EXPECT_EQ(a.echoes(request, false), c.plain) << vq::test::hexOf(a.bytes.data(), 10);
        EXPECT_EQ(a.echoes(request, true), c.withLength) << vq::test::hexOf(a.bytes.data(), 10);
    }
}

TEST(TestTypesTest, CommandsAndRange) {
    // Indexed by type minus 1. The commands do not simply count upwards (type 8 has 0x99), so they
    // have to come from a table and cannot be computed from the type.
    const uint8_t commands[] = {0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0x99, 0xA9, 0xAA, 0xAB};
    for (int32_t t = 1; t <= 11; ++t) {
        // An ASSERT, because the next lines dereference the pointer.
        ASSERT_NE(testType(t), nullptr) << t;
        EXPECT_EQ(testType(t)->type, t);
        EXPECT_EQ(testType(t)->command, commands[t - 1]) << t;
    }
    EXPECT_EQ(testType(0), nullptr);
    EXPECT_EQ(testType(12), nullptr);
    EXPECT_EQ(testType(-1), nullptr);
}

// Bits 0 to 2 say which switches were given, bits 4 to 6 hold their values. For {1, not given, 0}
// the given bits make 0x05 and the first value adds 0x10, giving 0x15. Without the lower bits, a
// switch set to 0 could not be told from one not given.
TEST(SwitchMaskTest, GivenBitsAndValueBits) {
    const struct {
        int8_t switches[3];
        uint8_t mask;
    } cases[] = {
        {{1, kSwitchNotGiven, 0}, 0x15},
        {{kSwitchNotGiven, 1, kSwitchNotGiven}, 0x22},
        {{kSwitchNotGiven, kSwitchNotGiven, kSwitchNotGiven}, 0x00},
        {{0, 0, 0}, 0x07},
        {{1, 1, 1}, 0x77},
    };
    for (const auto& c : cases)
        EXPECT_EQ(switchMask(c.switches), c.mask);
}

TEST(TestDataRecordTest, FieldRules) {
    // Lengths on both sides of the limits: one byte of each field stays free for the terminator,
    // so 63 fit in 64 and 127 in 128.
    const std::string s63(63, 'a'), s64(64, 'a'), s127(127, 'b'), s128(128, 'b');
    const struct {
        int32_t field;
        // Rules differ by field: 9 and 11 take bytes above 0x7F, while 7 and 12 refuse them. Field
        // 10 needs exactly six parts of one or two hex digits separated by colons, and neither all
        // zeros nor all FF.
        std::string value;
        bool accepted;
        std::string reads; // when accepted
    } cases[] = {
        {7, s63, true, s63},
        {7, s64, false, ""},
        {8, "plain text", true, "plain text"},
        {8, "with $", false, ""},
        {7, "caf\xC3\xA9", false, ""},
        {9, s127, true, s127},
        {9, s128, false, ""},
        {9, "caf\xC3\xA9", true, "caf\xC3\xA9"},
        {9, "a<b", false, ""},
        {11, "it's", false, ""},
        {11, "\xB2\xE2\xCA\xD4", true, "\xB2\xE2\xCA\xD4"},
        {12, s127, true, s127},
        {12, s128, false, ""},
        {12, "caf\xC3\xA9", false, ""},
        {12, "a&b", false, ""},
        {10, "0a:1B:2c:3D:4e:5F", true, "0a:1b:2c:3d:4e:5f"},
        {10, "a:b:c:d:e:f", true, "0a:0b:0c:0d:0e:0f"},
        {10, "00:00:00:00:00:00", false, ""},
        {10, "FF:FF:FF:FF:FF:ff", false, ""},
        {10, "0a:1b:2c:3d:4e", false, ""},
        {10, "0a:1b:2c:3d:4e:5f:60", false, ""},
        {10, "0a:1b:2c:3d:4e:5f ", false, ""},
        {10, "0a-1b-2c-3d-4e-5f", false, ""},
        {10, "0a:1b:2c:3d:4e:5g", false, ""},
        {10, "0x:1b:2c:3d:4e:5f", false, ""},
        {10, "123:1b:2c:3d:4e:5f", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("field " + std::to_string(c.field) + " '" + c.value + "'");
        TestDataRecord r;
        // Stores a value first, so that a refusal can be seen to keep it. "k" is no valid text for
        // field 10, which refuses it and keeps its initial zeros.
        ASSERT_EQ(r.set(c.field, "k"), c.field == 10 ? CONFIG_ERROR_ARGUMENT : CONFIG_OK);
        const std::string before = r.text(c.field);
        EXPECT_EQ(r.set(c.field, c.value.c_str()), c.accepted ? CONFIG_OK : CONFIG_ERROR_ARGUMENT);
        EXPECT_EQ(r.text(c.field), c.accepted ? c.reads : before); // a refused value changes nothing
    }
}

TEST(TestDataRecordTest, LayoutAndClearing) {
    TestDataRecord r;
    ASSERT_EQ(r.set(7, "seven"), CONFIG_OK);
    ASSERT_EQ(r.set(8, "eight"), CONFIG_OK);
    ASSERT_EQ(r.set(9, "nine"), CONFIG_OK);
    ASSERT_EQ(r.set(10, "02:51:00:02:00:14"), CONFIG_OK);
    ASSERT_EQ(r.set(11, "eleven"), CONFIG_OK);
    ASSERT_EQ(r.set(12, "twelve"), CONFIG_OK);
    // Starts out as zeros, so the comparison also covers the unused ends of the fields and the gap
    // between the six address bytes at 256 and the text at 288. A camera and this program must
    // agree on these offsets.
    std::vector<uint8_t> want(TestDataRecord::kBytes, 0);
    auto put = [&](size_t at, const std::string& s) { std::memcpy(want.data() + at, s.data(), s.size()); };
    put(0, "seven");
    put(64, "eight");
    put(128, "nine");
    // The explicit count of 6 is needed because the address contains zero bytes, which would
    // otherwise end the string after "\x02\x51".
    put(256, std::string("\x02\x51\x00\x02\x00\x14", 6));
    put(288, "eleven");
    put(416, "twelve");
    EXPECT_EQ(vq::test::hexOf(r.data(), TestDataRecord::kBytes), vq::test::hexOf(want.data(), want.size()));
    // A shorter value leaves nothing of the longer one; empty and absent clear.
    ASSERT_EQ(r.set(7, "7"), CONFIG_OK);
    EXPECT_EQ(r.text(7), "7");
    // Byte 1 held the 'e' of "seven". It must be zeroed, or the old tail would remain in the
    // record behind the new terminator.
    EXPECT_EQ(r.data()[1], 0);
    ASSERT_EQ(r.set(8, ""), CONFIG_OK);
    ASSERT_EQ(r.set(9, nullptr), CONFIG_OK);
    // An address is cleared this way and then reads as zeros, a text that `set` itself would
    // refuse.
    r.clear(10);
    EXPECT_EQ(r.text(8), "");
    EXPECT_EQ(r.text(9), "");
    EXPECT_EQ(r.text(10), "00:00:00:00:00:00");
    // The record's fields are 7 to 12, and 6 and 13 are their nearest neighbours.
    EXPECT_EQ(r.set(6, "x"), CONFIG_ERROR_ARGUMENT);
    EXPECT_EQ(r.set(13, "x"), CONFIG_ERROR_ARGUMENT);
}

TEST(TestDataRecordTest, TextsWithoutTerminatorEndAtTheirField) {
    TestDataRecord r;
    std::memset(r.data(), 'A', TestDataRecord::kBytes); // a camera's record with no zero byte at all
    // Reading stops at the width of the field, not at a terminator. All 64 bytes come back here,
    // one more than `set` would accept, and nothing of field 8 is drawn in.
    EXPECT_EQ(r.text(7), std::string(64, 'A'));
    EXPECT_EQ(r.text(8), std::string(64, 'A'));
    EXPECT_EQ(r.text(9), std::string(128, 'A'));
    // The address is stored as six raw bytes, and 'A' is 0x41.
    EXPECT_EQ(r.text(10), "41:41:41:41:41:41");
    EXPECT_EQ(r.text(11), std::string(128, 'A'));
    EXPECT_EQ(r.text(12), std::string(128, 'A'));
}

TEST(TestSoundTest, SixtyThreeThousandBytesOfPcmSilentAtBothEnds) {
    const auto sound = builtInTestSound();
    ASSERT_EQ(sound.size(), 63980u);
    // Samples are signed 16-bit values with the low byte first, so sample i takes bytes 2i and 2i
    // + 1.
    auto sample = [&](size_t i) { return static_cast<int16_t>(sound[2 * i] | (sound[2 * i + 1] << 8)); };
    const size_t samples = sound.size() / 2;
    // Checks 100 samples from each end at once; samples - 1 - i counts back from the last one.
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(sample(i), 0) << i;
        EXPECT_EQ(sample(samples - 1 - i), 0) << i;
    }
    int loud = 0;
    for (size_t i = 0; i < samples; ++i)
        loud += sample(i) != 0;
    // More than half of the 31990 samples must be non-zero. The bound is loose on purpose of the
    // silent ends and because a tone can pass through zero.
    EXPECT_GT(loud, static_cast<int>(samples / 2));     // a tone between the silences
    // Equal addresses show that a second call returns the same memory. A copy built for each call
    // would lie elsewhere.
    EXPECT_EQ(builtInTestSound().data(), sound.data()); // one fixed sound
}

TEST(AnswerJudgeTest, VerdictsPerType) {
    using N = AnswerJudge::Next;
    struct Step {
        std::vector<uint8_t> answer; // 10 bytes
        N next;
        // Compared only when the verdict is Done, so in the AwaitAnother and ReadPayload rows this
        // value has no effect.
        int32_t code;
        // Compared only for ReadPayload. It is what to read, not always what was announced: a type
        // 4 answer announcing 1024 bytes still gives 544.
        uint32_t payload;
    };
    const struct {
        const char* what;
        int32_t type;
        // Matters for type 1, whose answer must repeat it: 300 is 0x012C, so 2C 01 matches and 2D
        // 01 does not.
        uint32_t requestLength;
        // Answers in the order they arrive. For type 1 a first answer that fails or has another
        // length leads to waiting for one more, and the second decides. Type 4 needs at least 544
        // bytes announced, and type 10 between 1 and 32768.
        std::vector<Step> steps;
    } cases[] = {
        {"a pass", 2, 0, {{{0x55, 0xAA, 0xA3, 0, 0, 1, 0, 0, 0, 0}, N::Done, CONFIG_OK, 0}}},
        {"a fail", 7, 0, {{{0x55, 0xAA, 0xA8, 0, 0, 0, 0, 0, 0, 0}, N::Done, CONFIG_ERROR_REFUSED, 0}}},
        {"status 2", 8, 0, {{{0x55, 0xAA, 0x99, 0, 0, 2, 0, 0, 0, 0}, N::Done, CONFIG_ERROR_REFUSED, 0}}},
        {"another command", 3, 0, {{{0x55, 0xAA, 0xA3, 0, 0, 1, 0, 0, 0, 0}, N::Done, CONFIG_ERROR_REFUSED, 0}}},
        {"a record", 4, 0, {{{0x55, 0xAA, 0xA5, 0, 0, 1, 0x20, 2, 0, 0}, N::ReadPayload, CONFIG_OK, 544}}},
        {"a longer record", 4, 0, {{{0x55, 0xAA, 0xA5, 0, 0, 1, 0, 4, 0, 0}, N::ReadPayload, CONFIG_OK, 544}}},
        {"a short record", 4, 0, {{{0x55, 0xAA, 0xA5, 0, 0, 1, 100, 0, 0, 0}, N::Done, CONFIG_ERROR_REFUSED, 0}}},
        {"a record not passed", 4, 0, {{{0x55, 0xAA, 0xA5, 0, 0, 0, 0x20, 2, 0, 0}, N::Done, CONFIG_ERROR_REFUSED, 0}}},
        {"one byte", 10, 0, {{{0x55, 0xAA, 0xAA, 0, 0, 1, 1, 0, 0, 0}, N::ReadPayload, CONFIG_OK, 1}}},
        {"32768 bytes", 10, 0, {{{0x55, 0xAA, 0xAA, 0, 0, 1, 0, 0x80, 0, 0}, N::ReadPayload, CONFIG_OK, 32768}}},
        {"32769 bytes", 10, 0, {{{0x55, 0xAA, 0xAA, 0, 0, 1, 1, 0x80, 0, 0}, N::Done, CONFIG_ERROR_REFUSED, 0}}},
        {"no bytes", 10, 0, {{{0x55, 0xAA, 0xAA, 0, 0, 1, 0, 0, 0, 0}, N::Done, CONFIG_ERROR_REFUSED, 0}}},
        {"sound passed", 1, 300, {{{0x55, 0xAA, 0xA2, 0, 0, 1, 0x2C, 1, 0, 0}, N::Done, CONFIG_OK, 0}}},
        {"sound, fail then pass",
         1,
         300,
         {{{0x55, 0xAA, 0xA2, 0, 0, 0, 0x2C, 1, 0, 0}, N::AwaitAnother, CONFIG_OK, 0},
          {{0x55, 0xAA, 0xA2, 0, 0, 1, 0x2C, 1, 0, 0}, N::Done, CONFIG_OK, 0}}},
        {"sound, another length then pass",
         1,
         300,
         {{{0x55, 0xAA, 0xA2, 0, 0, 1, 0x2D, 1, 0, 0}, N::AwaitAnother, CONFIG_OK, 0},
          {{0x55, 0xAA, 0xA2, 0, 0, 1, 0x2C, 1, 0, 0}, N::Done, CONFIG_OK, 0}}},
        {"sound, fail twice",
         1,
         300,
         {{{0x55, 0xAA, 0xA2, 0, 0, 0, 0x2C, 1, 0, 0}, N::AwaitAnother, CONFIG_OK, 0},
          {{0x55, 0xAA, 0xA2, 0, 0, 0, 0x2C, 1, 0, 0}, N::Done, CONFIG_ERROR_REFUSED, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const TestType& type = *testType(c.type);
        const FactoryFrame request = FactoryFrame::request(type.command, 0, c.requestLength);
        // One judge serves all steps of a case, because it has to remember that a first answer was
        // already passed over. A new judge for each step would never reach the refusal in "sound,
        // fail twice".
        AnswerJudge judge(type, request);
        for (const Step& s : c.steps) {
            const AnswerJudge::Verdict v = judge.judge(frameOf(s.answer));
            EXPECT_EQ(v.next, s.next);
            if (v.next == N::Done) {
                EXPECT_EQ(v.code, s.code);
            }
            if (v.next == N::ReadPayload) {
                EXPECT_EQ(v.payloadBytes, s.payload);
            }
        }
    }
}

TEST(NumberTest, WholeNumbersWithAutomaticBase) {
    const struct {
        // The prefix chooses the base: "0xA" is 10, and "012" is octal and also 10. "08" fails
        // because 8 is no octal digit. Signs, spaces, trailing letters and numbers too large for
        // long long are refused.
        const char* text;
        bool read;
        long long value;
    } cases[] = {
        {"10", true, 10}, {"0xA", true, 10},  {"0XA", true, 10}, {"012", true, 10}, {"0", true, 0},
        {"", false, 0},   {"12ab", false, 0}, {"-5", false, 0},  {"+5", false, 0},  {" 5", false, 0},
        {"5 ", false, 0}, {"0x", false, 0},   {"08", false, 0},  {"abc", false, 0}, {"99999999999999999999", false, 0},
    };
    for (const auto& c : cases) {
        // No row expects -99, so a reader that reports success without storing a number is caught.
        long long value = -99;
        EXPECT_EQ(readWholeNumber(c.text, &value), c.read) << c.text;
        if (c.read) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
    long long value;
    EXPECT_FALSE(readWholeNumber(nullptr, &value));
}

TEST(GenericTestTest, TheDatagramAndWhatAnswersIt) {
    // The identifier is written low byte first, so 0x01020304 becomes 04 03 02 01 at offset 4. A
    // null command gives "stop", as an empty one does in the lab test.
    const std::string d = genericTestDatagram(0x01020304, "hello", nullptr);
    ASSERT_EQ(d.size(), 328u);
    std::string want(328, '\0');
    want.replace(0, 8, std::string("\x01\x00\x00\x00\x04\x03\x02\x01", 8));
    // Replaces as many bytes as it inserts, so the string stays 328 long and later offsets do not
    // move.
    want.replace(8, 5, "hello");
    want.replace(72, 4, "stop");
    EXPECT_EQ(d, want);
    // Texts are cut to leave their fields' last byte zero.
    const std::string cut = genericTestDatagram(7, std::string(80, 't').c_str(), std::string(40, 'c').c_str());
    EXPECT_EQ(cut.substr(8, 64), std::string(63, 't') + '\0');
    // The command field keeps 31 of the 40 characters and its zero byte, and nothing spills into
    // the 224 bytes after it.
    EXPECT_EQ(cut.substr(72, 32), std::string(31, 'c') + '\0');
    EXPECT_EQ(cut.substr(104), std::string(224, '\0'));

    std::string echo = d;
    // Byte 0 holds the result in an answer, 0 for a pass. It is left out of the match, so a failed
    // echo still counts as the answer and only genericTestPassed tells the two apart.
    echo[0] = 0;
    EXPECT_TRUE(answersGenericTest(echo.data(), echo.size(), d));
    EXPECT_TRUE(genericTestPassed(echo.data()));
    echo[0] = 1;
    EXPECT_TRUE(answersGenericTest(echo.data(), echo.size(), d));
    EXPECT_FALSE(genericTestPassed(echo.data()));
    // The size must be exactly 328: one byte less and one byte more are both refused, even though
    // the rest matches.
    EXPECT_FALSE(answersGenericTest(echo.data(), 327, d));
    std::string longer = echo + "x";
    EXPECT_FALSE(answersGenericTest(longer.data(), longer.size(), d));
    // Both ends of the identifier, the start of the text, a byte inside the command field and the
    // last byte of all. One flipped bit in any of them makes it somebody else's answer.
    for (size_t at : {4u, 7u, 8u, 100u, 327u}) {
        std::string other = echo;
        other[at] ^= 1;
        EXPECT_FALSE(answersGenericTest(other.data(), other.size(), d)) << at;
    }
}
