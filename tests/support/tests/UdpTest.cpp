// Loopback sockets, free ports, socket ownership, temporary folders and templates.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <filesystem>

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
    ASSERT_TRUE(b.sendTo(a.port(), std::vector<uint8_t>{1, 2, 0, 3}));
    EXPECT_EQ(a.receiveBytes(5000), (std::vector<uint8_t>{1, 2, 0, 3}));
    EXPECT_FALSE(a.receive(20));
    EXPECT_TRUE(a.receiveBytes(20).empty());
}

TEST(Udp, FreePortsCanBeBoundAndAHeldPortCannot) {
    const uint16_t p = freeUdpPort();
    ASSERT_NE(p, 0);
    UdpSocket s("127.0.0.1", p);
    EXPECT_EQ(s.port(), p);
    UdpSocket clash("127.0.0.1", p);
    EXPECT_FALSE(clash.bound());
    EXPECT_NE(freeTcpPort(), 0);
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
    std::string path;
    {
        TempDir d("vq-tempdir");
        path = d.path();
        ASSERT_FALSE(path.empty());
        EXPECT_NE(path.find("/vq-tempdir-"), std::string::npos);
        ASSERT_TRUE(writeFile(d.file("a"), "x"));
        std::filesystem::create_directories(d.file("sub/dir"));
        ASSERT_TRUE(writeFile(d.file("sub/dir/b"), "y"));
        EXPECT_EQ(readFile(d.file("a")), "x");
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
    for (const Case& c :
         {Case{"a @P@ b @P@", {{"@P@", "1"}}, "a 1 b 1"}, Case{"${X}-${Y}", {{"${X}", "1"}, {"${Y}", "2"}}, "1-2"},
          Case{"@P@", {{"@P@", "@P@@P@"}}, "@P@@P@"}, Case{"none", {{"", "z"}}, "none"}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fillTemplate(c.text, c.values), c.want);
    }
    EXPECT_TRUE(std::filesystem::exists(sourcePath("tests/support/CMakeLists.txt")));
    EXPECT_EQ(sourcePath("/abs/path"), "/abs/path");
}
