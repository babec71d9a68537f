#pragma once
// The two process-wide logs: SummaryLog (appended across runs) and TrafficLog (one file
// of the ring per run, truncated), and the helpers that pick and trim their files.

#include <string>

#include "logging/logger.h"

namespace zentup {

Logger& summaryLog();
Logger& trafficLog();

// The ring members a run touches: the one it takes (truncated when opened) and the one after
// it, which it deletes. `chosen` is empty when maxLogFiles < 1.
struct TrafficLogRing {
  std::string chosen;
  std::string next;
};
TrafficLogRing trafficLogRing(const std::string& summaryLogPath, int maxLogFiles);

// The traffic log path of this run: the first free member of the ring of numbered files
// beside the summary log (orblog0.txt, orblog1.txt, ...), or the last one when all exist.
// Deletes the member after it, so the ring always keeps a gap. Empty when maxLogFiles < 1.
std::string nextTrafficLogPath(const std::string& summaryLogPath, int maxLogFiles);

// Deletes the summary log when it has reached summaryMaxSize thousand bytes.
void capSummaryLog(const std::string& summaryLogPath, int summaryMaxSize);

// Whether a log may be written, capped, truncated or deleted at the path: nothing is there,
// or a file that begins as this program's logs begin: an optional UTF-8 byte-order mark, then
// the run header (an empty line, the banner line and the "Operating System: " line). The
// summary log may hold lines before it (a run writes a warning about an old properties file,
// or the trace of reading it, before its header): the file's first empty line, within its
// first 64 KiB, must then open the run header. An empty file (nothing but a byte-order mark)
// is a log whose run ended before its header.
bool mayTakeAsLog(const std::string& path);

// The first of the files a run with this summary log would append to, cap, truncate or
// delete that was not written by this program: the summary log, then the ring member taken,
// then the one deleted. Empty when there is none.
std::string firstForeignLogFile(const std::string& summaryLogPath, int maxLogFiles);

}  // namespace zentup
