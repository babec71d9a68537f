#pragma once
// Development switches that make the record transfer behave as if the scanner had answered
// badly at a chosen point: "dev.HDLFailurePoint" (a progress percentage, 0 to 99) and
// "dev.HDLFailureType" ("BELL", "NAK", "CANCEL" or "NO_RESPONSE", any letter case).

#include <optional>
#include <string>

#include "protocol/record_answers.h"

namespace zentup {

class PropertyStore;

class FaultInjection {
 public:
  FaultInjection() = default;
  FaultInjection(int point, const std::string& type);

  // Reads both switches quietly.
  static FaultInjection fromSettings(PropertyStore& store);

  // Whether the answer to record j of n is to be replaced.
  bool armed(int j, int n) const;

  // Replaces the answer: logs "Injected Failure encountered: " + the type's name and returns
  // the injected answer; NAK and NO_RESPONSE are consumed by their first use.
  RecordAnswer inject();

  // The answer that replaces the scanner's; none: no injection.
  std::optional<RecordAnswer> answer() const { return answer_; }

 private:
  int point_ = -1;
  std::optional<RecordAnswer> answer_;
};

}  // namespace zentup
