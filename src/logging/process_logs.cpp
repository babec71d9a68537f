#include "logging/process_logs.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <optional>
#include <string_view>

#include "logging/banner.h"
#include "platform/append_file.h"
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
  platform::removeIdleFile(ring.next);
  return ring.chosen;
}

namespace {
int memberIndex(const platform::PathParts& parts, const std::string& path, int maxLogFiles) {
  for (int i = 0; i < maxLogFiles; ++i) {
    if (ringMember(parts, i) == path) return i;
  }
  return -1;
}

// A member reached by moving on gets the gap after it, as a first choice does. False when it
// or the member after it is not this program's file: both stay as they are.
bool clearMovedOnMember(const platform::PathParts& parts, int member, int maxLogFiles) {
  const std::string after = ringMember(parts, (member + 1) % maxLogFiles);
  if (!mayTakeAsLog(ringMember(parts, member)) || !mayTakeAsLog(after)) return false;
  platform::removeIdleFile(after);
  return true;
}
}  // namespace

bool openTrafficLogMember(Logger& log, const std::string& summaryLogPath, int maxLogFiles,
                          const std::string& firstChoice) {
  const platform::PathParts parts = platform::splitPath(summaryLogPath);
  const int first = memberIndex(parts, firstChoice, maxLogFiles);
  if (maxLogFiles <= 1 || first < 0) return log.open(firstChoice);
  // Two by two: the member after a taken one is its winner's gap.
  for (int offset = 0; offset < maxLogFiles; offset += 2) {
    const int member = (first + offset) % maxLogFiles;
    if (offset > 0 && !clearMovedOnMember(parts, member, maxLogFiles)) continue;
    const std::string path = ringMember(parts, member);
    platform::removeIdleFile(path);
    const platform::AppendOpen result = log.createNew(path);
    if (result != platform::AppendOpen::Taken) return result == platform::AppendOpen::Opened;
  }
  std::cerr << "Cannot open a traffic log beside \"" << summaryLogPath
            << "\". Other runs are writing every one it may take." << std::endl;
  return false;
}

// The whole size counts: a log past 2 GiB must not wrap round to a small or negative size
// and escape the cap.
void capSummaryLog(const std::string& summaryLogPath, int summaryMaxSize) {
  platform::removeIdleFile(summaryLogPath, static_cast<std::int64_t>(summaryMaxSize) * 1000);
}

namespace {
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// How far into a file its first run header may lie: lines written before it (a warning about
// the properties file, the trace of reading them) take far less.
constexpr std::size_t kHeaderWindow = 64 * 1024;

// The first bytes of a file; nullopt when it is no regular file or cannot be read.
std::optional<std::string> headOf(const std::string& path) {
  if (!platform::isRegularFile(path)) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file.is_open()) return std::nullopt;
  std::string head(kHeaderWindow, '\0');
  file.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<std::size_t>(file.gcount()));
  return head;
}

// An empty line, the banner line and the operating system line.
bool startsWithRunHeader(std::string_view text) {
  const std::string lead = std::string("\n") + kBannerLead;
  if (text.substr(0, lead.size()) != lead) return false;
  const std::size_t bannerEnd = text.find('\n', lead.size());
  if (bannerEnd == std::string_view::npos || bannerEnd == lead.size()) return false;
  return text.substr(bannerEnd + 1).starts_with("Operating System: ");
}

// Empty (but for the byte-order mark), or the first empty line opens a run header. Lines
// before it are those a run writes to the summary log before its header.
bool beginsAsLog(std::string_view head) {
  if (head.starts_with(kByteOrderMark)) head.remove_prefix(kByteOrderMark.size());
  if (head.empty()) return true;
  if (head.front() == '\n') return startsWithRunHeader(head);
  const std::size_t emptyLine = head.find("\n\n");
  return emptyLine != std::string_view::npos && startsWithRunHeader(head.substr(emptyLine + 1));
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
