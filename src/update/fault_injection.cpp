#include "update/fault_injection.h"

#include <algorithm>
#include <cctype>

#include "config/property_store.h"
#include "protocol/record_answers.h"
#include "logging/process_logs.h"

namespace zentup {

namespace {
int answerOfType(std::string type) {
  std::transform(type.begin(), type.end(), type.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  if (type == "BELL") return AnswerBell;
  if (type == "NAK") return AnswerNak;
  if (type == "CANCEL") return AnswerCancel;
  if (type == "NO_RESPONSE") return AnswerUnknown;
  return 0;
}
}  // namespace

FaultInjection::FaultInjection(int point, const std::string& type)
    : point_(point), answer_(answerOfType(type)) {}

FaultInjection FaultInjection::fromSettings(PropertyStore& store) {
  return FaultInjection(getNumberQuiet(store, "dev.HDLFailurePoint", -1),
                        getStringQuiet(store, "dev.HDLFailureType", ""));
}

bool FaultInjection::armed(int j, int n) const {
  if (answer_ == 0 || point_ < 0 || n <= 0) return false;
  const float fraction = static_cast<float>(std::min(j, n)) / static_cast<float>(n);
  return static_cast<int>(fraction * 100.0f) == point_;
}

int FaultInjection::inject() {
  Logger& traffic = trafficLog();
  traffic.writeToFile(timeStamp() + "Injected Failure encountered: " + recordAnswerName(answer_));
  traffic.endLine();
  const int injected = answer_;
  if (injected == AnswerNak || injected == AnswerUnknown) point_ = -1;
  return injected;
}

}  // namespace zentup
