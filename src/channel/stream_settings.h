#pragma once
// What a stream and its link take from the run's settings, handed to the stream by its
// caller (read from the properties by readStreamSettings, protocol/stream_settings_reading.h).

#include <cstdint>
#include <optional>

namespace zentup {

class RunCancel;
class DeviceClaim;

struct StreamSettings {
  // "dev.threading_debug": the reader's suspension is traced.
  bool threadingDebug = false;
  // "suspend_ms": below 1, Suspend does nothing and the reader is never suspended; from 1
  // up, Suspend works and the number sets no length (a suspended reader sleeps until it is
  // resumed).
  int suspendMs = 1;
  // "dev.time_scale_percent": the scale of the fixed pauses and time-outs.
  int timeScalePercent = 100;
  // "ScannerVendorId": the first vendor id a USB-OEM scanner is searched under; none when
  // the setting is missing, empty or not hexadecimal.
  std::optional<std::uint16_t> scannerVendorId;
  // "ServicePortBufferSize": the longest ServicePort reply a host buffer takes.
  std::uint64_t servicePortBufferSize = 200000;

  // The run's cancel, which ends the stream's waits where the run's phase lets it; none in
  // steps that run outside a device run (tests, tools).
  RunCancel* cancel = nullptr;
  // The devices the run holds: an opening first claims its device; none: no run lock.
  DeviceClaim* claim = nullptr;
};

}  // namespace zentup
