#pragma once
// Helpers shared by the SIP tests: a stack on a loopback port, bounded event waits, and outside
// peers (sipp, kamailio) started as child processes on free ports and stopped by pid.
#include "sip/EventPtr.h"
#include "sip/eXosip.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sipt {

inline std::string sourceDir() {
    const char* s = std::getenv("VQ_SOURCE_DIR");
    return s ? s : ".";
}

// A UDP socket on a free loopback port, for a peer played by the test itself.
struct UdpSocket {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    int port = 0;
    UdpSocket() {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        socklen_t l = sizeof sa;
        getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &l);
        port = ntohs(sa.sin_port);
    }
    ~UdpSocket() { close(fd); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    std::vector<std::string> drain() {
        std::vector<std::string> out;
        char buf[65536];
        for (ssize_t n; (n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
            out.emplace_back(buf, static_cast<size_t>(n));
        return out;
    }
};

// A port that was free a moment ago; good enough for a peer that binds it next.
inline int freeUdpPort() {
    return UdpSocket().port;
}

using EventPtr = vq::sip::EventPtr;

inline std::string header(const osip_message_t* m, const char* name) {
    osip_header_t* h = nullptr;
    if (!m || osip_message_header_get_byname(m, name, 0, &h) < 0 || !h || !h->hvalue) return {};
    return h->hvalue;
}

inline std::string body(const osip_message_t* m) {
    osip_body_t* b = nullptr;
    if (!m || osip_message_get_body(m, 0, &b) != 0 || !b || !b->body) return {};
    return std::string(b->body, b->length);
}

inline std::string callId(const osip_message_t* m) {
    char* s = nullptr;
    if (!m || !m->call_id || osip_call_id_to_str(m->call_id, &s) != 0) return {};
    std::string r(s);
    osip_free(s);
    return r;
}

inline std::string text(const osip_message_t* m) {
    char* s = nullptr;
    size_t n = 0;
    if (!m || osip_message_to_str(const_cast<osip_message_t*>(m), &s, &n) != 0) return {};
    std::string r(s, n);
    osip_free(s);
    return r;
}

// One stack listening on 127.0.0.1 with short transaction timers.
struct Stack {
    eXosip_t* ctx = nullptr;
    int port = -1;
    std::vector<std::string> log; // names of every event seen, in order

    explicit Stack(int t1Ms = 50) {
        ctx = eXosip_malloc();
        eXosip_init(ctx);
        eXosip_set_option(ctx, EXOSIP_OPT_SET_T1, &t1Ms);
        eXosip_listen_addr(ctx, IPPROTO_UDP, "127.0.0.1", 0, AF_INET, 0);
        port = eXosip_get_local_port(ctx);
    }
    ~Stack() { eXosip_quit(ctx); }
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;

    std::string uri(const std::string& user) const { return "sip:" + user + "@127.0.0.1:" + std::to_string(port); }
    eXosip_stats_t stats() const {
        eXosip_stats_t s{};
        eXosip_get_stats(ctx, &s);
        return s;
    }

    // Waits (bounded) for the first event that satisfies pred; events before it are dropped
    // after being logged. onOther, when set, sees each dropped event.
    // done, when set, ends the wait early once it holds.
    EventPtr waitFor(const std::function<bool(const eXosip_event_t*)>& pred, int timeoutMs = 5000,
                     const std::function<void(eXosip_event_t*)>& onOther = {}, const std::function<bool()>& done = {}) {
        // At least one turn, however late this thread gets the processor.
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            if (done && done()) break;
            EventPtr e(eXosip_event_wait(ctx, 0, 50));
            if (!e) continue;
            log.push_back(eXosip_event_type_name(e->type));
            if (pred(e.e)) return e;
            if (onOther) onOther(e.e);
        } while (std::chrono::steady_clock::now() < end);
        return EventPtr();
    }
    EventPtr waitType(int type, int timeoutMs = 5000, const std::function<void(eXosip_event_t*)>& onOther = {}) {
        return waitFor([type](const eXosip_event_t* e) { return e->type == type; }, timeoutMs, onOther);
    }
    // Runs the stack for a while, handing every event to fn.
    void runFor(int ms, const std::function<void(eXosip_event_t*)>& fn = {}) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            EventPtr e(eXosip_event_wait(ctx, 0, 20));
            if (e) {
                log.push_back(eXosip_event_type_name(e->type));
                if (fn) fn(e.e);
            }
        } while (std::chrono::steady_clock::now() < end);
    }
};

// A child process (sipp, kamailio), stopped by its pid.
class Process {
public:
    explicit Process(std::vector<std::string> argv, const std::string& logFile = "/dev/null") {
        pid_ = fork();
        if (pid_ == 0) {
            int fd = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int nul = open("/dev/null", O_RDONLY);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            if (nul >= 0) dup2(nul, 0);
            std::vector<char*> args;
            for (auto& a : argv)
                args.push_back(a.data());
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Process() { stop(); }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Waits (bounded) for the process to end; its exit status, or -1 when it is still running.
    int wait(int timeoutMs) {
        if (done_) return status_;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        do {
            int st = 0;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) {
                done_ = true;
                status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
                return status_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < end);
        return -1;
    }
    bool running() {
        if (done_) return false;
        int st = 0;
        if (waitpid(pid_, &st, WNOHANG) == pid_) {
            done_ = true;
            status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        return !done_;
    }
    void stop() {
        if (pid_ <= 0 || done_) return;
        kill(pid_, SIGTERM);
        if (wait(3000) < 0) {
            kill(pid_, SIGKILL);
            wait(3000);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool done_ = false;
    int status_ = -1;
};

inline std::string scenario(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    return sourceDir() + "/tests/peers/sipp/" + name;
}

// A private temporary directory, removed with its files at the end.
struct TempDir {
    std::string path;
    TempDir() {
        char t[] = "/tmp/vqsipXXXXXX";
        if (mkdtemp(t)) path = t;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

inline std::string readFile(const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Copies a template into dir with every key replaced by its value; returns the new path.
inline std::string fillTemplate(const std::string& src, const std::string& dir, const std::string& name,
                                const std::vector<std::pair<std::string, std::string>>& values) {
    std::string s = readFile(src);
    for (auto& [k, v] : values)
        for (size_t i = s.find(k); i != std::string::npos; i = s.find(k, i + v.size()))
            s.replace(i, k.size(), v);
    const std::string out = dir + "/" + name;
    std::ofstream(out) << s;
    return out;
}

} // namespace sipt

namespace sipt {
// True once something holds 127.0.0.1:port (UDP), bounded by timeoutMs.
inline bool waitUdpBound(int port, int timeoutMs = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        int s = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
        int r = bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        close(s);
        if (r != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}
} // namespace sipt

namespace sipt {
// kamailio from tests/peers/kamailio/registrar.cfg on a free loopback port; users: name -> HA1.
struct Kamailio {
    TempDir dir;
    int port = freeUdpPort();
    std::unique_ptr<Process> proc;
    std::string table;
    explicit Kamailio(const std::vector<std::pair<std::string, std::string>>& users) {
        for (auto& [u, ha1] : users)
            table += "    $sht(users=>" + u + ") = \"" + ha1 + "\";\n";
        start();
    }
    void start() {
        const std::string cfg =
            fillTemplate(sourceDir() + "/tests/peers/kamailio/registrar.cfg", dir.path, "k.cfg",
                         {{"@PORT@", std::to_string(port)}, {"@RUNDIR@", dir.path}, {"@USERS@", table}});
        proc = std::make_unique<Process>(std::vector<std::string>{"kamailio", "-f", cfg, "-DD", "-E", "-m", "16", "-M",
                                                                  "4", "-Y", dir.path, "-w", dir.path},
                                         dir.path + "/kamailio.log");
    }
    // Bound and running; a start that lost its port to another process is retried on a new one.
    bool ready() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < end && proc->running())
                if (waitUdpBound(port, 20)) return proc->running();
            proc->stop();
            port = freeUdpPort();
            start();
        }
        return false;
    }
    std::string uri(const std::string& user = "") const {
        return "sip:" + (user.empty() ? "" : user + "@") + "127.0.0.1:" + std::to_string(port);
    }
    ~Kamailio() { proc->stop(); }
};
} // namespace sipt

namespace sipt {
// sipp playing a server scenario once on a free loopback port. A port can be taken by another
// process between choosing and binding it, so a start that does not bind is retried on a new one.
struct SippServer {
    TempDir dir;
    int port = 0;
    bool ready = false;
    std::unique_ptr<Process> proc;
    SippServer(const std::string& scen, const std::vector<std::string>& extra) {
        for (int attempt = 0; attempt < 3 && !ready; ++attempt) {
            port = freeUdpPort();
            std::vector<std::string> a = {"sipp",
                                          "-sf",
                                          scenario(scen),
                                          "-i",
                                          "127.0.0.1",
                                          "-p",
                                          std::to_string(port),
                                          "-m",
                                          "1",
                                          "-nostdin",
                                          "-timeout",
                                          "20s",
                                          "-timeout_error",
                                          "-max_recv_loops",
                                          "1000"};
            for (auto& x : extra)
                a.push_back(x);
            proc = std::make_unique<Process>(a, dir.path + "/sipp.log");
            auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (std::chrono::steady_clock::now() < end && proc->running())
                if (waitUdpBound(port, 20)) {
                    ready = proc->running();
                    break;
                }
        }
    }
    int wait(int timeoutMs) { return proc->wait(timeoutMs); }
    std::string log() const { return readFile(dir.path + "/sipp.log"); }
};

inline std::unique_ptr<SippServer> sippServer(const std::string& scen, const std::vector<std::string>& extra = {}) {
    return std::make_unique<SippServer>(scen, extra);
}

// Final answers a peer gives in the tests, with the event each raises for a request outside a
// dialog and for an INVITE (0: not used for an INVITE).
struct PeerAnswer {
    const char* status;
    const char* reason;
    int messageEvent;
    int callEvent;
};
inline const PeerAnswer kPeerAnswers[] = {
    {"200", "OK", EXOSIP_MESSAGE_ANSWERED, 0},
    {"302", "Moved Temporarily", EXOSIP_MESSAGE_REDIRECTED, EXOSIP_CALL_REDIRECTED},
    {"404", "Not Found", EXOSIP_MESSAGE_REQUESTFAILURE, EXOSIP_CALL_REQUESTFAILURE},
    {"486", "Busy Here", EXOSIP_MESSAGE_REQUESTFAILURE, EXOSIP_CALL_REQUESTFAILURE},
    {"503", "Service Unavailable", EXOSIP_MESSAGE_SERVERFAILURE, EXOSIP_CALL_SERVERFAILURE},
    {"603", "Decline", EXOSIP_MESSAGE_GLOBALFAILURE, EXOSIP_CALL_GLOBALFAILURE},
};

// sipp playing a template scenario whose @STATUS@ and @REASON@ are the answer's.
inline std::unique_ptr<SippServer> answeringPeer(const std::string& scen, const PeerAnswer& a, TempDir& tmp) {
    return sippServer(
        fillTemplate(scenario(scen), tmp.path, "answer.xml", {{"@STATUS@", a.status}, {"@REASON@", a.reason}}));
}
} // namespace sipt
