#include "logging/process_logs.h"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string_view>

#include "logging/banner.h"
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

TrafficLogRing trafficLogRing(const std::string& summaryLogPath, int maxLogFiles) {
  const platform::PathParts parts = platform::splitPath(summaryLogPath);
  TrafficLogRing ring;
  int stop = maxLogFiles;
  for (int i = 0; i < maxLogFiles; ++i) {
    if (!platform::pathExists(ringMember(parts, i))) {
      stop = i;
      break;
    }
  }
  if (maxLogFiles >= 1) ring.chosen = ringMember(parts, stop < maxLogFiles ? stop : maxLogFiles - 1);
  int next = stop + 1;
  if (maxLogFiles > 1 && next >= maxLogFiles) next = 0;
  ring.next = ringMember(parts, next);
  return ring;
}

std::string nextTrafficLogPath(const std::string& summaryLogPath, int maxLogFiles) {
  const TrafficLogRing ring = trafficLogRing(summaryLogPath, maxLogFiles);
  platform::removeFile(ring.next);
  return ring.chosen;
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

namespace zentup {

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first bytes of a file, enough for the byte-order mark and the banner line; nullopt when
// it is no regular file or cannot be read.
std::optional<std::string> headOf(const std::string& path) {
  if (!platform::isRegularFile(path)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return std::nullopt;
  std::string head(256, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(file.gcount()));
  return head;
}

bool beginsAsLog(std::string_view head) {
  if (head.substr(0, kByteOrderMark.size()) == kByteOrderMark) head.remove_prefix(kByteOrderMark.size());
  if (head.empty()) return true;
  const std::string lead = std::string("\n") + kBannerLead;
  if (head.substr(0, lead.size()) != lead) return false;
  const std::size_t lineEnd = head.find('\n', lead.size());
  return lineEnd != std::string_view::npos && lineEnd > lead.size();
}
}  // namespace

bool mayTakeAsLog(const std::string& path) {
  if (!platform::pathExists(path) && !platform::isSymbolicLink(path)) return true;
  const std::optional<std::string> head = headOf(path);
  return head && beginsAsLog(*head);
}

std::string firstForeignLogFile(const std::string& summaryLogPath, int maxLogFiles) {
  const TrafficLogRing ring = trafficLogRing(summaryLogPath, maxLogFiles);
  for (const std::string& path : {summaryLogPath, ring.chosen, ring.next}) {
    if (!mayTakeAsLog(path)) return path;
  }
  return {};
}

}  // namespace zentup
