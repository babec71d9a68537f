#pragma once
// The result of opening an endpoint, of the update steps and of the device queries: a
// numbered code and a message. An empty message means success, and the code then carries
// no meaning. The numbers are the process exit codes and travel unchanged up to the exit
// path, except the named states of the queries below, which the caller turns into the exit
// code of its phase.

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
inline constexpr int kOutcomeCancelled = 135;       // the run was cancelled (a signal, Ctrl-C)
inline constexpr int kOutcomeDeviceBusy = 136;      // another run or program holds the device

// States of the device queries; never an exit status.
inline constexpr int kOutcomeQueryFailed = 1000;  // the message says what failed
inline constexpr int kOutcomeNotReady = 1001;     // the scanner answered SYN: ask once more

inline constexpr const char* kImproperDeviceText = "The device struct was initialized improperly.";

}  // namespace zentup
