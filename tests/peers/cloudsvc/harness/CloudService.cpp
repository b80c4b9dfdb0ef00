#include "CloudService.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace vq::test {

namespace {

std::string unhex(const std::string& h) {
    std::string out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    return out;
}

void writeFile(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::filesystem::rename(tmp, path); // the peer never reads half a file
}

} // namespace

std::optional<std::string> CloudService::Request::field(const std::string& name) const {
    for (const auto& [k, v] : fields)
        if (k == name) return v;
    return std::nullopt;
}

std::optional<std::string> CloudService::Request::header(const std::string& name) const {
    auto lower = [](std::string s) {
        for (auto& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    for (const auto& [k, v] : headers)
        if (lower(k) == lower(name)) return v;
    return std::nullopt;
}

std::vector<std::string> CloudService::Request::names() const {
    std::vector<std::string> out;
    for (const auto& f : fields)
        out.push_back(f.first);
    return out;
}

CloudService::CloudService() {
    start(Options{});
}
CloudService::CloudService(Options o) {
    start(o);
}

void CloudService::start(const Options& o) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/cloudsvc.XXXXXX";
    if (!mkdtemp(tmpl.data())) return;
    dir_ = tmpl;
    https_ = !o.certFile.empty();

    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> args = {VQ_CLOUDSVC_PEER, "--dir", dir_, "--realm", o.realm, "--ns", o.ns};
    if (https_) {
        args.push_back("--cert");
        args.push_back(o.certFile);
    }
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, VQ_CLOUDSVC_PEER, &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);

    // "PORT <n>\n" within a bounded time.
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (pid_ > 0 && line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[64];
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
    }
    close(out[0]);
    if (line.rfind("PORT ", 0) == 0) port_ = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
}

CloudService::~CloudService() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        bool reaped = false;
        for (int i = 0; i < 500 && !reaped; ++i) { // at most 5 s, then it is killed
            if (waitpid(pid_, &status, WNOHANG) == pid_)
                reaped = true;
            else
                poll(nullptr, 0, 10);
        }
        if (!reaped) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

std::string CloudService::url(const std::string& path) const {
    return std::string(https_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void CloudService::setUsers(const std::vector<std::pair<std::string, std::string>>& users) {
    std::string text;
    for (const auto& [u, p] : users)
        text += u + "\t" + p + "\n";
    writeFile(dir_ + "/users", text);
}

void CloudService::setAnswer(const std::string& xml) {
    writeFile(dir_ + "/answer.xml", xml);
}

void CloudService::setMode(const std::string& mode) {
    if (!mode.empty())
        writeFile(dir_ + "/mode", mode + "\n");
    else
        std::filesystem::remove(dir_ + "/mode");
}

void CloudService::setFault(bool on) {
    setMode(on ? "fault" : "");
}

void CloudService::setFaultCode(const std::string& faultcode) {
    setMode("fault " + faultcode);
}

void CloudService::setEncoded(bool on) {
    setMode(on ? "encoded" : "");
}

void CloudService::setSilent(bool on) {
    setMode(on ? "silent" : "");
}

void CloudService::setRawAnswer(const std::string& bytes) {
    if (!bytes.empty())
        writeFile(dir_ + "/raw_answer", bytes);
    else
        std::filesystem::remove(dir_ + "/raw_answer");
}

std::string CloudService::httpAnswer(int status, const std::vector<std::string>& headers, const std::string& body) {
    const char* reason = status == 200   ? "OK"
                         : status == 401 ? "Unauthorized"
                         : status == 404 ? "Not Found"
                         : status == 500 ? "Internal Server Error"
                                         : "Status";
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& h : headers)
        out += h + "\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    return out;
}

std::vector<CloudService::Request> CloudService::requests() const {
    std::vector<Request> out;
    std::ifstream in(dir_ + "/requests.log");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string tag, a, b, c;
        ls >> tag >> a >> b >> c;
        if (tag == "REQ") {
            out.push_back(Request{unhex(a), b, unhex(c), {}, {}, {}});
        } else if (tag == "H" && !out.empty()) {
            out.back().headers.emplace_back(unhex(a), unhex(b));
        } else if (tag == "F" && !out.empty()) {
            out.back().fields.emplace_back(a, unhex(b));
        } else if (tag == "RAW" && !out.empty()) {
            out.back().raw = unhex(a);
        }
    }
    return out;
}

} // namespace vq::test
