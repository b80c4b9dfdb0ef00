// IP Helper and adapter-bound broadcasts inside the network lab.
#include <net/if.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "netlab/NetLab.h"
#include "w32/iphlpapi.h"

using vq::netlab::Lab;

namespace {

std::string mac(const BYTE* b) {
    // Six pairs of digits, five colons and the terminator make 18.
    char buf[18];
    std::snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", b[0], b[1], b[2], b[3], b[4], b[5]);
    return buf;
}

// Asks for the needed size with a null buffer, then fills one of that size. An empty result means
// that either call failed. The entries are linked by pointers into the same storage: the vector
// must outlive every use of the list, and a copy of it would still point into the original.
std::vector<char> adapters() {
    ULONG size = 0;
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW) return {};
    std::vector<char> buf(size);
    if (GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(buf.data()), &size) != NO_ERROR) return {};
    return buf;
}

// Starts WinSock and a lab whose client side this thread enters.
class W32NetLab : public ::testing::Test {
protected:
    // started_ is set only once WSAStartup has succeeded. TearDown runs even when an ASSERT here
    // fails, and must not clean up what was not started.
    void SetUp() override {
        std::string why;
        lab_ = Lab::create(&why);
        VQ_REQUIRE_LAB(lab_, why);
        WSADATA d;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &d), 0);
        started_ = true;
    }
    void TearDown() override {
        if (started_) WSACleanup();
        lab_.reset();
    }
    std::unique_ptr<Lab> lab_;
    bool started_ = false;
};

} // namespace

TEST_F(W32NetLab, AdaptersInfoListsEn0AndEn1WithAddressMaskGatewayAndMac) {
    // A second address on en0 is chained behind the first; en1 loses its gateway.
    ASSERT_EQ(lab_->run("client", "ip addr add 10.77.0.11/24 dev en0 && ip route del default dev en1"), 0);
    ASSERT_TRUE(lab_->enterClient());
    // Ten bytes cannot hold even one entry, so the call must refuse and write the size it needs
    // back into tiny, at least two entries here.
    ULONG tiny = 10;
    IP_ADAPTER_INFO one;
    EXPECT_EQ(GetAdaptersInfo(&one, &tiny), ERROR_BUFFER_OVERFLOW);
    EXPECT_GE(tiny, 2 * sizeof(IP_ADAPTER_INFO));
    auto buf = adapters();
    ASSERT_FALSE(buf.empty());
    std::vector<const IP_ADAPTER_INFO*> list;
    // The entries form a linked list and are not to be walked as an array; collecting the pointers
    // lets them be compared by index below.
    for (auto* a = reinterpret_cast<const IP_ADAPTER_INFO*>(buf.data()); a; a = a->Next)
        list.push_back(a);
    ASSERT_EQ(list.size(), 2u) << "no loopback";
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s);
        const IP_ADAPTER_INFO& a = *list[s];
        EXPECT_STREQ(a.AdapterName, lab_->ifname(s).c_str());
        EXPECT_STREQ(a.IpAddressList.IpAddress.String, Lab::clientIp(s).c_str());
        EXPECT_STREQ(a.IpAddressList.IpMask.String, "255.255.255.0");
        EXPECT_EQ(a.AddressLength, 6u);
        EXPECT_EQ(mac(a.Address), Lab::clientMac(s));
        EXPECT_EQ(a.Type, static_cast<UINT>(MIB_IF_TYPE_ETHERNET));
        EXPECT_STREQ(a.GatewayList.IpAddress.String, s == 0 ? Lab::gatewayIp(0).c_str() : "0.0.0.0");
    }
    ASSERT_NE(list[0]->IpAddressList.Next, nullptr);
    EXPECT_STREQ(list[0]->IpAddressList.Next->IpAddress.String, "10.77.0.11");
    EXPECT_EQ(list[1]->IpAddressList.Next, nullptr);

    ULONG size = 0;
    // Same two steps as for the adapters, but a short buffer has another error code here. TRUE
    // asks for rows sorted by index, which the loop below relies on.
    ASSERT_EQ(GetIfTable(nullptr, &size, TRUE), ERROR_INSUFFICIENT_BUFFER);
    std::vector<char> t(size);
    auto* table = reinterpret_cast<MIB_IFTABLE*>(t.data());
    ASSERT_EQ(GetIfTable(table, &size, TRUE), NO_ERROR);
    ASSERT_EQ(table->dwNumEntries, 3u); // lo, en0, en1
    EXPECT_EQ(table->table[0].dwType, static_cast<DWORD>(MIB_IF_TYPE_LOOPBACK));
    // Loopback takes row 0 here but is missing from the adapter list, so row i belongs to adapter
    // i - 1: row 1 is en0 and row 2 is en1. Both calls must give an interface the same index.
    for (DWORD i = 1; i < 3; ++i) {
        EXPECT_GT(table->table[i].dwIndex, table->table[i - 1].dwIndex);
        EXPECT_EQ(mac(table->table[i].bPhysAddr), Lab::clientMac(static_cast<int>(i) - 1));
        EXPECT_EQ(table->table[i].dwIndex, list[i - 1]->Index);
    }
}

TEST_F(W32NetLab, SendArpResolvesTheGatewayAndFlushForgetsOneInterface) {
    ASSERT_TRUE(lab_->enterClient());
    for (int s = 0; s < 2; ++s) {
        BYTE m[8] = {};
        // On entry the size of the buffer, on return the length of the address: 8 becomes 6.
        ULONG len = sizeof m;
        ASSERT_EQ(SendARP(inet_addr(Lab::gatewayIp(s).c_str()), 0, m, &len), NO_ERROR) << s;
        EXPECT_EQ(len, 6u);
        EXPECT_EQ(mac(m), Lab::gatewayMac(s));
    }
    // The kernel learns the cameras too (a datagram to each).
    SOCKET u = socket(AF_INET, SOCK_DGRAM, 0);
    for (int s = 0; s < 2; ++s) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        to.sin_addr.s_addr = inet_addr(Lab::cameraIp(s).c_str());
        sendto(u, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    closesocket(u);
    BYTE m[8] = {};
    ULONG len = sizeof m;
    // The second argument is the source address, here the client's own on en1.
    ASSERT_EQ(SendARP(inet_addr(Lab::cameraIp(1).c_str()), inet_addr(Lab::clientIp(1).c_str()), m, &len), NO_ERROR);
    EXPECT_EQ(mac(m), Lab::cameraMac(1));

    std::string out;
    // Prints two counts, en0's on the first line and en1's on the second. The first two characters
    // are "0\n" exactly when en0 has no entries. This check before the flush shows that there was
    // something to forget.
    ASSERT_EQ(lab_->run("client", "ip -4 neigh show dev en0 | wc -l; ip -4 neigh show dev en1 | wc -l", &out), 0);
    EXPECT_NE(out.substr(0, 2), "0\n") << out;
    ASSERT_EQ(FlushIpNetTable(if_nametoindex("en0")), NO_ERROR);
    ASSERT_EQ(lab_->run("client", "ip -4 neigh show dev en0 | wc -l; ip -4 neigh show dev en1 | wc -l", &out), 0);
    EXPECT_EQ(out.substr(0, 2), "0\n") << out;
    // Skipping two characters reaches en1's count because the line above expects en0's to be a
    // single "0".
    EXPECT_NE(out.substr(2), "0\n") << "en1's neighbours stay";
    EXPECT_EQ(FlushIpNetTable(0), ERROR_INVALID_PARAMETER);
}

// An ARP peer on en1's subnet answers for two addresses nobody holds: 10.77.1.98 well, 10.77.1.99
// with a reply whose hardware addresses are 8 bytes long (what follows the header is no MAC).
TEST_F(W32NetLab, SendArpTakesOnlyAWellFormedAnswer) {
    const char* code = "import socket\n"
                       "s=socket.socket(socket.AF_PACKET,socket.SOCK_DGRAM,socket.htons(0x0806))\n"
                       "s.bind(('eth0',0x0806))\n"
                       "fake=bytes.fromhex('025101020062')\n"
                       "print('ready',flush=True)\n"
                       "while True:\n"
                       "  d,a=s.recvfrom(100)\n"
                       "  if len(d)<28 or d[6:8]!=b'\\0\\1': continue\n"
                       "  sha,spa,tpa=d[8:14],d[14:18],d[24:28]\n"
                       "  if tpa==socket.inet_aton('10.77.1.98'):\n"
                       "    r=b'\\0\\1\\x08\\0\\x06\\x04\\0\\2'+fake+tpa+sha+spa\n"
                       "  elif tpa==socket.inet_aton('10.77.1.99'):\n"
                       "    r=b'\\0\\1\\x08\\0\\x08\\x04\\0\\2'+fake+tpa[:2]+tpa[2:]+b'\\0\\0'+sha+b'\\0\\0'+spa\n"
                       "  else: continue\n"
                       "  s.sendto(r,('eth0',0x0806,0,0,sha))\n"
                       "  print('asked',socket.inet_ntoa(tpa),flush=True)\n";
    auto peer = lab_->spawn(Lab::camera(1), {"python3", "-c", code});
    // "ready" is printed after the bind, so a request sent from here on cannot be missed.
    ASSERT_TRUE(peer && peer->waitFor("ready", 10000));
    ASSERT_TRUE(lab_->enterClient());
    BYTE m[8] = {};
    ULONG len = sizeof m;
    ASSERT_EQ(SendARP(inet_addr("10.77.1.98"), 0, m, &len), NO_ERROR);
    EXPECT_EQ(mac(m), "02:51:01:02:00:62");

    // A marker: a refused answer must leave both the buffer and the length as they were.
    m[0] = 0xAA;
    len = sizeof m;
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SendARP(inet_addr("10.77.1.99"), 0, m, &len), ERROR_BAD_NET_NAME);
    double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // A little under three seconds, to allow for timer rounding; the upper limit catches a fourth
    // request.
    EXPECT_GE(took, 2.9) << "three requests, a second each";
    EXPECT_LT(took, 4.5);
    EXPECT_EQ(m[0], 0xAA);
    EXPECT_EQ(len, sizeof m);
    // The peer prints this after sending its reply, so the failure above came from refusing an
    // answer and not from silence.
    EXPECT_TRUE(peer->waitFor("asked 10.77.1.99", 1000)) << "the peer saw the request and answered it";
    EXPECT_EQ(SendARP(0, 0, m, &len), ERROR_INVALID_PARAMETER);
}

// Linux would send a limited broadcast by the default route (en0); from en1's address it must
// leave by en1, and be seen on en1's subnet only.
TEST_F(W32NetLab, LimitedBroadcastFromEn1sAddressStaysOnEn1) {
    // Each camera prints the text and the sender's address of what reaches port 600, so one line
    // shows both that the broadcast came and which source address it carried.
    const char* code = "import socket\n"
                       "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                       "s.bind(('0.0.0.0',600))\n"
                       "print('ready',flush=True)\n"
                       "while True:\n"
                       "  d,a=s.recvfrom(2048)\n"
                       "  print('rx',d.decode(),a[0],flush=True)\n";
    auto cam0 = lab_->spawn(Lab::camera(0), {"python3", "-c", code});
    auto cam1 = lab_->spawn(Lab::camera(1), {"python3", "-c", code});
    ASSERT_TRUE(cam0 && cam0->waitFor("ready", 10000));
    ASSERT_TRUE(cam1 && cam1->waitFor("ready", 10000));
    ASSERT_TRUE(lab_->enterClient());
    SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    BOOL on = TRUE;
    // Without this option the kernel refuses to send to a broadcast address.
    ASSERT_EQ(setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on), 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(Lab::clientIp(1).c_str());
    // The bind to en1's address is what must steer the broadcast; the port stays 0, so the system
    // picks one.
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(600);
    to.sin_addr.s_addr = INADDR_BROADCAST;
    ASSERT_EQ(sendto(s, "from-en1", 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 8);
    closesocket(s);
    std::string line;
    ASSERT_TRUE(cam1->waitFor("rx", 5000, &line));
    EXPECT_EQ(line, "rx from-en1 " + Lab::clientIp(1));
    // Checked after en1's camera has its copy, with 300 ms more for a stray one to turn up on en0.
    EXPECT_TRUE(cam0->drainLines(300).empty());
}

// A raw socket receives from every adapter until it is bound; once bound to en1's address it
// reads only what comes in on en1, and nothing that came in on en0 before the bind.
TEST_F(W32NetLab, RawSocketBoundToAnAdapterReadsOnlyThatAdapter) {
    // Sends one hand-made IPv4 packet from a camera to the client. 0x45 means version 4 with a
    // header of five words, 20 bytes, and 255 is the protocol the socket below listens for. The
    // source is left as zeros for the kernel to fill in. Returning after "sent" keeps the packets
    // in the order of the calls.
    auto sendRaw = [&](int subnet, const std::string& text) {
        auto p =
            lab_->spawn(Lab::camera(subnet), {"python3", "-c",
                                              "import socket,struct,sys\n"
                                              "s=socket.socket(socket.AF_INET,socket.SOCK_RAW,socket.IPPROTO_RAW)\n"
                                              "d=sys.argv[2].encode()\n"
                                              "h=struct.pack('!BBHHHBBH4s4s',0x45,0,20+len(d),0,0,64,255,0,bytes(4),"
                                              "socket.inet_aton(sys.argv[1]))\n"
                                              "s.sendto(h+d,(sys.argv[1],0))\n"
                                              "print('sent',flush=True)\n",
                                              Lab::clientIp(subnet), text});
        return p && p->waitFor("sent", 10000);
    };
    // select changes the set and may change the time, so both are built anew for each call. 0 ms
    // only polls.
    auto readable = [](SOCKET s, int ms) {
        fd_set set;
        FD_ZERO(&set);
        FD_SET(s, &set);
        timeval tv{ms / 1000, (ms % 1000) * 1000};
        return select(s + 1, &set, nullptr, nullptr, &tv);
    };
    ASSERT_TRUE(lab_->enterClient());
    SOCKET s = socket(AF_INET, SOCK_RAW, 255);
    ASSERT_NE(s, INVALID_SOCKET) << WSAGetLastError();
    ASSERT_TRUE(sendRaw(0, "early-on-en0"));
    // The packet is deliberately left unread, so that it is still queued when the bind comes.
    ASSERT_EQ(readable(s, 5000), 1) << "an unbound raw socket hears every adapter";
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = inet_addr(Lab::clientIp(1).c_str());
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(readable(s, 0), 0) << "what came in on en0 before the bind is gone";

    // The en0 packet goes first: if it got through, it would be read first and the text below
    // would not match.
    ASSERT_TRUE(sendRaw(0, "late-on-en0"));
    ASSERT_TRUE(sendRaw(1, "on-en1"));
    ASSERT_EQ(readable(s, 5000), 1);
    char buf[256] = {};
    sockaddr_in from{};
    int fromLen = sizeof from;
    int n = recvfrom(s, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    // A raw IPv4 socket delivers the header too: 20 bytes, then the 6 of "on-en1".
    ASSERT_EQ(n, 20 + 6);
    EXPECT_EQ(std::string(buf + 20, 6), "on-en1");
    EXPECT_STREQ(inet_ntoa(from.sin_addr), Lab::cameraIp(1).c_str());
    EXPECT_EQ(readable(s, 0), 0);
    closesocket(s);
}
