// The child-process class: exit codes, output, bounded waits, and that stopping ends the whole
// process group, also members that ignore SIGTERM or outlive their parent.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"

using vq::test::ChildProcess;

namespace {

bool gone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

ChildProcess::Options lines() {
    ChildProcess::Options o;
    o.output = ChildProcess::Output::Lines;
    return o;
}

} // namespace

TEST(ChildProcess, ExitCodes) {
    struct Case {
        const char* script;
        int code;
    };
    for (const Case& c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"kill -USR1 $$", 128 + SIGUSR1}}) {
        SCOPED_TRACE(c.script);
        ChildProcess p;
        ASSERT_TRUE(p.start({"sh", "-c", c.script}));
        EXPECT_EQ(p.wait(10000), c.code);
        EXPECT_FALSE(p.running());
    }
    ChildProcess missing;
    EXPECT_FALSE(missing.start({"/nonexistent/program"}));
}

TEST(ChildProcess, WaitIsBoundedAndStopEndsIt) {
    ChildProcess p;
    ASSERT_TRUE(p.start({"sleep", "60"}));
    const pid_t pid = p.pid();
    EXPECT_EQ(p.wait(20), -1);
    EXPECT_TRUE(p.running());
    EXPECT_EQ(p.stop(), 128 + SIGTERM);
    EXPECT_TRUE(gone(pid));
    EXPECT_EQ(p.stop(), -1) << "a second stop has nothing to end";
}

// A shell's background child is in the shell's group: stopping the shell ends it too, and the
// grandchild, whose parent ends first, is reaped rather than left a zombie.
TEST(ChildProcess, StopEndsTheWholeGroup) {
    ChildProcess p;
    ASSERT_TRUE(p.start({"sh", "-c", "sleep 60 & echo $!; wait"}, lines()));
    std::string line;
    ASSERT_TRUE(p.nextLine(line, 10000));
    const pid_t grandchild = static_cast<pid_t>(std::stol(line));
    ASSERT_FALSE(gone(grandchild));
    EXPECT_EQ(::getpgid(grandchild), p.pid());
    p.stop();
    EXPECT_TRUE(gone(grandchild));
}

// Members that ignore SIGTERM (the disposition is inherited) are killed once the grace ends.
TEST(ChildProcess, WhatIgnoresTermIsKilledAfterTheGrace) {
    ChildProcess p;
    ASSERT_TRUE(p.start({"sh", "-c", "trap '' TERM; sleep 60 & echo $!; echo ready; wait"}, lines()));
    std::string pidLine, ready;
    ASSERT_TRUE(p.nextLine(pidLine, 10000));
    ASSERT_TRUE(p.nextLine(ready, 10000));
    const pid_t grandchild = static_cast<pid_t>(std::stol(pidLine));
    EXPECT_EQ(p.stop(200), 128 + SIGKILL);
    EXPECT_TRUE(gone(grandchild));
}

TEST(ChildProcess, LinesInOrderWithTheLastUnterminatedOne) {
    ChildProcess p;
    ASSERT_TRUE(p.start({"sh", "-c", "echo one; echo two; echo three; printf four"}, lines()));
    EXPECT_EQ(p.wait(10000), 0);
    auto hit = p.waitLine([](const std::string& l) { return l == "four"; }, 10000);
    ASSERT_TRUE(hit);
    EXPECT_EQ(p.lines(), (std::vector<std::string>{"one", "two", "three", "four"}));
    EXPECT_EQ(p.countLines([](const std::string& l) { return l.find('o') != std::string::npos; }), 3u);
    EXPECT_TRUE(p.waitLineCount([](const std::string& l) { return l.size() <= 5; }, 4, 1000));
    EXPECT_FALSE(p.waitLineCount([](const std::string& l) { return l.size() <= 5; }, 5, 50));
    std::string l;
    for (const char* want : {"one", "two", "three", "four"}) {
        ASSERT_TRUE(p.nextLine(l, 1000));
        EXPECT_EQ(l, want);
    }
    EXPECT_FALSE(p.nextLine(l, 50));
    EXPECT_FALSE(p.waitLine([](const std::string& s) { return s == "five"; }, 50));
}

// The program's environment: the test's own, with the given entries set over it.
TEST(ChildProcess, EnvironmentEntriesSetOverTheTestsOwn) {
    ::setenv("VQ_CHILD_KEPT", "kept", 1);
    ::setenv("VQ_CHILD_SET", "old", 1);
    ChildProcess p;
    auto o = lines();
    o.environment = {"VQ_CHILD_SET=new", "VQ_CHILD_ADDED=added"};
    ASSERT_TRUE(p.start({"sh", "-c",
                         "echo $VQ_CHILD_KEPT; echo $VQ_CHILD_SET; echo $VQ_CHILD_ADDED; env | grep -c "
                         "'^VQ_CHILD_SET='"},
                        o));
    EXPECT_EQ(p.wait(10000), 0);
    ASSERT_TRUE(p.waitLineCount([](const std::string&) { return true; }, 4, 10000));
    EXPECT_EQ(p.lines(), (std::vector<std::string>{"kept", "new", "added", "1"}));
    ::unsetenv("VQ_CHILD_KEPT");
    ::unsetenv("VQ_CHILD_SET");
}

TEST(ChildProcess, RunCapturesBothStreamsAndStopsAnOverrun) {
    std::string out;
    EXPECT_EQ(ChildProcess::run({"sh", "-c", "echo out; echo err >&2; exit 4"}, 10000, &out), 4);
    EXPECT_NE(out.find("out\n"), std::string::npos) << out;
    EXPECT_NE(out.find("err\n"), std::string::npos) << out;
    EXPECT_EQ(ChildProcess::run({"sleep", "60"}, 50, &out), -1);
    EXPECT_EQ(ChildProcess::run({"/nonexistent/program"}, 1000, &out), -1);
}

TEST(ChildProcess, FileOutputHoldsStdoutAndStderr) {
    vq::test::TempDir dir("vq-child");
    ChildProcess p;
    ChildProcess::Options o;
    o.output = ChildProcess::Output::File;
    o.logPath = dir.file("log");
    ASSERT_TRUE(p.start({"sh", "-c", "echo 'A x'; echo 'B y' >&2; echo 'A z'"}, o));
    EXPECT_EQ(p.wait(10000), 0);
    EXPECT_EQ(p.output(), "A x\nB y\nA z\n");
    EXPECT_EQ(p.outputLines("A "), (std::vector<std::string>{"A x", "A z"}));
}

// The program holds none of the test's descriptors: with our write end closed, the read end of a
// pipe made without close-on-exec sees its end while the program still runs.
TEST(ChildProcess, HoldsNoDescriptorOfTheTest) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    ChildProcess p;
    ASSERT_TRUE(p.start({"sleep", "60"}));
    ::close(fds[1]);
    pollfd r{fds[0], POLLIN, 0};
    EXPECT_EQ(::poll(&r, 1, 5000), 1);
    char c;
    EXPECT_EQ(::read(fds[0], &c, 1), 0);
    EXPECT_TRUE(p.running());
    ::close(fds[0]);
}

// Lines the child wrote before it told the test so another way (a datagram, as a peer's reply) are
// in lines() at once: a test that has seen a peer's reply never misses the line logged before it.
TEST(ChildProcess, LinesWrittenBeforeADatagramAreThereWhenItArrives) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));
    // 20,000 lines (more than a pipe holds), then the datagram while the last of them still wait
    // in the pipe.
    const std::string script = "import socket, sys\n"
                               "sys.stdout.write(''.join('line%d\\n' % i for i in range(20000)))\n"
                               "sys.stdout.flush()\n"
                               "socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(b'x', ('127.0.0.1', " +
                               port +
                               "))\n"
                               "import time; time.sleep(30)\n";
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ChildProcess p;
        ASSERT_TRUE(p.start({"python3", "-c", script}, lines()));
        pollfd w{fd, POLLIN, 0};
        ASSERT_EQ(::poll(&w, 1, 10000), 1);
        char b;
        ASSERT_EQ(::recv(fd, &b, 1, 0), 1);
        const auto got = p.lines();
        ASSERT_EQ(got.size(), 20000u);
        EXPECT_EQ(got.back(), "line19999");
        p.stop();
    }
    ::close(fd);
}
