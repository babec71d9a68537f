/*
 * These tests cover Logger, which appends lines to a file and can also echo them to standard
 * output. They check per-line levels with their tags and time stamps, the byte-order mark written
 * on file creation, the truncating mode, hex byte output, and the run header and command line
 * records. HeldLines holds ended lines back until a flush or the end of the outermost hold, and
 * closing writes an unended line. A threaded test stands in for separate runs sharing one file,
 * showing that whole lines and held batches are never interleaved.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <iomanip>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "logging/banner.h"
#include "logging/logger.h"
#include "logging/process_logs.h"
#include "support/log_files.h"
#include "support/temp_folder.h"
#include "support/under_wine.h"

namespace zentup {
namespace {

using test::readFile;
using test::withoutByteOrderMark;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

class LoggerFile : public ::testing::Test {
 protected:
  // A newly created file starts with a byte-order mark, so it is stripped before comparing text.
  std::string text() const { return withoutByteOrderMark(readFile(path_)); }

  test::TempFolder temp_;
  std::string path_ = temp_.file("log.txt");
  // Passing false appends to an existing file; the truncating test uses true to empty one first.
  Logger log_{false};
};

TEST_F(LoggerFile, EchoLineMirrorsEveryInsertionToStandardOutput) {
  ASSERT_TRUE(log_.open(path_));
  CaptureStdout();
  // Each line(...) statement produces one ended line, and at the echo level every insertion goes
  // to both standard output and the file.
  log_.line(LevelEcho) << "text " << 42 << ' ' << -7 << 'c' << std::string(" object");
  // Stream manipulators act on both copies: 255 in hex becomes ff, and 42 padded to width 5 with
  // '0' becomes 00042.
  log_.line(LevelEcho) << std::hex << 255 << std::dec << ' ' << std::setw(5) << std::setfill('0') << 42;
  EXPECT_EQ(GetCapturedStdout(), "text 42 -7c object\nff 00042\n");
  EXPECT_EQ(text(), "text 42 -7c object\nff 00042\n");
  // The echo applied setfill('0') to std::cout, and that fill would otherwise carry over into
  // later tests.
  std::cout << std::setfill(' ');
}

TEST_F(LoggerFile, OtherLevelsWriteTheFileOnly) {
  ASSERT_TRUE(log_.open(path_));
  CaptureStdout();
  // Every level other than echo, including -1, goes to the file only, and lastLineLevel reports
  // the level of the line just written.
  for (int level : {1, 2, 3, 4, 5, 6, -1}) {
    log_.line(level) << "L" << level;
    EXPECT_EQ(log_.lastLineLevel(), level);
  }
  // Inserting without line() starts a plain line, which resets lastLineLevel to -1.
  log_ << "plain";
  log_.endLine();
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(text(), "L1\nL2\nL3\nL4\nL5\nL6\nL-1\nplain\n");
  EXPECT_EQ(log_.lastLineLevel(), -1) << "a plain line names no level";
}

// Before open and after close, nothing reaches standard output or the file, even at the echo
// level.
TEST_F(LoggerFile, ClosedLoggerWritesNowhereEvenAtEchoLevel) {
  CaptureStdout();
  log_.line(LevelEcho) << "lost" << 1 << std::string("lost");
  log_.info("lost");
  log_.writeHexBytes(Bytes{1, 2});
  ASSERT_TRUE(log_.open(path_));
  log_.close();
  log_.line(LevelEcho) << "lost after close";
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_FALSE(log_.isOpen());
  // The file holds only the byte-order mark written when the brief open created it.
  EXPECT_EQ(readFile(path_), test::kByteOrderMark);
}

// The mark is written only when the file is created; reopening it appends after the existing text
// without a second mark.
TEST_F(LoggerFile, NewFileStartsWithByteOrderMarkAndAppendingAddsNone) {
  ASSERT_TRUE(log_.open(path_));
  log_ << "first";
  log_.endLine();
  log_.close();
  ASSERT_TRUE(log_.open(path_));
  log_ << "second";
  log_.endLine();
  log_.close();
  EXPECT_EQ(readFile(path_), std::string(test::kByteOrderMark) + "first\nsecond\n");
  EXPECT_EQ(log_.path(), path_);
}

// Truncating an existing file empties it without writing a mark, while a file the truncating
// logger creates still gets one.
TEST_F(LoggerFile, TruncatingLoggerEmptiesAnExistingFileWithoutAMark) {
  test::writeFile(path_, "old content\n");
  Logger truncating(true);
  ASSERT_TRUE(truncating.open(path_));
  truncating << "new";
  truncating.endLine();
  truncating.close();
  EXPECT_EQ(readFile(path_), "new\n");

  const std::string fresh = temp_.file("fresh.txt");
  ASSERT_TRUE(truncating.open(fresh));
  truncating.close();
  EXPECT_EQ(readFile(fresh), test::kByteOrderMark);
}

// Both a path in a missing folder and an empty path fail to open, print the quoted path on
// standard error and leave the logger closed.
TEST_F(LoggerFile, OpenFailureComplainsOnStandardErrorAndStaysClosed) {
  for (const std::string& path : {temp_.file("no/such/folder/log.txt"), std::string()}) {
    CaptureStderr();
    EXPECT_FALSE(log_.open(path));
    EXPECT_EQ(GetCapturedStderr(),
              "Cannot open the log file \"" + path + "\". Do you have folder permissions?\n");
    EXPECT_FALSE(log_.isOpen());
  }
}

TEST_F(LoggerFile, InfoAndErrorWriteTaggedTimeStampedLinesToTheFileOnly) {
  ASSERT_TRUE(log_.open(path_));
  CaptureStdout();
  log_.info("Opened COM1");
  EXPECT_EQ(log_.lastLineLevel(), LevelInfo);
  log_.error("No answer");
  EXPECT_EQ(log_.lastLineLevel(), LevelError);
  EXPECT_EQ(GetCapturedStdout(), "");
  const std::vector<std::string> lines = test::linesOf(text());
  ASSERT_EQ(lines.size(), 2u);
  // The stamp is hours, minutes and seconds followed by milliseconds, all joined by colons, and
  // then the tag in brackets.
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d:\d\d:\d\d:\d{3} \[ info \] Opened COM1)")))
      << lines[0];
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d\d:\d\d:\d\d:\d{3} \[ error! \] No answer)")))
      << lines[1];
}

// A closed logger writes nothing yet still records each line's level, and an echoed line records
// LevelPlain.
TEST_F(LoggerFile, InfoOnAClosedLoggerStillCountsAsTheLastTaggedLine) {
  log_.info("dropped");
  EXPECT_EQ(log_.lastLineLevel(), LevelInfo);
  log_.error("dropped");
  EXPECT_EQ(log_.lastLineLevel(), LevelError);
  log_.line(LevelEcho) << "dropped";
  EXPECT_EQ(log_.lastLineLevel(), LevelPlain) << "an echoed line counts as plain";
}

TEST(LogLevels, TagsOfPrefixedLines) {
  const std::vector<std::pair<int, std::string>> tags = {
      {0, "[ echo ]"}, {1, ""},         {2, "[ error! ]"}, {3, "[ info ]"},
      {4, "[ func ]"}, {5, ""},         {6, "[      ]"},   {-1, "[      ]"},
  };
  for (const auto& [level, tag] : tags) {
    EXPECT_EQ(levelTag(level), tag) << level;
    const std::string prefix = linePrefix(level);
    // Each prefix is 13 characters, the width of timeStamp()'s "HH:MM:SS:mmm " text, then the tag
    // and a space; levels 1 and 5 have an empty tag, so their prefix is 14 characters.
    ASSERT_EQ(prefix.size(), 13 + tag.size() + 1) << level;
    EXPECT_EQ(prefix.substr(13), tag + " ") << level;
  }
}

TEST_F(LoggerFile, HexBytesAreUpperCaseFileOnlyAndLeaveTheStreamDecimal) {
  ASSERT_TRUE(log_.open(path_));
  CaptureStdout();
  log_ << std::hex;
  // Each byte is written as a space and two upper-case, zero-padded hex digits, to the file only,
  // and the stream is left decimal even though std::hex came before, so 255 prints as 255.
  log_.writeHexBytes(Bytes{0x00, 0x0A, 0xFF, 0x5C});
  log_ << 255;
  log_.endLine();
  const std::uint8_t raw[] = {0x1B, 0xC3};
  log_.writeHexBytes(raw, sizeof raw);
  // An empty byte list writes nothing, so the second line holds just the two bytes from the
  // pointer-and-size overload.
  log_.writeHexBytes(Bytes{});
  log_.endLine();
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(text(), " 00 0A FF 5C255\n 1B C3\n");
  std::cout << std::dec;
}

TEST_F(LoggerFile, RunHeaderIsAnEmptyLineTheBannerAndTheSystem) {
  log_.error("before");  // on the closed log: only its level counts
  ASSERT_TRUE(log_.open(path_));
  CaptureStdout();
  // The header is an empty line, the banner and the operating system line, written to the file
  // only; it leaves the level at LevelPlain even after the earlier error.
  log_.writeRunHeader("Debian GNU/Linux 13");
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(log_.lastLineLevel(), LevelPlain);
  EXPECT_EQ(text(), "\n" + bannerText() + "\nOperating System: Debian GNU/Linux 13\n");
}

TEST_F(LoggerFile, CommandLineQuotesTheModelNameOnlyWhenAsked) {
  struct Case {
    std::vector<std::string> arguments;
    bool quote;
    std::string line;
  };
  // Every argument is followed by a space; with quoting on, only the argument after -F is quoted,
  // even when it is itself -F, a trailing -F stays as it is, and no arguments give an empty line.
  const std::vector<Case> cases = {
      {{"zentup", "-a", "COM1", "-F", "My Model", "-r"}, true, "zentup -a COM1 -F \"My Model\" -r "},
      {{"zentup", "-a", "COM1", "-F", "My Model", "-r"}, false, "zentup -a COM1 -F My Model -r "},
      {{"zentup", "-r", "-F"}, true, "zentup -r -F "},
      {{"zentup", "-f", "-F", "-F", "x"}, true, "zentup -f -F \"-F\" x "},
      {{}, false, ""},
  };
  for (const Case& c : cases) {
    Logger log(true);
    ASSERT_TRUE(log.open(path_));
    CaptureStdout();
    log.writeCommandLine(c.arguments, c.quote);
    EXPECT_EQ(GetCapturedStdout(), "");
    log.close();
    // The command line is followed by an empty line, so the file ends in two newlines.
    EXPECT_EQ(withoutByteOrderMark(readFile(path_)), c.line + "\n\n") << c.line;
  }
}

TEST(TimeTexts, StampFormats) {
  const std::string time = timeStamp();
  std::smatch parts;
  // The time stamp ends in a space, and seconds are allowed up to 60 to admit a leap second.
  ASSERT_TRUE(std::regex_match(time, parts, std::regex(R"((\d\d):(\d\d):(\d\d):(\d\d\d) )"))) << time;
  EXPECT_LT(std::stoi(parts[1]), 24);
  EXPECT_LT(std::stoi(parts[2]), 60);
  EXPECT_LT(std::stoi(parts[3]), 61);

  const std::string date = dateStamp();
  // The date stamp uses colons too and also ends in a space.
  ASSERT_TRUE(std::regex_match(date, parts, std::regex(R"((\d{4}):(\d\d):(\d\d) )"))) << date;
  EXPECT_GE(std::stoi(parts[1]), 2024);
  EXPECT_GE(std::stoi(parts[2]), 1);
  EXPECT_LE(std::stoi(parts[2]), 12);
  EXPECT_GE(std::stoi(parts[3]), 1);
  EXPECT_LE(std::stoi(parts[3]), 31);
}

// These fixtures open the process logs, giving trafficLog() and the text of the traffic and
// summary files.
class TrafficLogLevel : public test::OpenProcessLogs {};

// The level belongs to the line: a plain line after an echoed one reaches the file only.
TEST_F(TrafficLogLevel, EchoedLineLeavesNoLevelForTheNextLine) {
  CaptureStdout();
  trafficLog().line(LevelEcho) << "Updating";
  trafficLog() << "not echoed";
  trafficLog().endLine();
  trafficLog().line(LevelError) << "failed";
  trafficLog() << "quiet";
  trafficLog().endLine();
  EXPECT_EQ(GetCapturedStdout(), "Updating\n");
  EXPECT_EQ(trafficText(), "Updating\nnot echoed\nfailed\nquiet\n");
  EXPECT_EQ(trafficLog().lastLineLevel(), LevelError);
  // Nothing in this sequence reaches the summary log.
  EXPECT_EQ(summaryText(), "");
}

// Held lines reach the file on flush() and at the end of the hold, not before; every
// other line is in the file as soon as it ends.
TEST_F(LoggerFile, HeldLinesReachTheFileOnFlushAndAtTheEndOfTheHold) {
  ASSERT_TRUE(log_.open(path_));
  log_ << "first";
  log_.endLine();
  EXPECT_EQ(text(), "first\n");
  {
    // While held, plain lines, info lines, error-level lines and fileLine all stay out of the file
    // until flush().
    HeldLines held(log_);
    log_ << "second";
    log_.endLine();
    log_.info("third");
    log_.line(LevelError) << "fourth";
    log_.fileLine("fifth");
    EXPECT_EQ(text(), "first\n");
    log_.flush();
    EXPECT_EQ(test::linesOf(text()).size(), 5u);
    log_ << "sixth";
    log_.endLine();
    {
      // Only the outermost hold hands lines over when it ends, so this nested hold leaves "sixth"
      // waiting.
      HeldLines nested(log_);
    }
    EXPECT_EQ(test::linesOf(text()).size(), 5u) << "a nested hold ends without handing over";
  }
  EXPECT_EQ(test::linesOf(text()).size(), 6u);
  log_ << "seventh";
  log_.endLine();
  EXPECT_EQ(test::linesOf(text()).back(), "seventh");
}

// The start of a line waits for its end: a flush, or the end of a hold, hands over the ended
// lines only, and closing hands over the rest.
TEST_F(LoggerFile, UnendedLineWaitsForItsEndOrTheClose) {
  ASSERT_TRUE(log_.open(path_));
  log_ << "whole";
  log_.endLine();
  {
    HeldLines held(log_);
    log_ << "held";
    log_.endLine();
    log_ << "unended";
    log_.flush();
    EXPECT_EQ(text(), "whole\nheld\n");
    // writeToFile adds to the unended line rather than starting a new one.
    log_.writeToFile(" still");
  }
  EXPECT_EQ(text(), "whole\nheld\n");
  log_.close();
  // Closing writes the unended text exactly as it stands, with no newline added.
  EXPECT_EQ(text(), "whole\nheld\nunended still");
}

// Writers side by side, each with a logger of its own on one file as runs of their own have:
// lines of every length, some past 64 KiB, and batches of held lines arrive whole, each batch
// in one piece, and only the file's creator wrote the byte-order mark.
TEST(LoggersSideBySide, LinesAndHeldBatchesArriveWhole) {
  // Each thread's own Logger stands for a separate run appending to the same file.
  if (test::underWine()) GTEST_SKIP() << "Wine places an append-only write at the size it read just before";
  constexpr int kWriters = 4;
  constexpr int kLines = 300;
  constexpr int kBatch = 10;
  const auto bodyLength = [](int line) { return line % 50 == 7 ? 70000 + line : 1 + line % 90; };
  test::TempFolder temp;
  const std::string path = temp.file("orblog.txt");
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      Logger log(false);
      ASSERT_TRUE(log.open(path));
      const bool holding = w % 2 == 1;
      std::optional<HeldLines> held;
      if (holding) held.emplace(log);
      for (int i = 0; i < kLines; ++i) {
        log << 'w' << w << ' ' << i << ' ';
        log << std::string(static_cast<std::size_t>(bodyLength(i)), static_cast<char>('a' + w));
        log.endLine();
        if (holding && i % kBatch == kBatch - 1) log.flush();
      }
    });
  }
  for (std::thread& writer : writers) writer.join();

  const std::string text = readFile(path);
  // The mark leads the file, and no other writer's open added a second one.
  ASSERT_EQ(text.rfind(test::kByteOrderMark, 0), 0u);
  EXPECT_EQ(text.find(test::kByteOrderMark, 1), std::string::npos);
  const std::vector<std::string> lines = test::linesOf(withoutByteOrderMark(text));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kWriters * kLines));
  std::vector<int> next(kWriters, 0);
  int previousWriter = -1;
  for (const std::string& line : lines) {
    int w = -1;
    int i = -1;
    int bodyStart = 0;
    // %n records where the body starts, after the writer number, the index and their spaces.
    ASSERT_EQ(std::sscanf(line.c_str(), "w%d %d %n", &w, &i, &bodyStart), 2) << line.substr(0, 80);
    ASSERT_TRUE(w >= 0 && w < kWriters) << line.substr(0, 80);
    EXPECT_EQ(i, next[w]++) << "writer " << w;
    EXPECT_EQ(line.substr(static_cast<std::size_t>(bodyStart)),
              std::string(static_cast<std::size_t>(bodyLength(i)), static_cast<char>('a' + w)))
        << "writer " << w << " line " << i;
    // A line that starts a held batch, with i divisible by 10, may follow any writer, but every
    // other line of the batch must follow the same writer's previous line.
    if (w % 2 == 1 && i % kBatch != 0) {
      EXPECT_EQ(previousWriter, w) << "held batch torn at line " << i;
    }
    previousWriter = w;
  }
}

}  // namespace
}  // namespace zentup
