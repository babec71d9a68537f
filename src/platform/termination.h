#pragma once
// The requests to end the process that a run turns into an orderly cancel, taken on a thread
// of their own instead of ending the process where it stands. POSIX: SIGINT, SIGTERM and
// SIGHUP (those ignored when the program started, as under nohup or in a script's background
// job, stay ignored); SIGPIPE is ignored from the start, so that a closed pipe on standard
// output never ends a transfer. Windows: Ctrl-C and Ctrl-Break, and the console being closed
// (the system ends the process about 5 s later: the handler waits until the run has ended or
// that time is nearly up).
//
// The first request calls the handler, on the watching thread (POSIX) or the console
// handler's thread (Windows); the handler only sets flags and wakes waits, it touches no
// logger. A second request ends the process at once as that request would have ended it
// without the watch (POSIX: the default action restored and the signal raised again, so the
// parent sees a death by that signal).

#include <functional>
#include <memory>
#include <string>

namespace zentup::platform {

class TerminationWatch {
 public:
  using Handler = std::function<void(int reason)>;

  // Main thread, before any other thread starts: on POSIX the watched signals are blocked
  // from here on, and the threads started later inherit that. One watch per process.
  explicit TerminationWatch(Handler handler);
  // Stops and joins the watching thread.
  ~TerminationWatch();
  TerminationWatch(const TerminationWatch&) = delete;
  TerminationWatch& operator=(const TerminationWatch&) = delete;

  // Any thread: the run has written its closing line and its history; a closing console
  // waits for this.
  void runEnded();

  struct Native;

 private:
  std::unique_ptr<Native> native_;
};

// The name of a request's reason for the logs: "SIGINT", "SIGTERM", "SIGHUP", "Ctrl-C",
// "Ctrl-Break", "console closed", or "request <n>".
std::string terminationName(int reason);

}  // namespace zentup::platform
