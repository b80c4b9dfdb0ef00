// Loopback sockets, free ports, socket ownership, temporary folders and templates.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/ChildProcess.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"
#include "testsupport/Udp.h"

using namespace vq::test;

TEST(Udp, RoundTripWithSenderAndBoundedReceive) {
    UdpSocket a, b("127.0.0.2");
    ASSERT_TRUE(a.bound());
    ASSERT_TRUE(b.bound());
    ASSERT_TRUE(a.sendText(b.port(), "ping", "127.0.0.2"));
    sockaddr_in from{};
    auto got = b.receive(5000, &from);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, "ping");
    EXPECT_EQ(ntohs(from.sin_port), a.port());
    // The zero in the middle shows that the length travels with the data and that nothing stops at
    // a null byte.
    ASSERT_TRUE(b.sendTo(a.port(), std::vector<uint8_t>{1, 2, 0, 3}));
    EXPECT_EQ(a.receiveBytes(5000), (std::vector<uint8_t>{1, 2, 0, 3}));
    // With nothing queued, both forms return after about 20 ms: receive without a value,
    // receiveBytes with an empty vector.
    EXPECT_FALSE(a.receive(20));
    EXPECT_TRUE(a.receiveBytes(20).empty());
}

TEST(Udp, FreePortsCanBeBoundAndAHeldPortCannot) {
    const uint16_t p = freeUdpPort();
    ASSERT_NE(p, 0);
    // freeUdpPort keeps no socket open on the port it returns, so this bind succeeds; the second
    // one on the same address and port does not.
    UdpSocket s("127.0.0.1", p);
    EXPECT_EQ(s.port(), p);
    UdpSocket clash("127.0.0.1", p);
    EXPECT_FALSE(clash.bound());
    EXPECT_NE(freeTcpPort(), 0);
}

// A port handed out is claimed in the table all test processes share: another process is not
// handed it (nor may claim it) while the claim runs, even after the claimant ended.
TEST(Udp, FreePortsAreClaimedAcrossProcesses) {
    // Both stay 0 if the range can't be opened, and the check on high then asks only for a port
    // above 0.
    unsigned low = 0, high = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> low >> high;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const uint16_t port = freeUdpPort();
        // _exit skips the exit handlers and buffered output copied from the parent, so the child
        // does not finish the test program a second time.
        _exit(write(p[1], &port, sizeof port) == sizeof port ? 0 : 1);
    }
    // With the parent's write end closed, a child that dies early makes read return 0 and the
    // assertion fails; left open, the read would block for ever.
    close(p[1]);
    uint16_t theirs = 0;
    ASSERT_EQ(read(p[0], &theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
    close(p[0]);
    int status = 0;
    // The child is reaped before its claim is tried, so the refusals below come from the table and
    // not from a living process.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_NE(theirs, 0);
    // 65535 - 1024 is 64511. With a range of 32768 to 60999 the check runs and the port must be
    // above 60999; a range that reaches higher leaves too few ports above it to insist.
    if (high < 65535 - 1024) {
        EXPECT_GT(theirs, high) << "above the ephemeral range " << low << "-" << high;
    }
    EXPECT_FALSE(claimPort(theirs));
    // The third argument lets a process claim again what it already holds, as with mine below; it
    // does not open another process's claim.
    EXPECT_FALSE(claimPort(theirs, kPortClaimMs, true)) << "not ours";
    UdpSocket s("127.0.0.1", theirs);
    EXPECT_TRUE(s.bound()) << "claimed, not held";

    const uint16_t mine = freeUdpPort();
    ASSERT_NE(mine, 0);
    EXPECT_NE(mine, theirs);
    EXPECT_FALSE(claimPort(mine)) << "handed out once";
    EXPECT_TRUE(claimPort(mine, kPortClaimMs, true)) << "our own claim";
    EXPECT_FALSE(claimPort(0));
}

// Runs of different users share the table: it is readable and writable by all, and a process of
// another user (nobody) sees our claim and makes claims we see.
TEST(Udp, ClaimsAreSharedWithOtherUsers) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a process as another user needs root";
    const uint16_t mine = freeUdpPort();
    ASSERT_NE(mine, 0);
    struct stat st {};
    ASSERT_EQ(::stat("/dev/shm/vq-test-port-claims", &st), 0);
    // The mask takes in the set-id and sticky bits too, so the mode must be exactly 0666. A umask
    // of 022 applied at creation would have left 0644.
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    // A copy of the program where nobody may run it (the build folder may be private).
    TempDir dir("vq-claim-user");
    // Others need the execute bit on the folder to reach the program inside it, besides the
    // program's own mode.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string program = dir.file("vq_port_claim");
    std::filesystem::copy_file(VQ_PORT_CLAIM, program);
    ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
    std::string out;
    ASSERT_EQ(ChildProcess::run(
                  {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", program, std::to_string(mine)}, 20000,
                  &out, false),
              0)
        << out;
    std::istringstream lines(out);
    std::string verdict;
    unsigned theirs = 0;
    // The program prints a verdict and then a port, as in "taken 61007". If the number is missing,
    // theirs stays 0 and the assertion below stops the test.
    lines >> verdict >> theirs;
    EXPECT_EQ(verdict, "taken") << "our claim of " << mine;
    ASSERT_NE(theirs, 0u);
    EXPECT_FALSE(claimPort(static_cast<uint16_t>(theirs))) << "their claim of " << theirs;
}

TEST(Udp, PortHeldByTheProcessThatBoundIt) {
    UdpSocket s("127.0.0.3");
    ASSERT_TRUE(s.bound());
    EXPECT_TRUE(udpPortHeldBy(::getpid(), s.port()));
    EXPECT_TRUE(udpPortHeldBy(::getpid(), s.port(), "127.0.0.3"));
    EXPECT_FALSE(udpPortHeldBy(::getpid(), s.port(), "127.0.0.1"));
    EXPECT_FALSE(udpPortHeldBy(::getppid(), s.port())) << "the parent does not hold our socket";
}

TEST(TempDir, RemovedWithItsFiles) {
    // Declared outside the block so that the path outlives the TempDir whose destructor is under
    // test.
    std::string path;
    {
        TempDir d("vq-tempdir");
        path = d.path();
        ASSERT_FALSE(path.empty());
        EXPECT_NE(path.find("/vq-tempdir-"), std::string::npos);
        ASSERT_TRUE(writeFile(d.file("a"), "x"));
        // A nested folder with a file in it makes the removal work through a tree, not just a flat
        // folder.
        std::filesystem::create_directories(d.file("sub/dir"));
        ASSERT_TRUE(writeFile(d.file("sub/dir/b"), "y"));
        EXPECT_EQ(readFile(d.file("a")), "x");
        // The same prefix gives a different folder while the first still exists.
        TempDir other("vq-tempdir");
        EXPECT_NE(other.path(), path);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TestData, TemplatesAndSourcePaths) {
    struct Case {
        const char* text;
        Substitutions values;
        const char* want;
    };
    // The "@P@" to "@P@@P@" case shows that inserted text is not searched again; otherwise the
    // filling would never end.
    for (const Case& c :
         {Case{"a @P@ b @P@", {{"@P@", "1"}}, "a 1 b 1"}, Case{"${X}-${Y}", {{"${X}", "1"}, {"${Y}", "2"}}, "1-2"},
          Case{"@P@", {{"@P@", "@P@@P@"}}, "@P@@P@"}, Case{"none", {{"", "z"}}, "none"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fillTemplate(c.text, c.values), c.want);
    }
    EXPECT_TRUE(std::filesystem::exists(sourcePath("tests/support/CMakeLists.txt")));
    EXPECT_EQ(sourcePath("/abs/path"), "/abs/path");
}
