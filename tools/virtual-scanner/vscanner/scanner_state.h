#pragma once
// The state one virtual scanner's links share with its owner: the script, the responder
// behind it, and the recording. Thread-safe: the links call it from their threads, the owner
// (a test, the program) from its own.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "vscanner/recording.h"
#include "vscanner/script.h"

namespace zentup::vscanner {

class ScannerState {
 public:
  using Clock = std::chrono::steady_clock;

  ScannerState();

  void addRule(Rule rule);
  void clearRules();
  void setResponder(std::shared_ptr<Responder> responder);

  // Appends received bytes to the link's recording; returns the offset where they start.
  std::size_t noteReceived(const std::string& link, const Bytes& bytes);
  // Records a request that starts at `offset` of the link's received bytes and returns its
  // answer (empty: silence). A request that arrived at the wrong line speed is only recorded.
  Answer answerRequest(const LinkRequest& request, std::size_t offset, bool lineMatches);
  void noteSent(const std::string& link, const Bytes& bytes);

  Recording recording() const;
  // The responder's firmware receipt; nothing without a responder that takes firmware.
  std::optional<FirmwareReceipt> firmware() const;
  // The responder's replay differences; nothing without a replaying responder.
  std::vector<ReplayDifference> replayDifferences() const;
  // Waits until `done` holds for the recording, at most `timeout`; returns whether it holds.
  bool waitUntil(const std::function<bool(const Recording&)>& done, std::chrono::milliseconds timeout) const;

 private:
  LinkRecording& linkRecording(const std::string& link);
  std::chrono::milliseconds sinceStart() const;

  const Clock::time_point start_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Script script_;
  std::shared_ptr<Responder> responder_;
  Recording recording_;
};

}  // namespace zentup::vscanner
