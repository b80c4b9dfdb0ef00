// NetUtil inside the network lab: the Windows probe sender against the camera simulator, the
// ARP cache flush, and raw protocol-255 user packets.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "NetUtil/NetUtil.h"
#include "netlab/NetLab.h"

using vq::netlab::Lab;
using Clock = std::chrono::steady_clock;

namespace {

// The expected probe text further down spells this serial number out, so both must change
// together.
const char* kSerial = "VQCAM0042";

double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

// Keeps the camera's lines that begin with "probe rx"; rfind with position 0 tests the start of
// the line and nothing else.
std::vector<std::string> probesSeen(vq::netlab::Process& cam, int waitMs) {
    std::vector<std::string> rx;
    for (auto& l : cam.drainLines(waitMs))
        if (l.rfind("probe rx", 0) == 0) rx.push_back(l);
    return rx;
}

// Gives each test its own lab and a started Winsock.
class NetUtilLab : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        lab_ = Lab::create(&why);
        VQ_REQUIRE_LAB(lab_, why);
        ASSERT_EQ(InitWinSocketIntf(), 0);
        // TearDown runs even when SetUp stops early, so this flag keeps WSACleanup from being
        // called without a matching start.
        started_ = true;
    }
    void TearDown() override {
        if (started_) DeinitWinSocketIntf();
        lab_.reset();
    }
    // Waits up to 10 s for "ready", so that no probe goes out before the simulator reports it is
    // up. Returns null if it does not start or stays quiet.
    std::unique_ptr<vq::netlab::Process> camera(int subnet, const std::string& answers) {
        auto p = lab_->spawn(Lab::camera(subnet), {"python3", vq::netlab::sourcePath("tests/peers/camsim/camsim.py"),
                                                   "--serial", kSerial, "--probe-answers", answers});
        if (!p || !p->waitFor("ready", 10000)) return nullptr;
        return p;
    }
    std::unique_ptr<Lab> lab_;
    bool started_ = false;
};

} // namespace

TEST_F(NetUtilLab, ProbeSenderJudgesEveryAnswerUntilItsTimeOut) {
    struct Case {
        const char* answers;
        int timeoutMs;
        int result;
    } cases[] = {
        {"answer", 2000, 0},
        {"other-account", 2000, 0},             // the SIP account is not compared
        {"wrong-number,short,answer", 2000, 0}, // every datagram is examined
        {"other-domain", 2000, -1},             // ignored: waits out the 2 s
        {"silent", 500, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answers);
        auto cam0 = camera(0, "answer"); // another subnet: must not hear the probe
        auto cam1 = camera(1, c.answers);
        ASSERT_TRUE(cam0 && cam1);
        // Both simulators are started before the switch to the client's side, and each case gets
        // new ones, so the probe lines counted below belong to this case alone.
        ASSERT_TRUE(lab_->enterClient());
        // The broadcast flag is needed because the probe below goes to the default broadcast
        // address. Each case opens a new socket, since a successful probe leaves the old one
        // connected.
        SOCKET s = OpenUdpSocket(Lab::clientIp(1).c_str(), 0, 1);
        ASSERT_NE(s, INVALID_SOCKET);
        // The filler shows that a failing call really empties both buffers.
        char local[16] = "junk", cam[16] = "junk";
        auto start = Clock::now();
        int rc = QueryLocalLinkIpAddrByRemoteSipAccountInfo(s, nullptr, 0, kSerial, "acct-9", "sipsrv", "example.net",
                                                            "10.9.9.9", 5060, local, sizeof local, cam, sizeof cam, 2,
                                                            c.timeoutMs);
        double took = since(start);
        EXPECT_EQ(rc, c.result);
        if (c.result == 0) {
            EXPECT_STREQ(local, Lab::clientIp(1).c_str());
            EXPECT_STREQ(cam, Lab::cameraIp(1).c_str());
            // Well under the 2 s limit: the call must return on the answer rather than at its
            // time-out.
            EXPECT_LT(took, 1.0);
            // The socket stays connected to the camera.
            sockaddr_in peer{};
            int len = sizeof peer;
            ASSERT_EQ(getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len), 0);
            EXPECT_EQ(std::string(inet_ntoa(peer.sin_addr)), Lab::cameraIp(1));
        } else {
            EXPECT_STREQ(local, "");
            EXPECT_STREQ(cam, "");
            // For 2000 ms the call has to take from 1.99 to 2.5 s. The 10 ms below the limit allow
            // for the tick counter and this clock not agreeing exactly.
            EXPECT_GE(took, c.timeoutMs / 1000.0 - 0.01);
            EXPECT_LT(took, c.timeoutMs / 1000.0 + 0.5);
        }
        CloseUdpSocket(s);
        lab_->leaveClient();
        // The send count: two copies to 255.255.255.255:600, on en1's subnet only.
        auto rx = probesSeen(*cam1, 300);
        ASSERT_EQ(rx.size(), 2u);
        for (const auto& l : rx) {
            EXPECT_NE(l.find("len=176 from=" + Lab::clientIp(1) + ":"), std::string::npos) << l;
            EXPECT_NE(l.find("kind=1 "), std::string::npos) << l;
            EXPECT_NE(l.find("serial=VQCAM0042 account=acct-9 server=sipsrv domain=example.net server_ip=10.9.9.9 "
                             "sip_port=5060"),
                      std::string::npos)
                << l;
        }
        // Compares from "number=" to the end of the line: the number is drawn once per call, so
        // both copies must carry the same one.
        EXPECT_EQ(rx[0].substr(rx[0].find("number=")), rx[1].substr(rx[1].find("number=")));
        // No further wait is needed, as the 300 ms spent on the other camera have passed for this
        // one too.
        EXPECT_TRUE(probesSeen(*cam0, 0).empty());
    }
}

TEST_F(NetUtilLab, FlushArpCacheEmptiesTheNeighbourTable) {
    ASSERT_TRUE(lab_->enterClient());
    // Bound to no particular address, so one socket can reach both subnets.
    SOCKET s = OpenUdpSocket("", 0, 0);
    for (int sub = 0; sub < 2; ++sub)
        for (const std::string& ip : {Lab::cameraIp(sub), Lab::gatewayIp(sub)}) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(9);
            to.sin_addr.s_addr = inet_addr(ip.c_str());
            // Sending is enough to make the system look up the neighbour's hardware address;
            // nobody has to answer. The 1 is the byte count.
            EXPECT_EQ(SendUdpPacket(s, "x", 1, reinterpret_cast<sockaddr*>(&to), sizeof to, 1, 100), 1);
        }
    CloseUdpSocket(s);
    std::string out;
    ASSERT_EQ(lab_->run("client", "ip -4 neigh show | wc -l", &out), 0);
    // Two subnets with a camera and a gateway each make four entries. Checking this first proves
    // that the flush had something to remove.
    EXPECT_EQ(out, "4\n");
    EXPECT_EQ(FlushARPCache(), 1);
    ASSERT_EQ(lab_->run("client", "ip -4 neigh show", &out), 0);
    EXPECT_EQ(out, "");
}

TEST_F(NetUtilLab, RawProtocol255UserPacketsBothWays) {
    // The camera side reads IP packets from a packet socket, checks both sums, and answers with
    // one packet of other magic words and one of ours.
    const char* script =
        "import socket,struct,sys,time\n"
        "def csum(b):\n"
        "  s=sum(struct.unpack('!%dH'%(len(b)//2),b))\n"
        "  while s>>16: s=(s&0xffff)+(s>>16)\n"
        "  return s\n"
        "def check(b):\n"
        "  s=0\n"
        "  for i in range(0,len(b)-1,2): s+=(~(b[i]|b[i+1]<<8))&0xffff\n"
        "  if len(b)%2: s+=(~b[-1])&0xffff\n"
        "  return s&0xffff\n"
        "me,client=sys.argv[1],sys.argv[2]\n"
        "rx=socket.socket(socket.AF_PACKET,socket.SOCK_DGRAM,socket.htons(0x0800))\n"
        "rx.bind(('eth0',0x0800))\n"
        "tx=socket.socket(socket.AF_INET,socket.SOCK_RAW,socket.IPPROTO_RAW)\n"
        "def pkt(m1,payload):\n"
        "  body=struct.pack('<III',m1,0x4950434D,len(payload))+payload\n"
        "  return struct.pack('!BBHHHBBH4s4s',0x45,0,20+len(body),0,0,64,255,0,socket.inet_aton(me),"
        "socket.inet_aton(client))+body\n"
        "print('ready',flush=True)\n"
        "sys.stdout.flush()\n"
        "rx.settimeout(10)\n"
        "while True:\n"
        "  d,a=rx.recvfrom(70000)\n"
        "  if a[2]==socket.PACKET_OUTGOING or len(d)<20 or d[9]!=255: continue\n"
        "  hdr_ok=csum(d[:20])==0xffff\n"
        "  body=bytearray(d[20:])\n"
        "  want=struct.unpack('!H',bytes(body[10:12]))[0]\n"
        "  body[10:12]=b'\\0\\0'\n"
        "  print('rx len=%d ttl=%d proto=%d hdr_ok=%d check_ok=%d m=%s n=%d payload=%s'%(len(d),d[8],d[9],hdr_ok,"
        "check(bytes(body))==want,d[20:28].hex(),struct.unpack('<H',d[28:30])[0],d[32:].decode()),flush=True)\n"
        "  tx.sendto(pkt(0x11111111,b'not-ours'),(client,0))\n"
        "  tx.sendto(pkt(0x514F5256,b'hello-raw'),(client,0))\n"
        "  print('sent',flush=True)\n";
    // The script adds up the IPv4 header including its checksum, which must give 0xffff, and
    // clears the check bytes at 30 and 31 before it recomputes the user check.
    auto cam = lab_->spawn(Lab::camera(1), {"python3", "-c", script, Lab::cameraIp(1), Lab::clientIp(1)});
    ASSERT_TRUE(cam && cam->waitFor("ready", 10000));
    ASSERT_TRUE(lab_->enterClient());
    SOCKET s = OpenWinRawSocket(Lab::clientIp(1).c_str());
    ASSERT_NE(s, INVALID_SOCKET) << GetWinRawSocketError();

    std::string payload(100, '\0');
    // Repeats the alphabet, so byte 26 is 'a' again and a shifted or cut payload would show.
    for (int i = 0; i < 100; ++i)
        payload[i] = static_cast<char>('a' + i % 26);
    char* dumpText = nullptr;
    size_t dumpSize = 0;
    // open_memstream sets the pointer and size reliably only at a flush or close, hence fclose
    // before the text is read. The buffer is then ours to free.
    FILE* dump = open_memstream(&dumpText, &dumpSize);
    EXPECT_EQ(
        SendWinRawUserData(s, 1000, Lab::clientIp(1).c_str(), Lab::cameraIp(1).c_str(), payload.data(), 100, dump),
        100);
    std::fclose(dump);
    std::string dumped(dumpText, dumpSize);
    std::free(dumpText);
    // The first row holds 8 header bytes; 0x00 0x84 is the total length 132, the 100 payload bytes
    // plus 32.
    EXPECT_EQ(dumped.rfind("Send Packet Size = 132\nSend Packet Data:\n0x45 0x00 0x00 0x84 0x00 0x00 0x00 0x00 \n", 0),
              0u)
        << dumped;
    std::string line;
    ASSERT_TRUE(cam->waitFor("rx", 5000, &line));
    // The magic words appear low byte first: 0x514F5256 arrives as 56 52 4f 51.
    EXPECT_EQ(line, "rx len=132 ttl=255 proto=255 hdr_ok=1 check_ok=1 m=56524f514d435049 n=100 payload=" + payload);
    ASSERT_TRUE(cam->waitFor("sent", 5000));

    // Back: the packet with other magic words first, then ours. Receiving every packet of the
    // adapter also brings others (the camera's ICMP answer to our packet, the gateway's IGMP).
    char buf[64] = {};
    char src[16], dst[16];
    bool sawOtherMagic = false;
    int n = -1;
    // A foreign packet gives -1 and leads to another try, at most 20 in all. A time-out gives 0
    // and ends the loop, and the length check below then fails.
    for (int i = 0; i < 20 && n == -1; ++i) {
        char* text = nullptr;
        size_t size = 0;
        FILE* d = open_memstream(&text, &size);
        n = RecvWinRawUserData(s, 2000, buf, sizeof buf, src, sizeof src, dst, sizeof dst, d);
        std::fclose(d);
        std::string dumpedRx(text, size);
        std::free(text);
        // The dump breaks after 8 bytes, so bytes 20 to 23 end the third row and the second magic
        // word opens the fourth.
        if (dumpedRx.find("0x11 0x11 0x11 0x11 \n0x4d 0x43 0x50 0x49 ") != std::string::npos) {
            sawOtherMagic = true;
            EXPECT_EQ(n, -1);
            // 20 header bytes, 12 more for the user header and 8 for "not-ours" make 40.
            EXPECT_EQ(dumpedRx.rfind("Received Packet Size = 40\nReceived Packet Data:\n", 0), 0u) << dumpedRx;
            // The addresses are reported even though the packet was refused.
            EXPECT_STREQ(src, Lab::cameraIp(1).c_str());
        }
    }
    EXPECT_TRUE(sawOtherMagic);
    // "hello-raw" has 9 characters; the packet had 41 bytes.
    ASSERT_EQ(n, 9);
    EXPECT_EQ(std::string(buf, 9), "hello-raw");
    EXPECT_STREQ(src, Lab::cameraIp(1).c_str());
    EXPECT_STREQ(dst, Lab::clientIp(1).c_str());
    CloseWinSocket(s);
}

// mkstemp writes the real name over the X's, so path must be a writable array and holds the file's
// name afterwards. A short write counts as failure.
static bool writeTemp(char* path, const char* text) {
    int fd = mkstemp(path);
    if (fd < 0) return false;
    size_t n = std::strlen(text);
    bool ok = write(fd, text, n) == static_cast<ssize_t>(n);
    close(fd);
    return ok;
}

// A host whose own name has two addresses: a child process with its own host name, its own
// /etc/hosts and no name server (private mount and UTS namespaces; nothing outside it changes,
// and no name query leaves the machine).
TEST(NetUtilHost, EnumHostIPAddressListCountsBeyondTheArray) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for namespaces";
    char hosts[] = "/tmp/vq-netutil-hosts-XXXXXX";
    char nss[] = "/tmp/vq-netutil-nss-XXXXXX";
    ASSERT_TRUE(writeTemp(hosts, "127.0.0.1 localhost\n10.77.0.10 vq-two-addr-host\n10.77.1.10 vq-two-addr-host\n"));
    // Limits host lookups to the hosts file once it is mounted over nsswitch.conf.
    ASSERT_TRUE(writeTemp(nss, "hosts: files\n"));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code and leaves by _exit, which keeps it from running the
    // test program's own exit handlers.
    if (child == 0) {
        if (unshare(CLONE_NEWNS | CLONE_NEWUTS) != 0) _exit(10);
        // Has to come before the bind mounts: on a shared mount tree they could spread back to the
        // parent's namespace.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(11);
        if (mount(hosts, "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) _exit(12);
        if (sethostname("vq-two-addr-host", 16) != 0) _exit(13);
        if (mount(nss, "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) _exit(15);
        if (InitWinSocketIntf() != 0) _exit(14);
        char first[16] = {};
        char* list[1] = {first};
        int n = EnumHostIPAddressList(list, 1);
        // Encodes the wrong count in the exit code: 1 address gives 21, an error gives 29.
        if (n != 2) _exit(20 + (n < 0 ? 9 : n));
        if (std::strcmp(first, "10.77.0.10") != 0) _exit(30);
        // A null slot must be skipped, not written through, while both addresses are still
        // counted.
        char* none[1] = {nullptr};
        if (EnumHostIPAddressList(none, 1) != 2) _exit(31);
        char out[16] = "junk";
        if (ResolveHostName("vq-two-addr-host", nullptr, out) != 0 || std::strcmp(out, "10.77.0.10") != 0) _exit(40);
        // out still holds the address from the call before, so an empty text proves that the
        // failing call cleared it.
        if (ResolveHostName("no-such-host.invalid", nullptr, out) != -1 || out[0] != 0) _exit(41);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Removed only after the child has ended, as it uses both files through its mounts.
    unlink(hosts);
    unlink(nss);
    // The exit code means something only after a normal exit; a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10..15: namespace set-up, 2x: count x, 30: first address, 31: null buffer, "
                                         "40: a known name, 41: an unknown name";
}
