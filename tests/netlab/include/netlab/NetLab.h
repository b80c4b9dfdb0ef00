// The network lab from C++: a test makes a Lab, runs its client side inside the lab's client
// namespace, starts peers in the camera namespaces and lets the Lab's destructor take everything
// down. A guard process outside the test takes the lab down even when the test crashes or is
// killed. See tests/netlab/README.md.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.h"
#include "testsupport/Stund.h"

namespace vq::netlab {

struct Options {
    int camerasPerSubnet = 1;
    std::string ifname0 = "en0"; // the client's adapter names
    std::string ifname1 = "en1";
    bool wan = false; // a namespace "wan" behind the gateway namespace, forwarding on (NAT tests)
};

// A process started inside one of the lab's namespaces, in a process group of its own. Its stdout
// is readable line by line; stop() (and the destructor) ends its group and reaps it.
class Process {
public:
    explicit Process(std::unique_ptr<vq::test::ChildProcess> child);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const;
    // Next line of the process's stdout without its line break; false on time-out or end of output.
    bool readLine(std::string& line, int timeoutMs);
    // Reads lines until one contains `text` (true) or the time-out passes / output ends (false).
    bool waitFor(const std::string& text, int timeoutMs, std::string* lineOut = nullptr);
    // Every line that is already waiting (or arrives within waitMs).
    std::vector<std::string> drainLines(int waitMs);
    // The lines holding `text` that arrive within waitMs, stopping once `count` came; the other
    // lines are read and passed over.
    std::vector<std::string> linesWith(const std::string& text, size_t count, int waitMs);
    // SIGTERM, then SIGKILL after 2 s; returns its exit code (128 + signal when a signal ended it).
    int stop();
    bool running() const { return child_ != nullptr; }

private:
    std::unique_ptr<vq::test::ChildProcess> child_;
};

// What a camera's link does to the camera's IPv4 packets towards the lab.
struct Impairment {
    double loss = 0, duplicate = 0, reorder = 0; // rates 0..1; a reordered packet is held up to 20 ms
    double delayMs = 0, jitterMs = 0;            // the delay varies by up to the jitter, order kept
    unsigned seed = 1;
};

// A camera's port in the gateway namespace with a link impairer between it and its bridge (the
// kernel's netem may be missing). Per RTP frame of one payload type it writes a line "FRAME ssrc
// timestamp whole" to its frames file (whole: every packet left the link, in sequence, the first
// right after its predecessor). Its end puts the camera's port back on the bridge.
class ImpairedLink {
public:
    ImpairedLink(std::unique_ptr<vq::test::ChildProcess> relay, int commandFd, std::string framesPath,
                 std::vector<std::string> restore);
    ~ImpairedLink();
    ImpairedLink(const ImpairedLink&) = delete;
    ImpairedLink& operator=(const ImpairedLink&) = delete;
    bool set(const Impairment& impairment);
    const std::string& framesPath() const { return framesPath_; }
    // Packets from the camera in, out, dropped, duplicated and reordered so far; false without an answer.
    bool counters(std::uint64_t out[5]);

private:
    std::unique_ptr<vq::test::ChildProcess> relay_;
    int commandFd_ = -1;
    std::string framesPath_;
    std::vector<std::string> restore_; // puts the camera's port back on its bridge
};

class Lab {
public:
    // Creates a lab; null when that is impossible here (not root, no namespaces), with the reason.
    static std::unique_ptr<Lab> create(const Options& options, std::string* whyNot);
    static std::unique_ptr<Lab> create(std::string* whyNot) { return create(Options{}, whyNot); }
    ~Lab(); // leaves the client namespace if entered, stops the lab's processes, deletes it
    Lab(const Lab&) = delete;
    Lab& operator=(const Lab&) = delete;

    const std::string& id() const { return id_; }
    // Namespace name of a role: "client", "sw" (bridges and gateways), "cam<subnet>-<i>", "wan".
    std::string ns(const std::string& role) const;
    static std::string camera(int subnet, int index = 0) {
        return "cam" + std::to_string(subnet) + "-" + std::to_string(index);
    }

    // Addressing (the same in every lab). Subnet 0 is on the first adapter, 1 on the second.
    std::string ifname(int subnet) const { return subnet == 0 ? options_.ifname0 : options_.ifname1; }
    static std::string clientIp(int subnet) { return "10.77." + std::to_string(subnet) + ".10"; }
    static std::string gatewayIp(int subnet) { return "10.77." + std::to_string(subnet) + ".1"; }
    static std::string cameraIp(int subnet, int index = 0) {
        return "10.77." + std::to_string(subnet) + "." + std::to_string(20 + index);
    }
    static std::string mask() { return "255.255.255.0"; }
    static std::string wanIp() { return "10.77.9.2"; }
    static std::string wanIp2() { return "10.77.9.3"; }   // added by startWanStund
    static std::string uplinkIp() { return "10.77.9.1"; } // the gateway towards wan: a NAT's address
    // MAC addresses as lower-case "xx:xx:xx:xx:xx:xx".
    static std::string clientMac(int subnet);
    static std::string gatewayMac(int subnet);
    static std::string cameraMac(int subnet, int index = 0);

    // Moves the calling thread into the client namespace; sockets it opens afterwards, and threads
    // it starts afterwards, live there. leaveClient() returns to where it came from.
    bool enterClient();
    void leaveClient();

    // Runs a shell command inside a role's namespace and waits for it (bounded); returns its exit
    // status (-1 on failure to run) and its stdout in *out.
    int run(const std::string& role, const std::string& shellCommand, std::string* out = nullptr,
            int timeoutMs = 10000);
    // Starts argv inside a role's namespace; null on failure.
    std::unique_ptr<Process> spawn(const std::string& role, const std::vector<std::string>& argv);

    // Puts an impairer into camera (subnet, index)'s link (nothing impaired until set); its RTP
    // frames of payloadType are judged into framesPath. null with the reason.
    std::unique_ptr<ImpairedLink> impairCamera(int subnet, int index, int payloadType, const std::string& framesPath,
                                               std::string* why = nullptr);

    // NAT tests (Options::wan). The gateway masquerades the client's subnets as they leave towards
    // wan with the given nftables statement ("masquerade", "masquerade random"); false with nft's
    // output in *out.
    bool masqueradeTowardsWan(const std::string& statement, std::string* out = nullptr);
    // Debian's stund in wan on wanIp():3478 with wanIp2():3479 as its second address; null when it
    // did not come up. It stops with the returned object (or with the lab).
    std::unique_ptr<vq::test::Stund> startWanStund(std::string* out = nullptr);

private:
    Lab() = default;
    std::string id_;
    Options options_;
    int guardFd_ = -1;
    int homeNsFd_ = -1;
    bool entered_ = false;
};

// Absolute path of a file of the source tree (e.g. "tests/peers/camsim/camsim.py").
std::string sourcePath(const std::string& relative);

// Whether this process could make a lab at all: without root no lab can exist, so a lab test
// skips; as root a lab that cannot be made is a fault, and the test fails with the lab's error.
bool labPossible();

// A lab for NAT tests: no cameras, wan, the gateway masquerading the client's subnets with a
// statement, and stund running in wan.
struct NatLab {
    std::unique_ptr<Lab> lab;
    std::unique_ptr<vq::test::Stund> stund; // declared after the lab: it stops first
};
// For GoogleTest tests: makes a NatLab with the given masquerade statement. Skips without
// nftables (and, as VQ_REQUIRE_LAB, without root); fails when a step does not succeed. The caller
// wraps it in ASSERT_NO_FATAL_FAILURE and returns when the test IsSkipped().
void startNatLab(const std::string& statement, NatLab* nat);

} // namespace vq::netlab

// For GoogleTest tests (and SetUp functions): stops the test when `lab` is null, skipping it
// without root and failing it with `why` (the lab's error) as root.
#define VQ_REQUIRE_LAB(lab, why)                                                                                       \
    do {                                                                                                               \
        if (!(lab)) {                                                                                                  \
            if (!::vq::netlab::labPossible()) GTEST_SKIP() << (why);                                                   \
            FAIL() << "the network lab could not be made: " << (why);                                                  \
        }                                                                                                              \
    } while (0)
