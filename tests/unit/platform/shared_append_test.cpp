// Appends to a shared file from many writers at once: every record arrives whole and exactly
// once, the size check and the move to the older generation happen under the lock, and an
// append never goes to a file that was moved away.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/shared_append.h"
#include "support/temp_folder.h"

namespace zentup::platform {
namespace {

constexpr int kWriters = 8;
constexpr int kRecordsEach = 200;
constexpr std::size_t kRecordSize = 100;

// 100 bytes with the line feed, naming its writer and number.
std::string recordOf(int writer, int number) {
  std::string record = "{\"writer\":" + std::to_string(writer) + ",\"n\":" + std::to_string(number) + ",\"pad\":\"";
  record += std::string(kRecordSize - record.size() - 3, 'x') + "\"}\n";
  return record;
}

SharedAppendFile recordsIn(const test::TempFolder& folder, std::int64_t sizeLimit) {
  return {folder.file("records.jsonl"), folder.file("records.1.jsonl"), folder.file("records.jsonl.lock"),
          sizeLimit};
}

// Every writer appends its records in order; the failures' reasons, one per line.
std::string appendSideBySide(const SharedAppendFile& file) {
  std::vector<std::string> failures(kWriters);
  std::vector<std::thread> writers;
  for (int writer = 0; writer < kWriters; ++writer) {
    writers.emplace_back([&, writer] {
      for (int number = 0; number < kRecordsEach; ++number) {
        const SharedFileStatus status = appendSharedRecord(file, recordOf(writer, number));
        if (!status.ok()) failures[writer] += status.reason + "\n";
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  std::string all;
  for (const std::string& failure : failures) all += failure;
  return all;
}

std::multiset<std::string> recordsOf(const std::string& path) {
  std::multiset<std::string> records;
  for (const std::string& line : test::linesOf(test::readFile(path))) records.insert(line + "\n");
  return records;
}

// Writer -> the numbers of its records in the file, in file order.
std::map<int, std::vector<int>> numbersByWriter(const std::string& path) {
  std::map<int, std::vector<int>> numbers;
  for (const std::string& line : test::linesOf(test::readFile(path))) {
    int writer = -1;
    int number = -1;
    EXPECT_EQ(std::sscanf(line.c_str(), "{\"writer\":%d,\"n\":%d,", &writer, &number), 2) << line;
    EXPECT_EQ(line + "\n", recordOf(writer, number)) << "whole";
    numbers[writer].push_back(number);
  }
  return numbers;
}

TEST(SharedAppend, WritersSideBySideLoseNoRecord) {
  const test::TempFolder folder;
  const SharedAppendFile file = recordsIn(folder, 1'000'000);
  EXPECT_EQ(appendSideBySide(file), "");
  std::multiset<std::string> expected;
  for (int writer = 0; writer < kWriters; ++writer) {
    for (int number = 0; number < kRecordsEach; ++number) expected.insert(recordOf(writer, number));
  }
  EXPECT_EQ(recordsOf(file.path), expected);
  EXPECT_FALSE(test::fileExists(file.olderPath));
}

// Three records to a file, so that the writers turn it over hundreds of times between them.
// A watcher that takes the same lock must always find the file within its limit and the
// older generation full, and every append must succeed: a size check or a move outside the
// lock would let two writers move the file at once (the second finding nothing to move) or
// fill it past its limit.
TEST(SharedAppend, TurnOversSideBySideHappenUnderTheLock) {
  const test::TempFolder folder;
  const auto limit = static_cast<std::uintmax_t>(3 * kRecordSize);
  const SharedAppendFile file = recordsIn(folder, static_cast<std::int64_t>(limit));
  std::atomic<bool> writing{true};
  std::atomic<int> watched{0};
  std::string violations;
  std::thread watcher([&] {
    while (writing) {
      ExclusiveFileLock lock;
      if (!lock.acquire(file.lockPath).ok()) return;
      ++watched;
      if (!violations.empty()) continue;  // the first one tells
      std::error_code missing;
      const std::uintmax_t size = std::filesystem::file_size(file.path, missing);
      if (!missing && size > limit) violations += "records of " + std::to_string(size) + " bytes\n";
      const std::uintmax_t older = std::filesystem::file_size(file.olderPath, missing);
      if (!missing && older + kRecordSize <= limit) violations += "older of " + std::to_string(older) + " bytes\n";
    }
  });
  EXPECT_EQ(appendSideBySide(file), "");
  writing = false;
  watcher.join();
  EXPECT_GT(watched.load(), 0);
  EXPECT_EQ(violations, "");

  // What is left is the end of what was appended: each writer's records in the two files
  // are the last of its numbers, the older file's before the newer file's.
  const std::map<int, std::vector<int>> older = numbersByWriter(file.olderPath);
  const std::map<int, std::vector<int>> newer = numbersByWriter(file.path);
  for (int writer = 0; writer < kWriters; ++writer) {
    std::vector<int> numbers;
    for (const auto* part : {&older, &newer}) {
      if (const auto found = part->find(writer); found != part->end()) {
        numbers.insert(numbers.end(), found->second.begin(), found->second.end());
      }
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
      EXPECT_EQ(numbers[i], kRecordsEach - static_cast<int>(numbers.size() - i)) << "writer " << writer;
    }
  }
}

TEST(SharedAppend, RecordLargerThanTheLimitStillGoesIntoAnEmptyFile) {
  const test::TempFolder folder;
  const SharedAppendFile file{folder.file("records.jsonl"), folder.file("records.1.jsonl"),
                              folder.file("records.jsonl.lock"), 10};
  const std::string record = recordOf(1, 1);
  EXPECT_TRUE(appendSharedRecord(file, record).ok());
  EXPECT_EQ(test::readFile(file.path), record);
  EXPECT_FALSE(test::fileExists(file.olderPath));
  EXPECT_TRUE(appendSharedRecord(file, record).ok());
  EXPECT_EQ(test::readFile(file.path), record);
  EXPECT_EQ(test::readFile(file.olderPath), record);
}

TEST(SharedAppend, ARecordAfterHalfALineBeginsOnALineOfItsOwn) {
  const test::TempFolder folder;
  const SharedAppendFile file{folder.file("records.jsonl"), folder.file("records.1.jsonl"),
                              folder.file("records.jsonl.lock"), 1000};
  test::writeFile(file.path, "{\"whole\":1}\n{\"torn");
  ASSERT_TRUE(appendSharedRecord(file, "{\"next\":2}\n").ok());
  ASSERT_TRUE(appendSharedRecord(file, "{\"last\":3}\n").ok());
  EXPECT_EQ(test::readFile(file.path), "{\"whole\":1}\n{\"torn\n{\"next\":2}\n{\"last\":3}\n");
}

TEST(SharedAppend, LockFileThatCannotBeMadeIsAFailureWithItsReason) {
  const test::TempFolder folder;
  const std::string missing = folder.file("missing");
  const SharedAppendFile file{missing + "/records.jsonl", missing + "/records.1.jsonl",
                              missing + "/records.jsonl.lock", 1000};
  const SharedFileStatus status = appendSharedRecord(file, "{}\n");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.reason.rfind("cannot lock " + file.lockPath + ": ", 0), 0u) << status.reason;
}

}  // namespace
}  // namespace zentup::platform
