/*
 * Matches requests against rules in the order they were added and counts each rule's uses. The
 * helpers build the common rule shapes and answer pieces.
 */
#include "vscanner/script.h"

#include <algorithm>
#include <utility>

namespace zentup::vscanner {
namespace {

bool matches(const Rule& rule, const std::string& link, const Bytes& request) {
  // A rule with an empty link matches every link. A prefix rule needs the request to be at least
  // as long as its bytes.
  if (!rule.link.empty() && rule.link != link) return false;
  if (!rule.prefix) return request == rule.request;
  return request.size() >= rule.request.size() &&
         std::equal(rule.request.begin(), rule.request.end(), request.begin());
}

}  // namespace

Rule answerRule(const Bytes& request, const Bytes& answer) {
  Rule rule;
  rule.request = request;
  rule.answer = {AnswerChunk{answer, {}}};
  return rule;
}

Rule answerPrefixRule(const Bytes& start, const Bytes& answer) {
  Rule rule = answerRule(start, answer);
  rule.prefix = true;
  return rule;
}

Rule silenceRule(const Bytes& request) {
  Rule rule;
  rule.request = request;
  return rule;
}

Rule vanishRule(const Bytes& request) {
  Rule rule;
  rule.request = request;
  rule.answer = {vanishing()};
  return rule;
}

// A vanishing piece carries no bytes.
AnswerChunk vanishing(std::chrono::milliseconds delay) { return AnswerChunk{{}, delay, true}; }

bool answersSomething(const Answer& answer) {
  // An empty answer gives false.
  return std::any_of(answer.begin(), answer.end(), [](const AnswerChunk& piece) { return !piece.vanish; });
}

void Script::add(Rule rule) { entries_.push_back(Entry{std::move(rule), 0}); }

void Script::clear() { entries_.clear(); }

std::optional<Answer> Script::answerFor(const std::string& link, const Bytes& request) {
  for (Entry& entry : entries_) {
    // times 0 never runs out. times 2 takes the first two matching requests and lets later ones
    // fall through to the next rule.
    const bool usedUp = entry.rule.times > 0 && entry.used >= entry.rule.times;
    if (usedUp || !matches(entry.rule, link, request)) continue;
    ++entry.used;
    // A silence rule returns an engaged empty answer, which still takes the request.
    return entry.rule.answer;
  }
  return std::nullopt;
}

}  // namespace zentup::vscanner
