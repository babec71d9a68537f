#pragma once
// Answer pieces waiting for their time. A scanner answers one request after the other: the
// first piece of an answer is due its delay after the request or after the last piece still
// queued, whichever is later; every further piece its delay after the one before.
// Pure timing: the link thread asks what is due and how long to sleep.

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "vscanner/script.h"

namespace zentup::vscanner {

struct DueChunk {
  int target = 0;  // who gets it: a HID connection, or 0 on a serial link
  Bytes bytes;
  bool vanish = false;  // the scanner goes away once the bytes went out (AnswerChunk)
};

class AnswerQueue {
 public:
  using Clock = std::chrono::steady_clock;

  void schedule(const Answer& answer, Clock::time_point now, int target = 0);
  // Takes every piece due at `now`, in order.
  std::vector<DueChunk> takeDue(Clock::time_point now);
  // When the next piece is due; nothing when the queue is empty.
  std::optional<Clock::time_point> nextDue() const;
  // Forgets the pieces for a target that went away.
  void dropTarget(int target);
  // Forgets every piece (the scanner went away).
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    Clock::time_point due;
    DueChunk chunk;
  };
  std::deque<Entry> entries_;
};

// Milliseconds from `now` until `due`, rounded up, for poll(); -1 (wait for ever) without a
// due time, 0 when it has passed.
int pollTimeoutUntil(std::optional<AnswerQueue::Clock::time_point> due, AnswerQueue::Clock::time_point now);

}  // namespace zentup::vscanner
