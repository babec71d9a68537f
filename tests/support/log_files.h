#pragma once
// The process-wide summary and traffic logs opened on files of a temporary folder for the
// life of a test, as a run names them (orblog.txt and orblog0.txt), and closed afterwards.
// The folder also takes the test's other files (properties, payloads, reports).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/property_store.h"
#include "logging/process_logs.h"
#include "support/temp_folder.h"

namespace zentup::test {

inline constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

// The text without a leading UTF-8 byte-order mark.
std::string withoutByteOrderMark(const std::string& text);

class LogFiles {
 public:
  enum class Which { Both, SummaryOnly, TrafficOnly };

  // Opens the logs asked for; a failure to open one fails the test (see also opened()).
  explicit LogFiles(Which which = Which::Both);
  ~LogFiles();
  LogFiles(const LogFiles&) = delete;
  LogFiles& operator=(const LogFiles&) = delete;

  // Whether every log asked for is open.
  bool opened() const;
  // Closes the logs, deletes their files and opens them again, empty; whether they opened.
  bool restart();
  // Closes the traffic log and opens it again on its file, which the traffic log empties as
  // it opens; whether it opened.
  bool reopenTraffic();

  const TempFolder& folder() const { return folder_; }
  std::string summaryPath() const { return folder_.file("orblog.txt"); }
  std::string trafficPath() const { return folder_.file("orblog0.txt"); }
  // What the logs hold so far, without the byte-order mark: the files the process logs write,
  // or wrote last. A LogFiles made while this one lives takes the logs over (fresh logs for
  // one part of a test), and these then read its files.
  std::string summaryText() const;
  std::string trafficText() const;
  std::vector<std::string> summaryLines() const { return linesOf(summaryText()); }
  std::vector<std::string> trafficLines() const { return linesOf(trafficText()); }

 private:
  bool opensSummary() const { return which_ != Which::TrafficOnly; }
  bool opensTraffic() const { return which_ != Which::SummaryOnly; }
  void open();
  void close();

  TempFolder folder_;
  Which which_;
};

// A fixture whose tests find both logs open on files of a private folder, so that code which
// logs through summaryLog() / trafficLog() can be read back.
class OpenProcessLogs : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(logs_.opened()); }

  const TempFolder& folder() const { return logs_.folder(); }
  std::string summaryText() const { return logs_.summaryText(); }
  std::string trafficText() const { return logs_.trafficText(); }

  // Writes the JSON text as properties.json of the private folder and loads it into the
  // store, which reports missing keys into the summary log.
  void loadJson(PropertyStore& store, const std::string& json, bool copyToStandardError = true);

  LogFiles logs_;
};

}  // namespace zentup::test
