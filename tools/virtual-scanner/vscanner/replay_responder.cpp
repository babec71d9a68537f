/*
 * Answers a program's writes from a logged traffic session. Bytes from each link collect in a
 * per-link pending buffer and are matched against the log's next expected write. A match yields
 * that write's logged answer pieces, with their gaps scaled by settings_.speed. A mismatch is
 * recorded as a ReplayDifference: in strict mode replay stops for good, otherwise a bounded search
 * ahead within the same opening may resynchronize. mutex_ guards the position, the pending buffers
 * and the differences, while report_ is called outside it.
 */
#include "vscanner/replay_responder.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "vscanner/hex_text.h"

namespace zentup::vscanner {
namespace {

std::chrono::milliseconds scaled(std::chrono::milliseconds gap, double speed) {
  // For example, a gap of 120 ms at speed 0.5 gives 60 ms. llround rounds halves away from zero,
  // so 5 ms at 0.5 gives 3 ms.
  return std::chrono::milliseconds(std::llround(static_cast<double>(gap.count()) * speed));
}

void append(Answer& answer, Answer more) {
  answer.insert(answer.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace

ReplayResponder::ReplayResponder(FieldLog log, ReplaySettings settings, Report report)
    : log_(std::move(log)), settings_(settings), report_(std::move(report)) {}

std::optional<Answer> ReplayResponder::answer(const LinkRequest& request) {
  std::vector<ReplayDifference> found;
  Answer answer;
  {
    std::lock_guard lock(mutex_);
    // operator[] creates an empty buffer the first time a link writes.
    Bytes& pending = pending_[request.link];
    pending.insert(pending.end(), request.bytes.begin(), request.bytes.end());
    // A HID write's count in the log holds its report-ID byte, which the request lacks.
    const std::size_t uncounted = request.kind == LinkKind::UsbOem ? 1 : 0;
    answer = answerPending(pending, uncounted, found);
    differences_.insert(differences_.end(), found.begin(), found.end());
  }
  // The report runs after the lock is released, so a callback that calls replayDifferences() or
  // finished() does not lock mutex_ a second time.
  if (report_) {
    for (const ReplayDifference& difference : found) report_(difference);
  }
  return answer;
}

Answer ReplayResponder::answerPending(Bytes& pending, std::size_t uncounted, std::vector<ReplayDifference>& found) {
  Answer answer;
  const std::vector<LoggedWrite>& writes = log_.writes;
  // Each pass either consumes a whole expected write from the front, waits for more bytes, or
  // records a difference and empties pending.
  while (!pending.empty() && !stopped_) {
    if (next_ < writes.size()) {
      const LoggedWrite& expected = writes[next_];
      const std::size_t size = expected.sentSize(uncounted);
      if (expected.isStartOf(pending, uncounted)) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(size));
        append(answer, take(next_));
        continue;
      }
      // The bytes so far are a prefix of the expected write, so they are kept until the next read
      // completes it.
      if (expected.mayBecome(pending, uncounted)) break;
    }
    // This is reached when the log is exhausted or when the bytes can no longer become the
    // expected write.
    found.push_back(differenceFor(pending, uncounted));
    if (settings_.strict) {
      stopped_ = true;
    } else if (const std::size_t at = searchAhead(pending, uncounted); at < writes.size()) {
      append(answer, take(at));
    }
    // The mismatched bytes are discarded whole, so they never combine with later writes.
    pending.clear();
  }
  // Once stopped, new bytes are thrown away as well, so the pending buffer cannot grow.
  if (stopped_) pending.clear();
  return answer;
}

std::size_t ReplayResponder::searchAhead(const Bytes& bytes, std::size_t uncounted) const {
  const std::vector<LoggedWrite>& writes = log_.writes;
  if (next_ >= writes.size()) return writes.size();
  const int opening = writes[next_].opening;
  // With next_ = 10, the search runs from write 11 through write 10 + kReplaySearchWindow. It also
  // ends at the first write belonging to another opening.
  const std::size_t end = std::min(writes.size(), next_ + 1 + kReplaySearchWindow);
  for (std::size_t i = next_ + 1; i < end && writes[i].opening == opening; ++i) {
    if (writes[i].matches(bytes, uncounted)) return i;
  }
  return writes.size();
}

Answer ReplayResponder::take(std::size_t index) {
  // Advancing past the taken write also passes over every write that was skipped.
  next_ = index + 1;
  Answer answer;
  for (const LoggedPiece& piece : log_.writes[index].answer) {
    answer.push_back(AnswerChunk{piece.bytes, scaled(piece.gap, settings_.speed)});
  }
  return answer;
}

ReplayDifference ReplayResponder::differenceFor(const Bytes& came, std::size_t uncounted) const {
  // A line number of 0 marks bytes that came after the log's last write.
  if (next_ >= log_.writes.size()) return ReplayDifference{0, "", {}, came};
  const LoggedWrite& expected = log_.writes[next_];
  return ReplayDifference{expected.lineNumber, expected.line, expected.knownBytes(uncounted), came};
}

std::vector<ReplayDifference> ReplayResponder::replayDifferences() const {
  std::lock_guard lock(mutex_);
  return differences_;
}

bool ReplayResponder::finished() const {
  std::lock_guard lock(mutex_);
  return next_ >= log_.writes.size();
}

std::string differenceText(const ReplayDifference& difference) {
  if (difference.lineNumber == 0) {
    return "after the log's last write came " + quotedHex(difference.came, kQuotedDifferenceBytes);
  }
  std::string text = "line " + std::to_string(difference.lineNumber) + ": " +
                     quotedText(difference.logLine, kQuotedDifferenceLine) + ": expected " +
                     quotedHex(difference.expected, kQuotedDifferenceBytes) + ", came " +
                     quotedHex(difference.came, kQuotedDifferenceBytes);
  // Where they part, when the quotes end before it.
  const Bytes& expected = difference.expected;
  const Bytes& came = difference.came;
  const std::size_t common = std::min(expected.size(), came.size());
  const auto parted =
      std::mismatch(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(common), came.begin());
  const auto offset = static_cast<std::size_t>(parted.first - expected.begin());
  // Nothing is added when the first differing byte is already inside the quotes, or when one side
  // is a prefix of the other, which makes offset equal common.
  if (offset < common && offset >= kQuotedDifferenceBytes) {
    text += "; the first byte that differs is at offset " + std::to_string(offset) + ": expected " +
            hexFromBytes(Bytes{expected[offset]}) + ", came " + hexFromBytes(Bytes{came[offset]});
  }
  return text;
}

}  // namespace zentup::vscanner
