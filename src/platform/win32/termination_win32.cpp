#include <windows.h>

#include <atomic>
#include <string>

#include "platform/termination.h"
#include "platform/termination_rules.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

namespace {

// What the console handler shares with the watch. It lives as long as the process, since
// the system may run the handler on its own thread up to the process's last moment.
struct ConsoleWatchState {
  TerminationWatch::Handler handler;
  UniqueHandle ended;  // manual-reset: set when the run has ended
  std::atomic<int> requests{0};
};

ConsoleWatchState& consoleWatchState() {
  static ConsoleWatchState state;
  return state;
}

// Whether a watch is in place; the console handler passes events on while none is.
std::atomic<bool> watching{false};

ConsoleEvent consoleEventOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return ConsoleEvent::CtrlC;
    case CTRL_BREAK_EVENT: return ConsoleEvent::CtrlBreak;
    case CTRL_CLOSE_EVENT: return ConsoleEvent::Close;
    case CTRL_LOGOFF_EVENT: return ConsoleEvent::Logoff;
    case CTRL_SHUTDOWN_EVENT: return ConsoleEvent::Shutdown;
    default: return ConsoleEvent::Other;
  }
}

// Runs on a thread the system starts for each console event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (!watching.load()) return FALSE;
  ConsoleWatchState* watch = &consoleWatchState();
  const bool asked = watch->requests.load() > 0;
  switch (consoleEventAction(consoleEventOf(event), asked)) {
    case ConsoleEventAction::EndNow: return FALSE;
    case ConsoleEventAction::Cancel:
      if (watch->requests.fetch_add(1) == 0) watch->handler(static_cast<int>(event));
      return TRUE;
    case ConsoleEventAction::CancelAndWait:
      if (watch->requests.fetch_add(1) == 0) watch->handler(static_cast<int>(event));
      WaitForSingleObject(watch->ended.get(), kConsoleCloseWaitMs);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

struct TerminationWatch::Native {};

TerminationWatch::TerminationWatch(Handler handler) : native_(std::make_unique<Native>()) {
  ConsoleWatchState& state = consoleWatchState();
  state.handler = std::move(handler);
  state.ended.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  watching.store(true);
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

TerminationWatch::~TerminationWatch() {
  runEnded();
  SetConsoleCtrlHandler(onConsoleEvent, FALSE);
  watching.store(false);
}

void TerminationWatch::runEnded() {
  ConsoleWatchState& state = consoleWatchState();
  if (state.ended.valid()) SetEvent(state.ended.get());
}

std::string terminationName(int reason) {
  switch (static_cast<DWORD>(reason)) {
    case CTRL_C_EVENT: return "Ctrl-C";
    case CTRL_BREAK_EVENT: return "Ctrl-Break";
    case CTRL_CLOSE_EVENT: return "console closed";
    case CTRL_LOGOFF_EVENT: return "logoff";
    case CTRL_SHUTDOWN_EVENT: return "shutdown";
    default: return "request " + std::to_string(reason);
  }
}

}  // namespace zentup::platform
