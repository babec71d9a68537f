#pragma once
// The update status query of a ServicePort scanner that received a software update
// package: asked again while it reports progress, until it reports the result, refuses the
// question or falls silent.

#include "transport/outcome.h"

namespace zentup {

class DeviceStream;

// Owner's thread of an open ServicePort stream. Success unless the scanner reports
// "FAILED" (125 "failed to install"): silence, a refusal and answers it does not know end
// the query successfully, since the scanner may already be restarting.
Outcome updateStatusQuery(DeviceStream& stream);

}  // namespace zentup
