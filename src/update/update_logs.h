#pragma once
// Lines that the update steps write to the summary and traffic logs. Main thread only.

#include <string>

namespace zentup {

// Traffic log, at its current level: the time stamp (file only), the text, the line end.
void stampedTrafficLine(const std::string& text);

// Summary log, at its current level: a line holding only the time stamp.
void summaryStampLine();

// A failure of the transfer, on both logs: on the summary log at level 1 an empty line, a
// time-stamp line and the text; on the traffic log the time stamp and the text (file only).
// Summary log at level 1: an empty line, a time-stamp line, the text.
void summaryEntry(const std::string& text);
// The same on the summary log, and the time-stamped text on the traffic log.
void failureReport(const std::string& text);

// "Sending hard reset command." on both logs: on the summary log (current level) an empty
// line when asked, a time-stamp line, the text and an empty line; on the traffic log at
// level 1 the time stamp (file only) and the text.
void announceHardReset(bool emptyLineFirst);

// A reset failure text as a plain line on the summary log and on the traffic log.
void resetFailureLines(const std::string& text);

}  // namespace zentup
