/*
 * Fills one StreamSettings from the property store in a single call, with a QuietReads object on
 * the store held for the whole of it.
 */
#include "protocol/stream_settings_reading.h"

#include <algorithm>
#include <string>

#include "config/errors.h"
#include "config/numbers.h"
#include "config/property_store.h"
#include "config/time_scale.h"

namespace zentup {

namespace {

std::optional<std::uint16_t> scannerVendorIdSetting(PropertyStore& store) {
  const std::string text = getStringQuiet(store, "ScannerVendorId", "");
  // A missing or empty setting leaves the vendor id unset, and so does text that fails to convert.
  // Values wider than 16 bits keep their low 16 bits, so 0x1ABCD becomes 0xABCD.
  if (text.empty()) return std::nullopt;
  try {
    return static_cast<std::uint16_t>(hexFromTextLenient(text) & 0xFFFF);
  } catch (const ConversionError&) {
    return std::nullopt;
  }
}

}  // namespace

StreamSettings readStreamSettings(PropertyStore& store) {
  QuietReads quiet(store);
  StreamSettings settings;
  settings.threadingDebug = getBool(store, "dev.threading_debug", false);
  settings.suspendMs = getNumber(store, "suspend_ms", 1);
  settings.timeScalePercent = zentup::timeScalePercent(store);
  settings.scannerVendorId = scannerVendorIdSetting(store);
  settings.servicePortBufferSize =
      static_cast<std::uint64_t>(std::max(0, getNumberQuiet(store, "ServicePortBufferSize", 200000)));
  return settings;
}

}  // namespace zentup
