#pragma once
// The two process-wide logs: SummaryLog (appended across runs) and TrafficLog (one file
// of the ring per run, made anew), and the helpers that pick and trim their files.
//
// Runs side by side share the summary log and the ring. Each run writes its logs through
// files that it holds while they are open (platform/append_file.h): every line arrives whole,
// and no run deletes or empties a file that another live run writes.
// - The summary log is appended to by every run. Its size cap deletes it only when no other
//   run has it open.
// - A run takes its ring member by deleting the file there (unless another run writes it)
//   and creating it anew, exclusively. Of runs that chose one member at once, one creates
//   it; each other moves on two members, past the gap the winner keeps after its member, and
//   tries there (deleting the member after that one first, as the ring does), and so on two
//   by two round the ring, each member once. A member reached so that this program did not
//   write is passed over and left as it is. When every member it may try is taken, the run
//   has no traffic log.
// - With MaxLogFiles 1 the single member is reused: emptied when no other run writes it,
//   appended to when one does.

#include <string>

#include "logging/logger.h"

namespace zentup {

Logger& summaryLog();
Logger& trafficLog();

// Traffic log, a plain line: the time stamp, the text, the line end.
void stampedTrafficLine(const std::string& text);

// Summary log, a plain line holding only the time stamp.
void summaryStampLine();


// The ring members a run touches: the one it takes (made anew when opened) and the one after
// it, which it deletes. `chosen` is empty when maxLogFiles < 1.
struct TrafficLogRing {
  std::string chosen;
  std::string next;
};
TrafficLogRing trafficLogRing(const std::string& summaryLogPath, int maxLogFiles);

// The traffic log path this run chooses first: the first free member of the ring of numbered
// files beside the summary log (orblog0.txt, orblog1.txt, ...), or the last one when all
// exist. Deletes the member after it unless another run writes it, so the ring keeps a gap.
// Empty when maxLogFiles < 1.
std::string nextTrafficLogPath(const std::string& summaryLogPath, int maxLogFiles);

// Opens `log` on this run's member of the ring, starting with `firstChoice` (what
// nextTrafficLogPath gave) and moving on as the rule above says. With MaxLogFiles 1, or a
// first choice that is no ring member (the empty path), `log` opens that path as it opens
// files. False, after a complaint on standard error, when no member was opened.
bool openTrafficLogMember(Logger& log, const std::string& summaryLogPath, int maxLogFiles,
                          const std::string& firstChoice);

// Deletes the summary log when it has reached summaryMaxSize thousand bytes and no other run
// has it open.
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
