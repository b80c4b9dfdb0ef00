// An outside program run by a test: started in a process group of its own, so that stopping it
// ends whatever it started too (kamailio's workers, a shell's children), and stopped by that
// group's id with a bounded wait. The destructor stops it.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vq::test {

// Milliseconds of the monotonic clock, for the bounds of waits.
int64_t nowMs();

class ChildProcess {
public:
    enum class Output {
        Discard, // stdout to /dev/null
        File,    // stdout and stderr into logPath
        Lines,   // stdout collected line by line (lines(), waitLine(), nextLine())
    };
    struct Options {
        Output output = Output::Discard;
        std::string logPath;    // Output::File
        bool keepStderr = true; // Discard and Lines: stderr stays the test's own (false: with stdout)
        int stdinFd = -1;       // default /dev/null
        // "NAME=value" entries set in the program's environment over the test's own.
        std::vector<std::string> environment;
    };

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv (argv[0] searched in PATH). false when it could not be started; a process that
    // starts and fails at once is seen through running() and wait().
    bool start(const std::vector<std::string>& argv, const Options& options);
    bool start(const std::vector<std::string>& argv) { return start(argv, Options{}); }

    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to timeoutMs for the program to end: its exit code (128 + signal when a signal
    // ended it), or -1 when it still runs.
    int wait(int timeoutMs);
    // SIGTERM to the whole group; SIGKILL to what is left after graceMs; every member reaped
    // (bounded). The exit code as wait() gives it, or -1 when nothing was running.
    int stop(int graceMs = 2000);
    // Waits (bounded) until the program holds a UDP socket on port (and ip when given); false
    // when it ended or the time passed first.
    bool waitUdpBound(uint16_t port, int timeoutMs, const char* ip = nullptr);

    // Output::File: the log as written so far, and its lines that contain marker.
    std::string output() const;
    std::vector<std::string> outputLines(const std::string& marker) const;

    // Output::Lines. Every line so far (a last line without a line break counts once output ends).
    // What the child had written to the pipe when the call began is in it: a line written before a
    // reply the test has seen is never missed.
    std::vector<std::string> lines() const;
    // Everything read so far as one text (at most 1 MiB is kept).
    std::string text() const;
    // Waits (bounded) until some line satisfies pred (looking at every line from the first).
    std::optional<std::string> waitLine(const std::function<bool(const std::string&)>& pred, int timeoutMs);
    // Waits (bounded) until n lines satisfy pred.
    bool waitLineCount(const std::function<bool(const std::string&)>& pred, size_t n, int timeoutMs);
    size_t countLines(const std::function<bool(const std::string&)>& pred) const;
    // The next line not yet taken by nextLine, within timeoutMs; false on time-out or end of output.
    bool nextLine(std::string& line, int timeoutMs);

    // Runs argv to its end with stdout (and stderr unless stderrToo is false: it then stays the
    // test's own) in *out, for at most timeoutMs. Its exit code, or -1 when it could not be run or
    // overran (it is then stopped).
    static int run(const std::vector<std::string>& argv, int timeoutMs, std::string* out = nullptr,
                   bool stderrToo = true);

private:
    void readLoop();
    void stopReader();
    bool reapLeader(int* code);
    int leaderCode();

    pid_t pid_ = -1; // the leader; its pid is also the group's id
    int pidfd_ = -1;
    bool ended_ = false;
    int code_ = -1;
    Options options_;

    int outFd_ = -1;  // Output::Lines: our end of the pipe
    int wakeFd_ = -1; // tells the reader to take what is left and end
    std::thread reader_;
    int syncFd_ = -1;                            // asks the reader to read the pipe empty (catchUp)
    mutable std::atomic<uint64_t> syncAsked_{0}; // catch-up requests made
    uint64_t syncDone_ = 0;                      // the last one answered (under mu_)
    void catchUp() const;
    mutable std::mutex mu_;
    mutable std::condition_variable cv_;
    std::vector<std::string> lines_;
    std::string partial_, text_;
    size_t cursor_ = 0;
    bool eof_ = false;
};

} // namespace vq::test
