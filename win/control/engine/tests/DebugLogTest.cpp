#include "engine/DebugLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/Udp.h"

#define W32_NO_SOCKET_MACROS
#include "w32/winsock2.h"

namespace {

constexpr int kBoundMs = 10000;

// A loopback receiver with room for a burst.
class Receiver {
public:
    Receiver() : socket_("127.0.0.1", 0, 4 << 20) {}
    ~Receiver() {
        if (collector_.joinable()) finish();
    }
    int port() const { return socket_.port(); }
    // The next datagram, waiting at most waitMs; false when none came.
    bool next(std::string* out, int waitMs = kBoundMs) {
        auto d = socket_.receive(waitMs);
        if (d) *out = std::move(*d);
        return d.has_value();
    }
    // Reads on a thread of its own until the end mark (or the bound), so a burst cannot overflow.
    void collect() {
        collector_ = std::thread([this] {
            std::string d;
            while (next(&d) && d != kEnd)
                collected.push_back(d);
        });
    }
    // Sends the end mark from a socket of its own and waits for the collector.
    std::vector<std::string>& finish() {
        vq::test::UdpSocket().sendText(socket_.port(), kEnd);
        collector_.join();
        return collected;
    }
    std::vector<std::string> collected;

private:
    static constexpr const char* kEnd = "end of test";
    vq::test::UdpSocket socket_;
    std::thread collector_;
};

class DebugLog : public testing::Test {
protected:
    void SetUp() override {
        WSADATA d;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
    }
    void TearDown() override {
        CloseDebugLog();
        WSACleanup();
    }
};

TEST_F(DebugLog, LineArrivesWholeAndLongLinesAreCutAt4096) {
    Receiver r;
    ASSERT_EQ(SetDebugLogDestination("127.0.0.1", r.port(), 1), 0);
    EXPECT_EQ(DebugLogLevel(), 1);
    EXPECT_EQ(LogMessage("SipProc-%u: %s\n", 12u, "line"), 0);
    std::string got;
    ASSERT_TRUE(r.next(&got));
    EXPECT_EQ(got, "SipProc-12: line\n");

    std::string longLine(5000, 'x');
    for (size_t i = 0; i < longLine.size(); ++i)
        longLine[i] = static_cast<char>('a' + i % 26);
    EXPECT_EQ(LogMessage("%s", longLine.c_str()), 0);
    ASSERT_TRUE(r.next(&got));
    EXPECT_EQ(got.size(), kLogLineMax);
    EXPECT_EQ(got, longLine.substr(0, kLogLineMax));
}

TEST_F(DebugLog, ControlCharactersOfValuesAreEscaped) {
    Receiver r;
    ASSERT_EQ(SetDebugLogDestination("127.0.0.1", r.port(), 1), 0);
    const struct {
        const char* format;
        const char* value;
        const char* sent;
    } cases[] = {
        {"%s [REGISTER:%s]---200 ok!", "a\r\nX-Injected: 1", "IEProc: [REGISTER:a\\r\\nX-Injected: 1]---200 ok!"},
        {"%s %s\n", "esc\x1b[2J\ttab\x7f", "IEProc: esc\\x1B[2J\\ttab\\x7F\n"},
        {"%s %s\n", "ends\n", "IEProc: ends\\n\n"},
        {"%s %s", "caf\xc3\xa9 \\ kept", "IEProc: caf\xc3\xa9 \\ kept"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogMessage(c.format, "IEProc:", c.value), 0);
        std::string got;
        ASSERT_TRUE(r.next(&got));
        EXPECT_EQ(got, c.sent) << c.value;
    }
    // A line of escapes is cut before the first one that does not fit whole.
    const std::string feeds(3000, '\n');
    EXPECT_EQ(LogMessage("%s", feeds.c_str()), 0);
    std::string got;
    ASSERT_TRUE(r.next(&got));
    EXPECT_EQ(got.size(), kLogLineMax);
    EXPECT_EQ(got.substr(0, 4), "\\n\\n");
    char out[6];
    EXPECT_EQ(EscapeLogLine("ab\x01\n", 4, 1, out, sizeof out), 3u) << "room for ab and the kept line feed only";
    EXPECT_EQ(std::string(out, 3), "ab\n");
}

TEST_F(DebugLog, SetterResults) {
    Receiver r;
    struct Case {
        const char* what;
        const char* ip;
        int32_t port;
        int32_t level;
        int32_t result;
    } cases[] = {
        {"good", "127.0.0.1", r.port(), 3, 0},
        {"three numbers", "127.0.1", r.port(), 1, -1},
        {"a number of 256", "127.0.0.256", r.port(), 1, -1},
        {"text after the address", "127.0.0.1 ", r.port(), 1, -1},
        {"hex part", "0x7f.0.0.1", r.port(), 1, -1},
        {"empty", "", r.port(), 1, -1},
        {"no address", nullptr, r.port(), 1, -1},
        {"port 0", "127.0.0.1", 0, 1, -1},
        {"port 65536", "127.0.0.1", 65536, 1, -1},
        {"level 0", "127.0.0.1", r.port(), 0, -2},
        {"negative level", "127.0.0.1", r.port(), -1, -2},
    };
    for (const auto& c : cases) {
        // Every call starts by switching logging off: a refused one leaves it off.
        ASSERT_EQ(SetDebugLogDestination("127.0.0.1", r.port(), 1), 0);
        EXPECT_EQ(SetDebugLogDestination(c.ip, c.port, c.level), c.result) << c.what;
        EXPECT_EQ(LogMessage("%s", c.what), c.result == 0 ? 0 : -1) << c.what;
        if (c.result == 0) {
            EXPECT_EQ(DebugLogLevel(), c.level);
        }
    }
    // Without WinSock started no socket can be made.
    while (W32WinsockStartupCount() > 0)
        WSACleanup();
    EXPECT_EQ(SetDebugLogDestination("127.0.0.1", r.port(), 1), -4);
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
}

TEST_F(DebugLog, LevelZeroSendsNothing) {
    Receiver r;
    EXPECT_EQ(SetDebugLogDestination("127.0.0.1", r.port(), 0), -2);
    EXPECT_EQ(LogMessage("not sent"), -1);
    // The first datagram that arrives is the one logged after a good setting.
    ASSERT_EQ(SetDebugLogDestination("127.0.0.1", r.port(), 1), 0);
    EXPECT_EQ(LogMessage("sent"), 0);
    std::string got;
    ASSERT_TRUE(r.next(&got));
    EXPECT_EQ(got, "sent");
}

// Four threads log while the destination changes: every datagram arrives whole at the old or the
// new receiver, none is lost, and each thread's lines move over once, in order.
TEST_F(DebugLog, DestinationChangeWhileThreadsLog) {
    constexpr int kThreads = 4;
    constexpr int kLines = 100;
    Receiver oldReceiver, newReceiver;
    ASSERT_EQ(SetDebugLogDestination("127.0.0.1", oldReceiver.port(), 1), 0);
    oldReceiver.collect();
    newReceiver.collect();
    std::atomic<int> sent{0};
    std::atomic<int> started{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            ++started;
            for (int i = 0; i < kLines; ++i) {
                // "<thread>:<line>:" then a filler whose length varies, then its length.
                const std::string filler(static_cast<size_t>(100 + (i * 37) % 300), static_cast<char>('a' + t));
                if (LogMessage("%d:%d:%s:%zu", t, i, filler.c_str(), filler.size()) == 0) ++sent;
            }
        });
    }
    while (started.load() < kThreads)
        std::this_thread::yield();
    ASSERT_EQ(SetDebugLogDestination("127.0.0.1", newReceiver.port(), 1), 0);
    for (auto& th : threads)
        th.join();
    // Every line sent is in a receiver's queue before its end mark (loopback delivers at once).
    std::map<int, std::vector<std::pair<int, bool>>> lines; // thread -> (line, at the new receiver)
    int received = 0;
    for (Receiver* r : {&oldReceiver, &newReceiver}) {
        for (const std::string& d : r->finish()) {
            int t = -1, i = -1;
            char fill[1024];
            size_t length = 0;
            ASSERT_EQ(sscanf(d.c_str(), "%d:%d:%1023[a-z]:%zu", &t, &i, fill, &length), 4) << d;
            ASSERT_EQ(strlen(fill), length) << "datagram cut or mixed: " << d.size();
            lines[t].emplace_back(i, r == &newReceiver);
            ++received;
        }
    }
    EXPECT_EQ(received, sent.load());
    EXPECT_EQ(sent.load(), kThreads * kLines);
    for (auto& [t, v] : lines) {
        std::sort(v.begin(), v.end());
        // Once a thread's line went to the new receiver, all its later lines did too.
        bool moved = false;
        for (const auto& [i, atNew] : v) {
            if (moved) {
                EXPECT_TRUE(atNew) << "thread " << t << " line " << i;
            }
            moved = moved || atNew;
        }
    }
}

} // namespace
