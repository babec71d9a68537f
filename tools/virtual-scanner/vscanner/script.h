#pragma once
// Scripted answers: rules that give a request matching given bytes (or starting with them)
// a given answer, in chunks after delays, or silence.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "vscanner/firmware_receipt.h"
#include "vscanner/link_kind.h"
#include "vscanner/recording.h"

namespace zentup::vscanner {

// One piece of an answer, sent `delay` after the previous piece (the first piece: after the
// request, or after the end of the answers still waiting to go out). A piece that vanishes
// makes the scanner go away once its bytes (if any) went out, as an unplugged scanner does:
// the link closes its side (the pseudo-terminal's master, every HID connection) and takes no
// more requests; what was still to be sent is dropped.
struct AnswerChunk {
  Bytes bytes;
  std::chrono::milliseconds delay{0};
  bool vanish = false;
};

using Answer = std::vector<AnswerChunk>;  // empty: silence

struct Rule {
  Bytes request;       // the request's bytes, or its first bytes when `prefix` is set
  bool prefix = false;
  std::string link;    // only requests arriving on this link (device or interface path); empty: any
  Answer answer;       // empty: silence
  int times = 0;       // how many requests the rule takes; 0: all of them
};

// A rule answering requests equal to `request` with `answer` in one piece.
Rule answerRule(const Bytes& request, const Bytes& answer);
// A rule answering requests that start with `start` with `answer` in one piece.
Rule answerPrefixRule(const Bytes& start, const Bytes& answer);
// A rule that keeps the scanner silent on requests equal to `request`.
Rule silenceRule(const Bytes& request);
// A rule that takes requests equal to `request` without an answer, and makes the scanner
// vanish (see AnswerChunk).
Rule vanishRule(const Bytes& request);
// A piece that makes the scanner vanish `delay` after the previous one.
AnswerChunk vanishing(std::chrono::milliseconds delay = {});
// True when the answer has a piece that does not vanish; false for silence and for an answer
// that only makes the scanner vanish.
bool answersSomething(const Answer& answer);

// A request as a link delivers it.
struct LinkRequest {
  std::string link;
  LinkKind kind = LinkKind::Rs232;
  Bytes bytes;
};

// Behaviour beyond the script (the scanner's own answers); asked for every request that no
// rule takes. Called on the link's thread, never while the scanner's state is locked.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual std::optional<Answer> answer(const LinkRequest& request) = 0;
  // The firmware received in the latest update; nothing for a responder that takes none.
  // Any thread.
  virtual std::optional<FirmwareReceipt> firmware() const { return std::nullopt; }
  // What a replaying responder found different from its log; nothing for others. Any thread.
  virtual std::vector<ReplayDifference> replayDifferences() const { return {}; }
};

// The rules in the order they were added; the first rule that matches and is not used up
// takes a request. Not synchronised: the owner locks.
class Script {
 public:
  void add(Rule rule);
  void clear();
  std::optional<Answer> answerFor(const std::string& link, const Bytes& request);

 private:
  struct Entry {
    Rule rule;
    int used = 0;
  };
  std::vector<Entry> entries_;
};

}  // namespace zentup::vscanner
