// The control's debug log towards hosts off the machine, inside the network lab: a host the local
// setting lists gets the log's datagrams, an unlisted one is refused (-1) and gets none, and no
// datagram holds the account's password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CtlQORVIpcamCtrl.h"
#include "engine/DebugLog.h"
#include "engine/SipThread.h"
#include "netlab/NetLab.h"
#include "testsupport/Udp.h"
#include "w32/winsock2.h"

#include "LoopbackEngine.h" // last: its socket names are macros

using vq::netlab::Lab;

namespace {

constexpr int kLogPort = 5140; // each lab namespace has its own ports
constexpr const char* kPassword = "lab-secret";
constexpr const char* kEnd = "end-of-test";

// Prints "ready", then "<source> <hex of the datagram>" for each datagram to the log port; a
// SIP request to port 5060 is answered 403 at once (headers copied as a server does).
constexpr const char* kReceiver = R"(
import select, socket, sys
log = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
log.bind(("0.0.0.0", int(sys.argv[1])))
sip = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sip.bind(("0.0.0.0", 5060))
print("ready", flush=True)
while True:
    for s in select.select([log, sip], [], [])[0]:
        data, source = s.recvfrom(65535)
        if s is log:
            print(source[0], data.hex(), flush=True)
            continue
        lines = data.decode("latin-1").split("\r\n")
        if not lines[0].startswith("REGISTER"):
            continue
        keep = [l for l in lines if l.split(":")[0].lower() in ("via", "from", "to", "call-id", "cseq")]
        sip.sendto(("SIP/2.0 403 Forbidden\r\n" + "\r\n".join(keep) + "\r\nContent-Length: 0\r\n\r\n").encode(), source)
)";

struct Datagram {
    std::string source, text;
};

// What a receiver got up to the test's end datagram (bounded).
std::vector<Datagram> receivedUntilEnd(vq::netlab::Process& receiver) {
    std::vector<Datagram> got;
    std::string line;
    for (int i = 0; i < 1000 && receiver.readLine(line, 5000); ++i) {
        const size_t space = line.find(' ');
        if (space == std::string::npos) continue;
        Datagram d{line.substr(0, space), {}};
        for (size_t k = space + 1; k + 1 < line.size(); k += 2)
            d.text += static_cast<char>(std::stoi(line.substr(k, 2), nullptr, 16));
        if (d.text == kEnd) return got;
        got.push_back(d);
    }
    ADD_FAILURE() << "the end datagram did not arrive";
    return got;
}

bool holds(const std::vector<Datagram>& got, const std::string& text) {
    for (const Datagram& d : got)
        if (d.text.find(text) != std::string::npos) return true;
    return false;
}

TEST(DebugLogLab, ListedHostGetsTheLogAndAnUnlistedOneIsRefused) {
    std::string why;
    auto lab = Lab::create(&why);
    VQ_REQUIRE_LAB(lab, why);
    const std::string listed = Lab::cameraIp(0), unlisted = Lab::cameraIp(1);
    auto listedHost = lab->spawn(Lab::camera(0), {"python3", "-c", kReceiver, std::to_string(kLogPort)});
    auto unlistedHost = lab->spawn(Lab::camera(1), {"python3", "-c", kReceiver, std::to_string(kLogPort)});
    ASSERT_TRUE(listedHost && listedHost->waitFor("ready", 10000));
    ASSERT_TRUE(unlistedHost && unlistedHost->waitFor("ready", 10000));

    setenv(ctl::kDebugLogHostsSetting, ("10.77.9.9, " + listed).c_str(), 1);
    setenv("VQ_SIP_LOCAL_IP", Lab::clientIp(0).c_str(), 1);
    ASSERT_TRUE(lab->enterClient()); // the control's sockets and the SIP thread live in the client
    WSADATA wsa{};
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &wsa), 0);
    {
        ctltest::Placed a;
        ASSERT_EQ(a->SetDefaultConfigInfo(0, listed.c_str(), 5060, listed.c_str(), "", "", 0, "alice", kPassword, ""),
                  0);
        // Refused: logging stays off, so Init's lines go nowhere.
        EXPECT_EQ(a->SetDebugMessage(unlisted.c_str(), kLogPort, 1), -1);
        ASSERT_EQ(a->Init(0, 0, 5000), 0);
        EXPECT_EQ(LogMessage("IEProc: a line while logging is off"), -1);
        // Listed: the lines of a REGISTER with the password (refused by the host) and of UnInit
        // reach the host.
        EXPECT_EQ(a->SetDebugMessage(listed.c_str(), kLogPort, 1), 0);
        EXPECT_EQ(a->Register("camera", 120, 5000), -403);
        EXPECT_EQ(a->UnInit(5000), 0);
    }
    EXPECT_EQ(SipThreadReady(), 0);
    {
        vq::test::UdpSocket end(Lab::clientIp(0).c_str());
        ASSERT_TRUE(end.bound());
        EXPECT_TRUE(end.sendText(kLogPort, kEnd, listed.c_str()));
        EXPECT_TRUE(end.sendText(kLogPort, kEnd, unlisted.c_str()));
    }
    WSACleanup();
    lab->leaveClient();
    unsetenv(ctl::kDebugLogHostsSetting);
    unsetenv("VQ_SIP_LOCAL_IP");

    const auto atListed = receivedUntilEnd(*listedHost);
    const auto atUnlisted = receivedUntilEnd(*unlistedHost);
    EXPECT_TRUE(atUnlisted.empty()) << atUnlisted.size() << " datagrams, the first: " << atUnlisted[0].text;
    ASSERT_FALSE(atListed.empty());
    EXPECT_TRUE(holds(atListed, "IEProc: [REGISTER]---prepare to send register"));
    EXPECT_TRUE(holds(atListed, "IEProc: close sip success, PID= "));
    EXPECT_TRUE(holds(atListed, ">>> exit sip thread")) << "the SIP thread's own lines";
    EXPECT_FALSE(holds(atListed, "activeX HWD")) << "Init logged while the refused address was in place";
    EXPECT_FALSE(holds(atListed, "while logging is off"));
    for (const Datagram& d : atListed) {
        EXPECT_EQ(d.source, Lab::clientIp(0));
        EXPECT_EQ(d.text.find(kPassword), std::string::npos) << d.text;
    }
}

} // namespace
