#pragma once
// The update status query of a ServicePort scanner that received a software update
// package: asked again while it reports progress, until it reports the result, refuses the
// question or falls silent.

#include <chrono>

#include "core/outcome.h"

namespace zentup {

class DeviceStream;

// Owner's thread of an open ServicePort stream. Success unless the scanner reports
// "FAILED" (125 "failed to install"): silence, a refusal and answers it does not know end
// the query successfully, since the scanner may already be restarting. A scanner that
// still reports progress 30 minutes (scaled by "dev.time_scale_percent") after the first
// question is given up on: the error line "Device still installing after 30 minutes" on
// the traffic log, and 125 as for "FAILED".
Outcome updateStatusQuery(DeviceStream& stream);
// The same with the time after which a scanner still installing is given up on.
Outcome updateStatusQuery(DeviceStream& stream, std::chrono::milliseconds longestInstallation);

}  // namespace zentup
