#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "platform/host.h"
#include "platform/posix/unique_fd.h"
#include "platform/process.h"

extern char** environ;

namespace zentup::platform {

namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void closeRead() {
    if (read >= 0) ::close(read);
    read = -1;
  }
  void closeWrite() {
    if (write >= 0) ::close(write);
    write = -1;
  }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
};

std::vector<std::string> childEnvironment(const ProcessRequest& request) {
  std::vector<std::string> entries;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : request.environment) replaced = replaced || key == name;
    if (!replaced) entries.push_back(entry);
  }
  for (const auto& [key, value] : request.environment) {
    if (value != kUnsetVariable) entries.push_back(key + "=" + value);
  }
  return entries;
}

// The moment a request's time limit runs out, as poll time-outs; none without a limit.
class Deadline {
 public:
  explicit Deadline(const std::optional<std::chrono::milliseconds>& limit) {
    if (limit) at_ = std::chrono::steady_clock::now() + *limit;
  }
  bool limited() const { return at_.has_value(); }
  // Milliseconds left, rounded up so that a wait never ends before the deadline; -1 without
  // a limit, 0 once it has passed.
  int pollTimeout() const {
    if (!at_) return -1;
    const auto left = *at_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    return static_cast<int>(std::min<std::int64_t>(ms, std::numeric_limits<int>::max()));
  }

 private:
  std::optional<std::chrono::steady_clock::time_point> at_;
};

// Moves bytes between the parent and the child's three streams until both outputs close.
// False when the deadline passed first.
bool pumpStreams(Pipe& in, Pipe& out, Pipe& err, const std::string& input, ProcessResult& result,
                 const Deadline& deadline) {
  std::size_t written = 0;
  if (input.empty()) in.closeWrite();
  char buffer[65536];
  while (out.read >= 0 || err.read >= 0) {
    pollfd fds[3];
    int count = 0;
    auto add = [&](int fd, short events) {
      fds[count].fd = fd;
      fds[count].events = events;
      fds[count].revents = 0;
      ++count;
    };
    if (out.read >= 0) add(out.read, POLLIN);
    if (err.read >= 0) add(err.read, POLLIN);
    if (in.write >= 0) add(in.write, POLLOUT);
    const int ready = poll(fds, count, deadline.pollTimeout());
    if (ready == 0) return false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in.write) {
        const ssize_t n = ::write(in.write, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        if (n < 0 || written >= input.size()) in.closeWrite();
        continue;
      }
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof(buffer));
      std::string& target = fds[i].fd == out.read ? result.standardOutput : result.standardError;
      if (n > 0) {
        target.append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        if (fds[i].fd == out.read) out.closeRead(); else err.closeRead();
      }
    }
  }
  in.closeWrite();
  return true;
}

// Waits until the child has ended or the deadline has passed; false in the second case.
// The child is not reaped here, so its process id stays its own until reapChild. Without a
// limit this returns at once and reapChild does the waiting. A kernel without pidfd_open
// (before Linux 5.3) cannot watch the child with a time-out: the wait is then unlimited.
bool awaitExit(pid_t child, const Deadline& deadline) {
  if (!deadline.limited()) return true;
  // Through syscall(): glibc 2.36 declares pidfd_open without C linkage for C++.
  const UniqueFd exitNotice(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
  if (!exitNotice.valid()) return true;
  pollfd fd{exitNotice.get(), POLLIN, 0};
  for (;;) {
    const int ready = poll(&fd, 1, deadline.pollTimeout());
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;
  }
}

// Kills the child unless it has ended by itself meanwhile; true when it was killed.
bool endChild(pid_t child) {
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid == child) {
    return false;
  }
  return kill(child, SIGKILL) == 0;
}

void reapChild(pid_t child, ProcessResult& result) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult runProcess(const ProcessRequest& request) {
  ProcessResult result;
  if (request.arguments.empty()) return result;
  Pipe in, out, err;
  if (!in.open() || !out.open() || !err.open()) return result;
  std::vector<std::string> environment = childEnvironment(request);
  std::vector<char*> envp;
  for (auto& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> arguments = request.arguments;
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);

  const pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    // The program starts as any program does: this process's blocked and ignored
    // termination signals are its own business.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    signal(SIGPIPE, SIG_DFL);
    dup2(in.read, STDIN_FILENO);
    if (request.captureOutput) {
      dup2(out.write, STDOUT_FILENO);
      dup2(err.write, STDERR_FILENO);
    } else {
      const int devnull = ::open("/dev/null", O_WRONLY);
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    if (!request.workingDirectory.empty() && chdir(request.workingDirectory.c_str()) != 0) _exit(127);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  result.started = true;
  in.closeRead();
  out.closeWrite();
  err.closeWrite();
  signal(SIGPIPE, SIG_IGN);
  const Deadline deadline(request.timeLimit);
  const bool inTime = pumpStreams(in, out, err, request.standardInput, result, deadline) &&
                      awaitExit(child, deadline);
  if (!inTime) result.endedAtTimeLimit = endChild(child);
  reapChild(child, result);
  return result;
}

std::string findInSearchPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : "";
  const std::string path = environmentValue("PATH");
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find(':', start);
    const std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + program;
      struct stat info {};
      if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0) {
        return candidate;
      }
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

std::string mofCompilerPath() { return findInSearchPath("mofcomp"); }

}  // namespace zentup::platform
