#pragma once
// The scanner's side of a recorded run, played back from its traffic log (field_log.h).
//
// Each write of the program is expected in the order of the log; a write that comes in
// pieces (a link's framing may split it) is gathered until it is whole. The expected write
// is answered with the pieces the log recorded after it, the gaps between them scaled by
// the replay speed (0: at once); a write answered by nothing in the log is met with silence,
// as the recorded scanner met it.
//
// A write that differs from the one expected is a difference: reported (the log line, what
// was expected, what came) and kept for the recording. Leniently, the write is looked for
// among the next 64 writes of the same opening and the replay goes on from there; when none
// is equal, it is answered with nothing and the same write stays expected. Strictly, the
// replay answers nothing more after the first difference.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "vscanner/field_log.h"
#include "vscanner/script.h"

namespace zentup::vscanner {

struct ReplaySettings {
  bool strict = false;
  double speed = 1.0;  // the recorded gaps are multiplied by it
};

// How far ahead a lenient replay looks for a write that differs from the one expected.
inline constexpr std::size_t kReplaySearchWindow = 64;

class ReplayResponder final : public Responder {
 public:
  using Report = std::function<void(const ReplayDifference&)>;

  // `report` is called for each difference, on the link's thread; it may be empty.
  ReplayResponder(FieldLog log, ReplaySettings settings, Report report = {});

  // Any thread.
  std::optional<Answer> answer(const LinkRequest& request) override;
  std::vector<ReplayDifference> replayDifferences() const override;
  // Whether every write of the log has come.
  bool finished() const;

 private:
  // Answers the whole writes `pending` holds; what may still grow into the expected write
  // stays in it. Called with the mutex held; differences found go to `found`.
  // `uncounted`: see LoggedWrite.
  Answer answerPending(Bytes& pending, std::size_t uncounted, std::vector<ReplayDifference>& found);
  // The index of a write equal to `bytes` among the next writes of the expected one's
  // opening; the log's size when there is none.
  std::size_t searchAhead(const Bytes& bytes, std::size_t uncounted) const;
  Answer take(std::size_t index);
  ReplayDifference differenceFor(const Bytes& came, std::size_t uncounted) const;

  const FieldLog log_;
  const ReplaySettings settings_;
  const Report report_;
  mutable std::mutex mutex_;  // guards everything below
  std::size_t next_ = 0;      // the write expected next
  bool stopped_ = false;      // strict, after a difference
  std::map<std::string, Bytes> pending_;  // per link: bytes of a write not yet whole
  std::vector<ReplayDifference> differences_;
};

// How much of a difference its text quotes: the log line's first bytes, and the first bytes
// of what was expected and of what came.
inline constexpr std::size_t kQuotedDifferenceLine = 96;
inline constexpr std::size_t kQuotedDifferenceBytes = 32;

// One line for standard error: "line N: <the log line>: expected XX .., came YY ..", each
// quote cut to its bound with the count of bytes left out ("... (484 more bytes)"), and the
// offset of the first byte that differs when the quotes end before it.
std::string differenceText(const ReplayDifference& difference);

}  // namespace zentup::vscanner
