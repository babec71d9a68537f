#pragma once
// What the console handler does with each console event (Windows), kept apart from the
// handler so that it can be tested without a console.

namespace zentup::platform {

enum class ConsoleEvent { CtrlC, CtrlBreak, Close, Logoff, Shutdown, Other };

enum class ConsoleEventAction {
  Cancel,         // ask for the run's cancel and go on
  CancelAndWait,  // ask for it (unless asked already) and wait until the run has ended
  EndNow,         // leave the event to the system's default handler, which ends the process
};

// The first Ctrl-C or Ctrl-Break cancels, a second one ends the process at once; a console
// that closes (or a logoff or shutdown) ends the process a few seconds later whatever the
// handler does, so the handler waits for the run's orderly end in that time.
ConsoleEventAction consoleEventAction(ConsoleEvent event, bool cancelAsked);

// How long a closing console's handler waits for the run's end: a little less than the
// 5 s after which the system ends the process.
inline constexpr int kConsoleCloseWaitMs = 4500;

}  // namespace zentup::platform
