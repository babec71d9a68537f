#pragma once
// Starting another program and waiting for it to end.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zentup::platform {

struct ProcessRequest {
  std::vector<std::string> arguments;  // program path first
  // Variables set (or replaced) in the child's environment; a value of "\x01unset" removes it.
  std::vector<std::pair<std::string, std::string>> environment;
  std::string workingDirectory;  // empty: inherit
  std::string standardInput;     // written to the child, then closed
  bool captureOutput = true;     // otherwise output is discarded
  // How long the program may run; when it has not ended by then it is ended (killed) and
  // reaped. None: it may run for as long as it likes.
  std::optional<std::chrono::milliseconds> timeLimit;
};

struct ProcessResult {
  bool started = false;
  bool endedAtTimeLimit = false;  // still running when the time limit ran out, so ended here
  int exitStatus = -1;            // the exit status; 128 + signal when killed by a signal
  std::string standardOutput;
  std::string standardError;
};

// Runs the program and waits for it to end, at most for the request's time limit. Output
// captured up to that moment is kept. Never leaves the child behind unreaped.
ProcessResult runProcess(const ProcessRequest& request);

// The full path of a program found through the search path; empty when none.
std::string findInSearchPath(const std::string& program);

// The system's MOF compiler. Windows: %SystemRoot%\System32\wbem\mofcomp.exe by its full
// path (started without a console window, as every program started here). POSIX: "mofcomp"
// found through the search path. Empty when there is none.
std::string mofCompilerPath();

inline constexpr const char* kUnsetVariable = "\x01unset";

}  // namespace zentup::platform
