/*
 * Holds the process's single RunControl and passes its end-of-run and cancel notes on.
 */
#include "app/run_control.h"

#include "logging/process_logs.h"
#include "platform/termination.h"

namespace zentup {

RunControl& runControl() {
  static RunControl control;
  return control;
}

void RunControl::runEnded() {
  if (watch != nullptr) watch->runEnded();
}

void RunControl::noteCancel() {
  // A second call, or a call when no cancel was requested, writes nothing.
  if (cancelNoted_ || !cancel.requested()) return;
  cancelNoted_ = true;
  trafficLog().info("Cancel requested (" + platform::terminationName(cancel.reason()) + ")");
}

}  // namespace zentup
