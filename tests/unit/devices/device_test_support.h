#pragma once
// Shared pieces of the device tests: the process-wide logs opened on temporary files and
// profiles parsed from small JSON texts.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <string>
#include <utility>
#include <vector>

#include "config/lookups.h"
#include "support/log_files.h"
#include "support/temp_folder.h"

namespace zentup::test {

// A profile object parsed from JSON text, handed out as a ProfileRef.
class ProfileJson {
 public:
  ProfileJson(std::string name, const std::string& json) : name_(std::move(name)) {
    document_.Parse(json.c_str());
    EXPECT_FALSE(document_.HasParseError()) << json;
  }
  ProfileRef ref() const { return ProfileRef{name_, &document_}; }

 private:
  std::string name_;
  rapidjson::Document document_;
};

// The process logs on files of a temporary folder (level 1), closed after each test.
class LogFilesTest : public OpenProcessLogs {
 protected:
  // Empties both logs (for table tests that look at each row's lines alone).
  void restartLogs() { ASSERT_TRUE(logs_.restart()); }

  std::vector<std::string> summaryLines() const { return logs_.summaryLines(); }
  std::vector<std::string> trafficLines() const { return logs_.trafficLines(); }

  const TempFolder& temp() const { return folder(); }
};

}  // namespace zentup::test
