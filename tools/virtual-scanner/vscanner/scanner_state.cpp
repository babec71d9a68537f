/*
 * Keeps one scanner's shared state behind a single mutex. Every received chunk, request and sent
 * chunk is appended to its link's recording, and changed_ is notified so waitUntil can recheck.
 * answerRequest asks the script first and the responder second, and calls the responder with the
 * mutex released. Responder queries copy the shared pointer under the lock and call it outside, so
 * setResponder cannot destroy it mid-call.
 */
#include "vscanner/scanner_state.h"

#include <utility>

namespace zentup::vscanner {

ScannerState::ScannerState() : start_(Clock::now()) {}

void ScannerState::addRule(Rule rule) {
  std::lock_guard lock(mutex_);
  script_.add(std::move(rule));
}

void ScannerState::clearRules() {
  std::lock_guard lock(mutex_);
  script_.clear();
}

void ScannerState::setResponder(std::shared_ptr<Responder> responder) {
  std::lock_guard lock(mutex_);
  responder_ = std::move(responder);
}

std::size_t ScannerState::noteReceived(const std::string& link, const Bytes& bytes) {
  std::lock_guard lock(mutex_);
  Bytes& received = linkRecording(link).received;
  // The offset is the link's received length before the append: after 10 earlier bytes, 3 new ones
  // start at offset 10.
  const std::size_t offset = received.size();
  received.insert(received.end(), bytes.begin(), bytes.end());
  changed_.notify_all();
  return offset;
}

Answer ScannerState::answerRequest(const LinkRequest& request, std::size_t offset, bool lineMatches) {
  std::optional<Answer> answer;
  std::shared_ptr<Responder> responder;
  // A request at the wrong line speed consults neither the script nor the responder and is
  // recorded as silence.
  if (lineMatches) {
    std::lock_guard lock(mutex_);
    answer = script_.answerFor(request.link, request.bytes);
    responder = responder_;
  }
  // An engaged empty answer from a silence rule keeps the responder from being asked. The lock is
  // released first, so a responder that waits, as an alternative-transfer completion does, holds
  // up no other link.
  if (!answer && responder) answer = responder->answer(request);
  Answer chosen = answer.value_or(Answer{});

  std::lock_guard lock(mutex_);
  RecordedRequest recorded{offset, request.bytes, sinceStart(), answersSomething(chosen), !lineMatches};
  linkRecording(request.link).requests.push_back(std::move(recorded));
  changed_.notify_all();
  return chosen;
}

void ScannerState::noteSent(const std::string& link, const Bytes& bytes) {
  std::lock_guard lock(mutex_);
  linkRecording(link).sent.push_back(SentChunk{sinceStart(), bytes});
  changed_.notify_all();
}

Recording ScannerState::recording() const {
  std::lock_guard lock(mutex_);
  return recording_;
}

std::optional<FirmwareReceipt> ScannerState::firmware() const {
  std::shared_ptr<Responder> responder;
  {
    std::lock_guard lock(mutex_);
    responder = responder_;
  }
  return responder ? responder->firmware() : std::nullopt;
}

std::vector<ReplayDifference> ScannerState::replayDifferences() const {
  std::shared_ptr<Responder> responder;
  {
    std::lock_guard lock(mutex_);
    responder = responder_;
  }
  return responder ? responder->replayDifferences() : std::vector<ReplayDifference>{};
}

bool ScannerState::waitUntil(const std::function<bool(const Recording&)>& done,
                             std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // done runs with mutex_ held, so it must not call back into this object.
  return changed_.wait_for(lock, timeout, [&] { return done(recording_); });
}

// The returned reference is good only while mutex_ is held, because adding a new link may move the
// others.
LinkRecording& ScannerState::linkRecording(const std::string& link) {
  for (LinkRecording& each : recording_.links) {
    if (each.link == link) return each;
  }
  recording_.links.push_back(LinkRecording{link, {}, {}, {}});
  return recording_.links.back();
}

std::chrono::milliseconds ScannerState::sinceStart() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_);
}

}  // namespace zentup::vscanner
