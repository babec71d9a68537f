#pragma once
// A program run in the background, for tests that act while it runs: send it a signal, run
// a second program beside it. Its standard output and error go to files, read at the end.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace zentup::test {

struct StartedRunEnd {
  int status = -1;  // the exit status; -1 when a signal ended the process
  int signal = 0;   // the signal that ended it; 0 when it exited
  std::string out;
  std::string err;
};

class StartedRun {
 public:
  // Starts `arguments` (the program's path first) with the environment changes (a value of
  // platform::kUnsetVariable removes the variable) in `folder`, which also takes the output
  // files.
  StartedRun(const std::vector<std::string>& arguments,
             const std::vector<std::pair<std::string, std::string>>& environment, const std::string& folder);
  // A run not waited for is killed and reaped.
  ~StartedRun();
  StartedRun(StartedRun&& other) noexcept;
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;
  StartedRun& operator=(StartedRun&&) = delete;

  int pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  void signal(int signal) const;
  // Waits for the end (once); a run still going after `limit` is killed and the test fails.
  StartedRunEnd wait(std::chrono::seconds limit = std::chrono::minutes(5));
  // What the program has written to its standard output so far.
  std::string outputSoFar() const;

 private:
  int pid_ = -1;
  std::string outPath_;
  std::string errPath_;
};

}  // namespace zentup::test
