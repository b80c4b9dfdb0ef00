#include "netlab/NetLab.h"
#include "testsupport/Wait.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

using vq::netlab::Lab;

namespace {

bool nsExists(const std::string& name) {
    return access(("/run/netns/" + name).c_str(), F_OK) == 0;
}

// Polls a condition with a bound (the guard works asynchronously).
template <typename F> bool eventually(F cond, int timeoutMs) {
    return vq::test::WaitUntil(vq::test::realClock(), std::chrono::milliseconds(timeoutMs),
                               std::chrono::milliseconds(20), cond);
}

const char* kUdpEcho = "import socket,sys\n"
                       "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                       "s.bind(('0.0.0.0',4444))\n"
                       "print('ready',flush=True)\n"
                       "d,a=s.recvfrom(100)\n"
                       "print('got',d.decode(),a[0],flush=True)\n";

} // namespace

TEST(NetLab, ClientHasTwoAdaptersOnTwoSubnetsAndNothingLeadsOut) {
    std::string why;
    auto lab = Lab::create(&why);
    VQ_REQUIRE_LAB(lab, why);

    std::string out;
    ASSERT_EQ(lab->run("client", "ip -o -4 addr show; ip -o link show; ip route show", &out), 0);
    for (int s = 0; s < 2; ++s) {
        EXPECT_NE(out.find(lab->ifname(s) + "    inet " + Lab::clientIp(s) + "/24"), std::string::npos) << out;
        EXPECT_NE(out.find(Lab::clientMac(s)), std::string::npos) << out;
        EXPECT_NE(out.find("default via " + Lab::gatewayIp(s) + " dev " + lab->ifname(s)), std::string::npos);
    }
    // The gateway namespace holds only the lab's bridges and ports, no default route, no forwarding.
    ASSERT_EQ(lab->run("sw",
                       "ip -o link show | grep -v -E ': (lo|br[01]|c[01]|k[01][0-9])[@:]' | wc -l;"
                       "ip route show default | wc -l; sysctl -n net.ipv4.ip_forward",
                       &out),
              0);
    EXPECT_EQ(out, "0\n0\n0\n");
    ASSERT_EQ(lab->run("sw", "ip -o addr show br1", &out), 0);
    EXPECT_NE(out.find(Lab::gatewayIp(1) + "/24"), std::string::npos);

    // A thread that entered the client namespace reaches a camera of the second subnet.
    auto peer = lab->spawn(Lab::camera(1), {"python3", "-c", kUdpEcho});
    ASSERT_TRUE(peer);
    ASSERT_TRUE(peer->waitFor("ready", 10000));
    ASSERT_TRUE(lab->enterClient());
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(4444);
    inet_pton(AF_INET, Lab::cameraIp(1).c_str(), &to.sin_addr);
    ASSERT_EQ(sendto(fd, "hello", 5, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 5);
    close(fd);
    lab->leaveClient();
    std::string line;
    ASSERT_TRUE(peer->waitFor("got", 5000, &line));
    EXPECT_EQ(line, "got hello " + Lab::clientIp(1));
}

TEST(NetLab, LinesWithATextPassOverTheOthers) {
    std::string why;
    auto lab = Lab::create(&why);
    VQ_REQUIRE_LAB(lab, why);
    auto peer = lab->spawn(Lab::camera(0), {"sh", "-c", "echo one; echo x1; echo two; echo x2; echo x3; sleep 30"});
    ASSERT_TRUE(peer);
    EXPECT_EQ(peer->linesWith("x", 2, 5000), (std::vector<std::string>{"x1", "x2"}));
    EXPECT_EQ(peer->linesWith("x", 5, 300), (std::vector<std::string>{"x3"})); // all that came in time
    EXPECT_TRUE(peer->linesWith("x", 1, 100).empty());
}

TEST(NetLab, DestructionStopsPeersAndRemovesNamespaces) {
    std::string why;
    auto lab = Lab::create(vq::netlab::Options{2, "en0", "en1", true}, &why);
    VQ_REQUIRE_LAB(lab, why);
    const std::string cam = lab->ns(Lab::camera(0, 1));
    const std::string wan = lab->ns("wan");
    ASSERT_TRUE(nsExists(cam));
    ASSERT_TRUE(nsExists(wan));
    std::string out;
    ASSERT_EQ(lab->run(Lab::camera(0, 1), "ip -o -4 addr show eth0", &out), 0);
    EXPECT_NE(out.find(Lab::cameraIp(0, 1) + "/24"), std::string::npos);

    auto sleeper = lab->spawn(Lab::camera(0, 1), {"sleep", "60"});
    ASSERT_TRUE(sleeper);
    pid_t pid = sleeper->pid();
    lab.reset();
    EXPECT_FALSE(nsExists(cam));
    EXPECT_FALSE(nsExists(wan));
    // The lab stopped the peer: reaping it shows a signal, well before its 60 s.
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));
}

// Namespaces of labs owned by `pid`: "vq-<pid in hex><4 hex digits>-<role>".
static std::vector<std::string> labNamespacesOf(pid_t pid) {
    std::vector<std::string> found;
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "vq-%x", static_cast<unsigned>(pid));
    const size_t idEnd = std::strlen(prefix) + 4;
    if (DIR* d = opendir("/run/netns")) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name.size() > idEnd && name.compare(0, std::strlen(prefix), prefix) == 0 && name[idEnd] == '-' &&
                name.find_first_not_of("0123456789abcdef", std::strlen(prefix)) == idEnd)
                found.push_back(name);
        }
        closedir(d);
    }
    return found;
}

// A lab that cannot be made says why in the script's own words, so a test that needs it fails
// with the reason (an adapter name the kernel refuses makes `up` fail half-way).
TEST(NetLab, AFailedLabGivesTheScriptsError) {
    if (!vq::netlab::labPossible()) GTEST_SKIP() << "the network lab needs root";
    vq::netlab::Options o;
    o.ifname0 = "this-name-is-far-too-long";
    std::string why;
    auto lab = Lab::create(o, &why);
    EXPECT_FALSE(lab);
    EXPECT_EQ(why.rfind("netlab.sh up failed (exit ", 0), 0u) << why;
    const size_t said = why.find("): ");
    ASSERT_NE(said, std::string::npos) << "no word from the script: " << why;
    EXPECT_GT(why.size(), said + 3) << why;
    EXPECT_TRUE(labNamespacesOf(getpid()).empty());
}

// The process groups of pid's children that share its session: a child that made a session of
// its own (the lab's guard) is left out. From /proc/<pid>/stat.
static std::vector<pid_t> childGroupsOf(pid_t pid) {
    std::vector<pid_t> groups;
    auto stat = [](pid_t p, int* ppid, int* group, int* session) {
        FILE* f = std::fopen(("/proc/" + std::to_string(p) + "/stat").c_str(), "r");
        if (!f) return false;
        char buf[512] = {};
        const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
        std::fclose(f);
        const char* close = std::strrchr(buf, ')');
        return n > 0 && close && std::sscanf(close + 1, " %*c %d %d %d", ppid, group, session) == 3;
    };
    int ppid = 0, group = 0, session = 0;
    if (!stat(pid, &ppid, &group, &session)) return groups;
    const int ownSession = session;
    if (DIR* d = opendir("/proc")) {
        while (dirent* e = readdir(d)) {
            char* end = nullptr;
            const long p = std::strtol(e->d_name, &end, 10);
            if (p > 0 && !*end && stat(static_cast<pid_t>(p), &ppid, &group, &session) && ppid == pid &&
                session == ownSession)
                groups.push_back(group);
        }
        closedir(d);
    }
    return groups;
}

// A test killed by SIGKILL leaves no namespace behind: after its lab is made, and while it is
// being made, with the script that makes it killed too (ctest kills a timed-out test's tree).
TEST(NetLab, GuardRemovesTheLabOfAKilledTest) {
    if (geteuid() != 0) GTEST_SKIP() << "the network lab needs root";
    for (bool whileMaking : {false, true}) {
        SCOPED_TRACE(whileMaking ? "killed while the lab is made" : "killed after the lab is made");
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(p[0]);
            setpgid(0, 0);
            std::string why;
            auto lab = Lab::create(vq::netlab::Options{whileMaking ? 8 : 1}, &why);
            std::string id = lab ? lab->id() : "";
            if (write(p[1], id.c_str(), id.size()) < 0) _exit(2);
            close(p[1]);
            raise(SIGKILL); // no destructor runs
            _exit(3);
        }
        close(p[1]);
        if (whileMaking) {
            // Kill the test and the script making its lab (in a process group of its own) as soon
            // as the first namespace exists: the script's clean-up cannot run, the guard must.
            ASSERT_TRUE(eventually([&] { return !labNamespacesOf(child).empty(); }, 30000));
            const std::vector<pid_t> script = childGroupsOf(child);
            EXPECT_EQ(script.size(), 1u) << "netlab.sh up";
            for (pid_t group : script)
                kill(-group, SIGKILL);
            kill(-child, SIGKILL);
        }
        char buf[64] = {};
        ssize_t n = read(p[0], buf, sizeof buf - 1);
        close(p[0]);
        int status = 0;
        waitpid(child, &status, 0);
        if (!whileMaking) {
            ASSERT_GT(n, 0);
        }
        EXPECT_TRUE(eventually([&] { return labNamespacesOf(child).empty(); }, 20000))
            << labNamespacesOf(child).size() << " namespaces left behind";
    }
}

namespace {

// 100 RTP frames of 5 packets (payload type 96, one SSRC) from the camera to the client's port,
// a packet each 2 ms; each payload carries its send time (CLOCK_MONOTONIC, ns) after the header.
const char* kRtpSender =
    "import socket,struct,sys,time\n"
    "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
    "print('ready',flush=True)\n"
    "time.sleep(0.2)\n"
    "seq=0\n"
    "for f in range(100):\n"
    "  for k in range(5):\n"
    "    h=struct.pack('!BBHII',0x80,96|(0x80 if k==4 else 0),seq,f*3600,0x1234)\n"
    "    s.sendto(h+struct.pack('!Q',time.monotonic_ns())+bytes(40),(sys.argv[1],int(sys.argv[2])))\n"
    "    seq+=1\n"
    "    time.sleep(0.002)\n"
    "print('done',flush=True)\n";

struct Arrival {
    uint16_t seq;
    uint32_t ts;
    bool marker;
    int64_t latencyUs;
};

} // namespace

TEST(NetLab, AnImpairedLinkLosesDuplicatesDelaysAndReordersAndTellsWholeFrames) {
    std::string why;
    auto lab = Lab::create(&why);
    VQ_REQUIRE_LAB(lab, why);
    ASSERT_TRUE(lab->enterClient());
    struct Case {
        const char* what;
        vq::netlab::Impairment m;
    };
    const Case cases[] = {{"clear", {}}, {"impaired", {0.10, 0.05, 0.05, 30, 10, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        char dir[] = "/tmp/vq-impair-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        const std::string frames = std::string(dir) + "/frames";
        // Each case on a fresh port of the camera's own link (the impairer goes with the object).
        auto link = lab->impairCamera(0, 0, 96, frames, &why);
        ASSERT_TRUE(link) << why;
        ASSERT_TRUE(link->set(c.m));
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, Lab::clientIp(0).c_str(), &a.sin_addr);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t al = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &al);
        timeval tv{0, 300000};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        auto sender = lab->spawn(Lab::camera(0),
                                 {"python3", "-c", kRtpSender, Lab::clientIp(0), std::to_string(ntohs(a.sin_port))});
        ASSERT_TRUE(sender && sender->waitFor("ready", 10000));
        std::vector<Arrival> got;
        for (int guard = 0; guard < 2000; ++guard) {
            uint8_t b[128];
            const ssize_t n = recv(fd, b, sizeof b, 0);
            if (n < 0) break; // 300 ms of silence: the sender is done
            if (n < 20) continue;
            timespec t{};
            clock_gettime(CLOCK_MONOTONIC, &t);
            uint64_t sentNs = 0;
            for (int k = 0; k < 8; ++k)
                sentNs = sentNs << 8 | b[12 + k];
            const int64_t nowNs = int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
            got.push_back({uint16_t(b[2] << 8 | b[3]), uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | b[6] << 8 | b[7],
                           (b[1] & 0x80) != 0, (nowNs - int64_t(sentNs)) / 1000});
        }
        close(fd);
        EXPECT_TRUE(sender->waitFor("done", 5000));
        std::uint64_t n[5] = {};
        ASSERT_TRUE(link->counters(n));
        const auto in = n[0], out = n[1], dropped = n[2], duplicated = n[3], reordered = n[4];
        EXPECT_EQ(in, 500u);
        EXPECT_EQ(out, in - dropped + duplicated);
        EXPECT_EQ(got.size(), out);
        // Whole frames as a receiver sees them: each packet right after the one before it.
        int wholeHere = 0, outOfOrder = 0;
        {
            bool started = false, open = false, whole = false;
            uint16_t last = 0;
            uint32_t ts = 0;
            for (const Arrival& p : got) {
                const uint16_t ahead = uint16_t(p.seq - last);
                if (started && (ahead == 0 || ahead > 32768)) {
                    outOfOrder += ahead != 0;
                    continue;
                }
                const bool gap = !started || ahead != 1;
                if (!started || p.ts != ts) {
                    open = true;
                    ts = p.ts;
                    whole = started && !gap;
                } else if (gap) {
                    whole = false;
                }
                started = true;
                last = p.seq;
                if (p.marker && open) {
                    wholeHere += whole;
                    open = false;
                }
            }
        }
        link.reset(); // its frames file is complete
        int wholeTold = 0, told = 0;
        if (FILE* f = std::fopen(frames.c_str(), "r")) {
            unsigned ssrc = 0, ts = 0;
            int w = 0;
            while (std::fscanf(f, "FRAME %u %u %d\n", &ssrc, &ts, &w) == 3) {
                ++told;
                wholeTold += w;
                EXPECT_EQ(ssrc, 0x1234u);
            }
            std::fclose(f);
        }
        std::remove(frames.c_str());
        rmdir(dir);
        EXPECT_EQ(wholeTold, wholeHere);
        int64_t least = INT64_MAX, most = 0;
        for (const Arrival& p : got) {
            least = std::min(least, p.latencyUs);
            most = std::max(most, p.latencyUs);
        }
        if (c.m.loss == 0) {
            EXPECT_EQ(dropped + duplicated + reordered, 0u);
            EXPECT_EQ(told, 100);
            EXPECT_EQ(wholeTold, 99); // the first frame has no predecessor to follow
            EXPECT_EQ(outOfOrder, 0);
            EXPECT_LT(least, 15000);
        } else {
            // 10 % of 500 lost, 5 % of the rest duplicated and held back: within wide bounds.
            EXPECT_GT(dropped, 20u);
            EXPECT_LT(dropped, 90u);
            EXPECT_GT(duplicated, 5u);
            EXPECT_GT(reordered, 5u);
            EXPECT_GT(outOfOrder, 0);
            EXPECT_LT(wholeTold, 99);
            EXPECT_GT(wholeTold, 20);
            EXPECT_GE(least, 19000); // 30 ms less 10 ms of jitter
            EXPECT_LT(most, 200000);
        }
    }
}
