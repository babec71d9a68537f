#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "logging/process_logs.h"
#include "support/temp_folder.h"

namespace zentup {
namespace {

using test::fileExists;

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
  const auto member = [&](int i) { return temp.file("orblog" + std::to_string(i) + ".txt"); };
  for (int i : c.present) test::writeFile(member(i), "run " + std::to_string(i));

  const std::string chosen = nextTrafficLogPath(temp.file("orblog.txt"), c.maxLogFiles);

  EXPECT_EQ(chosen, c.chosen < 0 ? std::string() : member(c.chosen));
  for (int i : c.present) {
    const bool gone = c.deleted.count(i) != 0;
    EXPECT_EQ(fileExists(member(i)), !gone) << "orblog" << i;
  }
  for (int i = -2; i < 12; ++i) {
    if (c.present.count(i) == 0) {
      EXPECT_FALSE(fileExists(member(i))) << "created orblog" << i;
    }
  }
}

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

TEST(TrafficLogRingNames, NumberGoesBetweenNameAndExtension) {
  test::TempFolder temp;
  EXPECT_EQ(nextTrafficLogPath(temp.file("summary.log"), 10), temp.file("summary0.log"));
  EXPECT_EQ(nextTrafficLogPath(temp.file("summary"), 10), temp.file("summary0"));
}

TEST(TrafficLogRingNames, EveryRunTakesTheMemberAfterTheLast) {
  test::TempFolder temp;
  const std::string summary = temp.file("orblog.txt");
  std::vector<std::string> taken;
  for (int run = 0; run < 7; ++run) {
    const std::string path = nextTrafficLogPath(summary, 3);
    test::writeFile(path, "run");
    taken.push_back(std::filesystem::path(path).filename().string());
  }
  EXPECT_EQ(taken, (std::vector<std::string>{"orblog0.txt", "orblog1.txt", "orblog2.txt",
                                             "orblog0.txt", "orblog1.txt", "orblog2.txt",
                                             "orblog0.txt"}));
}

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

TEST(SummaryLogCap, HugeLogIsNotMistakenForASmallOne) {
  // 4 GiB and 100 bytes: its low 32 bits alone would say 100 bytes. The file is sparse.
  test::TempFolder temp;
  const std::string path = temp.file("orblog.txt");
  test::writeFile(path, "");
  std::error_code ec;
  std::filesystem::resize_file(path, (std::uintmax_t{1} << 32) + 100, ec);
  if (ec) GTEST_SKIP() << "no sparse file here: " << ec.message();
  capSummaryLog(path, 10);
  EXPECT_FALSE(fileExists(path));
}

}  // namespace
}  // namespace zentup
