/*
 * Queues answer pieces with the time each is due and hands them out once that time has come.
 * schedule appends each piece after the last queued one, so the deque stays in order of scheduling
 * and takeDue only ever looks at its front.
 */
#include "vscanner/answer_queue.h"

#include <algorithm>
#include <climits>

namespace zentup::vscanner {

// For example, with an empty queue, now T and pieces of 10 ms and 5 ms, they fall due at T+10 and
// T+15; with a last piece due at T+20, the first falls due at T+30.
void AnswerQueue::schedule(const Answer& answer, Clock::time_point now, int target) {
  Clock::time_point previous = entries_.empty() ? now : std::max(now, entries_.back().due);
  for (const AnswerChunk& piece : answer) {
    previous += piece.delay;
    entries_.push_back(Entry{previous, DueChunk{target, piece.bytes, piece.vanish}});
  }
}

std::vector<DueChunk> AnswerQueue::takeDue(Clock::time_point now) {
  std::vector<DueChunk> due;
  while (!entries_.empty() && entries_.front().due <= now) {
    due.push_back(std::move(entries_.front().chunk));
    entries_.pop_front();
  }
  return due;
}

std::optional<AnswerQueue::Clock::time_point> AnswerQueue::nextDue() const {
  if (entries_.empty()) return std::nullopt;
  return entries_.front().due;
}

void AnswerQueue::dropTarget(int target) {
  std::erase_if(entries_, [target](const Entry& entry) { return entry.chunk.target == target; });
}

// Rounding up keeps poll from waking before the due time: 1.2 ms left gives 2; very long waits are
// cut to INT_MAX.
int pollTimeoutUntil(std::optional<AnswerQueue::Clock::time_point> due, AnswerQueue::Clock::time_point now) {
  if (!due) return -1;
  if (*due <= now) return 0;
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
  return static_cast<int>(std::min<long long>(wait, INT_MAX));
}

}  // namespace zentup::vscanner
