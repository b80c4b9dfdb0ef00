#pragma once
// Shared by the adapter tests: a camera object that records its callbacks, answers made as the
// SIP event thread makes them, and an outside program run as a child with its output in a file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/Clock.h"
#include "session/SipAdapter.h"

extern char** environ;

namespace adaptertest {

using namespace vq::sdk;

class TestCamera : public TermDevice {
public:
    static std::shared_ptr<TestCamera> make(const std::string& account, const std::string& serverIp, uint64_t port,
                                            const std::string& stunServer = "no such host", uint64_t stunPort = 3478) {
        auto c = std::shared_ptr<TestCamera>(new TestCamera());
        c->sipAccount = account;
        c->deviceNumber = account;
        c->sipServerIp = serverIp;
        c->sipServerPort = port;
        c->sipServerDomain = serverIp;
        c->username = "viewer";
        c->password = "secret";
        c->stunServerIp = stunServer;
        c->stunServerPort = stunPort;
        return c;
    }

    void onOpenSuccess(const Dict& d) override {
        ++opened;
        openAnswer = d;
    }
    void onOpenFail(int64_t e) override { openFails.push_back(e); }
    void onCloseSuccess(const Dict* d) override {
        ++closed;
        closeHadDict = d != nullptr;
    }
    void onSetConfigFail(const Dict&, int64_t e) override { configFails.push_back(e); }
    void onGetConfigFail(const Dict&, int64_t e) override { configFails.push_back(e); }
    void onCallClosed(const std::string& callId) override { callsClosed.push_back(callId); }

    int opened = 0;
    Dict openAnswer;
    std::vector<int64_t> openFails;
    int closed = 0;
    bool closeHadDict = false;
    std::vector<int64_t> configFails;
    std::vector<std::string> callsClosed;

private:
    TestCamera() = default;
};

// An answer of the SIP event thread: with its request (an answer of the peer) or without.
inline SipRespMsgRef answer(int32_t requestType, const std::string& callId, int32_t error = 0,
                            const std::string& sipText = "") {
    auto r = std::make_shared<SipRespMsg>();
    r->setCmdMsg(std::make_shared<SipCmdMsg>(requestType, Dict{{"callid", callId}}));
    r->setError(error);
    r->attrDict()["callid"] = callId;
    if (!sipText.empty()) r->setSipMsgStr(sipText);
    return r;
}
inline SipRespMsgRef event(int32_t type, const std::string& callId, int32_t error) {
    auto r = std::make_shared<SipRespMsg>();
    r->setCmdType(type);
    r->setError(error);
    r->attrDict()["callid"] = callId;
    return r;
}

// A SIP answer's text with the given status, CSeq and headers.
inline std::string sipAnswer(int status, const std::string& callId, const std::string& cseq,
                             const std::string& extra = "") {
    std::ostringstream s;
    s << "SIP/2.0 " << status << " Whatever\r\n"
      << "Via: SIP/2.0/UDP 127.0.0.1:4000;branch=z9hG4bK1\r\n"
      << "From: <sip:viewer@127.0.0.1>;tag=1\r\n"
      << "To: <sip:viewer@127.0.0.1>;tag=2\r\n"
      << "Call-ID: " << callId << "\r\n"
      << "CSeq: " << cseq << "\r\n"
      << extra << "Content-Length: 0\r\n\r\n";
    return s.str();
}

// An outside program with its stdout and stderr in a log file; stopped by its pid.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::string& logPath) : log_(logPath) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        std::vector<char*> av;
        for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
        av.push_back(nullptr);
        if (posix_spawnp(&pid_, av[0], &fa, nullptr, av.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Child() { stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    bool running() {
        int st = 0;
        if (pid_ > 0 && waitpid(pid_, &st, WNOHANG) == pid_) pid_ = -1;
        return pid_ > 0;
    }
    std::string output() const {
        std::ifstream in(log_);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Lines of the log that contain marker.
    std::vector<std::string> lines(const std::string& marker) const {
        std::vector<std::string> out;
        std::istringstream in(output());
        std::string l;
        while (std::getline(in, l))
            if (l.find(marker) != std::string::npos) out.push_back(l);
        return out;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        if (!waitExit(3000)) {
            kill(pid_, SIGKILL);
            waitExit(3000);
        }
        pid_ = -1;
    }

private:
    bool waitExit(int ms) {
        int pfd = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
        int64_t end = vq::monotonicMs() + ms;
        bool done = false;
        while (!done) {
            int st = 0;
            pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_ || r < 0) {
                done = true;
                break;
            }
            int64_t left = end - vq::monotonicMs();
            if (left <= 0) break;
            pollfd p{pfd, POLLIN, 0};
            poll(pfd >= 0 ? &p : nullptr, pfd >= 0 ? 1 : 0, static_cast<int>(pfd >= 0 ? left : std::min<int64_t>(left, 10)));
        }
        if (pfd >= 0) close(pfd);
        return done;
    }
    pid_t pid_ = -1;
    std::string log_;
};

} // namespace adaptertest
