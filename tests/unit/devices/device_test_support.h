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
#include "unit/logging/open_process_logs.h"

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

// The process logs on files of a temporary folder (level 1), closed after each test.
class LogFilesTest : public OpenProcessLogs {
 protected:
  // Empties both logs (for table tests that look at each row's lines alone).
  void restartLogs() {
    TearDown();
    std::filesystem::remove(temp_.file("orblog.txt"));
    std::filesystem::remove(temp_.file("orblog0.txt"));
    SetUp();
  }

  std::vector<std::string> summaryLines() const { return linesOf(summaryText()); }
  std::vector<std::string> trafficLines() const { return linesOf(trafficText()); }

  const TempFolder& temp() const { return temp_; }
};

}  // namespace zentup::test
