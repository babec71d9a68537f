/*
 * Writes the update steps' entries to the summary log, and copies a failure with its time stamp to
 * the traffic log.
 */
#include "update/update_logs.h"

#include "logging/process_logs.h"

namespace zentup {

void summaryEntry(const std::string& text) {
  Logger& summary = summaryLog();
  summary.endLine();
  summaryStampLine();
  summary << text;
  summary.endLine();
}

void failureReport(const std::string& text) {
  summaryEntry(text);
  Logger& traffic = trafficLog();
  traffic.writeToFile(timeStamp() + text);
  traffic.endLine();
}

}  // namespace zentup
