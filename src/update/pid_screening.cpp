/*
 * Turns the settings' list of hexadecimal product ids and ranges into inclusive numeric pairs,
 * then answers, logging either way, whether a scanner's product id falls in any pair.
 */
#include "update/pid_screening.h"

#include "config/errors.h"
#include "config/numbers.h"
#include "config/property_store.h"
#include "logging/process_logs.h"

namespace zentup {

namespace {
bool readId(const std::string& text, std::uint32_t& id) {
  // At most four hexadecimal digits, so every accepted value fits a 16-bit product id; a
  // conversion error rejects the entry instead of escaping.
  if (text.empty() || text.size() > 4) return false;
  try {
    id = static_cast<std::uint32_t>(hexFromText(text));
    return true;
  } catch (const ConversionError&) {
    return false;
  }
}
}  // namespace

bool PidScreening::add(const std::string& entry) {
  const auto dash = entry.find('-');
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  if (dash == std::string::npos) {
    if (!readId(entry, low)) return false;
    high = low;
  } else if (!readId(entry.substr(0, dash), low) || !readId(entry.substr(dash + 1), high) || high < low) {
    return false;
  }
  ranges_.emplace_back(low, high);
  return true;
}

bool PidScreening::lists(std::uint16_t productId) const {
  for (const auto& [low, high] : ranges_) {
    if (productId >= low && productId <= high) return true;
  }
  return false;
}

PidScreening PidScreening::fromSettings(const PropertyStore& store) {
  PidScreening screening;
  const auto& root = store.document();
  const auto found = root.FindMember("AlternateTransferUnsupportedPids");
  // A missing or non-array setting gives an empty screening, which lists no product; non-string
  // elements are skipped.
  if (found == root.MemberEnd() || !found->value.IsArray()) return screening;
  for (const auto& entry : found->value.GetArray()) {
    if (entry.IsString()) screening.add(entry.GetString());
  }
  return screening;
}

bool productScreenedFromAlternateTransfer(const PidScreening& screening, std::uint16_t productId) {
  if (screening.lists(productId)) {
    trafficLog().info("PID suggests alternate transfer unsupported");
    return true;
  }
  trafficLog().info("PID suggests alternate transfer is supported");
  return false;
}

}  // namespace zentup
