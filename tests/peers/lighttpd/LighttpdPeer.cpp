/*
 * Runs a real lighttpd out of a temporary folder and lets tests steer and inspect it through
 * files. Each start attempt picks a loopback address, lays out the scripts, user list and
 * configuration, launches the server and polls until it accepts a connection. Only then are the
 * process, address and port kept, so url() and address() are meaningful only after a successful
 * start. Afterwards the store folder is the shared state: the tests put files and flags there for
 * the scripts, and read back what was stored.
 */
#include "LighttpdPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <thread>

#include "testsupport/TestData.h"

namespace vq::test {

namespace fs = std::filesystem;

namespace {

// With bindOnly it asks whether the address can be taken, otherwise whether somebody answers
// there. The socket is closed in both cases, so a successful bind reserves nothing.
bool tcpAt(const std::string& addr, uint16_t port, bool bindOnly) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    inet_pton(AF_INET, addr.c_str(), &sa.sin_addr);
    const auto* a = reinterpret_cast<sockaddr*>(&sa);
    const bool ok = bindOnly ? ::bind(fd, a, sizeof sa) == 0 : ::connect(fd, a, sizeof sa) == 0;
    ::close(fd);
    return ok;
}

} // namespace

std::optional<std::string> LighttpdPeer::freeLoopbackAddress(uint16_t port) {
    std::random_device rd;
    std::mt19937 rng(rd());
    for (int attempt = 0; attempt < 64; ++attempt) {
        const std::string addr = "127.0.0." + std::to_string(2 + rng() % 253);
        if (tcpAt(addr, port, true)) return addr;
    }
    return std::nullopt;
}

LighttpdPeer::LighttpdPeer() : LighttpdPeer(Options{}) {}

LighttpdPeer::LighttpdPeer(Options options) {
    if (dir_.path().empty()) {
        failure_ = "no temporary folder";
        return;
    }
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
    const fs::path dir(dir_.path());
    std::error_code ec;
    // Creating "www/cgi-bin" also creates "www". The folders must exist before the copies below,
    // and a repeated attempt finds them already there, which is no error.
    for (const char* sub : {"www/cgi-bin", "www/web", "store", "tmp"})
        fs::create_directories(dir / sub, ec);
    for (const char* cgi : {"CgiUpdateSet", "CgiUpdateProcess"})
        fs::copy_file(sourcePath(std::string("tests/peers/lighttpd/cgi-bin/") + cgi), dir / "www/cgi-bin" / cgi,
                      fs::copy_options::overwrite_existing, ec);
    for (const auto& script : o.webScripts)
        fs::copy_file(sourcePath("tests/peers/lighttpd/web/" + script), dir / "www/web" / script,
                      fs::copy_options::overwrite_existing, ec);
    // Copied after the single scripts and with overwriting, so a file of the same name from the
    // tree wins.
    if (!o.webTree.empty())
        fs::copy(sourcePath(o.webTree), dir / "www/web",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    std::string users;
    for (const auto& [u, p] : o.users)
        users += u + ":" + p + "\n";
    writeFile(dir_.file("users"), users);
    writeFile(dir_.file("lighttpd.conf"),
              fillTemplate(readFile(sourcePath("tests/peers/lighttpd/lighttpd.conf.in")),
                           {{"@DIR@", dir_.path()}, {"@ADDR@", *addr}, {"@PORT@", std::to_string(o.port)}}));
    auto process = std::make_unique<ChildProcess>();
    ChildProcess::Options po;
    po.output = ChildProcess::Output::File;
    po.logPath = dir_.file("lighttpd.out");
    // -D keeps lighttpd in the foreground, so the child we hold is the server itself and running()
    // and stop() act on it.
    if (!process->start({"lighttpd", "-D", "-f", dir_.file("lighttpd.conf")}, po)) {
        failure_ = "lighttpd could not be started";
        return false;
    }
    const int64_t until = nowMs() + 10000;
    // Ends early when the server exits, for instance because its address was taken meanwhile, so
    // the next attempt need not wait out the 10 s.
    while (nowMs() < until && process->running()) {
        if (tcpAt(*addr, o.port, false)) {
            process_ = std::move(process);
            address_ = *addr;
            port_ = o.port;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Stopped before the logs are read, so that they hold what the server wrote up to its end.
    process->stop();
    failure_ = "lighttpd did not listen: " + readFile(dir_.file("lighttpd.out")) + readFile(dir_.file("error.log"));
    return false;
}

std::string LighttpdPeer::url(const std::string& path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + path;
}

// An absent name and a folder both give nothing, whereas an empty file gives an empty vector.
std::optional<std::vector<uint8_t>> LighttpdPeer::stored(const std::string& name) const {
    const fs::path p = fs::path(dir_.path()) / "store" / name;
    std::error_code ec;
    if (!fs::is_regular_file(p, ec)) return std::nullopt;
    const std::string s = readFile(p.string());
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The folder is listed in no particular order, so a caller comparing several names should sort
// them. The upload log and the update flag are left out.
std::vector<std::string> LighttpdPeer::storedNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(fs::path(dir_.path()) / "store", ec))
        if (e.path().filename() != "fields.log" && e.path().filename() != "updating")
            names.push_back(e.path().filename().string());
    return names;
}

void LighttpdPeer::putStored(const std::string& name, const std::string& content) {
    writeFile((fs::path(dir_.path()) / "store" / name).string(), content);
}

// The file's presence is the flag; removing it when it is already absent is harmless, so the call
// can be repeated.
void LighttpdPeer::setUpdating(bool on) {
    const fs::path p = fs::path(dir_.path()) / "store" / "updating";
    std::error_code ec;
    if (on)
        writeFile(p.string(), "1");
    else
        fs::remove(p, ec);
}

void LighttpdPeer::setProgressFails(bool on) {
    const fs::path p = fs::path(dir_.path()) / "store" / "answer500";
    std::error_code ec;
    if (on)
        writeFile(p.string(), "1");
    else
        fs::remove(p, ec);
}

std::string LighttpdPeer::log() const {
    return readFile(dir_.file("lighttpd.out")) + readFile(dir_.file("error.log"));
}

} // namespace vq::test
