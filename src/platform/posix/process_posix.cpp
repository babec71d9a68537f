#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/host.h"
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

// Moves bytes between the parent and the child's three streams until both outputs close.
void pumpStreams(Pipe& in, Pipe& out, Pipe& err, const std::string& input, ProcessResult& result) {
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
    if (poll(fds, count, -1) < 0) {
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
  pumpStreams(in, out, err, request.standardInput, result);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.exitStatus = 128 + WTERMSIG(status);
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

}  // namespace zentup::platform
