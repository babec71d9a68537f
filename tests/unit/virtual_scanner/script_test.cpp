/*
 * Tests the rule script and the answer queue apart from any link. A script answers with the first
 * rule that matches and still has uses left. Exact rules need the whole request and prefix rules
 * only its start, with an optional link filter and an empty answer for silence. The queue releases
 * pieces when due, each piece's delay counting from the one before, and forgets pieces whose
 * target was dropped. The last test fixes how a due time becomes a poll timeout.
 */
#include <gtest/gtest.h>

#include "vscanner/answer_queue.h"
#include "vscanner/hex_text.h"
#include "vscanner/script.h"

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;

Bytes text(const std::string& value) { return bytesOfText(value); }

// No answer and a silent answer both give empty bytes, so tests that must tell them apart check
// the optional directly.
Bytes firstBytes(const std::optional<Answer>& answer) {
  return answer && !answer->empty() ? answer->front().bytes : Bytes{};
}

TEST(Script, ExactRulesMatchWholeRequestsAndPrefixRulesTheirStart) {
  Script script;
  script.add(answerRule(text("i"), text("exact")));
  script.add(answerPrefixRule(text("S3"), text("record")));
  EXPECT_EQ(firstBytes(script.answerFor("port", text("i"))), text("exact"));
  EXPECT_FALSE(script.answerFor("port", text("ii")).has_value());
  EXPECT_EQ(firstBytes(script.answerFor("port", text("S30900\r"))), text("record"));
  EXPECT_FALSE(script.answerFor("port", text("S")).has_value());
}

// The first rule is used up after two answers of 0x15; from then on the second rule answers 0x06.
TEST(Script, FirstUnusedRuleWinsSoAnswersCanChangeOverTime) {
  Script script;
  Rule nakTwice = answerPrefixRule(text("S"), {0x15});
  nakTwice.times = 2;
  script.add(nakTwice);
  script.add(answerPrefixRule(text("S"), {0x06}));
  std::vector<Bytes> answers;
  for (int i = 0; i < 4; ++i) answers.push_back(firstBytes(script.answerFor("port", text("S3\r"))));
  EXPECT_EQ(answers, (std::vector<Bytes>{{0x15}, {0x15}, {0x06}, {0x06}}));
}

// The link filter skips the first rule on "scanner", so the silence rule answers there: a present
// but empty answer, unlike no match.
TEST(Script, LinkFilterAndSilence) {
  Script script;
  Rule flashOnly = answerRule({0x30}, {0x03});
  flashOnly.link = "flash";
  script.add(flashOnly);
  script.add(silenceRule({0x30}));
  EXPECT_EQ(firstBytes(script.answerFor("flash", {0x30})), Bytes{0x03});
  const auto silent = script.answerFor("scanner", {0x30});
  ASSERT_TRUE(silent.has_value());
  EXPECT_TRUE(silent->empty());
}

TEST(AnswerQueue, PiecesFollowTheirDelaysAndAnswersQueueBehindEachOther) {
  const auto t0 = AnswerQueue::Clock::now();
  AnswerQueue queue;
  queue.schedule(Answer{{text("a"), 10ms}, {text("b"), 20ms}}, t0);
  queue.schedule(Answer{{text("c"), 5ms}}, t0 + 1ms);
  // "a" is due at 10 ms and "b" at 10 + 20 = 30 ms.
  EXPECT_EQ(queue.nextDue(), t0 + 10ms);
  EXPECT_TRUE(queue.takeDue(t0 + 9ms).empty());
  const auto due = queue.takeDue(t0 + 30ms);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].bytes, text("a"));
  EXPECT_EQ(due[1].bytes, text("b"));
  EXPECT_EQ(queue.nextDue(), t0 + 35ms);  // "c" waits for "b", then its own delay
}

// Pieces for target 2 are removed, so only "x" and "z" are due at t0, in scheduling order, and
// nothing remains after.
TEST(AnswerQueue, TakesEverythingDueInOrderAndForgetsGoneTargets) {
  const auto t0 = AnswerQueue::Clock::now();
  AnswerQueue queue;
  queue.schedule(Answer{{text("x"), 0ms}}, t0, 1);
  queue.schedule(Answer{{text("y"), 0ms}}, t0, 2);
  queue.schedule(Answer{{text("z"), 0ms}}, t0, 1);
  queue.dropTarget(2);
  const auto due = queue.takeDue(t0);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].bytes, text("x"));
  EXPECT_EQ(due[1].bytes, text("z"));
  EXPECT_FALSE(queue.nextDue().has_value());
}

TEST(AnswerQueue, PollTimeoutRoundsUpAndWaitsForEverWhenNothingIsQueued) {
  const auto now = AnswerQueue::Clock::now();
  // No due time gives -1, a poll that waits indefinitely. A past time gives 0, and 1.5 ms rounds
  // up to 2 so the poll never wakes before the piece is due.
  EXPECT_EQ(pollTimeoutUntil(std::nullopt, now), -1);
  EXPECT_EQ(pollTimeoutUntil(now - 5ms, now), 0);
  EXPECT_EQ(pollTimeoutUntil(now + 1500us, now), 2);
}

}  // namespace
}  // namespace zentup::vscanner
