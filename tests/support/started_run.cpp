/*
 * Starts a program in the background with fork and execve, its standard input read from /dev/null
 * and its standard output and error sent to two files in the run's folder. Each file name holds
 * the test process's id and a run counter. The constructor builds every argument and environment
 * array before forking. wait polls until the process ends or its time limit passes, then reads
 * both files. The destructor kills and reaps any run not yet waited for, and a move leaves pid -1
 * behind, so only one object ever reaps a given process.
 */
#include "support/started_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/process.h"

extern char** environ;

namespace zentup::test {

namespace {

// Counts runs across the whole test process; with the process id it keeps the output files of
// different runs apart, and it is atomic so that threads may start runs side by side.
std::atomic<int> runNumber{0};

// Copies this process's environment, dropping each entry whose name is among the changes, then
// appends every change whose value is not kUnsetVariable; e.g. "A=1","B=2" with changes
// (A,"9"),(B,unset) gives just "A=9". An entry without '=' counts its whole text as the name.
std::vector<std::string> environmentWith(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    bool changed = false;
    for (const auto& change : changes) changed = changed || change.first == name;
    if (!changed) entries.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value != platform::kUnsetVariable) entries.push_back(name + "=" + value);
  }
  return entries;
}

// The pointers point into `texts`, which must stay alive and unchanged until execve; the closing
// nullptr ends the array as execve requires.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// A file that cannot be opened yields an empty text.
std::string contentOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

StartedRun::StartedRun(const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& environment,
                       const std::string& folder) {
  const std::string stem = folder + "/started-" + std::to_string(::getpid()) + "-" + std::to_string(++runNumber);
  outPath_ = stem + ".out";
  errPath_ = stem + ".err";
  // Every array is built before fork, so the child only opens, duplicates descriptors, changes
  // folder and execs.
  std::vector<std::string> argumentTexts = arguments;
  std::vector<std::string> environmentTexts = environmentWith(environment);
  std::vector<char*> argv = pointersTo(argumentTexts);
  std::vector<char*> envp = pointersTo(environmentTexts);
  // O_CLOEXEC keeps these descriptors out of the executed program; the dup2 copies onto
  // descriptors 1 and 2 do not carry the flag and stay open.
  const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  pid_ = ::fork();
  if (pid_ == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    // A failed chdir or execve ends the child with status 127, which wait then reports as the exit
    // status.
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out);
  ::close(err);
}

StartedRun::StartedRun(StartedRun&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), outPath_(std::move(other.outPath_)), errPath_(std::move(other.errPath_)) {}

StartedRun::~StartedRun() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void StartedRun::signal(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

// A run never started or already waited for gives the default end: status -1, signal 0, empty
// output.
StartedRunEnd StartedRun::wait(std::chrono::seconds limit) {
  StartedRunEnd end;
  if (pid_ <= 0) return end;
  int status = 0;
  const auto killAt = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    // waitpid returns 0 while the child still runs; an interruption is retried, while any other
    // error ends the loop.
    if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() >= killAt) {
      // A run that hangs fails its test instead of holding up the whole suite.
      ADD_FAILURE() << "the started run (process " << pid_ << ") was still running and was killed";
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Clearing the id keeps the destructor and a second wait away from the reaped process.
  pid_ = -1;
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  end.out = contentOf(outPath_);
  end.err = contentOf(errPath_);
  return end;
}

// Reads the file as it stands, so the text may stop in the middle of a line.
std::string StartedRun::outputSoFar() const { return contentOf(outPath_); }

}  // namespace zentup::test
