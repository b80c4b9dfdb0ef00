#include "netlab/NetLab.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifndef VQ_NETLAB_SCRIPT
#error "VQ_NETLAB_SCRIPT must name tests/netlab/netlab.sh"
#endif
#ifndef VQ_NETLAB_SOURCE_ROOT
#error "VQ_NETLAB_SOURCE_ROOT must name the source tree"
#endif

namespace vq::netlab {
namespace {

long long nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// fork + exec with stdin from /dev/null (or `stdinFd`), stdout into a pipe (or /dev/null) and
// every other descriptor closed, so a child never holds the guard pipe or a test's sockets.
pid_t startChild(const std::vector<std::string>& argv, int* stdoutRead, int stdinFd = -1) {
  if (argv.empty()) return -1;
  int out[2] = {-1, -1};
  if (stdoutRead && pipe2(out, O_CLOEXEC) != 0) return -1;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) {
    if (stdoutRead) {
      close(out[0]);
      close(out[1]);
    }
    return -1;
  }
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDWR);
    dup2(stdinFd >= 0 ? stdinFd : devnull, 0);
    dup2(stdoutRead ? out[1] : devnull, 1);
    // Peers' diagnostics stay visible in the test's output.
    close_range(3, ~0U, 0);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (stdoutRead) {
    close(out[1]);
    *stdoutRead = out[0];
  }
  return pid;
}

// Waits for a child with a bound; kills it when the bound passes.
int reap(pid_t pid, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  int status = 0;
  for (;;) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (nowMs() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return status;
    }
    usleep(2000);
  }
}

std::string readAll(int fd, int timeoutMs) {
  std::string out;
  long long deadline = nowMs() + timeoutMs;
  char buf[4096];
  for (;;) {
    long long left = deadline - nowMs();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::string mac(int subnet, int role, int host) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "02:51:%02x:%02x:00:%02x", subnet & 0xff, role & 0xff, host & 0xff);
  return buf;
}

}  // namespace

Process::Process(pid_t pid, int stdoutFd) : pid_(pid), fd_(stdoutFd) {}

Process::~Process() {
  stop();
}

bool Process::readLine(std::string& line, int timeoutMs) {
  long long deadline = nowMs() + timeoutMs;
  for (;;) {
    size_t nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return true;
    }
    if (fd_ < 0) return false;
    long long left = deadline - nowMs();
    if (left < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buf[2048];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      continue;
    }
    buffered_.append(buf, static_cast<size_t>(n));
  }
}

bool Process::waitFor(const std::string& text, int timeoutMs, std::string* lineOut) {
  long long deadline = nowMs() + timeoutMs;
  std::string line;
  for (int guard = 0; guard < 100000; ++guard) {
    long long left = deadline - nowMs();
    if (left < 0 || !readLine(line, static_cast<int>(left))) return false;
    if (line.find(text) != std::string::npos) {
      if (lineOut) *lineOut = line;
      return true;
    }
  }
  return false;
}

std::vector<std::string> Process::drainLines(int waitMs) {
  std::vector<std::string> lines;
  std::string line;
  long long deadline = nowMs() + waitMs;
  for (int guard = 0; guard < 100000; ++guard) {
    long long left = deadline - nowMs();
    if (!readLine(line, left > 0 ? static_cast<int>(left) : 0)) break;
    lines.push_back(line);
  }
  return lines;
}

int Process::stop() {
  int status = -1;
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    status = reap(pid_, 2000);
    pid_ = -1;
  }
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
  return status;
}

std::unique_ptr<Lab> Lab::create(const Options& options, std::string* whyNot) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<Lab> {
    if (whyNot) *whyNot = why;
    return nullptr;
  };
  if (geteuid() != 0) return fail("the network lab needs root");
  if (access("/proc/thread-self/ns/net", R_OK) != 0) return fail("no network namespaces here");

  // `up --guard` hands the read end of this pipe to a guard before it makes the first namespace.
  // Its only writer is this process (close-on-exec, so no child holds it): when this process ends
  // in any way, also while the lab is being made, the guard takes the lab down.
  int guardPipe[2];
  if (pipe2(guardPipe, O_CLOEXEC) != 0) return fail("no pipe for the lab's guard");
  std::vector<std::string> argv = {VQ_NETLAB_SCRIPT, "up", "--guard", "--owner", std::to_string(getpid()),
                                   "--cameras", std::to_string(options.camerasPerSubnet),
                                   "--ifnames", options.ifname0 + "," + options.ifname1};
  if (options.wan) argv.push_back("--wan");
  int outFd = -1;
  pid_t pid = startChild(argv, &outFd, guardPipe[0]);
  close(guardPipe[0]);
  if (pid < 0) {
    close(guardPipe[1]);
    return fail("cannot run netlab.sh");
  }
  std::string out = readAll(outFd, 60000);
  close(outFd);
  int status = reap(pid, 5000);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  if (status != 0 || out.empty() || out.find_first_not_of("0123456789abcdef") != std::string::npos) {
    close(guardPipe[1]);  // the guard removes whatever a stopped `up` left
    return fail("netlab.sh up failed");
  }

  std::unique_ptr<Lab> lab(new Lab);
  lab->id_ = out;
  lab->options_ = options;
  lab->guardFd_ = guardPipe[1];
  return lab;
}

Lab::~Lab() {
  leaveClient();
  if (!id_.empty()) {
    pid_t pid = startChild({VQ_NETLAB_SCRIPT, "down", id_}, nullptr);
    if (pid > 0) reap(pid, 20000);
  }
  if (guardFd_ >= 0) close(guardFd_);
}

std::string Lab::ns(const std::string& role) const {
  return "vq-" + id_ + "-" + role;
}

std::string Lab::clientMac(int subnet) { return mac(subnet, 0, 10); }
std::string Lab::gatewayMac(int subnet) { return mac(subnet, 1, 1); }
std::string Lab::cameraMac(int subnet, int index) { return mac(subnet, 2, 20 + index); }

bool Lab::enterClient() {
  if (entered_) return true;
  if (homeNsFd_ < 0) homeNsFd_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  if (homeNsFd_ < 0) return false;
  std::string path = "/run/netns/" + ns("client");
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = setns(fd, CLONE_NEWNET) == 0;
  close(fd);
  entered_ = ok;
  return ok;
}

void Lab::leaveClient() {
  if (entered_ && homeNsFd_ >= 0) setns(homeNsFd_, CLONE_NEWNET);
  entered_ = false;
  if (homeNsFd_ >= 0) {
    close(homeNsFd_);
    homeNsFd_ = -1;
  }
}

int Lab::run(const std::string& role, const std::string& shellCommand, std::string* out, int timeoutMs) {
  int outFd = -1;
  pid_t pid = startChild({"ip", "netns", "exec", ns(role), "sh", "-c", shellCommand}, &outFd);
  if (pid < 0) return -1;
  std::string text = readAll(outFd, timeoutMs);
  close(outFd);
  int status = reap(pid, 2000);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::unique_ptr<Process> Lab::spawn(const std::string& role, const std::vector<std::string>& argv) {
  std::vector<std::string> full = {"ip", "netns", "exec", ns(role)};
  full.insert(full.end(), argv.begin(), argv.end());
  int outFd = -1;
  pid_t pid = startChild(full, &outFd);
  if (pid < 0) return nullptr;
  return std::make_unique<Process>(pid, outFd);
}

std::string sourcePath(const std::string& relative) {
  return std::string(VQ_NETLAB_SOURCE_ROOT) + "/" + relative;
}

}  // namespace vq::netlab
