// Reading a traffic log back as the scanner's side of a run, and playing it: which write is
// expected, what answers it, and what a difference does.

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <streambuf>

#include <sys/stat.h>

#include "support/temp_folder.h"
#include "vscanner/field_log.h"
#include "vscanner/field_log_scrub.h"
#include "vscanner/hex_text.h"
#include "vscanner/link_frames.h"
#include "vscanner/replay_responder.h"

namespace zentup::vscanner {
namespace {

using std::chrono::milliseconds;

// value() throws when the text is not readable hex, so a mistyped hex in a test fails loudly
// instead of comparing against empty bytes.
Bytes hex(const std::string& text) { return bytesFromHex(text).value(); }

// parseFieldLog returns "" on success or the error text otherwise. On an error the EXPECT records
// a failure, but the log read so far is still returned.
FieldLog parsed(const std::string& text) {
  FieldLog log;
  EXPECT_EQ(parseFieldLog(text, log), "");
  return log;
}

// A query, the flash endpoint with two records (the first one NAKed once, the second with a
// late byte dropped before the reset), and the query after the restart.
const char kRun[] =
    "\xEF\xBB\xBF\n"
    "zentup version 1.0\n"
    "10:00:00:000 [ info ] Requesting Information\n"
    "10:00:00:000 Wrote(1): 69\n"
    "10:00:00:010 Read(3): 02 41 03\n"
    "10:00:00:015 Read(1): 04\n"
    "10:00:00:100 [ info ] Opening Flash Endpoint ...\n"
    "10:00:00:200 Wrote(4): 53 31 41 0D\n"
    "10:00:00:230 Read(1): 15\n"
    "10:00:00:240 Wrote(4): 53 31 41 0D\n"
    "10:00:00:250 Read(1): 06\n"
    "10:00:00:260 Wrote(4): 53 39 42 0D\n"
    "10:00:00:270 Read(1): 06\n"
    "10:00:00:300 Dropped 2 stale bytes\n"
    "10:00:00:300 Wrote(1): 52\n"
    "Waiting for the device to come back online.\n"
    "10:00:05:000 Wrote(1): 69\n";

TEST(FieldLog, ReadsWritesTheirAnswersGapsAndOpenings) {
  const FieldLog log = parsed(kRun);
  ASSERT_EQ(log.writes.size(), 6u);
  const LoggedWrite& query = log.writes[0];
  EXPECT_EQ(query.lineNumber, 4u);
  EXPECT_EQ(query.line, "10:00:00:000 Wrote(1): 69");
  EXPECT_EQ(query.answerBytes(), hex("02 41 03 04"));
  ASSERT_EQ(query.answer.size(), 2u);
  EXPECT_EQ(query.answer[0].gap, milliseconds(10));
  EXPECT_EQ(query.answer[1].gap, milliseconds(5));
  const LoggedWrite& second = log.writes[3];
  ASSERT_EQ(second.answer.size(), 2u) << "the answer, then the late bytes";
  EXPECT_TRUE(second.answer[1].stale);
  EXPECT_EQ(second.answer[1].bytes.size(), 2u);
  EXPECT_EQ(second.answer[1].gap, milliseconds(30));
  // answerBytes leaves out the stale piece, so only 06 is the answer.
  EXPECT_EQ(second.answerBytes(), hex("06"));
  EXPECT_TRUE(log.writes[5].answer.empty()) << "unanswered: silence";
  std::vector<int> openings;
  for (const LoggedWrite& write : log.writes) openings.push_back(write.opening);
  EXPECT_EQ(openings, (std::vector<int>{0, 1, 1, 1, 1, 2}));
}

// 23:59:59:990 to 00:00:00:020 wraps past midnight to a 30 ms gap, and the "\r" of each line is
// not kept in `line`.
TEST(FieldLog, ReadsWindowsLineEndsAndRunsPastMidnight) {
  const FieldLog log = parsed("23:59:59:990 Wrote(1): 69\r\n00:00:00:020 Read(1): 04\r\n");
  ASSERT_EQ(log.writes.size(), 1u);
  EXPECT_EQ(log.writes[0].line, "23:59:59:990 Wrote(1): 69");
  ASSERT_EQ(log.writes[0].answer.size(), 1u);
  EXPECT_EQ(log.writes[0].answer[0].gap, milliseconds(30));
}

TEST(FieldLog, ComplainsAboutAnUnreadableDumpWithItsLine) {
  FieldLog log;
  EXPECT_EQ(parseFieldLog("header\n10:00:00:000 Wrote(2): 6X\n", log), "line 2: unreadable write: 10:00:00:000 Wrote(2): 6X");
}

// A long line is quoted as its first 96 characters and the count of the rest. Here the line has 25
// + 1800 = 1825 characters, so the quote ends with "(1729 more bytes)".
TEST(FieldLog, QuotesTheStartOfALongUnreadableLine) {
  FieldLog log;
  const std::string line = "10:00:00:000 Wrote(600): " + std::string(1800, 'X');
  EXPECT_EQ(parseFieldLog(line + "\n", log),
            "line 1: unreadable write: " + line.substr(0, 96) + " ... (" + std::to_string(line.size() - 96) +
                " more bytes)");
}

// A stream without end that counts what it handed out: the reader must stop at the bound.
class EndlessLine : public std::streambuf {
 public:
  // Counts the characters handed out, 4096 for each refill.
  std::size_t served() const { return served_; }

 protected:
  // Every underflow puts the same 4096 'x' characters back in the get area and never reports end
  // of file, so only the reader's own bound can end a line.
  int_type underflow() override {
    served_ += chunk_.size();
    setg(chunk_.data(), chunk_.data(), chunk_.data() + chunk_.size());
    return traits_type::to_int_type(chunk_[0]);
  }

 private:
  std::string chunk_ = std::string(4096, 'x');
  std::size_t served_ = 0;
};

TEST(FieldLog, StopsReadingALineAtTheBound) {
  EndlessLine endless;
  std::istream in(&endless);
  FieldLog log;
  // 8388608 is 8 × 1024 × 1024. The reader must have stopped within 1 MiB past
  // kLongestFieldLogLine.
  EXPECT_EQ(readFieldLog(in, log), "line 1 is longer than 8388608 bytes, more than any line of a traffic log");
  EXPECT_LT(endless.served(), kLongestFieldLogLine + 1024 * 1024) << "the rest of the line stays unread";
}

// zentup's run header, as each traffic log begins.
const std::string kRunHeader =
    "\xEF\xBB\xBF\nzentup version 1.0.30\nOperating System: Linux 6.1\nbin/zentup -a RS232Scanner \n\n";
// One write, answered with two bytes after 10 ms.
const std::string kOneWrite = "10:00:00:000 Wrote(1): 69\n10:00:00:010 Read(2): 02 04\n";

struct RefusedLogCase {
  std::string name;
  std::function<std::string(const test::TempFolder&)> make;  // returns the path
  std::string reason;                                         // after "cannot replay PATH: "
};

// Every case writes orblog0.txt in the folder and returns its path.
std::string fileWith(const test::TempFolder& folder, const std::string& content) {
  const std::string path = folder.file("orblog0.txt");
  test::writeFile(path, content);
  return path;
}

// One character over the bound, so the line is refused.
std::string overlongLine() { return std::string(kLongestFieldLogLine + 1, 'x'); }

class TrafficLogRefusal : public ::testing::TestWithParam<RefusedLogCase> {};

TEST_P(TrafficLogRefusal, NamesWhyTheFileIsNoTrafficLog) {
  const RefusedLogCase& each = GetParam();
  test::TempFolder folder;
  // Each reason follows "cannot replay PATH: ", and a refused file leaves log.writes empty.
  const std::string path = each.make(folder);
  FieldLog log;
  EXPECT_EQ(readFieldLogFile(path, log), "cannot replay " + path + ": " + each.reason);
  EXPECT_TRUE(log.writes.empty());
}

// The fixed seed 7 gives the same 4096 bytes on every run, and & 0xFF keeps one byte of each
// 32-bit draw.
std::string randomBytes() {
  std::mt19937 generator(7);
  std::string bytes(4096, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}

const char kNotALog[] =
    "it is not a zentup traffic log, which begins with a run header: an empty line, \"zentup version ...\" and "
    "\"Operating System: ...\"";

INSTANTIATE_TEST_SUITE_P(
    Files, TrafficLogRefusal,
    ::testing::Values(
        RefusedLogCase{"Missing", [](const test::TempFolder& folder) { return folder.file("orblog0.txt"); },
                       "no such file"},
        RefusedLogCase{"Empty", [](const test::TempFolder& folder) { return fileWith(folder, ""); }, "it is empty"},
        RefusedLogCase{"RandomBytes", [](const test::TempFolder& folder) { return fileWith(folder, randomBytes()); },
                       kNotALog},
        // Writes and reads, but not a log zentup wrote: its header is missing.
        RefusedLogCase{"WithoutTheRunHeader",
                       [](const test::TempFolder& folder) { return fileWith(folder, kOneWrite); }, kNotALog},
        RefusedLogCase{"BannerWithoutOperatingSystem",
                       [](const test::TempFolder& folder) {
                         // A banner without its "Operating System" line is refused, so the header
                         // needs all three of its lines.
                         return fileWith(folder, "\nzentup version 1.0.30\n" + kOneWrite);
                       },
                       kNotALog},
        RefusedLogCase{"RunHeaderOnly", [](const test::TempFolder& folder) { return fileWith(folder, kRunHeader); },
                       "it holds no write of zentup to replay"},
        // Just over the bound, in the place of a dump, and with the log's lines after it.
        RefusedLogCase{"LineOverTheBound",
                       [](const test::TempFolder& folder) {
                         return fileWith(folder, kRunHeader + kOneWrite + "10:00:00:020 Wrote(1): " + overlongLine() +
                                                     "\n" + kOneWrite);
                       },
                       "line 8 is longer than 8388608 bytes, more than any line of a traffic log"},
        RefusedLogCase{"Folder", [](const test::TempFolder& folder) { return folder.path(); },
                       "it is a folder, not a traffic log"},
        // Opening a FIFO without a writer would wait for one: it is refused unopened.
        RefusedLogCase{"Fifo",
                       [](const test::TempFolder& folder) {
                         // EXPECT works inside the lambda because it runs within the test body, so
                         // a failed mkfifo is reported.
                         const std::string path = folder.file("orblog0.txt");
                         EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
                         return path;
                       },
                       "it is a FIFO, not a traffic log file"},
        // Endless: refused before a byte of it is read.
        RefusedLogCase{"Device", [](const test::TempFolder&) { return std::string("/dev/zero"); },
                       "it is a device, not a traffic log file"}),
    [](const auto& info) { return info.param.name; });

TEST(TrafficLogFile, TakesALogThatBeginsWithTheRunHeaderWithLinesUpToTheBound) {
  test::TempFolder folder;
  // Windows line ends, and a line as long as the bound (a command line at the most).
  const std::string path =
      fileWith(folder, "\xEF\xBB\xBF\r\nzentup version 1.0.30\r\nOperating System: Windows 10\r\n" +
                           std::string(kLongestFieldLogLine, 'x') +
                           "\n10:00:00:000 Wrote(1): 69\r\n10:00:00:010 Read(2): 02 04\r\n");
  FieldLog log;
  ASSERT_EQ(readFieldLogFile(path, log), "");
  EXPECT_EQ(log.banner, "zentup version 1.0.30");
  ASSERT_EQ(log.writes.size(), 1u);
  EXPECT_EQ(log.writes[0].lineNumber, 5u);
  EXPECT_EQ(log.writes[0].answerBytes(), hex("02 04"));
}

// uncounted is how many bytes of the Wrote count the scanner never sees. matches means the bytes
// that came are the write; mayBecome means they are still only its start.
struct MatchCase {
  std::string name;
  std::string line;
  std::size_t uncounted;
  std::string came;
  bool matches;
  bool mayBecome;
};

class LoggedWriteMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(LoggedWriteMatching, TakesTheBytesTheWriteSent) {
  const MatchCase& each = GetParam();
  const FieldLog log = parsed(each.line + "\n");
  ASSERT_EQ(log.writes.size(), 1u);
  // Both answers come from one write parsed from the case's line.
  EXPECT_EQ(log.writes[0].matches(hex(each.came), each.uncounted), each.matches);
  EXPECT_EQ(log.writes[0].mayBecome(hex(each.came), each.uncounted), each.mayBecome);
}

INSTANTIATE_TEST_SUITE_P(
    Writes, LoggedWriteMatching,
    ::testing::Values(
        MatchCase{"Whole", "10:00:00:000 Wrote(3): 01 02 03", 0, "01 02 03", true, false},
        MatchCase{"Begun", "10:00:00:000 Wrote(3): 01 02 03", 0, "01 02", false, true},
        MatchCase{"Other", "10:00:00:000 Wrote(3): 01 02 03", 0, "01 09", false, false},
        MatchCase{"Longer", "10:00:00:000 Wrote(3): 01 02 03", 0, "01 02 03 04", false, false},
        // A write cut short: only the counted bytes went out.
        MatchCase{"CutShort", "10:00:00:000 Wrote(2): 01 02 03", 0, "01 02", true, false},
        // A long dump shows its first bytes only; the rest may be anything.
        MatchCase{"Truncated", "10:00:00:000 Wrote(4):Truncated... 81 00", 0, "81 00 77 66", true, false},
        MatchCase{"TruncatedOther", "10:00:00:000 Wrote(4):Truncated... 81 00", 0, "81 01 77 66", false, false},
        // USB-OEM: the count holds the report-ID byte the scanner does not see.
        MatchCase{"HidReport", "10:00:00:000 Wrote(4): 30 00 01", 1, "30 00 01", true, false}),
    [](const auto& info) { return info.param.name; });

// A request for which the responder gives no answer becomes an empty Answer. The device path is
// fixed, and the link kind defaults to RS-232.
Answer answerTo(ReplayResponder& replay, const std::string& bytes, LinkKind kind = LinkKind::Rs232) {
  return replay.answer(LinkRequest{"/dev/pts/1", kind, hex(bytes)}).value_or(Answer{});
}

// The chunks' bytes are joined in order, and their delays are dropped.
Bytes joined(const Answer& answer) {
  Bytes all;
  for (const AnswerChunk& chunk : answer) all.insert(all.end(), chunk.bytes.begin(), chunk.bytes.end());
  return all;
}

// With the second setting at 0.5, the 10 ms gap is played as 5 ms, and the 5 ms gap as 2.5 ms,
// rounded to 3.
TEST(ReplayResponder, AnswersEachWriteWithItsPiecesAndScaledGaps) {
  ReplayResponder replay(parsed(kRun), ReplaySettings{false, 0.5});
  const Answer query = answerTo(replay, "69");
  ASSERT_EQ(query.size(), 2u);
  EXPECT_EQ(query[0].bytes, hex("02 41 03"));
  EXPECT_EQ(query[0].delay, milliseconds(5));
  EXPECT_EQ(query[1].delay, milliseconds(3)) << "2.5 ms, rounded";
  // The same bytes sent twice are answered by the logged writes in turn: first the NAK 15, then
  // 06.
  EXPECT_EQ(joined(answerTo(replay, "53 31 41 0D")), hex("15"));
  EXPECT_EQ(joined(answerTo(replay, "53 31 41 0D")), hex("06"));
  // A write in two pieces is answered once it is whole.
  EXPECT_TRUE(answerTo(replay, "53 39").empty());
  EXPECT_EQ(joined(answerTo(replay, "42 0D")), hex("06 00 00"));
  // The reset write has no logged answer. finished() turns true only once the last write, the
  // query after the restart, has come.
  EXPECT_TRUE(answerTo(replay, "52").empty());
  EXPECT_FALSE(replay.finished());
  EXPECT_EQ(joined(answerTo(replay, "69")), Bytes{});
  EXPECT_TRUE(replay.finished());
  EXPECT_TRUE(replay.replayDifferences().empty());
}

TEST(ReplayResponder, TwoWritesThatCameTogetherAreAnsweredInTurn) {
  // Both writes in one request are answered in turn, with their answers joined as 15 then 06.
  ReplayResponder replay(parsed(kRun), ReplaySettings{false, 0});
  answerTo(replay, "69");
  EXPECT_EQ(joined(answerTo(replay, "53 31 41 0D 53 31 41 0D")), hex("15 06"));
}

TEST(ReplayResponder, LenientReplayFindsAWriteFurtherOnAndReportsTheDifference) {
  std::vector<ReplayDifference> reported;
  ReplayResponder replay(parsed(kRun), ReplaySettings{false, 0},
                         [&](const ReplayDifference& difference) { reported.push_back(difference); });
  answerTo(replay, "69");
  // The NAKed record and its second send are skipped: the next record comes at once.
  EXPECT_EQ(joined(answerTo(replay, "53 39 42 0D")), hex("06 00 00"));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].lineNumber, 8u);
  EXPECT_EQ(reported[0].expected, hex("53 31 41 0D"));
  EXPECT_EQ(reported[0].came, hex("53 39 42 0D"));
  EXPECT_EQ(differenceText(reported[0]),
            "line 8: 10:00:00:200 Wrote(4): 53 31 41 0D: expected 53 31 41 0D, came 53 39 42 0D");
  // A write found nowhere is not answered, and the one expected stays expected.
  EXPECT_TRUE(answerTo(replay, "77").empty());
  EXPECT_TRUE(answerTo(replay, "52").empty());
  EXPECT_EQ(replay.replayDifferences().size(), 2u);
  EXPECT_FALSE(replay.finished());
}

// A write of an S-record's size (516 bytes), and the same with byte `at` changed.
Bytes longWrite() {
  // Byte i holds i mod 256 through the cast, so byte 300 is 0x2C.
  Bytes bytes(516);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  return bytes;
}

Bytes changedAt(std::size_t at) {
  Bytes bytes = longWrite();
  bytes[at] = 0xEE;
  return bytes;
}

// Hex text of the first `count` bytes.
std::string firstBytesOf(const Bytes& bytes, std::size_t count) {
  return hexFromBytes(Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count)));
}

const std::string kLongLine = "12:07:20:694 Wrote(516): " + hexFromBytes(longWrite());
// Quoted like every long line: 96 characters and the count of the rest.
const std::string kLongLineQuoted =
    kLongLine.substr(0, 96) + " ... (" + std::to_string(kLongLine.size() - 96) + " more bytes)";
// A write is quoted as its first 32 bytes, with 516 − 32 = 484 more.
const std::string kLongWriteQuoted = firstBytesOf(longWrite(), 32) + " ... (484 more bytes)";

struct DifferenceTextCase {
  std::string name;
  ReplayDifference difference;
  std::string text;
};

class ReplayDifferenceText : public ::testing::TestWithParam<DifferenceTextCase> {};

TEST_P(ReplayDifferenceText, QuotesAShortStartOfLongLinesAndWrites) {
  EXPECT_EQ(differenceText(GetParam().difference), GetParam().text);
  // However long the line and the writes, the text stays under 600 characters.
  EXPECT_LT(differenceText(GetParam().difference).size(), 600u);
}

INSTANTIATE_TEST_SUITE_P(
    Differences, ReplayDifferenceText,
    ::testing::Values(
        DifferenceTextCase{"Short", ReplayDifference{8, "10:00:00:200 Wrote(2): 53 31", hex("53 31"), hex("53 39")},
                           "line 8: 10:00:00:200 Wrote(2): 53 31: expected 53 31, came 53 39"},
        // The quotes show where they part.
        DifferenceTextCase{"PartingInTheQuote", ReplayDifference{433, kLongLine, longWrite(), changedAt(5)},
                           "line 433: " + kLongLineQuoted + ": expected " + kLongWriteQuoted + ", came " +
                               firstBytesOf(changedAt(5), 32) + " ... (484 more bytes)"},
        // They part after the quotes: the offset and both bytes are named.
        DifferenceTextCase{"PartingAfterTheQuote", ReplayDifference{433, kLongLine, longWrite(), changedAt(300)},
                           "line 433: " + kLongLineQuoted + ": expected " + kLongWriteQuoted + ", came " +
                               kLongWriteQuoted +
                               "; the first byte that differs is at offset 300: expected 2C, came EE"},
        // The same bytes and more: the counts tell.
        DifferenceTextCase{"Longer", ReplayDifference{433, kLongLine, longWrite(), [] {
                                                         // 517 bytes, so the quote of what came ends with
                                                         // "(485 more bytes)".
                                                         Bytes longer = longWrite();
                                                         longer.push_back(0x0D);
                                                         return longer;
                                                       }()},
                           "line 433: " + kLongLineQuoted + ": expected " + kLongWriteQuoted + ", came " +
                               firstBytesOf(longWrite(), 32) + " ... (485 more bytes)"},
        DifferenceTextCase{"AfterTheLog", ReplayDifference{0, "", {}, longWrite()},
                           "after the log's last write came " + kLongWriteQuoted}),
    [](const auto& info) { return info.param.name; });

// Searching stays in the current opening. The second query is in opening 2, so it is not found
// from opening 1, and the record expected there is still answered with 15.
TEST(ReplayResponder, LenientSearchStaysInTheOpening) {
  ReplayResponder replay(parsed(kRun), ReplaySettings{false, 0});
  answerTo(replay, "69");
  // The query after the restart is in a later opening: not looked for from the flash endpoint.
  EXPECT_TRUE(answerTo(replay, "69").empty());
  EXPECT_EQ(joined(answerTo(replay, "53 31 41 0D")), hex("15"));
}

// Once strict replay has a difference, it answers nothing, even the write it had expected, and it
// keeps that single difference.
TEST(ReplayResponder, StrictReplayAnswersNothingAfterTheFirstDifference) {
  ReplayResponder replay(parsed(kRun), ReplaySettings{true, 0});
  answerTo(replay, "69");
  EXPECT_TRUE(answerTo(replay, "53 39 42 0D").empty());
  EXPECT_TRUE(answerTo(replay, "53 31 41 0D").empty()) << "the expected write, too late";
  ASSERT_EQ(replay.replayDifferences().size(), 1u);
  EXPECT_EQ(replay.replayDifferences()[0].lineNumber, 8u);
}

// The log holds one write. A second query after it is a difference with line number 0, worded as
// "after the log's last write".
TEST(ReplayResponder, WritesAfterTheLogEndedAreDifferences) {
  ReplayResponder replay(parsed("10:00:00:000 Wrote(1): 69\n10:00:00:001 Read(1): 04\n"), ReplaySettings{false, 0});
  answerTo(replay, "69");
  EXPECT_TRUE(answerTo(replay, "69").empty());
  ASSERT_EQ(replay.replayDifferences().size(), 1u);
  EXPECT_EQ(differenceText(replay.replayDifferences()[0]), "after the log's last write came 69");
}

// Wrote(4) shows three bytes. On USB-OEM the report-ID byte is counted but not seen, so these
// three bytes match the write.
TEST(ReplayResponder, HidWritesAreMatchedWithoutTheirReportIdByte) {
  ReplayResponder replay(parsed("10:00:00:000 Wrote(4): 30 00 01\n10:00:00:001 Read(2): 30 01\n"),
                         ReplaySettings{false, 0});
  EXPECT_EQ(joined(answerTo(replay, "30 00 01", LinkKind::UsbOem)), hex("30 01"));
}

// The answer bytes of each write of a log.
std::vector<Bytes> answersOf(const std::string& text) {
  // The answer bytes, without stale pieces, of each parsed write.
  std::vector<Bytes> answers;
  for (const LoggedWrite& write : parsed(text).writes) answers.push_back(write.answerBytes());
  return answers;
}

TEST(FieldLogScrub, ReplacesModelAndSerialNumberAcrossReadPiecesAndInText) {
  const std::string log =
      "bin/zentup -a RS232Scanner serial 21347B0419\n"
      "10:00:00:000 Wrote(1): 69\n"
      "10:00:00:010 Read(6): 02 4D 48 51 37 33\n"                             // M HQ73
      "10:00:00:010 Read(24): 31 32 33 34 35 36 37 38 03 02 53 32 31 33 34 37 42 30 34 31 39 03 04 04\n"
      "10:00:00:020 Wrote(1): 69\n"
      "10:00:00:030 Read(31): 02 4D 48 51 37 33 31 32 33 34 35 36 37 38 03 02 53 32 31 33 34 37 42 30 34 31 39 03 04 04 04\n";
  // The model number is split over the first two read pieces, while the serial number sits in the
  // command line and in the reads. The replacement keeps "HQ73", so the Read(6) piece stays as it
  // was and only the next piece changes.
  const ScrubbedLog scrubbed = scrubFieldLog(log, ScrubSettings{});
  using Pair = std::pair<std::string, std::string>;
  EXPECT_EQ(scrubbed.replaced, (std::vector<Pair>{{"HQ7312345678", "HQ7300000001"}, {"21347B0419", "00000Z0002"}}));
  const std::vector<Bytes> answers = answersOf(scrubbed.text);
  ASSERT_EQ(answers.size(), 2u);
  const Bytes expected = bytesOfText("\x02MHQ7300000001\x03\x02S00000Z0002\x03\x04\x04");
  EXPECT_EQ(answers[0], expected);
  EXPECT_TRUE(scrubbed.text.find("10:00:00:010 Read(6): 02 4D 48 51 37 33\n") != std::string::npos) << "pieces stay";
  EXPECT_TRUE(scrubbed.text.starts_with("bin/zentup -a RS232Scanner serial 00000Z0002\n"));
  // The replacements have the same form as the values they replace, so scrubbing the scrubbed log
  // finds both again.
  EXPECT_EQ(scrubFieldLog(scrubbed.text, ScrubSettings{}).replaced.size(), 2u) << "scrubbed values are found again";
}

TEST(FieldLogScrub, KeepsChecksumsAndBlockChecksRight) {
  // A ServicePort version reply (model number of 20 bytes) and a single-cable answer with a
  // block check byte, both right before the scrub.
  Bytes version = {0x01, 0x1B};
  // The model number is padded with spaces to its 20 bytes, and the reply is filled with zeros to
  // 57 bytes before it is packed.
  const Bytes model = bytesOfText("PS5500210345        ");
  version.insert(version.end(), model.begin(), model.end());
  version.resize(57, 0);
  const Bytes packet = servicePortPacket(kServicePortReplyLead, version);
  ScrubSettings servicePort;
  servicePort.kind = LinkKind::ServicePort;
  const ScrubbedLog scrubbedPacket =
      scrubFieldLog("10:00:00:000 Wrote(7): 81 00 00 00 02 01 1B\n10:00:00:001 Read(63): " + hexFromBytes(packet) + "\n",
                    servicePort);
  const Bytes answer = answersOf(scrubbedPacket.text).at(0);
  EXPECT_NE(answer, packet);
  // The scrubbed answer differs from the packet, yet its checksum still works out to 0.
  EXPECT_EQ(servicePortChecksum(answer), 0);

  ScrubSettings singleCable;
  singleCable.kind = LinkKind::SingleCable;
  singleCable.serial.suffix = 0x0D;
  singleCable.serial.blockCheck = true;
  const Bytes frame = singleCableFrame(0x02, bytesOfText("30\x01S21347B0419\x04"), 0x0D, true);
  const ScrubbedLog scrubbedFrame =
      scrubFieldLog("10:00:00:000 Wrote(1): 69\n10:00:00:001 Read(" + std::to_string(frame.size()) + "): " +
                        hexFromBytes(frame) + "\n",
                    singleCable);
  // The scrubbed frame equals the frame built anew around the scrubbed text, with the same suffix
  // and block check. This log's first serial number becomes 00000Z0001.
  EXPECT_EQ(answersOf(scrubbedFrame.text).at(0), singleCableFrame(0x02, bytesOfText("30\x01S00000Z0001\x04"), 0x0D, true));
}

TEST(FieldLogScrub, FindsASerialNumberSplitBetweenUsbOemReports) {
  // Two 64-byte reports: a 5-byte header (the count of answer bytes at index 3), the answer, zeros.
  auto report = [](std::uint8_t index, const std::string& part) {
    // Byte 3 is the part's length and byte 4 is 2 − index. The part follows, and zeros pad the
    // report to 64 bytes.
    Bytes bytes = {0x30, index, 0x02, static_cast<std::uint8_t>(part.size()), static_cast<std::uint8_t>(2 - index)};
    const Bytes text = bytesOfText(part);
    bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.resize(64, 0);
    return "10:00:00:001 Read(64): " + hexFromBytes(bytes) + "\n";
  };
  ScrubSettings hid;
  hid.kind = LinkKind::UsbOem;
  const std::string log = "10:00:00:000 Wrote(12): 30 00 01 00 00 00 00 00 00 00 00\n" + report(1, "\x01\x02S21347") +
                          report(2, "B0419\x03\x04");
  const ScrubbedLog scrubbed = scrubFieldLog(log, hid);
  EXPECT_EQ(scrubbed.replaced.size(), 1u);
  // The serial number is split "S21347" and "B0419" across the reports. It is replaced across the
  // same split, so each part keeps its length and each header is unchanged.
  EXPECT_EQ(scrubbed.text, "10:00:00:000 Wrote(12): 30 00 01 00 00 00 00 00 00 00 00\n" + report(1, "\x01\x02S00000") +
                               report(2, "Z0001\x03\x04"));
}

}  // namespace
}  // namespace zentup::vscanner
