#pragma once
// What guards a device run: its cancel and the devices it holds. There is one per process,
// since the requests to end it (signals, console events) are the process's; the run driver
// hands it down to the queries, the transfers and their streams as pointers.

#include <string>

#include "channel/device_claim.h"
#include "channel/run_cancel.h"

namespace zentup {

namespace platform {
class TerminationWatch;
}

struct RunControl {
  RunCancel cancel;
  DeviceClaim claims;
  // The process's watch of its termination requests, told when the run has ended; none
  // while the process has no watch (unit tests).
  platform::TerminationWatch* watch = nullptr;

  // Owner. The run has written its closing line and history: a console that closes may go.
  void runEnded();
  // Owner. "Cancel requested (<reason>)" as an info line on the traffic log, once per run,
  // when a cancel was asked for.
  void noteCancel();

 private:
  bool cancelNoted_ = false;
};

RunControl& runControl();

}  // namespace zentup
