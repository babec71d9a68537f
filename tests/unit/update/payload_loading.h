#pragma once
// Loading payloads written into the logs' folder, with the complaints the loader logs.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/log_files.h"
#include "support/temp_folder.h"

namespace zentup::test {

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
