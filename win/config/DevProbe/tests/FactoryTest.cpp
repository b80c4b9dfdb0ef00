// The factory tests on loopback against the camera simulator's factory service
// (tests/peers/camsim/factory.py): the frames and payloads it received, byte for byte, the
// answers it gave and what the handle makes of them.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DevProbe/DevProbe.h"
#include "crypto/Crypto.h"
#include "devprobe/TestSound.h"
#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "w32/winsock2.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int32_t kAnsweredMs = 5000; // answers come long before
constexpr int32_t kSilentMs = 300;    // where the test waits for nothing

// The text of a field of a simulator event ("key": "text" or "key": number).
std::string field(const std::string& line, const std::string& name) {
    // The key is matched with its quotes, the colon and one space, so the event lines must be
    // written in just that form. A missing field gives "".
    const std::string key = "\"" + name + "\": ";
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    size_t start = at + key.size();
    // Text runs to the next quote; escaped quotes are not handled. Numbers end at the comma or
    // brace after them.
    if (line[start] == '"') return line.substr(start + 1, line.find('"', start + 1) - start - 1);
    const size_t end = line.find_first_of(",}", start);
    return line.substr(start, end - start);
}

// The simulator's factory service on a loopback address.
class Camera {
public:
    // script: answers by test type (factory.py). False when it could not listen there.
    bool start(const std::string& script = "{}", const std::string& bind = "127.0.0.1", int port = 0) {
        vq::test::ChildProcess::Options options;
        options.output = vq::test::ChildProcess::Output::Lines;
        if (!process_.start({"python3", vq::test::sourcePath("tests/peers/camsim/camsim.py"), "--modules", "factory",
                             "--factory-bind", bind, "--factory-port", std::to_string(port), "--factory-udp-port", "0",
                             "--factory-script", script, "--max-seconds", "200"},
                            options))
            return false;
        std::string line;
        while (process_.nextLine(line, 10000)) {
            // With port 0 the simulator reports the port it got, and that is the one the tests
            // connect to.
            if (line.rfind("factory listening ", 0) == 0) port_ = std::stoi(field(line, "tcp"));
            // "ready" alone is not enough: without a port from an earlier line the start counts as
            // failed.
            if (line == "ready") return port_ > 0;
        }
        return false;
    }
    int port() const { return port_; }

    // The next event of that kind ("frame", "payload", "answer", "closed") within waitMs.
    std::optional<std::string> next(const std::string& kind, int waitMs) {
        // Events of other kinds met on the way are put aside in pending_, so a test may ask for
        // kinds in another order than they came. The pending ones are searched first, from the
        // oldest, which keeps the events of one kind in their order.
        const std::string prefix = "factory " + kind + " ";
        for (size_t i = 0; i < pending_.size(); ++i)
            if (pending_[i].rfind(prefix, 0) == 0) {
                std::string line = pending_[i];
                pending_.erase(pending_.begin() + static_cast<long>(i));
                return line;
            }
        const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
        std::string line;
        for (;;) {
            // The time left is worked out anew in each round, so a run of other events cannot
            // stretch the wait beyond waitMs.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0 || !process_.nextLine(line, static_cast<int>(left))) return std::nullopt;
            if (line.rfind(prefix, 0) == 0) return line;
            pending_.push_back(line);
        }
    }
    // The number of connections that brought a frame within waitMs (stopping at `atMost`).
    size_t frames(int waitMs, size_t atMost = 1) {
        // The wait starts again for each frame. Expecting none costs one full wait, while
        // expecting two with atMost 2 returns as soon as the second is there.
        size_t n = 0;
        while (n < atMost && next("frame", waitMs))
            ++n;
        return n;
    }

private:
    vq::test::ChildProcess process_;
    // Events already read that no test has asked for yet.
    std::vector<std::string> pending_;
    // 0 until the service has told where it listens.
    int port_ = 0;
};

// One run as a test sees it: the return value, the handle's error code after it and the time it
// took.
struct Outcome {
    int32_t rc;
    int32_t error;
    double seconds;
};

Outcome execute(TestServiceHandle h) {
    const auto start = Clock::now();
    const int32_t rc = TestServiceExecute(h);
    // The error code is read right after the run, before another call on the handle can replace
    // it.
    return {rc, TestServiceQueryErrorCode(h), std::chrono::duration<double>(Clock::now() - start).count()};
}

// Reads an item as zero-terminated text. A failure comes back as text too, such as "<error 3>", so
// a test can compare values and errors in the same way.
std::string exported(TestServiceHandle h, int32_t item, int32_t size = 512) {
    std::vector<char> buffer(static_cast<size_t>(size), 'x');
    if (TestServiceExport(h, item, buffer.data(), size) != 0)
        return "<error " + std::to_string(TestServiceQueryErrorCode(h)) + ">";
    return buffer.data();
}

// For items that may hold zero bytes: the whole buffer is returned, so size has to be the number
// of bytes expected. Bytes the export did not write stay 'x' and make the comparison fail.
std::string exportedBytes(TestServiceHandle h, int32_t item, int32_t size) {
    std::string buffer(static_cast<size_t>(size), 'x');
    if (TestServiceExport(h, item, buffer.data(), size) != 0)
        return "<error " + std::to_string(TestServiceQueryErrorCode(h)) + ">";
    return buffer;
}

// Byte i is (7 * i + 3) mod 256: 3, 10, 17 and so on. As 7 is odd, the pattern repeats only after
// 256 bytes, so lost or shifted bytes show. It also holds zeros, the first at index 219, which
// would cut data treated as text. The simulator's type 10 bytes are expected to follow the same
// pattern.
std::string counting(size_t n) {
    std::string out(n, '\0');
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return out;
}

// Owns a service handle and releases it at the end of the scope, also when an ASSERT leaves the
// test early. Pass it by pointer or reference, since a copy would release the same handle again.
struct Handle {
    Handle(int32_t testType, int port, int32_t timeoutMs = kAnsweredMs, const char* ip = "127.0.0.1")
        : type(testType), h(TestServiceInit(timeoutMs, testType, ip, port)) {}
    ~Handle() {
        if (h) TestServiceUninit(h);
    }
    // Puts the type into the item id, so the tests only name the field.
    int32_t item(int32_t field) const { return TEST_SERVICE_ITEM(type, field); }
    int32_t add(int32_t field, const char* value) const { return TestServiceAdd(h, item(field), value); }
    std::string text(int32_t field, int32_t size = 512) const { return exported(h, item(field), size); }
    int32_t type;
    TestServiceHandle h;
};

} // namespace

// Runs every test type with different inputs against one simulator and compares what arrived there
// with the expected bytes.
TEST(FactoryTest, EachTypeSendsItsFrameAndPayload) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    vq::test::TempDir dir("devprobe-sound");
    const std::string soundFile = dir.file("tone.pcm");
    ASSERT_TRUE(vq::test::writeFile(soundFile, counting(1000)));
    const auto builtIn = devprobe::builtInTestSound();
    const std::string builtInMd5 = vq::crypto::toHex(vq::crypto::md5(builtIn.data(), builtIn.size()));

    // The 544 bytes expected for the texts below. Fields 7, 8 and 9 start at 0, 64 and 128, field
    // 10 at 256, 11 at 288 and 12 at 416; bytes not filled are zero. Field 10 is given as text but
    // sent as six plain bytes.
    std::string record(544, '\0');
    record.replace(0, 5, "seven");
    record.replace(64, 5, "eight");
    record.replace(128, 4, "nine");
    record.replace(256, 6, std::string("\x0a\x1b\x2c\x3d\x4e\x5f", 6));
    record.replace(288, 6, "eleven");
    record.replace(416, 6, "twelve");
    const std::vector<std::pair<int32_t, const char*>> recordItems = {
        {7, "seven"}, {8, "eight"}, {9, "nine"}, {10, "0A:1B:2C:3D:4E:5F"}, {11, "eleven"}, {12, "twelve"}};
    // Takes the list by value, so the flag is added to a copy and recordItems can be used again.
    auto withFlag = [](std::vector<std::pair<int32_t, const char*>> items, const char* flag) {
        items.push_back({13, flag});
        return items;
    };

    // A frame is ten bytes: 55 aa, the command in the third, the parameter in the sixth and the
    // payload length in the last four, lowest byte first. "e8030000" is 1000, "20020000" is 544
    // and "ecf90000" is 63980. Switch 8 on alone gives parameter 0x22: bit 1 for given and bit 5
    // for on.
    const struct {
        const char* what;
        int32_t type;
        std::vector<std::pair<int32_t, const char*>> items;
        const char* frame;
        std::string payloadMd5; // empty: no payload; else its MD5 (and `payload`, its bytes, when short)
        std::string payload;
    } cases[] = {
        {"the built-in sound", 1, {}, "55aaa2000000ecf90000", builtInMd5, ""},
        {"a sound file",
         1,
         {{7, soundFile.c_str()}},
         "55aaa2000000e8030000",
         vq::crypto::md5Hex(counting(1000)),
         vq::test::hexOf(counting(1000))},
        {"type 2",
         2,
         {},
         "55aaa3000000"
         "00000000",
         "",
         ""},
        {"type 3",
         3,
         {},
         "55aaa4000000"
         "00000000",
         "",
         ""},
        {"type 4",
         4,
         {},
         "55aaa5000000"
         "00000000",
         "",
         ""},
        {"type 5", 5, recordItems,
         "55aaa6000001"
         "20020000",
         vq::crypto::md5Hex(record), vq::test::hexOf(record)},
        {"type 5, flag 0", 5, withFlag(recordItems, "0"),
         "55aaa6000000"
         "20020000",
         vq::crypto::md5Hex(record), vq::test::hexOf(record)},
        {"type 5, empty record",
         5,
         {},
         "55aaa6000001"
         "20020000",
         vq::crypto::md5Hex(std::string(544, '\0')),
         ""},
        {"switches 7 on, 9 off",
         6,
         {{7, "1"}, {9, "0"}},
         "55aaa7000015"
         "00000000",
         "",
         ""},
        {"switch 8 on",
         6,
         {{8, "1"}},
         "55aaa7000022"
         "00000000",
         "",
         ""},
        {"no switch",
         6,
         {},
         "55aaa7000000"
         "00000000",
         "",
         ""},
        {"type 7",
         7,
         {},
         "55aaa8000000"
         "00000000",
         "",
         ""},
        {"type 8",
         8,
         {},
         "55aa99000000"
         "00000000",
         "",
         ""},
        {"option 0xA",
         9,
         {{7, "0xA"}},
         "55aaa900000a"
         "00000000",
         "",
         ""},
        {"option 12",
         9,
         {{7, "12"}},
         "55aaa900000c"
         "00000000",
         "",
         ""},
        {"type 10",
         10,
         {},
         "55aaaa000000"
         "00000000",
         "",
         ""},
        {"data as text",
         11,
         {{8, "hello"}},
         "55aaab000001"
         "05000000",
         vq::crypto::md5Hex("hello"),
         vq::test::hexOf("hello")},
        {"data with zeros, flag 0",
         11,
         {{7, "4"}, {8, "a\0b\0c"}, {9, "0"}},
         "55aaab000000"
         "04000000",
         vq::crypto::md5Hex(std::string("a\0b\0", 4)),
         "61006200"},
    };
    // The cases share one simulator, so each has to take its own frame, payload and closed event,
    // or the next case would be compared with what this one left.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Handle t(c.type, cam.port());
        ASSERT_NE(t.h, nullptr);
        // Items are added in the order listed, which matters for the data with zeros: length 4 has
        // to be set before the data, or the text would end after "a". The "c" behind the fourth
        // byte is not sent.
        for (const auto& [f, v] : c.items)
            ASSERT_EQ(t.add(f, v), 0) << f;
        const Outcome run = execute(t.h);
        EXPECT_EQ(run.rc, 0);
        EXPECT_EQ(run.error, 0);
        const auto frame = cam.next("frame", 5000);
        ASSERT_TRUE(frame);
        EXPECT_EQ(field(*frame, "hex"), c.frame);
        if (c.payloadMd5.empty()) {
            EXPECT_EQ(field(*frame, "length"), "0");
        } else {
            const auto payload = cam.next("payload", 5000);
            ASSERT_TRUE(payload);
            EXPECT_EQ(field(*payload, "md5"), c.payloadMd5);
            if (!c.payload.empty()) {
                EXPECT_EQ(field(*payload, "hex"), c.payload);
            }
        }
        const auto closed = cam.next("closed", 5000);
        ASSERT_TRUE(closed);
        EXPECT_EQ(field(*closed, "extra"), "0"); // nothing more than frame and payload
    }
}

// Checks what can be exported after passing answers, and that a second run on the same handle
// replaces what the first one left.
TEST(FactoryTest, WhatAnAnswerLeavesInTheHandle) {
    const std::string longText(64, 'X');
    Camera cam;
    // "4#1" and "4#2" script the first and the second run of type 4, and likewise for type 10. An
    // empty answer leaves the simulator's defaults.
    ASSERT_TRUE(cam.start("{\"2\": [{\"value\": 62004, \"status\": 1}],"
                          " \"4#1\": [{}],"
                          " \"4#2\": [{\"record\": {\"7\": \"X\", \"9\": \"Y\", \"10\": \"02:51:00:02:00:14\","
                          "   \"unterminated\": [7, 9]}}],"
                          " \"10#1\": [{\"bytes\": 1}], \"10#2\": [{\"bytes\": 32768}]}"));
    Handle two(2, cam.port());
    EXPECT_EQ(execute(two.h).rc, 0);
    EXPECT_EQ(two.text(5), "1");
    EXPECT_EQ(two.text(6), "62004");

    Handle four(4, cam.port());
    ASSERT_EQ(execute(four.h).rc, 0);
    // The simulator's own record, used for the first run.
    const std::vector<std::pair<int32_t, std::string>> defaults = {{7, "model VQ-100"},   {8, "board B2"},
                                                                   {9, "factory line 3"}, {10, "02:51:00:02:00:14"},
                                                                   {11, "2.1.0"},         {12, "OK"}};
    for (const auto& [f, text] : defaults)
        EXPECT_EQ(four.text(f), text) << f;
    // Texts without a zero byte end at their field's end, not in the next field.
    ASSERT_EQ(execute(four.h).rc, 0);
    EXPECT_EQ(four.text(7), std::string(64, 'X'));
    // The second record has no field 8. Empty text shows both that "board B2" from the first run
    // is gone and that the full field 7 did not run on.
    EXPECT_EQ(four.text(8), "");
    EXPECT_EQ(four.text(9), std::string(128, 'Y'));
    EXPECT_EQ(four.text(10), "02:51:00:02:00:14");
    // Nine characters, as the tenth byte is needed for the terminating zero.
    EXPECT_EQ(four.text(7, 10), std::string(9, 'X')); // cut to the buffer

    // 1 and 32768 are the smallest and largest byte counts that pass; the next test has 0 and
    // 32769 refused.
    Handle ten(10, cam.port());
    ASSERT_EQ(execute(ten.h).rc, 0);
    EXPECT_EQ(ten.text(7), "1");
    EXPECT_EQ(exportedBytes(ten.h, ten.item(8), 1), counting(1));
    ASSERT_EQ(execute(ten.h).rc, 0);
    EXPECT_EQ(ten.text(7), "32768");
    EXPECT_EQ(exportedBytes(ten.h, ten.item(8), 32768), counting(32768));
    EXPECT_EQ(exportedBytes(ten.h, ten.item(8), 100), counting(100)); // at most the buffer
}

// Covers answers that make a run fail. Error 1 stands for an answer that came but was not
// accepted, error 4 for one that did not come in full before the timeout.
TEST(FactoryTest, AnswersThatDoNotPass) {
    const struct {
        const char* what;
        int32_t type;
        const char* answers; // the type's answers on the connection
        int32_t error;
        // Reads "<error 3>" when no valid answer frame is held. A good frame keeps its status even
        // if the payload after it was wrong or incomplete, hence "1" beside a failed run. For the
        // sound test the second answer counts: one with another command wipes the first one's 0,
        // while silence leaves it.
        const char* status; // field 5 afterwards
        // Short where the run is meant to time out, since the test has to sit through it.
        int32_t timeoutMs;
    } cases[] = {
        {"a failure", 3, "[{\"status\": 0}]", 1, "0", kAnsweredMs},
        {"status 2", 7, "[{\"status\": 2}]", 1, "2", kAnsweredMs},
        {"another command", 2, "[{\"cmd\": 164}]", 1, "<error 3>", kAnsweredMs},
        {"another magic", 8, "[{\"magic\": [85, 171]}]", 1, "<error 3>", kAnsweredMs},
        {"a record of 100 bytes", 4, "[{\"length\": 100, \"bytes\": 100}]", 1, "1", kAnsweredMs},
        {"a record that stops short", 4, "[{\"cut\": 110}]", 4, "1", kSilentMs},
        {"no bytes", 10, "[{\"bytes\": 0}]", 1, "1", kAnsweredMs},
        {"32769 bytes", 10, "[{\"bytes\": 32769}]", 1, "1", kAnsweredMs},
        {"fewer bytes than said", 10, "[{\"bytes\": 100, \"cut\": 60}]", 4, "1", kSilentMs},
        {"silence", 2, "[{\"silent\": true}]", 4, "<error 3>", kSilentMs},
        {"six bytes of a frame", 2, "[{\"cut\": 6}]", 4, "<error 3>", kSilentMs},
        {"a sound failed, then silence", 1, "[{\"status\": 0}, {\"silent\": true}]", 4, "0", kSilentMs},
        {"a sound failed twice", 1, "[{\"status\": 0}, {\"status\": 0}]", 1, "0", kAnsweredMs},
        {"a sound failed, then another command", 1, "[{\"status\": 0}, {\"cmd\": 163}]", 1, "<error 3>", kAnsweredMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs its own simulator, because the script is handed over at its start.
        Camera cam;
        ASSERT_TRUE(cam.start("{\"" + std::to_string(c.type) + "\": " + c.answers + "}"));
        Handle t(c.type, cam.port(), c.timeoutMs);
        const Outcome run = execute(t.h);
        EXPECT_EQ(run.rc, -1);
        EXPECT_EQ(run.error, c.error);
        EXPECT_EQ(t.text(5), c.status);
        if (c.error == 4) {
            // Giving up early would be wrong too: the full timeout must have passed.
            EXPECT_GE(run.seconds, c.timeoutMs / 1000.0);
        }
        // The bound is loose, ten seconds over the timeout, so it only catches a run that hangs.
        EXPECT_LT(run.seconds, c.timeoutMs / 1000.0 + 10.0);
        if (c.type == 10) {
            // With a valid answer the missing data is reported as error 1; without one, field 7
            // fails with error 3 like any other answer field.
            EXPECT_EQ(t.text(7), c.status[0] == '<' ? "<error 3>" : "<error 1>"); // no data received
        }
        if (c.type == 4 && c.status[0] == '1') {
            // The answer frame was valid, so the export succeeds, but with empty text.
            EXPECT_EQ(t.text(7), ""); // nothing of a record that did not come whole
        }
    }
}

// For type 1 a first answer that fails or does not fit is not final: the run goes on to a second
// one, and that decides the result.
TEST(FactoryTest, TheSoundTestTakesASecondAnswer) {
    // The first answer is unfit by its status, its length or its command (163 is 0xA3, the command
    // of type 2). The second one passes.
    const struct {
        const char* what;
        const char* answers;
    } cases[] = {
        {"fail, then pass", "[{\"status\": 0}, {\"status\": 1, \"delay\": 0.1}]"},
        {"another length, then pass", "[{\"length\": 5}, {}]"},
        {"another command, then pass", "[{\"cmd\": 163}, {}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam;
        ASSERT_TRUE(cam.start(std::string("{\"1\": ") + c.answers + "}"));
        Handle t(1, cam.port());
        EXPECT_EQ(execute(t.h).rc, 0);
        EXPECT_EQ(t.text(5), "1");
        const auto answer = cam.next("answer", 5000);
        ASSERT_TRUE(answer);
        // Two answers must have been sent. Otherwise a run that passed on the first would not be
        // noticed.
        ASSERT_TRUE(cam.next("answer", 5000));
    }
}

// TCP does not keep message boundaries, so one answer may arrive over several reads. The run has
// to collect frame and payload in full however they are split.
TEST(FactoryTest, AnswersInSegmentsArePutTogether) {
    // "segments" gives the sizes of the first pieces, with the rest sent last and a pause between
    // them. In the record case the second piece covers bytes 3 to 12: the end of the ten-byte
    // frame and the first three bytes of the record. Those three must not be lost when the frame
    // is taken out. The case with 5000 bytes crosses that border too, with a piece of two bytes.
    const struct {
        const char* what;
        int32_t type;
        const char* answers;
    } cases[] = {
        {"a frame byte by byte", 2, "[{\"segments\": [1, 1, 1, 1, 1, 1, 1, 1, 1], \"pause\": 0.05}]"},
        {"a frame in two", 7, "[{\"segments\": [6], \"pause\": 0.3}]"},
        {"a record in pieces", 4, "[{\"segments\": [3, 10, 200, 1], \"pause\": 0.1}]"},
        {"bytes in pieces", 10, "[{\"bytes\": 5000, \"segments\": [9, 2, 1500, 1500], \"pause\": 0.1}]"},
        {"a sound's two answers in pieces", 1,
         "[{\"status\": 0, \"segments\": [4], \"pause\": 0.1}, {\"segments\": [8], \"pause\": 0.1}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Camera cam;
        ASSERT_TRUE(cam.start("{\"" + std::to_string(c.type) + "\": " + c.answers + "}"));
        Handle t(c.type, cam.port());
        EXPECT_EQ(execute(t.h).rc, 0);
        EXPECT_EQ(t.text(5), "1");
        if (c.type == 4) {
            // Field 12 is the last of the record, so it shows that the final piece arrived as
            // well.
            EXPECT_EQ(t.text(12), "OK");
        }
        if (c.type == 10) {
            EXPECT_EQ(exportedBytes(t.h, t.item(8), 5000), counting(5000));
        }
    }
}

// A sound file may have 1 to 786432 bytes. Others are refused when the test runs, before a
// connection is made.
TEST(FactoryTest, SoundFilesWithinTheLimitAreSent) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    vq::test::TempDir dir("devprobe-sound");
    // One file exactly at the limit, one a single byte over it and one without content.
    const std::string largest = dir.file("largest.pcm"), over = dir.file("over.pcm"), empty = dir.file("empty.pcm");
    ASSERT_TRUE(vq::test::writeFile(largest, counting(786432)));
    ASSERT_TRUE(vq::test::writeFile(over, counting(786433)));
    ASSERT_TRUE(vq::test::writeFile(empty, ""));
    Handle t(1, cam.port());
    ASSERT_EQ(t.add(7, largest.c_str()), 0);
    EXPECT_EQ(execute(t.h).rc, 0);
    const auto sent = cam.next("frame", 5000);
    ASSERT_TRUE(sent);
    // 786432 is 0x0C0000, so the length goes out as 00 00 0c 00.
    EXPECT_EQ(field(*sent, "hex"), "55aaa2000000"
                                   "00000c00");
    const auto payload = cam.next("payload", 5000);
    ASSERT_TRUE(payload);
    EXPECT_EQ(field(*payload, "length"), "786432");
    EXPECT_EQ(field(*payload, "md5"), vq::crypto::md5Hex(counting(786432)));
    // Too large, empty, missing, and a directory in place of a file: all four end in the same
    // error.
    for (const std::string& bad : {over, empty, dir.file("missing.pcm"), dir.path()}) {
        SCOPED_TRACE(bad);
        ASSERT_EQ(t.add(7, bad.c_str()), 0); // taken; opened when the test runs
        const Outcome run = execute(t.h);
        EXPECT_EQ(run.rc, -1);
        EXPECT_EQ(run.error, 3);
        // The status 1 of the first run must be gone, although this run received nothing.
        EXPECT_EQ(t.text(5), "<error 3>");
    }
    // The frame of the good run was taken above, so any frame found here would come from a refused
    // file.
    EXPECT_EQ(cam.frames(300), 0u); // none of them connected
    ASSERT_EQ(TestServiceRemove(t.h, t.item(7)), 0);
    EXPECT_EQ(execute(t.h).rc, 0); // the built-in sound again
    const auto frame = cam.next("frame", 5000);
    ASSERT_TRUE(frame);
    // The length of the built-in sound, the same 63980 as in the frame "ecf90000" of the first
    // test.
    EXPECT_EQ(field(*frame, "length"), "63980");
}

// Creating a handle or removing an item does not report what is missing. Only the run does, with
// error 3 and without connecting.
TEST(FactoryTest, InputsMissingAtExecuteSendNothing) {
    Camera cam;
    ASSERT_TRUE(cam.start());
    Handle option(9, cam.port()), data(11, cam.port()), address(2, cam.port()), port(3, cam.port(), kAnsweredMs);
    ASSERT_EQ(TestServiceRemove(address.h, address.item(3)), 0);
    // Cut to 16 bits this would be the simulator's own port, so a shortened port would show up as
    // a frame there.
    Handle badPort(3, 65536 + cam.port());
    Handle zero(3, cam.port(), kAnsweredMs, "0.0.0.0");
    // In turn: no option, no data, no address, a port out of range and the address 0.0.0.0.
    for (const Handle* t : {&option, &data, &address, &badPort, &zero}) {
        SCOPED_TRACE(t->type);
        const Outcome run = execute(t->h);
        EXPECT_EQ(run.rc, -1);
        EXPECT_EQ(run.error, 3);
    }
    EXPECT_EQ(cam.frames(300), 0u);
    // The same handles are used again, which shows that a refused run leaves them fit for use once
    // the input is there.
    ASSERT_EQ(option.add(7, "5"), 0);
    ASSERT_EQ(data.add(8, "x"), 0);
    EXPECT_EQ(execute(option.h).rc, 0);
    EXPECT_EQ(execute(data.h).rc, 0);
    // Stops waiting as soon as both connections have brought their frame.
    EXPECT_EQ(cam.frames(5000, 2), 2u);
}

// A connection that is turned down has its own error, apart from the timeout's 4 and the 3 for bad
// inputs.
TEST(FactoryTest, ARefusedConnectionIsErrorFive) {
    // A port held bound without listening: nobody else can take it meanwhile.
    SOCKET held = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    ASSERT_NE(held, INVALID_SOCKET);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = inet_addr("127.0.0.1");
    // The port in the address is still 0, so the system picks a free one; getsockname then tells
    // which.
    ASSERT_EQ(bind(held, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    int size = sizeof at;
    ASSERT_EQ(getsockname(held, reinterpret_cast<sockaddr*>(&at), &size), 0);
    Handle t(2, ntohs(at.sin_port));
    const Outcome run = execute(t.h);
    // Closed only after the run, since until then the port has to stay taken.
    closesocket(held);
    EXPECT_EQ(run.rc, -1);
    EXPECT_EQ(run.error, 5);
    // A refusal must be reported at once and not after waiting out the timeout.
    EXPECT_LT(run.seconds, kAnsweredMs / 1000.0);
    EXPECT_EQ(t.text(5), "<error 3>");
}

// Each run starts without the answer of the run before it, whether the new one gets no answer or a
// failing one.
TEST(FactoryTest, ExecuteForgetsThePreviousAnswer) {
    Camera cam;
    // Only the second runs are scripted; the first ones get the simulator's default answers.
    ASSERT_TRUE(cam.start("{\"10#2\": [{\"silent\": true}], \"4#2\": [{\"status\": 0}]}"));
    Handle ten(10, cam.port(), kSilentMs), four(4, cam.port());
    ASSERT_EQ(execute(ten.h).rc, 0);
    ASSERT_EQ(execute(four.h).rc, 0);
    // The default answer to type 10 brings 16 bytes.
    EXPECT_EQ(ten.text(7), "16");
    EXPECT_EQ(four.text(7), "model VQ-100");
    EXPECT_EQ(execute(ten.h).error, 4);
    // No answer came this time, so status and length are both unavailable rather than left from
    // the first run.
    EXPECT_EQ(ten.text(5), "<error 3>");
    EXPECT_EQ(ten.text(7), "<error 3>");
    EXPECT_EQ(execute(four.h).error, 1);
    // A failing answer is still an answer: its status can be read, while the record is empty.
    EXPECT_EQ(four.text(5), "0");
    EXPECT_EQ(four.text(7), ""); // the earlier record is gone
}

// Ports of 0 or below at creation, and an empty port item, all stand for 50000.
TEST(FactoryTest, ThePortDefaultsTo50000) {
    // Port 50000 of a loopback address of our own, so that other suites running at once keep theirs.
    std::mt19937 pick(std::random_device{}());
    std::unique_ptr<Camera> cam;
    std::string ip;
    // The port is fixed, so when it is taken on one address another is tried, up to 20 times.
    for (int attempt = 0; attempt < 20 && !cam; ++attempt) {
        ip = "127." + std::to_string(1 + pick() % 254) + "." + std::to_string(pick() % 256) + "." +
             std::to_string(1 + pick() % 254);
        cam = std::make_unique<Camera>();
        // Dropping the failed simulator also keeps the loop going, as it ends once cam is set.
        if (!cam->start("{}", ip, 50000)) cam.reset();
    }
    ASSERT_TRUE(cam);
    ASSERT_EQ(cam->port(), 50000);
    // The third handle starts with port 1, so that the empty item below has something to reset.
    Handle zero(2, 0, kAnsweredMs, ip.c_str()), negative(2, -1, kAnsweredMs, ip.c_str()),
        reset(2, 1, kAnsweredMs, ip.c_str());
    ASSERT_EQ(reset.add(4, ""), 0);
    // As item text "0" is refused, unlike the number 0 at creation. The port stays at 50000, which
    // the loop below checks.
    EXPECT_EQ(reset.add(4, "0"), -1);
    for (const Handle* t : {&zero, &negative, &reset}) {
        EXPECT_EQ(t->text(4), "50000");
        EXPECT_EQ(execute(t->h).rc, 0);
    }
    EXPECT_EQ(cam->frames(5000, 3), 3u);
}

// A second thread runs the test while this one asks for the error code on the same handle.
TEST(FactoryTest, OtherCallsOnTheHandleWaitForTheTestRunningOnIt) {
    Camera cam;
    // The delay keeps the run busy for half a second after the frame, time enough for the query to
    // come in between. The failing status makes the final error differ from the one before the
    // answer.
    ASSERT_TRUE(cam.start("{\"3\": [{\"status\": 0, \"delay\": 0.5}]}"));
    TestServiceHandle h = TestServiceInit(kAnsweredMs, 3, "127.0.0.1", cam.port());
    ASSERT_NE(h, nullptr);
    int32_t executeRc = 0;
    std::thread test([&] { executeRc = TestServiceExecute(h); });
    ASSERT_TRUE(cam.next("frame", 5000)); // the test is under way
    // Before the answer the last error is 0; a call that waits for the lock sees the test's 1.
    const int32_t seen = TestServiceQueryErrorCode(h);
    test.join();
    // executeRc is written by the other thread, so it may be read only after the join.
    EXPECT_EQ(executeRc, -1);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(TestServiceUninit(h), 0);
}
