/*
 * Small helpers for running a demo world: stopping on a signal, making and publishing files,
 * starting SIP registrations and printing a closing summary. Signals only set a flag, which the
 * world's own loop is to poll through stopAsked(). Files are written under a temporary name in the
 * same folder and then renamed, so a reader finds either the old file or the complete new one.
 */
#include "WorldKit.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace vq::peers::world {

namespace {
// A handler may interrupt the program anywhere, so it does no more than store to this type, which
// the language allows there.
volatile sig_atomic_t stopFlag = 0;
void onStop(int) {
    stopFlag = 1;
}
} // namespace

void catchStop() {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Zeroed flags leave SA_RESTART off, so a blocking call such as a sleep or poll() returns
    // early on the signal and the caller can look at stopAsked().
    struct sigaction sa {};
    sa.sa_handler = onStop;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

bool stopAsked() {
    return stopFlag != 0;
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

bool makeOnce(const std::string& path, const std::function<bool(const std::string&)>& make) {
    if (fileExists(path)) return true;
    const size_t slash = path.rfind('/');
    size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder, not an extension. So "clips/a.mp4" is made
    // as "clips/a.part123.mp4" in process 123, and "out.d/clip" as "out.d/clip.part123".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = path.size();
    const std::string part = path.substr(0, dot) + ".part" + std::to_string(::getpid()) + path.substr(dot);
    if (!make(part) || std::rename(part.c_str(), path.c_str()) != 0) {
        std::remove(part.c_str());
        return fileExists(path); // another world may have made it meanwhile
    }
    return true;
}

std::string sipUserLine(const std::string& user, const std::string& password) {
    return "    $sht(users=>" + user + ") = \"" + password + "\";\n";
}

std::unique_ptr<vq::test::Sipp> startRegistration(int sipPort, const std::string& user, const std::string& password,
                                                  int expiresSec, int refreshMs, std::string* why) {
    auto sipp = std::make_unique<vq::test::Sipp>("tests/peers/world");
    vq::test::Sipp::Run run;
    run.calls = 1;
    run.timeoutSec = 0;
    run.remote = "127.0.0.1:" + std::to_string(sipPort);
    run.values = {{"@SERVER@", run.remote},
                  {"@DOMAIN@", "127.0.0.1"},
                  {"@USER@", user},
                  {"@PASSWORD@", password},
                  {"@EXPIRES@", std::to_string(expiresSec)},
                  {"@REFRESH@", std::to_string(refreshMs)}};
    if (sipp->startWith("camera_register", run)) return sipp;
    // The log is copied out here because the sipp is destroyed on return. On success the caller
    // owns it.
    if (why) *why = sipp->log();
    return nullptr;
}

std::string pidList(const std::vector<pid_t>& pids) {
    std::string out;
    for (size_t i = 0; i < pids.size(); ++i) {
        if (i) out += ' ';
        out += std::to_string(pids[i]);
    }
    return out;
}

bool writeStateFile(const std::string& path, const std::string& text) {
    // The temporary name is fixed, so a path should have one writer at a time.
    const std::string tmp = path + ".part";
    std::ofstream f(tmp);
    f << text;
    if (!f) return false;
    // Closing flushes the stream; renaming first could show a reader a file without its last text.
    f.close();
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

void printServerSummary(const vq::test::Kamailio& kamailio, const vq::test::CloudService& cloud,
                        const std::function<bool(const vq::test::CloudService::Request&, const std::string&)>& is) {
    for (const auto& l : kamailio.logLines("VQ-"))
        std::printf("kamailio: %s\n", l.c_str());
    int logins = 0, logouts = 0;
    for (const auto& r : cloud.requests()) {
        // Each true answer adds 1, so repeated requests for one login are counted separately.
        logins += is(r, "UserLogin");
        logouts += is(r, "UserLogout");
    }
    std::printf("cloud: logins %d logouts %d\n", logins, logouts);
}

} // namespace vq::peers::world
