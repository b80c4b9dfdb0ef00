// The sipp, kamailio and stund runners against the real programs: each comes up on free loopback
// ports, does its work, and leaves no member of its process group behind when stopped.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "testsupport/Kamailio.h"
#include "testsupport/Sipp.h"
#include "testsupport/Stund.h"
#include "testsupport/Udp.h"

using namespace vq::test;

namespace {

// Processes whose group is pgid (from /proc/<pid>/stat).
int groupSize(pid_t pgid) {
    int n = 0;
    DIR* d = ::opendir("/proc");
    // If /proc cannot be opened, d is null, the loop ends at once and the count is 0.
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // strtol gives 0 for a name such as "self" and leaves end on the first character it can't
        // use, so only purely numeric entries, the processes, get past this line.
        if (pid <= 0 || *end) continue;
        std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
        std::string s;
        std::getline(in, s);
        // The program name stands in parentheses and may itself hold spaces or ')', so parsing
        // starts after the last one: "42 (a) b) S 1 40" leaves " S 1 40", which gives group 40. A
        // process that ended since readdir yields an empty line, hence npos, and is not counted.
        const size_t close = s.rfind(')');
        char state = 0;
        int ppid = 0, group = 0;
        if (close != std::string::npos && std::sscanf(s.c_str() + close + 1, " %c %d %d", &state, &ppid, &group) == 3 &&
            group == pgid)
            ++n;
    }
    if (d) ::closedir(d);
    return n;
}

// Waits (bounded) until group pgid has more than n members: kamailio forks its workers after it
// has bound its sockets, which is all the runner waits for.
bool groupGrowsBeyond(pid_t pgid, int n, int timeoutMs) {
    const int64_t end = nowMs() + timeoutMs;
    for (;;) {
        // The count is taken before the clock is looked at, so even a timeoutMs of 0 gets one
        // look.
        if (groupSize(pgid) > n) return true;
        if (nowMs() >= end) return false;
        ::poll(nullptr, 0, 5); // nothing tells us of a fork
    }
}

// Signal 0 delivers nothing and only asks whether the group exists. Any other error, such as
// EPERM, means that members remain, so only ESRCH counts as gone. A member that has ended but was
// not yet reaped still keeps its group in being.
bool groupGone(pid_t pgid) {
    return ::kill(-pgid, 0) != 0 && errno == ESRCH;
}

} // namespace

TEST(Runners, SippServerAndClientExchangeAMessage) {
    Sipp server, client;
    // The server has to come first, as the client's target address is built from the port it got.
    ASSERT_TRUE(server.start("uas_message", {{"@STATUS@", "200"}, {"@REASON@", "OK"}})) << server.log();
    ASSERT_TRUE(client.start("uac_message", {}, "127.0.0.1:" + std::to_string(server.port()))) << client.log();
    EXPECT_EQ(client.wait(20), 0) << client.log();
    EXPECT_EQ(server.wait(20), 0) << server.log();
    EXPECT_NE(server.log().find("MESSAGE sip:"), std::string::npos);
}

TEST(Runners, SippScenarioMissingOrFailing) {
    Sipp s;
    EXPECT_FALSE(s.start("no_such_scenario"));
    // Waits for a MESSAGE nobody sends: the scenario's time-out fails it.
    const Substitutions ok = {{"@STATUS@", "200"}, {"@REASON@", "OK"}};
    ASSERT_TRUE(s.start("uas_message", ok, {}, 1));
    EXPECT_NE(s.wait(20), 0);
    Sipp stuck;
    ASSERT_TRUE(stuck.start("uas_message", ok, {}, 0));
    // The wait of 50 ms runs out and gives -1. No stop() follows, so the next check shows that
    // wait() itself ended the process.
    EXPECT_EQ(stuck.wait(0.05), -1) << "still waiting; stopped";
    EXPECT_FALSE(stuck.running());
}

TEST(Runners, KamailioHoldsItsPortsAndStopsWithItsWorkers) {
    Kamailio k("tests/peers/kamailio/registrar.cfg", {"@PORT@"}, {{"@USERS@", ""}});
    ASSERT_TRUE(k.start()) << k.log();
    ASSERT_NE(k.port(), 0);
    EXPECT_EQ(k.uri("alice"), "sip:alice@127.0.0.1:" + std::to_string(k.port()));
    // A failed bind shows only that somebody holds the port; the udpPortHeldBy check below ties it
    // to this kamailio.
    EXPECT_FALSE(UdpSocket("127.0.0.1", k.port()).bound());
    const pid_t leader = k.pid();
    EXPECT_TRUE(udpPortHeldBy(leader, k.port(), "127.0.0.1"));
    ASSERT_GT(leader, 0);
    // Without a second member in the group, groupGone after the stop would prove only that the
    // leader ended, not its workers.
    EXPECT_TRUE(groupGrowsBeyond(leader, 1, 10000)) << "kamailio runs workers";
    k.stop();
    EXPECT_TRUE(groupGone(leader));
    EXPECT_TRUE(UdpSocket("127.0.0.1", k.port()).bound());
}

TEST(Runners, KamailioRestartsOnItsOwnPorts) {
    Kamailio k("tests/peers/kamailio/registrar.cfg", {"@PORT@"}, {{"@USERS@", ""}});
    EXPECT_FALSE(k.restart()) << "nothing to restart before a start";
    ASSERT_TRUE(k.start()) << k.log();
    const uint16_t port = k.port();
    // Port and pid are copied before the restart because the object describes the new process
    // afterwards, and the old group is still to be checked.
    const pid_t first = k.pid();
    ASSERT_TRUE(k.restart()) << k.log();
    EXPECT_EQ(k.port(), port);
    EXPECT_NE(k.pid(), first);
    EXPECT_TRUE(groupGone(first));
    EXPECT_TRUE(udpPortHeldBy(k.pid(), port, "127.0.0.1"));
    k.stop();
}

TEST(Runners, StundHoldsFourSockets) {
    Stund s;
    ASSERT_TRUE(s.start());
    EXPECT_NE(s.port(), s.altPort());
    // Two addresses times two ports make the four sockets; each bind has to fail while the server
    // runs.
    for (const char* ip : {"127.0.0.1", "127.0.0.2"})
        for (uint16_t p : {s.port(), s.altPort()})
            EXPECT_FALSE(UdpSocket(ip, p).bound()) << ip << ":" << p;
    EXPECT_TRUE(s.running());
    s.stop();
    EXPECT_FALSE(s.running());
    EXPECT_TRUE(UdpSocket("127.0.0.1", s.port()).bound());
}

TEST(Runners, StundLogsTheBindingRequestsItTookBetweenMarks) {
    Stund s("127.0.0.1", "127.0.0.2", {}, true);
    ASSERT_TRUE(s.start());
    // Each call sets a marker of its own and reports what came since the one before, so this first
    // call gives the second its starting point.
    auto none = s.bindingRequestsSinceMark();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    UdpSocket client;
    ASSERT_TRUE(client.bound());
    ASSERT_TRUE(client.sendText(s.port(), std::string(1, '\xff'))) << "not a STUN message";
    // A bare 20-byte STUN header: type 0x0001 (Binding request), length 0, then 16 bytes that
    // identify the transaction.
    const std::vector<uint8_t> binding = {0x00, 0x01, 0x00, 0x00, 1,  2,  3,  4,  5,  6,
                                          7,    8,    9,    10,   11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(client.sendTo(s.port(), binding));
    // Waiting for the answer makes sure the server has taken the request before its log is read.
    EXPECT_FALSE(client.receive(2000).value_or("").empty()) << "answered";
    auto seen = s.bindingRequestsSinceMark();
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(*seen, std::vector<std::string>{"127.0.0.1:" + std::to_string(client.port())});
    // One marker from each of the two calls plus one request make 3; the single 0xff byte adds
    // nothing.
    EXPECT_EQ(s.bindingRequests().size(), 3u) << "both markers and the client's request";
}
