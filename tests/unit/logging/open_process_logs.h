#pragma once
// A test fixture that points the process-wide summary and traffic logs at files of a
// private folder for the length of one test, and closes them afterwards, so that tests of
// code which logs through summaryLog() / trafficLog() can read what it wrote.

#include <gtest/gtest.h>

#include <string>

#include "config/property_store.h"
#include "logging/process_logs.h"
#include "support/temp_folder.h"

namespace zentup::test {

inline constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// The text without a leading UTF-8 byte-order mark.
inline std::string withoutByteOrderMark(const std::string& text) {
  const std::string mark = kByteOrderMark;
  return text.compare(0, mark.size(), mark) == 0 ? text.substr(mark.size()) : text;
}

class OpenProcessLogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(summaryLog().open(temp_.file("orblog.txt")));
    ASSERT_TRUE(trafficLog().open(temp_.file("orblog0.txt")));
  }

  void TearDown() override {
    summaryLog().close();
    trafficLog().close();
  }

  std::string summaryText() const { return withoutByteOrderMark(readFile(temp_.file("orblog.txt"))); }
  std::string trafficText() const { return withoutByteOrderMark(readFile(temp_.file("orblog0.txt"))); }

  // Writes the JSON text as properties.json of the private folder and loads it into the
  // store, which reports missing keys into the summary log.
  void loadJson(PropertyStore& store, const std::string& json, bool copyToStandardError = true) {
    const std::string path = temp_.file("properties.json");
    writeFile(path, json);
    ASSERT_TRUE(store.load(path)) << json;
    store.setMissingReport(&summaryLog(), copyToStandardError);
  }

  TempFolder temp_;
};

}  // namespace zentup::test
