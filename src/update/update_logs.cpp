#include "update/update_logs.h"

#include "logging/process_logs.h"

namespace zentup {

void stampedTrafficLine(const std::string& text) {
  Logger& traffic = trafficLog();
  traffic.writeToFile(timeStamp());
  traffic << text;
  traffic.endLine();
}

void summaryStampLine() {
  Logger& summary = summaryLog();
  summary << timeStamp();
  summary.endLine();
}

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

void announceHardReset(bool emptyLineFirst) {
  Logger& summary = summaryLog();
  if (emptyLineFirst) summary.endLine();
  summaryStampLine();
  summary << "Sending hard reset command.";
  summary.endLine();
  summary.endLine();
  trafficLog().line(LevelPlain) << timeStamp() << "Sending hard reset command.";
}

void resetFailureLines(const std::string& text) {
  Logger& summary = summaryLog();
  summary << text;
  summary.endLine();
  Logger& traffic = trafficLog();
  traffic << text;
  traffic.endLine();
}

}  // namespace zentup
