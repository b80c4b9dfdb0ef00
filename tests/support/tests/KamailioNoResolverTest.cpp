// kamailio started where the machine's name is unknown and no resolver answers, as inside a lab
// namespace on a machine whose /etc/hosts names only localhost: a thread of its own gets private
// mounts of such a hosts file and of a resolv.conf naming a loopback server that takes queries and
// never answers, in a network namespace of its own. Needs root.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "testsupport/ChildProcess.h"
#include "testsupport/Kamailio.h"
#include "testsupport/TempDir.h"
#include "testsupport/TestData.h"

using namespace vq::test;

namespace {

constexpr const char* kSilentServer = "127.0.0.53";

bool loopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
    req.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
    ::close(fd);
    return ok;
}

// A name server that takes every query and answers none.
int silentServer() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(53);
    ::inet_pton(AF_INET, kSilentServer, &a.sin_addr);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// The calling thread's own mounts and network: the two files over /etc's, lo up, the silent
// server. The empty text, or what failed.
std::string isolate(const TempDir& dir, int* server) {
    const std::string hosts = dir.file("hosts"), resolv = dir.file("resolv.conf");
    if (!writeFile(hosts, "127.0.0.1 localhost\n::1 localhost\n") ||
        !writeFile(resolv, std::string("nameserver ") + kSilentServer + "\n"))
        return "files";
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return "private mounts";
    if (::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0)
        return std::string("bind mounts: ") + std::strerror(errno);
    if (!loopbackUp()) return "lo";
    *server = silentServer();
    return *server >= 0 ? "" : "silent server";
}

} // namespace

TEST(KamailioNoResolver, ComesUpWhereTheHostNameIsUnknownAndNoServerAnswers) {
    if (::geteuid() != 0) GTEST_SKIP() << "private mounts and a network namespace need root";
    TempDir dir("vq-noresolver");
    std::string failed;
    bool started = false;
    int64_t tookMs = -1;
    std::thread([&] {
        int server = -1;
        failed = isolate(dir, &server);
        if (!failed.empty()) return;
        Kamailio k("tests/peers/kamailio/registrar.cfg", {"@PORT@"}, {{"@USERS@", ""}});
        const int64_t begin = nowMs();
        started = k.start();
        tookMs = nowMs() - begin;
        k.stop();
        ::close(server);
    }).join();
    ASSERT_EQ(failed, "");
    EXPECT_TRUE(started);
    // Without a bound on the lookup of its own name one start waits 15 s for the resolver.
    EXPECT_LT(tookMs, 5000);
}
