/*
 * Runs a program in a process group of its own and follows it until that group is gone. start
 * spawns it and, for Output::Lines, a reader thread that files the pipe's bytes under mu_; the
 * waiting calls sleep on cv_ until the thread files more or sets eof_. Two eventfds steer the
 * reader: wakeFd_ ends it and syncFd_ asks it to catch up. Only stop clears pid_, so it has to
 * come before another start on the same object.
 */
#include "testsupport/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string_view>

#include "testsupport/TestData.h"
#include "testsupport/Udp.h"

extern char** environ;

namespace vq::test {

namespace {

constexpr size_t kTextLimit = 1u << 20;

// Uses the shell's numbering, so a program killed by SIGKILL (9) gives 137. Real results are never
// negative, which leaves -1 free for "no result".
int exitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Members of a stopped group whose parent ended before them become children of the test (not of
// init), so that they too are reaped here and none outlives the stop as a zombie.
void becomeSubreaper() {
    static const bool once = [] { return ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }();
    (void)once;
}

// Reaps what is left of group pgid (members the test inherited as their parents ended) until none
// is left, at most timeoutMs.
void reapGroup(pid_t pgid, int timeoutMs) {
    const int64_t end = nowMs() + timeoutMs;
    for (;;) {
        // A negative pid makes waitpid take any child in that group, and WNOHANG returns at once
        // when none has ended.
        while (::waitpid(-pgid, nullptr, WNOHANG) > 0) {
        }
        // Signal 0 only tests whether the group exists. An unreaped zombie still counts as a
        // member, so ESRCH comes only after the last one is reaped.
        if (::kill(-pgid, 0) != 0 && errno == ESRCH) return;
        if (nowMs() >= end) return;
        ::poll(nullptr, 0, 5); // members are being killed; nothing signals their end to us
    }
}

} // namespace

int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ChildProcess::~ChildProcess() {
    stop();
}

bool ChildProcess::start(const std::vector<std::string>& argv, const Options& options) {
    // Refused even when the earlier program has already ended, since its group and descriptors are
    // held until stop.
    if (pid_ > 0 || argv.empty()) return false;
    becomeSubreaper();
    options_ = options;
    ended_ = false;
    code_ = -1;
    {
        std::lock_guard<std::mutex> lk(mu_);
        lines_.clear();
        partial_.clear();
        text_.clear();
        cursor_ = 0;
        eof_ = false;
        syncDone_ = 0;
    }

    int pipeFd[2] = {-1, -1};
    if (options.output == Output::Lines && ::pipe2(pipeFd, O_CLOEXEC) != 0) return false;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (options.stdinFd >= 0)
        posix_spawn_file_actions_adddup2(&fa, options.stdinFd, 0);
    else
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    switch (options.output) {
    case Output::Discard:
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        // File actions run in the order they are added, so descriptor 1 must already be redirected
        // when 2 becomes its copy.
        if (!options.keepStderr) posix_spawn_file_actions_adddup2(&fa, 1, 2);
        break;
    case Output::File:
        posix_spawn_file_actions_addopen(&fa, 1, options.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        break;
    case Output::Lines:
        posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 1);
        if (!options.keepStderr) posix_spawn_file_actions_adddup2(&fa, pipeFd[1], 2);
        break;
    }
    // The child holds none of the test's descriptors (sockets, a lab guard's pipe).
    posix_spawn_file_actions_addclosefrom_np(&fa, 3);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With group 0 the child leads a new group whose id is its pid, so a signal to -pid_ reaches
    // its workers but not the test. Blocked and ignored signals would otherwise pass through exec
    // and could keep SIGTERM from ending it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);

    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        // Names are compared up to and including '=', so an own entry "A=1" replaces an inherited
        // "A=2" but leaves "AB=2" alone.
        bool replaced = false;
        for (const auto& own : options.environment)
            replaced |= entry.substr(0, entry.find('=') + 1) == std::string_view(own).substr(0, own.find('=') + 1);
        if (!replaced) env.push_back(*e);
    }
    for (const auto& own : options.environment)
        env.push_back(const_cast<char*>(own.c_str()));
    env.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, args[0], &fa, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The test must give up its own write end, or the reader would never see end of file after the
    // child's copies close.
    if (pipeFd[1] >= 0) ::close(pipeFd[1]);
    if (rc != 0) {
        if (pipeFd[0] >= 0) ::close(pipeFd[0]);
        return false;
    }
    pid_ = pid;
    // When no pidfd can be had this is -1, and wait falls back to looking every 5 ms.
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (options.output == Output::Lines) {
        outFd_ = pipeFd[0];
        wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
        syncFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        syncAsked_ = 0;
        reader_ = std::thread([this] { readLoop(); });
    }
    return true;
}

bool ChildProcess::reapLeader(int* code) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        *code = exitCode(status);
        return true;
    }
    // The status was already collected elsewhere, for instance by reapGroup. Reporting an end with
    // code -1 keeps callers from waiting for it forever.
    if (r < 0 && errno == ECHILD) {
        *code = -1;
        return true;
    }
    return false;
}

// Asking also reaps: the first call after the end stores the code in code_. From then on ended_
// prevents another waitpid on a pid the system may have given to a new process.
bool ChildProcess::running() {
    if (pid_ <= 0 || ended_) return false;
    if (reapLeader(&code_)) ended_ = true;
    return !ended_;
}

// Returns -1 when time runs out and leaves the program running, so a timeout of 0 is a plain check
// for its exit code.
int ChildProcess::wait(int timeoutMs) {
    if (pid_ <= 0) return -1;
    const int64_t end = nowMs() + timeoutMs;
    while (running()) {
        const int64_t left = end - nowMs();
        if (left <= 0) return -1;
        // The pidfd turns readable when the program ends.
        pollfd p{pidfd_, POLLIN, 0};
        if (pidfd_ >= 0)
            ::poll(&p, 1, static_cast<int>(left));
        else
            ::poll(nullptr, 0, static_cast<int>(std::min<int64_t>(left, 5)));
    }
    return code_;
}

// Ends the group in steps: SIGTERM, up to graceMs for the leader, then SIGKILL for what remains. A
// program that ignores SIGTERM thus normally gives 137, while one that had already ended keeps its
// own code. Calling it again is harmless and returns -1.
int ChildProcess::stop(int graceMs) {
    if (pid_ <= 0) return -1;
    int code = -1;
    const pid_t group = pid_;
    if (running()) {
        ::kill(-group, SIGTERM);
        code = wait(graceMs);
    } else {
        code = code_;
    }
    // Whatever of the group is left (the leader, or workers that outlived it) ends now.
    if (::kill(-group, 0) == 0) {
        ::kill(-group, SIGKILL);
        if (code < 0) code = wait(graceMs);
    }
    reapGroup(group, graceMs);
    // If reapGroup took the leader's status, this call meets ECHILD and still marks the program as
    // ended.
    if (!ended_) running();
    // Comes after the kills so that the reader's last pass finds what the group wrote before it
    // died. The filed lines and text stay readable until the next start.
    stopReader();
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    pid_ = -1;
    return code;
}

// Looks at least once, even with a timeout of 0. The port has to be held by the started process
// itself, as the check is made against pid_.
bool ChildProcess::waitUdpBound(uint16_t port, int timeoutMs, const char* ip) {
    const int64_t end = nowMs() + timeoutMs;
    for (;;) {
        if (!running()) return false;
        if (udpPortHeldBy(pid_, port, ip)) return true;
        const int64_t left = end - nowMs();
        if (left <= 0) return false;
        // Nothing tells us of a bind: look again soon, or at once when the program ends.
        pollfd p{pidfd_, POLLIN, 0};
        ::poll(pidfd_ >= 0 ? &p : nullptr, pidfd_ >= 0 ? 1 : 0, static_cast<int>(std::min<int64_t>(left, 5)));
    }
}

// Log files are read afresh on each call. With Output::Discard nothing is ever filed, so the
// result is empty.
std::string ChildProcess::output() const {
    return options_.output == Output::File ? readFile(options_.logPath) : text();
}

std::vector<std::string> ChildProcess::outputLines(const std::string& marker) const {
    std::vector<std::string> out;
    std::istringstream in(output());
    std::string l;
    while (std::getline(in, l))
        if (l.find(marker) != std::string::npos) out.push_back(l);
    return out;
}

void ChildProcess::readLoop() {
    char buf[4096];
    // Each wake-up reads the pipe empty, so a catch-up request is answered with all it held.
    ::fcntl(outFd_, F_SETFL, ::fcntl(outFd_, F_GETFL) | O_NONBLOCK);
    for (;;) {
        pollfd p[3] = {{outFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}, {syncFd_, POLLIN, 0}};
        if (::poll(p, 3, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // Every writer is gone: take what the pipe still holds and end.
        const bool ending = (p[1].revents & POLLIN) != 0;
        uint64_t asked = 0;
        if (p[2].revents & POLLIN) {
            uint64_t v = 0;
            // Reading resets the eventfd, so several requests may collapse into one wake-up. The
            // counter is loaded before the pipe is drained, so whatever was written before any
            // request it covers is read below.
            if (::read(syncFd_, &v, sizeof v) == sizeof v) asked = syncAsked_.load();
        }
        bool eof = false;
        for (;;) {
            const ssize_t n = ::read(outFd_, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break; // empty for now
            if (n <= 0) {
                eof = true;
                break;
            }
            std::lock_guard<std::mutex> lk(mu_);
            // The limit is tested before appending, so text_ can pass it by part of one read.
            // lines_ goes on growing regardless.
            if (text_.size() < kTextLimit) text_.append(buf, static_cast<size_t>(n));
            partial_.append(buf, static_cast<size_t>(n));
            // A read may stop in the middle of a line: "ab\ncd" files "ab" and keeps "cd" until
            // its newline arrives.
            for (size_t nl; (nl = partial_.find('\n')) != std::string::npos;) {
                lines_.push_back(partial_.substr(0, nl));
                partial_.erase(0, nl + 1);
            }
            cv_.notify_all();
        }
        if (asked != 0) {
            std::lock_guard<std::mutex> lk(mu_);
            // One answer serves every request up to its number: when 4 is done, the caller holding
            // 3 is released too.
            syncDone_ = std::max(syncDone_, asked);
            cv_.notify_all();
        }
        // The wake-up ends the loop even without end of file, which would not come while some
        // process still held the write end.
        if (eof || ending) break;
    }
    std::lock_guard<std::mutex> lk(mu_);
    // A last line without a newline is filed as well, before eof_ tells waiters that nothing more
    // will come.
    if (!partial_.empty()) lines_.push_back(partial_);
    partial_.clear();
    eof_ = true;
    cv_.notify_all();
}

void ChildProcess::stopReader() {
    if (reader_.joinable()) {
        uint64_t one = 1;
        if (::write(wakeFd_, &one, sizeof one) < 0) {
        }
        // The thread polls and reads these descriptors, so they may be closed only once it has
        // ended.
        reader_.join();
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
    if (syncFd_ >= 0) ::close(syncFd_);
    outFd_ = wakeFd_ = syncFd_ = -1;
}

// Asks the reader to read the pipe empty and waits (at most 2 s) for its answer: every byte the
// child had written when the call began is then filed. A chatty child does not hold it up.
void ChildProcess::catchUp() const {
    if (syncFd_ < 0 || !reader_.joinable()) return;
    // The number is taken before the wake-up is written, so the reader that sees the wake-up also
    // sees a count of at least this one.
    const uint64_t mine = ++syncAsked_;
    const uint64_t one = 1;
    if (::write(syncFd_, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) return;
    std::unique_lock<std::mutex> lk(mu_);
    cv_.wait_for(lk, std::chrono::seconds(2), [&] { return eof_ || syncDone_ >= mine; });
}

std::vector<std::string> ChildProcess::lines() const {
    catchUp();
    std::lock_guard<std::mutex> lk(mu_);
    return lines_;
}

// Unlike lines and countLines this does not catch up first, so output still in the pipe may be
// absent while the child runs.
std::string ChildProcess::text() const {
    std::lock_guard<std::mutex> lk(mu_);
    return text_;
}

// pred runs with mu_ held, here and in the waiting calls, so it must not call methods of this
// object that lock it.
size_t ChildProcess::countLines(const std::function<bool(const std::string&)>& pred) const {
    catchUp();
    std::lock_guard<std::mutex> lk(mu_);
    size_t n = 0;
    for (const auto& l : lines_)
        n += pred(l) ? 1 : 0;
    return n;
}

// Searches from the first line every time, so a line filed before the call also matches, and
// nextLine's position does not move. End of output stops the wait early with no result.
std::optional<std::string> ChildProcess::waitLine(const std::function<bool(const std::string&)>& pred, int timeoutMs) {
    std::unique_lock<std::mutex> lk(mu_);
    std::optional<std::string> hit;
    cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& l : lines_)
            if (pred(l)) {
                hit = l;
                return true;
            }
        return eof_;
    });
    return hit;
}

bool ChildProcess::waitLineCount(const std::function<bool(const std::string&)>& pred, size_t n, int timeoutMs) {
    std::unique_lock<std::mutex> lk(mu_);
    auto count = [&] {
        size_t k = 0;
        for (const auto& l : lines_)
            k += pred(l) ? 1 : 0;
        return k;
    };
    cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return count() >= n || eof_; });
    // Counted again because the wait may also have ended by time or end of output.
    return count() >= n;
}

// Hands out each line once, in order, through cursor_. Lines left after end of output are still
// delivered before it returns false.
bool ChildProcess::nextLine(std::string& line, int timeoutMs) {
    std::unique_lock<std::mutex> lk(mu_);
    if (!cv_.wait_for(lk, std::chrono::milliseconds(std::max(timeoutMs, 0)),
                      [&] { return cursor_ < lines_.size() || eof_; }) ||
        cursor_ >= lines_.size())
        return false;
    line = lines_[cursor_++];
    return true;
}

int ChildProcess::run(const std::vector<std::string>& argv, int timeoutMs, std::string* out, bool stderrToo) {
    ChildProcess p;
    Options o;
    o.output = Output::Lines;
    o.keepStderr = !stderrToo;
    if (!p.start(argv, o)) return -1;
    const int code = p.wait(timeoutMs);
    // stop joins the reader, so text is complete up to its limit when it is copied. After a
    // timeout the code stays -1, but out still gets what was written until then.
    p.stop();
    if (out) *out = p.text();
    return code;
}

} // namespace vq::test
