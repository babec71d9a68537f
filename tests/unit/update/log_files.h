#pragma once
// The process-wide summary and traffic logs opened on files of a temporary folder for the
// life of a test, and closed (back at level 1) afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "logging/process_logs.h"
#include "support/temp_folder.h"

namespace zentup::test {

class LogFiles {
 public:
  LogFiles() {
    summaryLog().open(folder_.file("orblog.txt"));
    trafficLog().open(folder_.file("orblog0.txt"));
  }
  ~LogFiles() {
    for (Logger* log : {&summaryLog(), &trafficLog()}) log->close();
  }
  LogFiles(const LogFiles&) = delete;
  LogFiles& operator=(const LogFiles&) = delete;

  bool opened() const { return summaryLog().isOpen() && trafficLog().isOpen(); }
  std::vector<std::string> summaryLines() const { return linesWithoutMark(summaryLog().path()); }
  std::vector<std::string> trafficLines() const { return linesWithoutMark(trafficLog().path()); }
  const TempFolder& folder() const { return folder_; }

 private:
  static std::vector<std::string> linesWithoutMark(const std::string& path) {
    std::string text = readFile(path);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return linesOf(text);
  }

  TempFolder folder_;
};

// Loading payloads written into the logs' folder, with the complaints the loader logs.
class PayloadLoadingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logs_.opened()); }

  std::string payload(const std::string& name, const std::string& content) {
    const std::string path = logs_.folder().file(name);
    writeFile(path, content);
    return path;
  }

  // The traffic-log lines after "About to open" and "Opening status".
  std::vector<std::string> complaints() const {
    std::vector<std::string> lines = logs_.trafficLines();
    lines.erase(lines.begin(), lines.begin() + std::min<std::size_t>(2, lines.size()));
    return lines;
  }

  LogFiles logs_;
};

}  // namespace zentup::test
