// The suite's last test (a clean-up fixture CTest runs alone after every other test): no process
// started by this run of the suite is still alive. Every test binary marks what it starts with
// VQ_TEST_RUN (see TestMain.cpp); a marked process still running here outlived its test. Those
// that are ending anyway (a lab's guard taking its namespaces down) get a bounded moment; the
// rest are named, ended by their pid, and fail the test. Usage: vq_leftover_check [graceMs]
#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultGraceMs = 10000;

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// State and parent from /proc/<pid>/stat (the name in parentheses may hold spaces).
bool procStat(pid_t pid, char* state, pid_t* parent) {
    const std::string s = readAll("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = s.rfind(')');
    if (close == std::string::npos) return false;
    int ppid = 0;
    if (std::sscanf(s.c_str() + close + 1, " %c %d", state, &ppid) != 2) return false;
    *parent = ppid;
    return true;
}

std::set<pid_t> ancestors() {
    std::set<pid_t> out;
    for (pid_t p = ::getpid(); p > 1 && out.insert(p).second;) {
        char st = 0;
        pid_t parent = 0;
        if (!procStat(p, &st, &parent)) break;
        p = parent;
    }
    return out;
}

std::vector<pid_t> marked(const std::string& entry, const std::set<pid_t>& skip) {
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end || skip.count(static_cast<pid_t>(pid))) continue;
        char st = 0;
        pid_t parent = 0;
        if (!procStat(static_cast<pid_t>(pid), &st, &parent) || st == 'Z' || st == 'X') continue;
        const std::string env = readAll("/proc/" + std::to_string(pid) + "/environ");
        for (size_t at = 0; at < env.size();) {
            const size_t nul = env.find('\0', at);
            const size_t len = (nul == std::string::npos ? env.size() : nul) - at;
            if (env.compare(at, len, entry) == 0) {
                out.push_back(static_cast<pid_t>(pid));
                break;
            }
            at += len + 1;
        }
    }
    ::closedir(d);
    return out;
}

std::string describe(pid_t pid) {
    std::string cmd = readAll("/proc/" + std::to_string(pid) + "/cmdline");
    for (char& c : cmd)
        if (c == '\0') c = ' ';
    if (cmd.size() > 200) cmd = cmd.substr(0, 200) + "...";
    return std::to_string(pid) + " " + cmd;
}

} // namespace

int main(int argc, char** argv) {
    const int graceMs = argc > 1 ? std::atoi(argv[1]) : kDefaultGraceMs;
    const char* run = std::getenv("VQ_TEST_RUN");
    const std::string entry = "VQ_TEST_RUN=" + (run ? std::string(run) : std::to_string(::getppid()));
    const std::set<pid_t> skip = ancestors();

    std::vector<pid_t> left = marked(entry, skip);
    // Wait for those that are on their way out: each pidfd turns readable when its process ends.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (!left.empty() && std::chrono::steady_clock::now() < end) {
        std::vector<pollfd> fds;
        for (pid_t p : left) {
            const int fd = static_cast<int>(::syscall(SYS_pidfd_open, p, 0));
            if (fd >= 0) fds.push_back({fd, POLLIN, 0});
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (!fds.empty()) ::poll(fds.data(), fds.size(), static_cast<int>(std::max<int64_t>(ms.count(), 0)));
        for (const pollfd& f : fds)
            ::close(f.fd);
        left = marked(entry, skip);
        if (fds.empty()) break;
    }
    if (left.empty()) {
        std::printf("no process of this test run is left\n");
        return 0;
    }
    std::printf("processes started by this test run are still alive:\n");
    for (pid_t p : left)
        std::printf("  %s\n", describe(p).c_str());
    for (pid_t p : left)
        ::kill(p, SIGKILL);
    return 1;
}
