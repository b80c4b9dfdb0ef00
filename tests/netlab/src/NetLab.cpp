/*
 * Drives the netlab.sh script and iproute2's "ip netns exec" to give a test its lab. Creation runs
 * the script's "up", takes the lab's id from its last output line and keeps the write end of a
 * pipe whose read end went to the script; that id then names each namespace that commands, peers
 * and the impairer run in. Entering the client namespace changes the calling thread alone, so
 * entering and leaving belong on one thread. Impaired links and NAT are set up by shell commands
 * in the gateway namespace. Objects handed out own their child processes and end them when
 * destroyed.
 */
#include "netlab/NetLab.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>

#include "testsupport/TestData.h"

#ifndef VQ_NETLAB_SCRIPT
#error "VQ_NETLAB_SCRIPT must name tests/netlab/netlab.sh"
#endif

namespace vq::netlab {
namespace {

using vq::test::ChildProcess;

// Builds a locally administered unicast address (first octet 02) from three numbers, so equal
// arguments give equal addresses in each lab. The masks keep each part to two hex digits. Camera 1
// of subnet 1 is mac(1, 2, 21) and gives "02:51:01:02:00:15".
std::string mac(int subnet, int role, int host) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "02:51:%02x:%02x:00:%02x", subnet & 0xff, role & 0xff, host & 0xff);
    return buf;
}

} // namespace

Process::Process(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}

Process::~Process() {
    stop();
}

pid_t Process::pid() const {
    return child_ ? child_->pid() : -1;
}

bool Process::readLine(std::string& line, int timeoutMs) {
    return child_ && child_->nextLine(line, timeoutMs);
}

// The time-out covers the whole search, not each line: every read gets only what is left until the
// deadline. Lines that do not match are consumed, so a later call cannot find them. The loop count
// bounds the work against a process that never stops writing.
bool Process::waitFor(const std::string& text, int timeoutMs, std::string* lineOut) {
    const long long deadline = vq::test::nowMs() + timeoutMs;
    std::string line;
    for (int guard = 0; guard < 100000; ++guard) {
        const long long left = deadline - vq::test::nowMs();
        if (left < 0 || !readLine(line, static_cast<int>(left))) return false;
        if (line.find(text) != std::string::npos) {
            if (lineOut) *lineOut = line;
            return true;
        }
    }
    return false;
}

// Once the deadline has passed it still reads with a time-out of 0, so lines already waiting are
// collected even with waitMs 0. The first read that yields nothing ends it.
std::vector<std::string> Process::drainLines(int waitMs) {
    std::vector<std::string> lines;
    std::string line;
    const long long deadline = vq::test::nowMs() + waitMs;
    for (int guard = 0; guard < 100000; ++guard) {
        const long long left = deadline - vq::test::nowMs();
        if (!readLine(line, left > 0 ? static_cast<int>(left) : 0)) break;
        lines.push_back(line);
    }
    return lines;
}

// Unlike drainLines, this gives up as soon as the deadline is reached, even if lines are waiting;
// waitMs 0 therefore returns nothing. A count of 0 returns at once without consuming a line.
std::vector<std::string> Process::linesWith(const std::string& text, size_t count, int waitMs) {
    std::vector<std::string> lines;
    std::string line;
    const long long deadline = vq::test::nowMs() + waitMs;
    for (int guard = 0; guard < 100000 && lines.size() < count; ++guard) {
        const long long left = deadline - vq::test::nowMs();
        if (left <= 0 || !readLine(line, static_cast<int>(left))) break;
        if (line.find(text) != std::string::npos) lines.push_back(line);
    }
    return lines;
}

// Dropping child_ is what makes running() false and pid() -1 afterwards. The exit code is handed
// out once: a second call, such as the destructor's after an explicit stop, returns -1 and does
// nothing.
int Process::stop() {
    if (!child_) return -1;
    const int code = child_->stop();
    child_.reset();
    return code;
}

std::unique_ptr<Lab> Lab::create(const Options& options, std::string* whyNot) {
    auto fail = [&](const std::string& why) -> std::unique_ptr<Lab> {
        if (whyNot) *whyNot = why;
        return nullptr;
    };
    if (geteuid() != 0) return fail("the network lab needs root");
    if (access("/proc/thread-self/ns/net", R_OK) != 0) return fail("no network namespaces here");

    // `up --guard` hands the read end of this pipe to a guard before it makes the first namespace.
    // Its only writer is this process (close-on-exec, so no child holds it): when this process ends
    // in any way, also while the lab is being made, the guard takes the lab down.
    int guardPipe[2];
    if (pipe2(guardPipe, O_CLOEXEC) != 0) return fail("no pipe for the lab's guard");
    std::vector<std::string> argv = {VQ_NETLAB_SCRIPT,
                                     "up",
                                     "--guard",
                                     "--owner",
                                     std::to_string(getpid()),
                                     "--cameras",
                                     std::to_string(options.camerasPerSubnet),
                                     "--ifnames",
                                     options.ifname0 + "," + options.ifname1};
    if (options.wan) argv.push_back("--wan");
    // The last line is the lab's id; anything else is the script's complaint, and becomes the reason.
    ChildProcess up;
    ChildProcess::Options o;
    o.output = ChildProcess::Output::Lines;
    o.keepStderr = false;
    o.stdinFd = guardPipe[0];
    const bool started = up.start(argv, o);
    // The script has its own copy of the read end as standard input; this process needs only the
    // write end.
    close(guardPipe[0]);
    if (!started) {
        close(guardPipe[1]);
        return fail("cannot run netlab.sh");
    }
    const int status = up.wait(60000);
    up.stop();
    std::string out;
    for (const std::string& line : up.lines())
        if (!line.empty()) out = line;
    // The id becomes part of namespace names and of later commands, so only lower-case hex digits
    // are accepted. An error message printed as the last line fails this test and is reported as
    // the reason instead.
    if (status != 0 || out.empty() || out.find_first_not_of("0123456789abcdef") != std::string::npos) {
        close(guardPipe[1]); // the guard removes whatever a stopped `up` left
        std::string text = up.text();
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return fail("netlab.sh up failed (" +
                    (status < 0 ? std::string("did not end in time") : "exit " + std::to_string(status)) +
                    (text.empty() ? std::string(")") : "): " + text));
    }

    // The constructor is private, which std::make_unique cannot reach.
    std::unique_ptr<Lab> lab(new Lab);
    lab->id_ = out;
    lab->options_ = options;
    // The lab owns the write end from here on, and its destructor closes it.
    lab->guardFd_ = guardPipe[1];
    return lab;
}

// The order matters. The thread first goes back to its home namespace, so it does not stay in one
// that is being deleted. The script then takes the lab down while the guard's pipe is still open;
// closing the pipe earlier would set the guard to the same work at the same time.
Lab::~Lab() {
    leaveClient();
    if (!id_.empty()) {
        ChildProcess::run({VQ_NETLAB_SCRIPT, "down", id_}, 20000, nullptr, false);
    }
    if (guardFd_ >= 0) close(guardFd_);
}

std::string Lab::ns(const std::string& role) const {
    return "vq-" + id_ + "-" + role;
}

std::string Lab::clientMac(int subnet) {
    return mac(subnet, 0, 10);
}
std::string Lab::gatewayMac(int subnet) {
    return mac(subnet, 1, 1);
}
std::string Lab::cameraMac(int subnet, int index) {
    return mac(subnet, 2, 20 + index);
}

// Remembers the thread's present namespace before switching, since that descriptor is the way
// back. The entered_ flag belongs to the Lab, not to a thread, so a second call returns true
// without switching anything.
bool Lab::enterClient() {
    if (entered_) return true;
    if (homeNsFd_ < 0) homeNsFd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (homeNsFd_ < 0) return false;
    std::string path = "/run/netns/" + ns("client");
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = setns(fd, CLONE_NEWNET) == 0;
    // The thread's membership keeps the namespace alive, so the descriptor is no longer needed.
    close(fd);
    entered_ = ok;
    return ok;
}

// Does nothing when the client namespace was not entered, so the destructor can call it every
// time. Closing the home descriptor makes the next enterClient record the namespace afresh.
void Lab::leaveClient() {
    if (entered_ && homeNsFd_ >= 0) setns(homeNsFd_, CLONE_NEWNET);
    entered_ = false;
    if (homeNsFd_ >= 0) {
        close(homeNsFd_);
        homeNsFd_ = -1;
    }
}

int Lab::run(const std::string& role, const std::string& shellCommand, std::string* out, int timeoutMs) {
    const int code =
        ChildProcess::run({"ip", "netns", "exec", ns(role), "sh", "-c", shellCommand}, timeoutMs, out, false);
    // A shell reports a command ended by a signal as 128 plus the signal number, so such an end
    // comes back as -1. Codes up to 127, which is "command not found", pass unchanged.
    return code > 127 ? -1 : code;
}

// The arguments go to the program as they are, with no shell between, so they need no quoting, and
// wildcards or variables in them are not expanded.
std::unique_ptr<Process> Lab::spawn(const std::string& role, const std::vector<std::string>& argv) {
    std::vector<std::string> full = {"ip", "netns", "exec", ns(role)};
    full.insert(full.end(), argv.begin(), argv.end());
    auto child = std::make_unique<ChildProcess>();
    ChildProcess::Options o;
    o.output = ChildProcess::Output::Lines; // peers' diagnostics (stderr) stay visible in the test's output
    if (!child->start(full, o)) return nullptr;
    return std::make_unique<Process>(std::move(child));
}

// Takes ownership of commandFd, the write end of the impairer's standard input.
ImpairedLink::ImpairedLink(std::unique_ptr<ChildProcess> relay, int commandFd, std::string framesPath,
                           std::vector<std::string> restore)
    : relay_(std::move(relay)), commandFd_(commandFd), framesPath_(std::move(framesPath)),
      restore_(std::move(restore)) {}

// The impairer is asked to end by closing its input, given 2 s, and stopped if need be before the
// ports it works on are rearranged.
ImpairedLink::~ImpairedLink() {
    if (commandFd_ >= 0) close(commandFd_); // the impairer ends at the end of its input
    if (relay_) {
        relay_->wait(2000);
        relay_->stop(2000);
    }
    // The camera's port back on its bridge (the lab may be gone already: nothing to do then).
    if (!restore_.empty()) ChildProcess::run(restore_, 10000, nullptr, false);
}

bool ImpairedLink::set(const Impairment& m) {
    char line[160];
    const int n = std::snprintf(line, sizeof line, "set %.6f %.6f %.6f %.3f %.3f %u\n", m.loss, m.duplicate, m.reorder,
                                m.delayMs, m.jitterMs, m.seed);
    return n > 0 && write(commandFd_, line, size_t(n)) == n;
}

// Output lines that are not a full STATS answer are passed over, with up to 2 s of waiting for
// each line. The caller's array is written only after all five numbers were read.
bool ImpairedLink::counters(std::uint64_t out[5]) {
    if (write(commandFd_, "stats\n", 6) != 6) return false;
    std::string line;
    unsigned long long v[5];
    for (int guard = 0; guard < 100; ++guard) {
        if (!relay_->nextLine(line, 2000)) return false;
        if (std::sscanf(line.c_str(), "STATS %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4]) == 5) {
            for (int k = 0; k < 5; ++k)
                out[k] = v[k];
            return true;
        }
    }
    return false;
}

std::unique_ptr<ImpairedLink> Lab::impairCamera(int subnet, int index, int payloadType, const std::string& framesPath,
                                                std::string* why) {
    auto fail = [&](const std::string& what) -> std::unique_ptr<ImpairedLink> {
        if (why) *why = what;
        return nullptr;
    };
    // Camera 0 of subnet 1 gives port "k10", the pair "x10" and "y10", and bridge "br1". Its
    // frames then go from k10 through the impairer to x10, across the pair to y10 and so onto br1.
    const std::string tag = std::to_string(subnet) + std::to_string(index);
    const std::string port = "k" + tag, inner = "x" + tag, outer = "y" + tag, bridge = "br" + std::to_string(subnet);
    std::string out;
    // The camera's port leaves its bridge; a new pair's outer end takes its place there.
    if (run("sw",
            "ip link set " + port + " nomaster && ip link add " + inner + " type veth peer name " + outer +
                " && ip link set " + outer + " master " + bridge + " && ip link set " + inner + " up && ip link set " +
                outer + " up && for i in $(seq 100); do ip -o link show " + outer +
                " | grep -q 'state UP' && exit 0; sleep 0.05; done; exit 1",
            &out) != 0)
        return fail("the impaired link could not be made: " + out);
    // Close-on-exec keeps the write end out of other child processes; a copy held there would keep
    // the impairer from seeing the end of its input.
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return fail("no pipe");
    auto relay = std::make_unique<ChildProcess>();
    ChildProcess::Options o;
    o.output = ChildProcess::Output::Lines;
    o.stdinFd = pipeFds[0];
    const bool started = relay->start({"ip", "netns", "exec", ns("sw"), VQ_NETLAB_IMPAIR, port, inner, "--frames-pt",
                                       std::to_string(payloadType), "--frames", framesPath},
                                      o);
    close(pipeFds[0]);
    std::string line;
    // READY must be the first line. The impairer prints it once both ports are open, so frames
    // pass from here on.
    if (!started || !relay->nextLine(line, 10000) || line != "READY") {
        close(pipeFds[1]);
        return fail("the link impairer did not start: " + line);
    }
    // Deleting the inner end removes its peer from the bridge as well, as a veth pair exists only
    // as a whole; then the camera's port takes its old place.
    return std::make_unique<ImpairedLink>(
        std::move(relay), pipeFds[1], framesPath,
        std::vector<std::string>{"ip", "netns", "exec", ns("sw"), "sh", "-c",
                                 "ip link del " + inner + " && ip link set " + port + " master " + bridge});
}

// The quoted EOF keeps the shell from expanding anything in the rules. The /16 covers both client
// subnets. Call it once per lab: a second call appends its rule behind the first, which goes on
// deciding.
bool Lab::masqueradeTowardsWan(const std::string& statement, std::string* out) {
    const std::string rules = "nft -f - <<'EOF'\n"
                              "add table ip vqnat\n"
                              "add chain ip vqnat post { type nat hook postrouting priority 100 ; }\n"
                              "add rule ip vqnat post oifname \"up0\" ip saddr 10.77.0.0/16 " +
                              statement + "\nEOF\n";
    return run("sw", rules, out) == 0;
}

std::unique_ptr<vq::test::Stund> Lab::startWanStund(std::string* out) {
    // The second address must exist before stund can bind to it. Adding it again fails, so a
    // second call in the same lab returns null.
    if (run("wan", "ip addr add " + wanIp2() + "/24 dev eth0", out) != 0) return nullptr;
    auto stund = std::make_unique<vq::test::Stund>(wanIp(), wanIp2(),
                                                   std::vector<std::string>{"ip", "netns", "exec", ns("wan")});
    // Ready once it holds its four sockets in the wan namespace (bounded).
    if (!stund->startAt(3478, 3479)) return nullptr;
    return stund;
}

std::string sourcePath(const std::string& relative) {
    return vq::test::sourcePath(relative);
}

bool labPossible() {
    return geteuid() == 0;
}

// The skip and assert macros return from this function only, which is why the caller has to check
// the outcome itself. The lab is stored in nat before the later steps, so it is still taken down
// with nat when one of them fails.
void startNatLab(const std::string& statement, NatLab* nat) {
    if (!std::filesystem::exists("/usr/sbin/nft")) GTEST_SKIP() << "NAT tests skipped: nftables (nft) is missing";
    Options opt;
    opt.camerasPerSubnet = 0;
    opt.wan = true;
    std::string why;
    nat->lab = Lab::create(opt, &why);
    VQ_REQUIRE_LAB(nat->lab, why);

    std::string out;
    ASSERT_TRUE(nat->lab->masqueradeTowardsWan(statement, &out)) << out;
    nat->stund = nat->lab->startWanStund(&out);
    ASSERT_TRUE(nat->stund) << "stund in the lab did not come up: " << out;
}

} // namespace vq::netlab
