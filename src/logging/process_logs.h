#pragma once
// The two process-wide logs: SummaryLog (appended across runs) and TrafficLog (one file
// of the ring per run, truncated), and the helpers that pick and trim their files.

#include <string>

#include "logging/logger.h"

namespace zentup {

Logger& summaryLog();
Logger& trafficLog();

// Sets the traffic log's level and returns it for streaming; writes no prefix.
Logger& trafficLogAt(int level);

// The traffic log path of this run: the first free member of the ring of numbered files
// beside the summary log (orblog0.txt, orblog1.txt, ...), or the last one when all exist.
// Deletes the member after it, so the ring always keeps a gap. Empty when maxLogFiles < 1.
std::string nextTrafficLogPath(const std::string& summaryLogPath, int maxLogFiles);

// Deletes the summary log when it has reached summaryMaxSize thousand bytes.
void capSummaryLog(const std::string& summaryLogPath, int summaryMaxSize);

}  // namespace zentup
