// What the console handler does with each console event.

#include <gtest/gtest.h>

#include "platform/termination_rules.h"

namespace zentup::platform {
namespace {

// One row of the table: an event, whether a cancel was already asked for, and the action
// consoleEventAction must pick for that pair.
struct EventCase {
  ConsoleEvent event;
  bool cancelAsked;
  ConsoleEventAction action;
};

class ConsoleEvents : public ::testing::TestWithParam<EventCase> {};

TEST_P(ConsoleEvents, DecideBetweenCancelWaitAndEnd) {
  const EventCase& expected = GetParam();
  EXPECT_EQ(consoleEventAction(expected.event, expected.cancelAsked), expected.action);
}

// For Ctrl+C and Ctrl+Break, the first press cancels and a press after a cancel was asked ends at
// once. Close, Logoff and Shutdown cancel and wait whether or not a cancel was asked. Any other
// event ends now.
INSTANTIATE_TEST_SUITE_P(
    Table, ConsoleEvents,
    ::testing::Values(EventCase{ConsoleEvent::CtrlC, false, ConsoleEventAction::Cancel},
                      EventCase{ConsoleEvent::CtrlC, true, ConsoleEventAction::EndNow},
                      EventCase{ConsoleEvent::CtrlBreak, false, ConsoleEventAction::Cancel},
                      EventCase{ConsoleEvent::CtrlBreak, true, ConsoleEventAction::EndNow},
                      EventCase{ConsoleEvent::Close, false, ConsoleEventAction::CancelAndWait},
                      EventCase{ConsoleEvent::Close, true, ConsoleEventAction::CancelAndWait},
                      EventCase{ConsoleEvent::Logoff, false, ConsoleEventAction::CancelAndWait},
                      EventCase{ConsoleEvent::Shutdown, true, ConsoleEventAction::CancelAndWait},
                      EventCase{ConsoleEvent::Other, false, ConsoleEventAction::EndNow}));

// kConsoleCloseWaitMs must stay strictly below 5000 ms, so the wait after Close always ends first.
TEST(ConsoleEvents, CloseWaitEndsBeforeTheSystemEndsTheProcess) { EXPECT_LT(kConsoleCloseWaitMs, 5000); }

}  // namespace
}  // namespace zentup::platform
