#include "LighttpdPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace vq::test {

namespace fs = std::filesystem;

namespace {

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

bool canConnect(const std::string& addr, uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
    ::close(fd);
    return ok;
}

// Spawns argv in a process group of its own, output to outFd (or the parent's).
pid_t spawnGroup(const std::vector<std::string>& argv, int outFd) {
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, outFd, 1);
        posix_spawn_file_actions_adddup2(&fa, outFd, 2);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// Waits (bounded) for pid to end; true when it did.
bool waitEnd(pid_t pid, int timeoutMs, int* status) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pid_t r = ::waitpid(pid, status, WNOHANG);
        if (r == pid || (r < 0 && errno == ECHILD)) return true;
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Ends the whole group: SIGTERM, then SIGKILL when it does not end within the bound.
void stopGroup(pid_t pid) {
    int status = 0;
    ::kill(-pid, SIGTERM);
    if (!waitEnd(pid, 5000, &status)) {
        ::kill(-pid, SIGKILL);
        waitEnd(pid, 5000, &status);
    }
    ::kill(-pid, SIGKILL); // CGI children of the group, if any outlived the server
}

} // namespace

std::optional<std::string> LighttpdPeer::freeLoopbackAddress(uint16_t port) {
    std::random_device rd;
    std::mt19937 rng(rd());
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string addr = "127.0.0." + std::to_string(2 + rng() % 253);
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
        const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0;
        ::close(fd);
        if (free) return addr;
    }
    return std::nullopt;
}

LighttpdPeer::LighttpdPeer() : LighttpdPeer(Options{}) {}

LighttpdPeer::LighttpdPeer(Options options) {
    char tmpl[] = "/tmp/vq-lighttpd-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        failure_ = "no temporary folder";
        return;
    }
    dir_ = tmpl;
    // Another suite may take the address between our look and lighttpd's bind: a few tries.
    for (int attempt = 0; attempt < 5 && !running(); ++attempt)
        startOnce(options);
}

bool LighttpdPeer::startOnce(const Options& o) {
    auto addr = freeLoopbackAddress(o.port);
    if (!addr) {
        failure_ = "no free loopback address for port " + std::to_string(o.port);
        return false;
    }
    const fs::path dir(dir_);
    std::error_code ec;
    for (const char* sub : {"www/cgi-bin", "store", "tmp"})
        fs::create_directories(dir / sub, ec);
    for (const char* cgi : {"CgiUpdateSet", "CgiUpdateProcess"})
        fs::copy_file(fs::path(VQ_LIGHTTPD_PEER_DIR) / "cgi-bin" / cgi, dir / "www/cgi-bin" / cgi,
                      fs::copy_options::overwrite_existing, ec);
    {
        std::ofstream users(dir / "users");
        for (const auto& [u, p] : o.users)
            users << u << ":" << p << "\n";
    }
    std::string conf = readText(fs::path(VQ_LIGHTTPD_PEER_DIR) / "lighttpd.conf.in");
    replaceAll(conf, "@DIR@", dir_);
    replaceAll(conf, "@ADDR@", *addr);
    replaceAll(conf, "@PORT@", std::to_string(o.port));
    std::ofstream(dir / "lighttpd.conf") << conf;
    int out = ::open((dir / "lighttpd.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    pid_t pid = spawnGroup({"lighttpd", "-D", "-f", (dir / "lighttpd.conf").string()}, out);
    if (out >= 0) ::close(out);
    if (pid <= 0) {
        failure_ = "lighttpd could not be started";
        return false;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (canConnect(*addr, o.port)) {
            pid_ = pid;
            address_ = *addr;
            port_ = o.port;
            return true;
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            failure_ = "lighttpd ended: " + log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopGroup(pid);
    failure_ = "lighttpd did not listen: " + log();
    return false;
}

LighttpdPeer::~LighttpdPeer() {
    stop();
    if (!dir_.empty()) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

void LighttpdPeer::stop() {
    if (pid_ > 0) stopGroup(pid_);
    pid_ = -1;
}

std::string LighttpdPeer::url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

std::optional<std::vector<uint8_t>> LighttpdPeer::stored(const std::string& name) const {
    const fs::path p = fs::path(dir_) / "store" / name;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    const std::string s = readText(p);
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<std::string> LighttpdPeer::storedNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(dir_) / "store", ec))
        if (e.path().filename() != "fields.log" && e.path().filename() != "updating")
            names.push_back(e.path().filename().string());
    return names;
}

void LighttpdPeer::setUpdating(bool on) {
    const fs::path p = fs::path(dir_) / "store" / "updating";
    std::error_code ec;
    if (on)
        std::ofstream(p) << "1";
    else
        fs::remove(p, ec);
}

std::string LighttpdPeer::log() const {
    return readText(fs::path(dir_) / "lighttpd.out") + readText(fs::path(dir_) / "error.log");
}

int runProgram(const std::vector<std::string>& argv, std::string* output, int timeoutMs) {
    char tmpl[] = "/tmp/vq-run-XXXXXX";
    int out = ::mkstemp(tmpl);
    pid_t pid = spawnGroup(argv, out);
    int status = -1;
    bool ended = pid > 0 && waitEnd(pid, timeoutMs, &status);
    if (pid > 0 && !ended) stopGroup(pid);
    if (out >= 0) ::close(out);
    if (output) *output = readText(tmpl);
    ::unlink(tmpl);
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace vq::test
