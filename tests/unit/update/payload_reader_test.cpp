// The counted reading of a payload line by line: lines up to the longest one of the format,
// and a longer line as a failed read that takes no more of the file.

#include "update/payload_reader.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/log_files.h"
#include "update/update_outcomes.h"

namespace zentup {
namespace {

// Lines of at most 8 bytes with the line feed.
constexpr std::size_t kLongest = 8;

struct LineCase {
  std::string name;
  std::string text;
  std::vector<std::string> lines;  // read before the reading stops
  bool failed;
  std::int64_t position;
};

TEST(PayloadReaderLines, UpToTheLongestLineAndNoFurther) {
  test::LogFiles logs;
  const std::vector<LineCase> cases = {
      {"lines at the limit", "1234567\n1234567\n", {"1234567", "1234567"}, false, 16},
      {"last line at the limit without feed", "1234567\n12345678", {"1234567", "12345678"}, false, 16},
      {"line one byte past the limit", "1234567\n12345678\nabc\n", {"1234567"}, true, 17},
      {"endless line", "1234567\n" + std::string(4096, 'S'), {"1234567"}, true, 17},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::istringstream file(c.text);
    PayloadReader payload(file, static_cast<std::int64_t>(c.text.size()));
    std::vector<std::string> lines;
    for (std::string line; payload.readLine(line, kLongest);) lines.push_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(payload.failed(), c.failed);
    EXPECT_EQ(payload.position(), c.position);
    std::string rest;
    EXPECT_FALSE(payload.readLine(rest, kLongest)) << "a reader that stopped stays stopped";
  }
}

TEST(PayloadReaderLines, OverlongLineIsAFailedReadThatNamesTheLimit) {
  test::LogFiles logs;
  const std::string text = "1234567\n123456789\n";
  std::istringstream file(text);
  PayloadReader payload(file, static_cast<std::int64_t>(text.size()));
  std::string line;
  ASSERT_TRUE(payload.readLine(line, kLongest));
  ASSERT_FALSE(payload.readLine(line, kLongest));
  const Outcome outcome = payload.failure();
  EXPECT_EQ(outcome.code(), kCodeUpdateFailed);
  EXPECT_EQ(outcome.message(), "Payload read failed after 17 of 18 bytes: a line is longer than 8 bytes");
}

TEST(PayloadReaderLines, FileShorterThanItsLoadedSizeIsAFailedReadAsBefore) {
  test::LogFiles logs;
  const std::string text = "1234567\n12";
  std::istringstream file(text);
  PayloadReader payload(file, 100);
  std::string line;
  ASSERT_TRUE(payload.readLine(line, kLongest));
  EXPECT_FALSE(payload.readLine(line, kLongest));
  EXPECT_TRUE(payload.failed());
  EXPECT_EQ(payload.failure().message(), "Payload read failed after 10 of 100 bytes");
}

}  // namespace
}  // namespace zentup
