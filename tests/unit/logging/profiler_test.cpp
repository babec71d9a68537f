/*
 * Tests the Profiler's performance log, written beside the summary log in a private folder, by
 * reading the file back after a sequence of Enter, Mark and Exit calls. The fixture switches the
 * profiler on. parse splits an event line into its indented head, the filling blanks, a
 * 13-character time stamp and a ten-wide duration, checking the columns as it goes. With a short
 * head a line is 75 characters: the head is padded to column 51, the stamp ends at column 64, and
 * one blank and the duration follow.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "logging/profiler.h"
#include "support/log_files.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

using test::fileExists;

// The fixed text written once, at the first Enter, before any event line.
const std::vector<std::string> kHeader = {
    "All times are expressed in milliseconds.",
    "  An \"Enter\" time is a delta from the very first \"Enter\" statement.",
    "  An \"Exit\" time is a delta from its corresponding \"Enter\" time.",
    "",
};

constexpr std::size_t kStampLength = 13;  // "HH:MM:SS:mmm "

// One event line taken apart: the text before the time stamp, the stamp, the duration.
struct EventLine {
  std::string head;
  std::string stamp;
  std::string duration;
  std::size_t fill = 0;  // blanks between head and stamp
};

class ProfilerLog : public ::testing::Test {
 protected:
  std::string logPath() const { return temp_.file("performance.log"); }
  void switchOn() {
    // Switching on with the summary log's path puts performance.log in the same folder.
    profiler_.switchOn(true, temp_.file("orblog.txt"));
    ASSERT_TRUE(profiler_.enabled());
  }

  std::vector<std::string> lines() const {
    // The byte-order mark is dropped before splitting, so the first header line compares equal.
    return test::linesOf(test::withoutByteOrderMark(test::readFile(logPath())));
  }

  // The event lines after the header.
  std::vector<std::string> events() const {
    std::vector<std::string> all = lines();
    if (all.size() < kHeader.size()) return {};
    return std::vector<std::string>(all.begin() + kHeader.size(), all.end());
  }

  // Splits a line whose head is known: head, blanks, stamp, one blank, ten-wide duration.
  static EventLine parse(const std::string& line, const std::string& head) {
    EventLine parsed;
    EXPECT_EQ(line.compare(0, head.size(), head), 0) << line;
    // Blanks after the known head are skipped and counted, so callers can check that the stamp
    // starts where it should.
    std::size_t at = head.size();
    while (at < line.size() && line[at] == ' ') ++at;
    parsed.head = head;
    parsed.fill = at - head.size();
    parsed.stamp = line.substr(at, kStampLength);
    // Head, fill, stamp, one blank and ten characters of duration must make up the whole line. For
    // example, a short head filled out to column 51 gives 51 + 13 + 1 + 10 = 75.
    EXPECT_EQ(line.size(), at + kStampLength + 1 + 10) << line;
    EXPECT_EQ(line.substr(at + kStampLength, 1), " ") << line;
    parsed.duration = line.substr(at + kStampLength + 1);
    EXPECT_TRUE(std::regex_match(parsed.stamp, std::regex(R"(\d\d:\d\d:\d\d:\d{3} )"))) << line;
    EXPECT_TRUE(std::regex_match(parsed.duration, std::regex(R"( *\d+\.\d{4})"))) << line;
    return parsed;
  }

  test::TempFolder temp_;
  Profiler profiler_;
};

TEST_F(ProfilerLog, SilentWhileOff) {
  // While switched off, calls are ignored, Exit reports false and no log file is made.
  profiler_.switchOn(false, temp_.file("orblog.txt"));
  EXPECT_FALSE(profiler_.enabled());
  profiler_.Enter("IHS::ihs");
  profiler_.Mark("step");
  EXPECT_FALSE(profiler_.Exit("IHS::ihs"));
  EXPECT_FALSE(fileExists(logPath()));
}

TEST_F(ProfilerLog, LogSitsBesideTheSummaryLogAndIsTruncated) {
  // An old log is truncated when the profiler is switched on. With no event the file stays empty,
  // and calls after switchOff add nothing.
  test::writeFile(logPath(), "old run\n");
  switchOn();
  profiler_.switchOff();
  EXPECT_FALSE(profiler_.enabled());
  EXPECT_EQ(test::readFile(logPath()), "");
  profiler_.Enter("after switch-off");
  EXPECT_EQ(test::readFile(logPath()), "");
}

TEST_F(ProfilerLog, FirstEnterWritesTheHeaderThenItsLineWithZero) {
  switchOn();
  profiler_.Enter("IHS::IHSQuery");
  const std::vector<std::string> all = lines();
  ASSERT_EQ(all.size(), kHeader.size() + 1);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 4), kHeader);
  const EventLine enter = parse(all[4], "Enter IHS::IHSQuery");
  // The first Enter is the origin for every later Enter time, so its own time is zero.
  EXPECT_EQ(enter.duration, "    0.0000");
  // The raw file begins with the byte-order mark, which lines() strips.
  EXPECT_EQ(test::readFile(logPath()).compare(0, 3, test::kByteOrderMark), 0);
}

TEST_F(ProfilerLog, HeaderIsWrittenOnce) {
  switchOn();
  profiler_.Enter("A");
  EXPECT_TRUE(profiler_.Exit("A"));
  profiler_.Enter("B");
  const std::vector<std::string> all = lines();
  ASSERT_EQ(all.size(), kHeader.size() + 3);
  parse(all[6], "Enter B");
}

TEST_F(ProfilerLog, NestingIndentsTwoBlanksPerLevel) {
  switchOn();
  profiler_.Enter("A");
  profiler_.Enter("B");
  profiler_.Mark("inside B");
  EXPECT_TRUE(profiler_.Exit("B"));
  profiler_.Mark("inside A");
  EXPECT_TRUE(profiler_.Exit("A"));
  const std::vector<std::string> got = events();
  // Each level of nesting adds two blanks, and a Mark is indented one level deeper than its
  // frame's Enter. An Exit gets one blank more than its Enter, so the word Exit lines up with the
  // end of Enter.
  const std::vector<std::string> heads = {"Enter A", "  Enter B", "    inside B", "   Exit B",
                                          "  inside A", " Exit A"};
  ASSERT_EQ(got.size(), heads.size());
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const EventLine line = parse(got[i], heads[i]);
    // Whatever the indent, head and fill together end at column 51, where the stamp begins.
    EXPECT_EQ(line.head.size() + line.fill, 64 - kStampLength) << got[i];
  }
}

TEST_F(ProfilerLog, MismatchedExitWritesNothingAndLeavesTheFrameOpen) {
  switchOn();
  profiler_.Enter("A");
  // An Exit naming a frame other than the innermost open one returns false and writes nothing. A
  // stays open and can still be exited.
  EXPECT_FALSE(profiler_.Exit("B"));
  ASSERT_EQ(events().size(), 1u);
  EXPECT_TRUE(profiler_.Exit("A"));
  const std::vector<std::string> got = events();
  ASSERT_EQ(got.size(), 2u);
  parse(got[1], " Exit A");
  EXPECT_FALSE(profiler_.Exit("A")) << "no frame is open any more";
  EXPECT_EQ(events().size(), 2u);
}

TEST_F(ProfilerLog, MarkBeforeAnyEnterWritesNothing) {
  switchOn();
  profiler_.Mark("early");
  profiler_.switchOff();
  // A Mark with no open frame writes no line, so the file holds only the byte-order mark.
  EXPECT_EQ(test::readFile(logPath()), test::kByteOrderMark);
}

TEST_F(ProfilerLog, LongNamesLeaveNoFillingBlanks) {
  switchOn();
  const std::string sixty(60, 'n');
  const std::string fortyFive(45, 'm');  // "Enter " + 45 leaves exactly the stamp's width
  const std::string fortyFour(44, 'k');  // one blank of fill
  for (const std::string& name : {sixty, fortyFive, fortyFour}) {
    profiler_.Enter(name);
    EXPECT_TRUE(profiler_.Exit(name));
  }
  const std::vector<std::string> got = events();
  ASSERT_EQ(got.size(), 6u);
  // A head of 66 characters is longer than the 51 before the stamp, so no blanks are added and the
  // stamp simply follows it.
  EXPECT_EQ(parse(got[0], "Enter " + sixty).fill, 0u);
  EXPECT_EQ(parse(got[1], " Exit " + sixty).fill, 0u);
  EXPECT_EQ(parse(got[2], "Enter " + fortyFive).fill, 0u);
  EXPECT_EQ(parse(got[3], " Exit " + fortyFive).fill, 0u);
  EXPECT_EQ(got[3].size(), 75u);
  EXPECT_EQ(parse(got[4], "Enter " + fortyFour).fill, 1u);
  EXPECT_EQ(got[4].size(), 75u);
}

TEST_F(ProfilerLog, ExactColumnsOfAShortLine) {
  switchOn();
  profiler_.Enter("IHS::ihs");
  const std::string line = events().at(0);
  ASSERT_EQ(line.size(), 75u);
  EXPECT_EQ(line.substr(0, 14), "Enter IHS::ihs");
  // Columns: 14 characters of head, 37 blanks up to 51, the 13-character stamp up to 64, then a
  // blank and the duration.
  EXPECT_EQ(line.substr(14, 64 - 14 - 13), std::string(37, ' '));
  EXPECT_TRUE(std::regex_match(line.substr(51, 13), std::regex(R"(\d\d:\d\d:\d\d:\d{3} )")));
  EXPECT_EQ(line.substr(64), "     0.0000");
}

TEST_F(ProfilerLog, NestedEnterCountsFromTheOutermostEnter) {
  switchOn();
  profiler_.Enter("A");
  // The pause makes B's Enter time, measured from A's Enter, at least 30 ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  profiler_.Enter("B");
  EXPECT_TRUE(profiler_.Exit("B"));
  EXPECT_TRUE(profiler_.Exit("A"));
  const std::vector<std::string> got = events();
  ASSERT_EQ(got.size(), 4u);
  const double enterB = std::stod(parse(got[1], "  Enter B").duration);
  const double exitB = std::stod(parse(got[2], "   Exit B").duration);
  const double exitA = std::stod(parse(got[3], " Exit A").duration);
  EXPECT_GE(enterB, 30.0);
  // A's Exit time spans B's Enter delay plus B's duration. The 0.001 allows for rounding each
  // value to four decimals.
  EXPECT_GE(exitA, enterB + exitB - 0.001);
}

}  // namespace
}  // namespace zentup
