/*
 * Opens the process-wide summary and traffic logs on files of a temporary folder for as long as a
 * LogFiles lives, and closes them when it is destroyed. Which of the two logs it touches follows
 * the Which chosen at construction. Text read back from the files has a leading byte-order mark
 * stripped.
 */
#include "support/log_files.h"

#include <filesystem>

namespace zentup::test {

std::string withoutByteOrderMark(const std::string& text) {
  const std::string mark = kByteOrderMark;
  // A text shorter than the mark simply compares unequal, so an empty text comes back unchanged.
  return text.compare(0, mark.size(), mark) == 0 ? text.substr(mark.size()) : text;
}

LogFiles::LogFiles(Which which) : which_(which) {
  open();
  EXPECT_TRUE(opened()) << "the process logs in " << folder_.path();
}

LogFiles::~LogFiles() { close(); }

bool LogFiles::opened() const {
  return (!opensSummary() || summaryLog().isOpen()) && (!opensTraffic() || trafficLog().isOpen());
}

bool LogFiles::restart() {
  close();
  // Both files are removed while the logs are closed, so the reopened logs start on new, empty
  // files.
  std::filesystem::remove(summaryPath());
  std::filesystem::remove(trafficPath());
  open();
  return opened();
}

bool LogFiles::reopenTraffic() {
  trafficLog().close();
  return trafficLog().open(trafficPath());
}

std::string LogFiles::summaryText() const { return withoutByteOrderMark(readFile(summaryLog().path())); }

std::string LogFiles::trafficText() const { return withoutByteOrderMark(readFile(trafficLog().path())); }

void LogFiles::open() {
  if (opensSummary()) summaryLog().open(summaryPath());
  if (opensTraffic()) trafficLog().open(trafficPath());
}

void LogFiles::close() {
  if (opensSummary()) summaryLog().close();
  if (opensTraffic()) trafficLog().close();
}

void OpenProcessLogs::loadJson(PropertyStore& store, const std::string& json, bool copyToStandardError) {
  const std::string path = folder().file("properties.json");
  writeFile(path, json);
  // ASSERT_TRUE inside a void method returns only from this method: a failed load skips
  // setMissingReport, but the test goes on.
  ASSERT_TRUE(store.load(path)) << json;
  store.setMissingReport(&summaryLog(), copyToStandardError);
}

}  // namespace zentup::test
