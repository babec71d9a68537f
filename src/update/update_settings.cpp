/*
 * Derives the waits of the transfers from the run's properties: "HDLTimeout" is floored at 25000
 * ms and then scaled by the run's time scale. The settings of the record transfer are all read
 * together from one store.
 */
#include "update/update_settings.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "config/property_store.h"
#include "config/time_scale.h"

namespace zentup {

namespace {

constexpr int kDefaultHdlTimeoutMs = 60000;
constexpr int kLeastHdlTimeoutMs = 25000;
constexpr int kFinalRecordFactor = 7;
constexpr int kDefaultMaxRetries = 3;

int flooredHdlTimeoutMs(PropertyStore& store) {
  // A configured value below 25000, zero or negative included, becomes 25000.
  return std::max(getNumberQuiet(store, "HDLTimeout", kDefaultHdlTimeoutMs), kLeastHdlTimeoutMs);
}

int clampedToInt(std::int64_t value) {
  return static_cast<int>(std::min<std::int64_t>(value, std::numeric_limits<int>::max()));
}

}  // namespace

int fixedAnswerWaitMs(int milliseconds, int timeScalePercent) {
  return scaledMilliseconds(milliseconds, timeScalePercent);
}

int hdlTimeoutMs(PropertyStore& store) {
  return scaledMilliseconds(flooredHdlTimeoutMs(store), timeScalePercent(store));
}

RecordTransferSettings readRecordTransferSettings(PropertyStore& store) {
  RecordTransferSettings settings;
  const int floored = flooredHdlTimeoutMs(store);
  const int percent = timeScalePercent(store);
  settings.timeoutMs = scaledMilliseconds(floored, percent);
  // The factor is applied to the floored value before scaling, and the product is clamped to int.
  // For example, 60000 ms gives 420000 ms at the default scale.
  settings.finalTimeoutMs =
      scaledMilliseconds(clampedToInt(static_cast<std::int64_t>(floored) * kFinalRecordFactor), percent);
  settings.maxRetries = getNumberQuiet(store, "HDLMaxRetries", kDefaultMaxRetries);
  settings.terminalUsbOemFailure = getBoolQuiet(store, "dev.TerminalUsbOemFailure", false);
  return settings;
}

}  // namespace zentup
