#pragma once
// The report of one queried device: a ".PRF" text file named after the device beside the
// summary log, the same values as lines of the summary log, optional console lines per data
// set ("ConsoleInfo", "ConsoleHealth", "ConsoleStatistics") and, for the device itself, the
// WMI instance. The parser table mask of each field decides where it appears. Used from the
// owner's thread only; one StatLogger per report.

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "fields/ihs_types.h"
#include "logging/logger.h"
#include "reports/wmi_publisher.h"

namespace zentup {

class PropertyStore;

// The value lines of one data set, display name and display value, in the report's order.
using ReportLines = std::vector<std::pair<std::string, std::string>>;

// The value lines a report shows for a data set: the fields whose table entry has mask bit 0
// (fields without an entry are passed over), named by their display name (the key when it is
// empty) with their display value (the raw value when it is empty), ordered by name byte-wise;
// of two fields with one display name the later one's value stays.
ReportLines reportLines(const QueryData& data, int dataSet);

class StatLogger : public Logger {
 public:
  using Publish = std::function<void(const WmiProperties&)>;

  // `wmiEligible`: the report of the device itself (attached devices are not published).
  // `publishWmi`: the run's WMI switch (off with -Xnowmi). `store`: the run's properties
  // (the console switches, the publishing settings). `publish` receives the collected
  // properties; by default a WmiPublisher compiles them into the repository.
  StatLogger(std::string name, bool wmiEligible, bool publishWmi, PropertyStore& store, Publish publish = {});

  // Writes the report and, when allowed, publishes the WMI instance. Always returns the
  // empty text: the report never fails the query.
  std::string Print(const QueryData& data);

  // "# " + text to the console (while echoing), to the summary log when toSummary is set,
  // and to the report file.
  void commentLine(const std::string& text, bool toSummary);
  // name + ":" + value to the console (while echoing) and the summary log file;
  // name + " = " + value to the report file.
  void valueLine(const std::string& name, const std::string& value);

  // The report file beside the summary log (prfPathFor).
  std::string prfPath() const;

  const std::string& name() const { return name_; }
  // The properties collected by the last Print.
  const WmiProperties& wmiProperties() const { return wmiProperties_; }
  // The value lines written by the last Print, per data set (none for a data set without
  // parser table).
  const std::array<ReportLines, kDataSetCount>& valueLines() const { return valueLines_; }

 private:
  void writeRawDataLines(const QueryData& data);
  void printDataSet(const QueryData& data, int dataSet);
  void collectWmiProperties(const QueryData& data, int dataSet);
  void publishInstance();

  std::string name_;
  bool consoleEcho_ = false;
  WmiProperties wmiProperties_;
  std::array<ReportLines, kDataSetCount> valueLines_;
  bool wmiEligible_;
  bool publishWmi_;
  PropertyStore& store_;
  Publish publish_;
};

// The report path for a summary log path: the summary log's folder (cut after its last
// separator; nothing when it has none) + name + ".PRF".
std::string prfPathFor(const std::string& summaryLogPath, const std::string& name);

// The dump lines of the report: the label and each byte as "xx " (lower case), or the label
// and the bytes as characters; the empty text when there are no bytes.
std::string hexDump(const std::string& label, const Bytes& bytes);
std::string characterDump(const std::string& label, const Bytes& bytes);

}  // namespace zentup
