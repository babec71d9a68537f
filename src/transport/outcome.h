#pragma once
// The result of opening an endpoint and of the update steps: a numbered code and a message.
// An empty message means success, and the code then carries no meaning. The numbers are
// the process exit codes and travel unchanged up to the exit path.

#include <string>

namespace zentup {

struct Outcome {
  int code = 0;
  std::string message;

  bool succeeded() const { return message.empty(); }
};

// Codes produced by the transport.
inline constexpr int kOutcomeImproperDevice = 129;  // device kind not in 1..6
inline constexpr int kOutcomeOpenFailed = 130;      // port or HID interface not opened
inline constexpr int kOutcomeCommState = 131;       // serial settings not applied
inline constexpr int kOutcomeCommTimeouts = 132;    // serial time-outs not applied
inline constexpr int kOutcomeResponseEmpty = 133;   // a service-port exchange got no answer
inline constexpr int kOutcomeWriteFailed = 124;     // nothing could be written

inline constexpr const char* kImproperDeviceText = "The device struct was initialized improperly.";

}  // namespace zentup
