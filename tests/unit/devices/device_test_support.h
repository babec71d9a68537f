#pragma once
// Shared pieces of the device tests: the process-wide logs opened on temporary files, profiles
// parsed from small JSON texts, and a temporary environment variable.

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/lookups.h"
#include "logging/process_logs.h"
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

// Sets an environment variable for its lifetime and restores the earlier state after.
class ScopedEnvironment {
 public:
  ScopedEnvironment(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    ::setenv(name_.c_str(), value.c_str(), 1);
  }
  ~ScopedEnvironment() {
    if (saved_) {
      ::setenv(name_.c_str(), saved_->c_str(), 1);
    } else {
      ::unsetenv(name_.c_str());
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// Opens the summary and traffic logs on files of a temporary folder (level 1) and closes
// them after each test.
class LogFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(summaryLog().open(temp_.file("orblog.txt")));
    ASSERT_TRUE(trafficLog().open(temp_.file("orblog0.txt")));
    summaryLog().setLevel(LevelPlain);
    trafficLog().setLevel(LevelPlain);
  }
  void TearDown() override {
    summaryLog().close();
    trafficLog().close();
  }
  // Empties both logs (for table tests that look at each row's lines alone).
  void restartLogs() {
    TearDown();
    std::filesystem::remove(temp_.file("orblog.txt"));
    std::filesystem::remove(temp_.file("orblog0.txt"));
    SetUp();
  }

  std::vector<std::string> summaryLines() const { return linesWithoutMark(temp_.file("orblog.txt")); }
  std::vector<std::string> trafficLines() const { return linesWithoutMark(temp_.file("orblog0.txt")); }

  const TempFolder& temp() const { return temp_; }

 private:
  static std::vector<std::string> linesWithoutMark(const std::string& path) {
    std::string text = readFile(path);
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    return linesOf(text);
  }

  TempFolder temp_;
};

}  // namespace zentup::test
