#include "logging/process_logs.h"

#include <cstdint>

#include "platform/filesystem.h"
#include "platform/paths.h"

namespace zentup {

Logger& summaryLog() {
  static Logger log(false);
  return log;
}

Logger& trafficLog() {
  static Logger log(true);
  return log;
}

Logger& trafficLogAt(int level) {
  trafficLog().setLevel(level);
  return trafficLog();
}

namespace {
std::string ringMember(const platform::PathParts& parts, int index) {
  return parts.drive + parts.directory + parts.name + std::to_string(index) + parts.extension;
}
}  // namespace

std::string nextTrafficLogPath(const std::string& summaryLogPath, int maxLogFiles) {
  const platform::PathParts parts = platform::splitPath(summaryLogPath);
  std::string chosen;
  int stop = maxLogFiles;
  for (int i = 0; i < maxLogFiles; ++i) {
    if (!platform::pathExists(ringMember(parts, i))) {
      stop = i;
      break;
    }
  }
  if (maxLogFiles >= 1) chosen = ringMember(parts, stop < maxLogFiles ? stop : maxLogFiles - 1);
  int next = stop + 1;
  if (maxLogFiles > 1 && next >= maxLogFiles) next = 0;
  platform::removeFile(ringMember(parts, next));
  return chosen;
}

void capSummaryLog(const std::string& summaryLogPath, int summaryMaxSize) {
  // The whole size counts: a log past 2 GiB must not wrap round to a small or negative
  // size and escape the cap.
  const std::int64_t size = platform::fileSize(summaryLogPath);
  if (size < 0) return;
  if (size >= static_cast<std::int64_t>(summaryMaxSize) * 1000) {
    platform::removeFile(summaryLogPath);
  }
}

}  // namespace zentup
