#pragma once
// What a stream takes from the run's properties (see channel/stream_settings.h), read once
// where a step makes its streams: the channel itself reads no configuration.

#include "channel/stream_settings.h"

namespace zentup {

class PropertyStore;

// "dev.threading_debug", "suspend_ms", "dev.time_scale_percent", "ScannerVendorId" and
// "ServicePortBufferSize", read quietly; no cancel and no claim.
StreamSettings readStreamSettings(PropertyStore& store);

}  // namespace zentup
