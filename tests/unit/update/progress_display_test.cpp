// The progress display: the bar's line for a console width, written again only when it
// changes; when standard output is not a terminal a line at each new tenth, without carriage
// returns; on a terminal every change as before.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "update/progress_display.h"

namespace zentup {
namespace {

// The percentages of the lines a display writes for the positions `done` (of `total`), and
// the whole text.
struct Shown {
  std::vector<int> percents;
  std::string text;
};

// Feeds each position to a single display at width 80 and splits the output into lines. Each
// line's percentage is read from its first three characters, after dropping a leading carriage
// return, so terminal and non-terminal output parse alike.
Shown showAll(const std::vector<std::int64_t>& done, std::int64_t total, bool terminal) {
  ProgressDisplay display;
  std::ostringstream out;
  for (const std::int64_t position : done) display.show(position, total, out, ProgressConsole{80, terminal});
  Shown shown;
  shown.text = out.str();
  std::istringstream lines(shown.text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.front() == '\r') line.erase(0, 1);
    // stoi skips the leading blanks of " 50" and "  0".
    shown.percents.push_back(std::stoi(line.substr(0, 3)));
  }
  return shown;
}

std::vector<std::int64_t> range(std::int64_t from, std::int64_t to) {
  std::vector<std::int64_t> values;
  for (std::int64_t value = from; value <= to; ++value) values.push_back(value);
  return values;
}

std::vector<std::int64_t> joined(std::vector<std::int64_t> first, const std::vector<std::int64_t>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Off a terminal, a line is written only when the percentage enters a later tenth than the last
// one shown, and nothing is written below 10 %. A jump from 5 to 25 prints 25, not 10 and 20; 26
// then stays silent and 35 prints. After a drop back to 0, as in a restarted transfer, the tenths
// count again. A zero total counts as complete.
TEST(ProgressOffATerminal, OneLinePerNewTenth) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> done;
    std::int64_t total;
    std::vector<int> percents;
  };
  const std::vector<Case> cases = {
      {"every record of 1000, then the end once more", joined(range(0, 1000), {1000}), 1000,
       {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {"nothing at 0 %", {0, 0, 1, 9}, 100, {}},
      {"a jump shows the position reached", {0, 5, 25, 26, 35, 99, 100}, 100, {25, 35, 99, 100}},
      {"a transfer that stops half way", range(0, 57), 100, {10, 20, 30, 40, 50}},
      {"a transfer that starts over", joined(range(0, 55), range(0, 100)), 100,
       {10, 20, 30, 40, 50, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
      {"an empty payload is complete", {0, 0}, 0, {100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Shown shown = showAll(c.done, c.total, false);
    EXPECT_EQ(shown.percents, c.percents);
    EXPECT_EQ(shown.text.find('\r'), std::string::npos);
  }
}

// At 80 columns the bar has 72 cells, half of them filled at 50 %. The line ends in a feed and has
// no carriage return. Position 55 is in the same tenth, so nothing more is written.
TEST(ProgressOffATerminal, TheBarOfEightyColumnsEndsWithALineFeed) {
  const Shown shown = showAll({0, 50, 55}, 100, false);
  EXPECT_EQ(shown.text, " 50% [" + std::string(36, '#') + std::string(36, ' ') + "]\n");
}

// On a terminal every changed percentage is written after a carriage return. Repeating 0 and 2
// adds nothing, so four changes give four returns.
TEST(ProgressOnATerminal, EveryChangeAsBefore) {
  const Shown shown = showAll({0, 0, 1, 2, 2, 50}, 100, true);
  EXPECT_EQ(shown.percents, (std::vector<int>{0, 1, 2, 50}));
  EXPECT_EQ(std::count(shown.text.begin(), shown.text.end(), '\r'), 4);
  EXPECT_EQ(shown.text.substr(0, 7), "\r  0% [");
}

TEST(ProgressLine, HalfWayOnAWideConsole) {
  EXPECT_EQ(progressLine(50, 100, 120), "\r 50% [" + std::string(36, '#') + std::string(36, ' ') + "]");
}

// The bar takes the width less 8 columns, at most 72: width 5 gives 2 cells, 12 gives 4, and 80 or
// 120 give 72. A position past the total shows as 100 %, and so does a zero total.
TEST(ProgressLine, WidthLimits) {
  EXPECT_EQ(progressLine(0, 4, 5), "\r  0% [  ]");
  EXPECT_EQ(progressLine(9, 4, 12), "\r100% [####]");
  EXPECT_EQ(progressLine(0, 0, 80), "\r100% [" + std::string(72, '#') + "]");
}

// Here the width is passed as a bare number. Position 1 of 1000 still rounds to 0 %, so only the 0
// % and 50 % lines appear; width 20 leaves 12 cells, 6 of them filled.
TEST(ProgressDisplay, RepeatsNoUnchangedLine) {
  ProgressDisplay display;
  std::ostringstream out;
  display.show(0, 1000, out, 20);
  display.show(1, 1000, out, 20);
  display.show(500, 1000, out, 20);
  EXPECT_EQ(out.str(), "\r  0% [            ]\n\r 50% [######      ]\n");
}

// With a zero total every position shows 100 %. The second call would write the same line, so it
// writes nothing. Width 18 gives a bar of 10 cells.
TEST(ProgressDisplay, EmptyPayloadShowsCompleteOnce) {
  ProgressDisplay display;
  std::ostringstream out;
  display.show(0, 0, out, 18);
  display.show(3, 0, out, 18);
  EXPECT_EQ(out.str(), "\r100% [##########]\n");
}

}  // namespace
}  // namespace zentup
