/*
 * Runs one sipp process at a time as a SIP endpoint on loopback and gives a test its exit code and
 * logs. The constructor makes a temporary directory and picks a UDP port; start fills in a
 * scenario, stores it there and spawns sipp with its output in the same place. wait collects the
 * exit code, kill ends the process early, and log reads the output back. A pid_ above zero means a
 * child that has still to be reaped.
 */
#include "SippPeer.h"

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

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vq::test {

// sin_port stays 0 in the bind, so the kernel picks a free port and getsockname reads it back. The
// socket is closed again so that sipp can bind the number; 0 means failure.
uint16_t freeUdpPort() {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) return 0;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    uint16_t port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

namespace {

// A file that can't be opened gives an empty string, which start takes as a missing scenario and
// log as no output.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string sourceDir() {
    const char* s = std::getenv("VQ_SOURCE_DIR");
    return s ? s : ".";
}

} // namespace

SippPeer::SippPeer() {
    char tmpl[] = "/tmp/vq-sipp-XXXXXX";
    if (char* d = ::mkdtemp(tmpl)) dir_ = d;
    port_ = freeUdpPort();
}

SippPeer::~SippPeer() {
    kill();
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool SippPeer::start(const std::string& name, const std::map<std::string, std::string>& values,
                     const std::string& remote, double timeoutSec) {
    if (dir_.empty() || pid_ > 0) return false;
    std::string scen = readFile(sourceDir() + "/mac/sdk/session/tests/sipp/" + name + ".xml");
    if (scen.empty()) return false;
    for (const auto& [k, v] : values) {
        const std::string key = "${" + k + "}";
        // The search resumes after the inserted value, so a value that contains its own key is not
        // expanded again.
        for (size_t at = scen.find(key); at != std::string::npos; at = scen.find(key, at + v.size()))
            scen.replace(at, key.size(), v);
    }
    const std::string scenPath = dir_ + "/" + name + ".xml";
    std::ofstream(scenPath, std::ios::binary) << scen;
    if (!port_) return false;

    std::vector<std::string> args = {"sipp"};
    if (!remote.empty()) args.push_back(remote);
    for (const char* a : {"-sf", scenPath.c_str(), "-i", "127.0.0.1", "-p"}) args.emplace_back(a);
    args.push_back(std::to_string(port_));
    for (const char* a : {"-m", "1", "-nostdin", "-timeout_error", "-trace_msg", "-trace_err", "-message_file"})
        args.emplace_back(a);
    args.push_back(dir_ + "/messages.log");
    args.emplace_back("-error_file");
    args.push_back(dir_ + "/errors.log");
    args.emplace_back("-timeout");
    args.push_back(std::to_string(int(timeoutSec)) + "s");

    std::vector<char*> argv;
    // The pointers are taken only once args is complete, as another push_back could move the
    // strings.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string out = dir_ + "/stdout.log";
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must follow the open of descriptor 1, so that stderr lands in stdout.log too.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    const int rc = posix_spawnp(&pid_, "sipp", &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) {
        // A failed spawn leaves pid_ unspecified, and kill must not signal such a number.
        pid_ = -1;
        return false;
    }
    pidfd_ = int(::syscall(SYS_pidfd_open, pid_, 0));
    return true;
}

int SippPeer::wait(double maxSec) {
    if (pid_ <= 0) return -1;
    if (pidfd_ >= 0) {
        pollfd p{pidfd_, POLLIN, 0};
        // The pidfd turns readable when sipp exits. poll takes milliseconds, so a maxSec of 1.5
        // becomes 1500; a timeout or a poll error kills the child.
        if (::poll(&p, 1, int(maxSec * 1000)) <= 0) {
            kill();
            return -1;
        }
    }
    int status = 0;
    if (::waitpid(pid_, &status, 0) != pid_) status = -1;
    pid_ = -1;
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void SippPeer::kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
}

std::string SippPeer::log() const {
    return readFile(dir_ + "/stdout.log") + readFile(dir_ + "/errors.log") + readFile(dir_ + "/messages.log");
}

} // namespace vq::test
