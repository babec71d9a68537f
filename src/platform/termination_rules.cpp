/*
 * Maps a console event, and whether a cancel was already asked, to what the handler does.
 */
#include "platform/termination_rules.h"

namespace zentup::platform {

ConsoleEventAction consoleEventAction(ConsoleEvent event, bool cancelAsked) {
  switch (event) {
    case ConsoleEvent::CtrlC:
    case ConsoleEvent::CtrlBreak: return cancelAsked ? ConsoleEventAction::EndNow : ConsoleEventAction::Cancel;
    case ConsoleEvent::Close:
    case ConsoleEvent::Logoff:
    case ConsoleEvent::Shutdown: return ConsoleEventAction::CancelAndWait;
    case ConsoleEvent::Other: break;
  }
  // Any other event goes to the system's default handler.
  return ConsoleEventAction::EndNow;
}

}  // namespace zentup::platform
