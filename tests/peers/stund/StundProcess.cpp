/*
 * Runs outside programs as child processes for the tests and makes sure they end. A Stund object
 * picks ports, spawns the server and sends it Binding Requests until both addresses reply, while
 * runCaptured spawns a program, gathers its output and turns its end into an exit status. Both end
 * a child that must go with SIGTERM and then SIGKILL, and reap it. In Stund, pid_ is the shared
 * state: above zero it names a child not yet reaped, and -1 means there is nothing to signal or
 * wait for.
 */
#include "StundProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/Clock.h"
#include "foundation/Random.h"

extern char** environ;

namespace vq::stun::testing {

namespace {

uint32_t parseIp(const std::string& s) {
    in_addr a{};
    inet_pton(AF_INET, s.c_str(), &a);
    return ntohl(a.s_addr);
}

// The pointers borrow the strings' own storage, so argv must stay alive and unchanged until the
// spawn call returns. The closing null marks the end of the list for exec.
std::vector<char*> cArgv(const std::vector<std::string>& argv) {
    std::vector<char*> v;
    for (const auto& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

// Waits up to timeoutMs for the child to end; true when it did (status in *status).
bool waitExit(pid_t pid, int timeoutMs, int* status) {
    int64_t end = monotonicMs() + timeoutMs;
    // A pidfd becomes readable when the child ends, so the wait needs no polling steps.
    int pfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool done = false;
    while (!done) {
        pid_t r = waitpid(pid, status, WNOHANG);
        // An error such as ECHILD also counts as ended, so a child that is already reaped doesn't
        // use up the whole timeout.
        if (r == pid || (r < 0 && errno != EINTR)) {
            done = true;
            break;
        }
        int64_t left = end - monotonicMs();
        if (left <= 0) break;
        pollfd p{pfd, POLLIN, 0};
        // Without a pidfd this poll has no descriptors and is just a sleep of at most 10 ms, after
        // which waitpid looks again.
        poll(pfd >= 0 ? &p : nullptr, pfd >= 0 ? 1 : 0, static_cast<int>(pfd >= 0 ? left : std::min<int64_t>(left, 10)));
    }
    if (pfd >= 0) close(pfd);
    return done;
}

void killAndReap(pid_t pid) {
    int st = 0;
    kill(pid, SIGTERM);
    if (!waitExit(pid, 2000, &st)) {
        kill(pid, SIGKILL);
        waitExit(pid, 2000, &st);
    }
}

} // namespace

// The port in sa stays zero, so the kernel picks a free one at bind and getsockname reads it back.
// Closing the socket releases the port again; 0 means that a step failed.
uint16_t freeUdpPort(const char* ip) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return 0;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    inet_pton(AF_INET, ip, &sa.sin_addr);
    uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
        socklen_t len = sizeof sa;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0) port = ntohs(sa.sin_port);
    }
    close(fd);
    return port;
}

bool answers(const StunAddress& a, int timeoutMs) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    TransactionId tid{};
    randomBytes(tid.data(), tid.size());
    std::vector<uint8_t> req = encodeBindingRequest(tid, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(a.port);
    to.sin_addr.s_addr = htonl(a.ip);
    bool ok = false;
    int64_t end = monotonicMs() + timeoutMs;
    int64_t nextSend = 0;
    while (!ok) {
        int64_t now = monotonicMs();
        if (now >= end) break;
        if (now >= nextSend) {
            // UDP may lose a request and the server may not be listening yet, so the same request
            // goes out again every 50 ms until the deadline.
            sendto(fd, req.data(), req.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            nextSend = now + 50;
        }
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(std::min<int64_t>(nextSend, end) - now)) > 0) {
            uint8_t buf[kMaxMessageSize];
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            StunMessage m;
            // Only a reply carrying this call's random transaction id counts; a late answer to an
            // earlier probe or a stray datagram leaves the loop waiting.
            if (n > 0 && decodeStunMessage(buf, static_cast<size_t>(n), &m) == StunParseError::Ok && m.tid == tid)
                ok = true;
        }
    }
    close(fd);
    return ok;
}

Stund::Stund(std::string primaryIp, std::string alternateIp, std::vector<std::string> prefix)
    : ip1_(std::move(primaryIp)), ip2_(std::move(alternateIp)), prefix_(std::move(prefix)) {}

Stund::~Stund() { stop(); }

bool Stund::launch(uint16_t port, uint16_t altPort, bool waitReady) {
    std::vector<std::string> argv = prefix_;
    for (const char* w : {"/usr/sbin/stund", "-h"}) argv.emplace_back(w);
    argv.push_back(ip1_);
    argv.emplace_back("-a");
    argv.push_back(ip2_);
    argv.emplace_back("-p");
    argv.push_back(std::to_string(port));
    argv.emplace_back("-o");
    argv.push_back(std::to_string(altPort));
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> av = cArgv(argv);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return false;
    pid_ = pid;
    primary_ = StunAddress{parseIp(ip1_), port};
    alternate_ = StunAddress{parseIp(ip2_), altPort};
    if (!waitReady) return true;
    // Ready when both addresses answer; a bind clash ends stund, which the exit check notices.
    int64_t end = monotonicMs() + 3000;
    while (monotonicMs() < end) {
        int st = 0;
        // This waitpid reaps the child, so pid_ must be cleared with it: the system may give the
        // number to another process, which stop would then signal.
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        // The alternate address is asked only once the primary has answered, so a silent pass
        // takes about 100 ms before the exit check runs again.
        if (answers(primary_, 100) && answers(alternate_, 100)) return true;
    }
    stop();
    return false;
}

bool Stund::start() {
    if (pid_ > 0) return true;
    for (int attempt = 0; attempt < 5; ++attempt) {
        uint16_t p = freeUdpPort(ip1_.c_str());
        uint16_t o = freeUdpPort(ip1_.c_str());
        // The first probe's socket is closed before the second one binds, so both can return the
        // same port. Such a pair uses up one of the five attempts.
        if (p == 0 || o == 0 || p == o) continue;
        if (launch(p, o, true)) return true;
    }
    return false;
}

bool Stund::startAt(uint16_t port, uint16_t altPort) { return pid_ > 0 || launch(port, altPort, false); }

// Asking also reaps a child that has ended, so later calls return false and stop has nothing left
// to kill.
bool Stund::running() {
    int st = 0;
    if (pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
}

void Stund::stop() {
    if (pid_ > 0) killAndReap(pid_);
    pid_ = -1;
}

int runCaptured(const std::vector<std::string>& argv, int timeoutMs, std::string* out) {
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copies made as descriptors 1 and 2 stay open across exec, while both original pipe ends
    // close there because of O_CLOEXEC.
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
    posix_spawn_file_actions_adddup2(&fa, pipefd[1], 2);
    std::vector<char*> av = cArgv(argv);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its own write end, or read would never report end of file after the
    // child closes its output.
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return -1;
    }
    int64_t end = monotonicMs() + timeoutMs;
    bool overran = false;
    char buf[4096];
    while (true) {
        int64_t left = end - monotonicMs();
        if (left <= 0) {
            overran = true;
            break;
        }
        pollfd p{pipefd[0], POLLIN, 0};
        int pr = poll(&p, 1, static_cast<int>(left));
        if (pr < 0 && errno == EINTR) continue;
        if (pr <= 0) continue;
        ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n <= 0) break; // the child closed its output
        // The size is checked before the append, so *out can pass 1 MiB by up to 4095 bytes. Later
        // output is still read but dropped, which keeps the child from blocking on a full pipe.
        if (out && out->size() < (1u << 20)) out->append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    if (overran) {
        killAndReap(pid);
        return -1;
    }
    int st = 0;
    // Closed output doesn't mean the child has exited, so it gets up to 2 seconds more, on top of
    // timeoutMs.
    if (!waitExit(pid, 2000, &st)) {
        killAndReap(pid);
        return -1;
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

} // namespace vq::stun::testing
