/*
 * Tests the traffic-log ring and the summary-log helpers against real files in a private temporary
 * folder. Ring members are named by putting a number between the summary log's stem and extension.
 * nextTrafficLogPath picks a member and deletes the one after it, and openTrafficLogMember opens
 * that pick while rival Loggers hold members open. firstForeignLogFile and mayTakeAsLog decide
 * which files count as this program's logs, and capSummaryLog deletes an oversized summary log
 * only when no writer holds it. Each test builds its files first, makes one call, then checks
 * every file that call could have created or deleted.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "logging/logger.h"
#include "logging/process_logs.h"
#include "support/temp_folder.h"
#include "support/version_line.h"

namespace zentup {
namespace {

using test::fileExists;

// One ring scenario: the members written beforehand, the member nextTrafficLogPath should return,
// and the members it should delete.
struct RingCase {
  const char* title;
  int maxLogFiles;
  std::set<int> present;  // ring members that exist before the run
  int chosen;             // -1: the empty path
  std::set<int> deleted;  // members gone afterwards
};

class TrafficLogRing : public ::testing::TestWithParam<RingCase> {};

TEST_P(TrafficLogRing, ChoosesTheFirstGapAndDeletesTheMemberAfterIt) {
  const RingCase& c = GetParam();
  test::TempFolder temp;
  // Builds the full path of ring member i, for example orblog4.txt for 4.
  const auto member = [&](int i) { return temp.file("orblog" + std::to_string(i) + ".txt"); };
  for (int i : c.present) test::writeFile(member(i), "run " + std::to_string(i));

  // The call only chooses and deletes; it does not create the chosen member, which the loop below
  // confirms.
  const std::string chosen = nextTrafficLogPath(temp.file("orblog.txt"), c.maxLogFiles);

  EXPECT_EQ(chosen, c.chosen < 0 ? std::string() : member(c.chosen));
  for (int i : c.present) {
    const bool gone = c.deleted.count(i) != 0;
    EXPECT_EQ(fileExists(member(i)), !gone) << "orblog" << i;
  }
  // Scans past the ring in both directions, including orblog-1.txt and orblog-2.txt, so that a
  // member created outside the expected range is caught too.
  for (int i = -2; i < 12; ++i) {
    if (c.present.count(i) == 0) {
      EXPECT_FALSE(fileExists(member(i))) << "created orblog" << i;
    }
  }
}

// Worked example, FirstFourPresent: with 0 to 3, 5 and 6 present in a ring of 10, the first gap is
// 4, so 4 is chosen, 5 after it is deleted and 6 stays. OnlyTheLastMissing shows the wrap:
// choosing 9 deletes 0. A ring size of zero or below yields the empty path and deletes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficLogRing,
    ::testing::Values(
        RingCase{"FirstFourPresent", 10, {0, 1, 2, 3, 5, 6}, 4, {5}},
        RingCase{"OnlyTheLastMissing", 10, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 9, {0}},
        RingCase{"EmptyFolder", 10, {}, 0, {}},
        RingCase{"FullRing", 3, {0, 1, 2}, 2, {0}},
        RingCase{"SingleFileAbsent", 1, {1, 2}, 0, {1}},
        RingCase{"SingleFileReused", 1, {0, 1, 2}, 0, {2}},
        RingCase{"NoRing", 0, {0}, -1, {}},
        RingCase{"NegativeRing", -3, {0}, -1, {}}),
    [](const ::testing::TestParamInfo<RingCase>& info) { return std::string(info.param.title); });

// The number goes before the extension, or at the end when the name has no extension.
TEST(TrafficLogRingNames, NumberGoesBetweenNameAndExtension) {
  test::TempFolder temp;
  EXPECT_EQ(nextTrafficLogPath(temp.file("summary.log"), 10), temp.file("summary0.log"));
  EXPECT_EQ(nextTrafficLogPath(temp.file("summary"), 10), temp.file("summary0"));
}

// Traces seven runs in a ring of three. Run 2 finds 0 and 1, takes 2 and deletes 0. Run 3 then
// finds the gap at 0 and deletes 1, and so on, giving 0, 1, 2 repeating.
TEST(TrafficLogRingNames, EveryRunTakesTheMemberAfterTheLast) {
  test::TempFolder temp;
  const std::string summary = temp.file("orblog.txt");
  std::vector<std::string> taken;
  for (int run = 0; run < 7; ++run) {
    const std::string path = nextTrafficLogPath(summary, 3);
    // Writing the member is what makes it count as present for the next run's choice.
    test::writeFile(path, "run");
    taken.push_back(std::filesystem::path(path).filename().string());
  }
  EXPECT_EQ(taken, (std::vector<std::string>{"orblog0.txt", "orblog1.txt", "orblog2.txt",
                                             "orblog0.txt", "orblog1.txt", "orblog2.txt",
                                             "orblog0.txt"}));
}

// With a limit of 10, a file of 9999 bytes is kept and one of exactly 10000 bytes is deleted.
TEST(SummaryLogCap, DeletedAtTheLimitKeptBelowIt) {
  test::TempFolder temp;
  const std::string path = temp.file("orblog.txt");
  test::writeFile(path, std::string(9999, 'x'));
  capSummaryLog(path, 10);
  EXPECT_TRUE(fileExists(path));
  test::writeFile(path, std::string(10000, 'x'));
  capSummaryLog(path, 10);
  EXPECT_FALSE(fileExists(path));
  capSummaryLog(path, 10);  // a missing file is no error
  EXPECT_FALSE(fileExists(path));
}

// Another run writing the summary log keeps it from the cap; once no one writes it, it goes.
TEST(SummaryLogCap, KeptWhileAnotherRunWritesItDeletedWhenNone) {
  test::TempFolder temp;
  const std::string path = temp.file("orblog.txt");
  Logger writer(false);
  ASSERT_TRUE(writer.open(path));
  writer.fileLine(std::string(10000, 'x'));
  // The open writer holds the file, so the cap leaves it in place although it is over the limit.
  capSummaryLog(path, 10);
  ASSERT_TRUE(fileExists(path));
  writer.fileLine("still appending");
  writer.close();
  // The line written after the cap landed in the same file, so the file was neither replaced nor
  // emptied.
  EXPECT_EQ(test::linesOf(test::readFile(path)).back(), "still appending");
  capSummaryLog(path, 10);
  EXPECT_FALSE(fileExists(path));
}

TEST(SummaryLogCap, HugeLogIsNotMistakenForASmallOne) {
  // 4 GiB and 100 bytes: its low 32 bits alone would say 100 bytes. The file is sparse.
  test::TempFolder temp;
  const std::string path = temp.file("orblog.txt");
  test::writeFile(path, "");
  std::error_code ec;
  std::filesystem::resize_file(path, (std::uintmax_t{1} << 32) + 100, ec);
  // Where the file system cannot make a file this large without writing it, the test is skipped
  // rather than failed.
  if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
  capSummaryLog(path, 10);
  EXPECT_FALSE(fileExists(path));
}

// What a run of this program leaves in a log before anything else: the byte-order mark of a new
// file (absent on a reused ring member), then the run header.
const std::string kRunHeader = "\n" + test::versionLine() + "\nOperating System: Demo OS\n";
const std::string kByteOrderMark = "\xEF\xBB\xBF";

// The cases show what may be taken: an absent or empty file, a lone mark, or a file whose first
// empty line opens a full run header, all within the first 64 KiB. That header is a version line
// carrying a version, then an operating-system line, and it may follow one mark and warning or
// trace lines. A file whose first empty line is its own, with two marks, or with a header missing
// a line is refused.
TEST(LogOwnership, OnlyFilesThatBeginAsLogsMayBeTaken) {
  struct Case {
    const char* title;
    std::string content;
    bool mayTake;
  };
  const std::vector<Case> cases = {
      {"summary log", kByteOrderMark + kRunHeader + "-l x --help \n\nExiting with code 0\n", true},
      {"reused traffic log", kRunHeader, true},
      {"log of an earlier version", kByteOrderMark + "\nzentup version 1.0.27.9\nOperating System: X\n", true},
      {"empty file", "", true},
      {"run that ended before its header", kByteOrderMark, true},
      {"warning before the header", kByteOrderMark + "Warning: properties.json is of version 1.\n" + kRunHeader, true},
      {"trace before the header", kByteOrderMark + "property: version:0\ncopy: a to b failed\n" + kRunHeader, true},
      {"user's notes", "my notes\nmore notes\n", false},
      {"notes whose first empty line is their own", "my notes\n\nmore\n" + kRunHeader, false},
      {"banner without the empty line", kByteOrderMark + test::versionLine() + "\nOperating System: X\n", false},
      {"banner line cut short", kByteOrderMark + "\nzentup version ", false},
      {"banner without a version", "\nzentup version \nOperating System: X\n", false},
      {"banner without the system line", kByteOrderMark + "\n" + test::versionLine() + "\n", false},
      {"report file", kByteOrderMark + "# " + test::versionLine() + "\n", false},
      {"two marks", kByteOrderMark + kByteOrderMark + kRunHeader, false},
      {"header beyond the first 64 KiB", std::string(70000, 'x') + "\n" + kRunHeader, false},
  };
  test::TempFolder temp;
  // One file name is rewritten for each case, so every case is judged on exactly its own content.
  for (const Case& c : cases) {
    test::writeFile(temp.file("log.txt"), c.content);
    EXPECT_EQ(mayTakeAsLog(temp.file("log.txt")), c.mayTake) << c.title;
  }
  // An absent file may be taken, but a folder of that name or a dangling symbolic link may not.
  EXPECT_TRUE(mayTakeAsLog(temp.file("absent.txt")));
  std::filesystem::create_directory(temp.file("folder.txt"));
  EXPECT_FALSE(mayTakeAsLog(temp.file("folder.txt")));
  // Windows hands out symbolic links only to the privileged, so the case needs one made.
  std::error_code linkError;
  std::filesystem::create_symlink(temp.file("nowhere"), temp.file("dangling.txt"), linkError);
  // Where no link could be made, the link case is left out.
  if (!linkError) {
    EXPECT_FALSE(mayTakeAsLog(temp.file("dangling.txt")));
  }
}

// Runs side by side: other runs hold ring members open as live runs hold their logs, from
// before this run chooses or from between its choice and its opening (having won the race
// for the member it chose).
struct SideBySideCase {
  const char* title;
  int maxLogFiles;
  std::set<int> present;          // written by earlier runs
  std::set<int> foreign;          // the user's files
  std::set<int> heldBefore;       // written by live runs when this one starts
  std::set<int> heldAfterChoice;  // opened by rivals after this run's choice
  // The member nextTrafficLogPath returns, seen before any member of heldAfterChoice is opened by
  // a rival.
  int firstChoice;
  int taken;              // -1: no member
  std::set<int> deleted;  // of the present ones
};

// Prints only the title, so a failing case is named in the test output rather than shown as raw
// bytes.
void PrintTo(const SideBySideCase& c, std::ostream* out) { *out << c.title; }

class TrafficLogRingSideBySide : public ::testing::TestWithParam<SideBySideCase> {};

TEST_P(TrafficLogRingSideBySide, NeverTouchesALiveRunsMemberAndSkipsTheWinnersGap) {
  const SideBySideCase& c = GetParam();
  test::TempFolder temp;
  const std::string summary = temp.file("orblog.txt");
  const auto member = [&](int i) { return temp.file("orblog" + std::to_string(i) + ".txt"); };
  const auto runText = [](int i) { return kRunHeader + "run " + std::to_string(i) + "\n"; };
  for (int i : c.present) test::writeFile(member(i), runText(i));
  for (int i : c.foreign) test::writeFile(member(i), "shopping list\n");
  std::vector<std::unique_ptr<Logger>> rivals;
  // Opens each member as a live run would, with a header and a line of its own. Each Logger stays
  // open until rivals is cleared.
  const auto holdOpen = [&](const std::set<int>& members) {
    for (int i : members) {
      rivals.push_back(std::make_unique<Logger>(false));
      ASSERT_TRUE(rivals.back()->open(member(i)));
      rivals.back()->writeRunHeader("Demo OS");
      rivals.back()->fileLine("rival " + std::to_string(i));
    }
  };
  holdOpen(c.heldBefore);
  // The choice is made while only the heldBefore members are open. The rivals opened next act as
  // runs that win the race between this run's choice and its opening.
  const std::string chosen = nextTrafficLogPath(summary, c.maxLogFiles);
  EXPECT_EQ(chosen, member(c.firstChoice));
  holdOpen(c.heldAfterChoice);

  Logger traffic(true);
  testing::internal::CaptureStderr();
  // Opening may move past the chosen member. A complaint on standard error is expected exactly
  // when no member could be opened.
  const bool opened = openTrafficLogMember(traffic, summary, c.maxLogFiles, chosen);
  const std::string complaint = testing::internal::GetCapturedStderr();
  ASSERT_EQ(opened, c.taken >= 0) << complaint;
  EXPECT_EQ(complaint.empty(), opened) << complaint;
  if (opened) {
    EXPECT_EQ(traffic.path(), member(c.taken));
  }
  // Written whether or not a member was opened; a taken member must end with this line.
  traffic.fileLine("this run");
  traffic.close();
  // Destroys the rivals' loggers so that the files are checked after all writers are gone.
  rivals.clear();

  // At least members 0 and 1 are checked, so a ring of one still shows whether the member after it
  // was touched.
  for (int i = 0; i < std::max(c.maxLogFiles, 2); ++i) {
    const bool held = c.heldBefore.count(i) != 0 || c.heldAfterChoice.count(i) != 0;
    const std::string text = fileExists(member(i)) ? test::readFile(member(i)) : "(none)";
    // A held member must keep the rival's line, whatever this run did.
    if (held) {
      EXPECT_NE(text.find("rival " + std::to_string(i) + "\n"), std::string::npos) << i << ": " << text;
    }
    if (i == c.taken) {
      EXPECT_TRUE(text.ends_with("this run\n")) << i << ": " << text;
      // A taken member that no rival held contains only the mark of a new file and this run's
      // line. So a reused member was emptied, and this run's Logger wrote no header here.
      if (!held) {
        EXPECT_EQ(text, kByteOrderMark + "this run\n") << i;
      }
    } else if (c.foreign.count(i) != 0) {
      EXPECT_EQ(text, "shopping list\n") << i;
    } else if (c.present.count(i) != 0 && !held) {
      EXPECT_EQ(text, c.deleted.count(i) != 0 ? "(none)" : runText(i)) << i;
    } else if (!held) {
      EXPECT_EQ(text, "(none)") << "created " << i;
    }
  }
}

// Worked example, LostCreateMovesPastTheWinnersGap: the run chooses 4 and a rival opens 4 first.
// The run passes 5, where the winner's gap falls, and takes 6; afterwards 5 and 7 are gone.
// MovingOnWrapsRoundTheRing does the same across the end: losing 2 in a ring of three, it passes
// 0, which is deleted, and takes 1. With no member left, as in NoMemberLeftButGaps, the open
// fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrafficLogRingSideBySide,
    ::testing::Values(
        SideBySideCase{"LostCreateMovesPastTheWinnersGap", 10, {0, 1, 2, 3, 5, 6, 7}, {}, {}, {4}, 4, 6, {5, 7}},
        SideBySideCase{"MovingOnWrapsRoundTheRing", 3, {0, 1, 2}, {}, {}, {2}, 2, 1, {0}},
        SideBySideCase{"LiveRunsMemberAfterTheChoiceStays", 3, {0, 1, 2}, {}, {0}, {}, 2, 2, {}},
        SideBySideCase{"LiveRunsMemberChosenIsPassed", 3, {0, 1, 2}, {}, {2}, {}, 2, 1, {0}},
        SideBySideCase{"ForeignMemberReachedIsPassedOver", 10, {0, 1, 2, 3}, {6}, {}, {4}, 4, 8, {}},
        SideBySideCase{"NoMemberLeftButGaps", 4, {}, {}, {}, {0, 2}, 0, -1, {}},
        SideBySideCase{"SingleMemberIsSharedWithALiveRun", 1, {0}, {}, {0}, {}, 0, 0, {}}),
    [](const ::testing::TestParamInfo<SideBySideCase>& info) { return std::string(info.param.title); });

// The files a run would touch are the summary log, the ring member it takes and the one it
// deletes; a stranger elsewhere in the ring is none of its business.
TEST(LogOwnership, FirstForeignFileAmongThoseTheRunWouldTouch) {
  struct Case {
    const char* title;
    std::set<int> logs;      // ring members written by this program
    std::set<int> foreign;   // ring members of the user's
    bool foreignSummary;
    std::string expected;    // "" none, "summary" or the ring member's name
  };
  // In a ring of three, when only 0 exists the run would take 1 and delete 2, so a stranger in 2
  // is reported. With nothing present it takes 0 and deletes 1, leaving 2 out of reach. With 0
  // foreign and 1, 2 ours there is no gap, so it takes 2 and deletes 0.
  const std::vector<Case> cases = {
      {"all ours", {0, 1}, {}, false, ""},
      {"summary", {0}, {1}, true, "summary"},
      {"member to delete", {0}, {2}, false, "notes2.txt"},
      {"member to reuse", {0, 1}, {2}, false, "notes2.txt"},
      {"member to delete after a full ring", {1, 2}, {0}, false, "notes0.txt"},
      {"member out of reach", {}, {2}, false, ""},
  };
  for (const Case& c : cases) {
    // A fresh folder for each case keeps one case's files out of the next.
    test::TempFolder temp;
    const std::string summary = temp.file("notes.txt");
    // The summary holds either the user's notes or a log header, so only the summary case finds it
    // foreign.
    test::writeFile(summary, c.foreignSummary ? "my notes\n" : kByteOrderMark + kRunHeader);
    const auto member = [&](int i) { return temp.file("notes" + std::to_string(i) + ".txt"); };
    for (int i : c.logs) test::writeFile(member(i), kRunHeader);
    for (int i : c.foreign) test::writeFile(member(i), "shopping list\n");
    const std::string found = firstForeignLogFile(summary, 3);
    const std::string expected = c.expected == "summary" ? summary
                                 : c.expected.empty()   ? ""
                                                        : temp.file(c.expected);
    EXPECT_EQ(found, expected) << c.title;
  }
}

}  // namespace
}  // namespace zentup
