#pragma once
// The result of opening an endpoint, of the update steps and of the device queries. Success
// is a state of its own; a failure carries the numbered code of core/codes.h that ends the
// run, and a message. Two states belong to the device queries alone: a failed query, whose
// code the caller gives by the phase of the run (104 before the update, 105 after it), and a
// scanner that is not ready ("SYN"), which is asked once more.

#include <string>
#include <utility>

#include "core/codes.h"

namespace zentup {

class [[nodiscard]] Outcome {
 public:
  enum class State { Succeeded, Failed, QueryFailed, NotReady };

  // Success.
  Outcome() = default;
  // A failure with its code and message.
  Outcome(int code, std::string message) : state_(State::Failed), code_(code), message_(std::move(message)) {}

  // A failed device query; the message says what failed.
  static Outcome queryFailed(std::string message) { return Outcome(State::QueryFailed, std::move(message)); }
  // The scanner answered SYN.
  static Outcome notReady() { return Outcome(State::NotReady, "SYN"); }

  State state() const { return state_; }
  bool succeeded() const { return state_ == State::Succeeded; }
  bool isNotReady() const { return state_ == State::NotReady; }
  // The code of a failure (kCodeSuccess otherwise; a failed query's code is its phase's).
  int code() const { return code_; }
  // Empty on success.
  const std::string& message() const { return message_; }

 private:
  Outcome(State state, std::string message) : state_(state), message_(std::move(message)) {}

  State state_ = State::Succeeded;
  int code_ = kCodeSuccess;
  std::string message_;
};

inline constexpr const char* kImproperDeviceText = "The device struct was initialized improperly.";

}  // namespace zentup
