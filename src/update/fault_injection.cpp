/*
 * Turns two development settings into one planned fault: armed() tells for each record whether the
 * transfer's progress sits at the chosen percentage, and inject() supplies and logs the replacing
 * answer.
 */
#include "update/fault_injection.h"

#include <algorithm>
#include <cctype>

#include "config/property_store.h"
#include "protocol/record_answers.h"
#include "logging/process_logs.h"

namespace zentup {

namespace {
// Any type other than the four names leaves no answer, which keeps armed() false.
std::optional<RecordAnswer> answerOfType(std::string type) {
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (type == "BELL") return RecordAnswer::Bell;
  if (type == "NAK") return RecordAnswer::Nak;
  if (type == "CANCEL") return RecordAnswer::Cancel;
  if (type == "NO_RESPONSE") return RecordAnswer::Unknown;
  return std::nullopt;
}
}  // namespace

FaultInjection::FaultInjection(int point, const std::string& type)
    : point_(point), answer_(answerOfType(type)) {}

FaultInjection FaultInjection::fromSettings(PropertyStore& store) {
  return FaultInjection(getNumberQuiet(store, "dev.HDLFailurePoint", -1),
                        getStringQuiet(store, "dev.HDLFailureType", ""));
}

// j is clamped to n and the percentage truncated: with n = 300, records 4 and 5 both give 1, so
// one point can match several records in a row.
bool FaultInjection::armed(int j, int n) const {
  if (!answer_ || point_ < 0 || n <= 0) return false;
  const float fraction = static_cast<float>(std::min(j, n)) / static_cast<float>(n);
  return static_cast<int>(fraction * 100.0f) == point_;
}

RecordAnswer FaultInjection::inject() {
  const RecordAnswer injected = answer_.value_or(RecordAnswer::Unknown);
  Logger& traffic = trafficLog();
  traffic.writeToFile(timeStamp() + "Injected Failure encountered: " + recordAnswerName(injected));
  traffic.endLine();
  // BELL and CANCEL stay armed, so every further record at the same percentage gets them again.
  if (injected == RecordAnswer::Nak || injected == RecordAnswer::Unknown) point_ = -1;
  return injected;
}

}  // namespace zentup
