#pragma once
// Lines that the update steps write to the summary and traffic logs. Main thread only.

#include <string>

namespace zentup {

// Traffic log, a plain line: the time stamp, the text, the line end.
void stampedTrafficLine(const std::string& text);

// Summary log, a plain line holding only the time stamp.
void summaryStampLine();

// A failure of the transfer, on both logs: on the summary log an empty line, a time-stamp
// line and the text; on the traffic log the time stamp and the text.
// Summary log, plain lines: an empty line, a time-stamp line, the text.
void summaryEntry(const std::string& text);
// The same on the summary log, and the time-stamped text on the traffic log.
void failureReport(const std::string& text);

// "Sending hard reset command." on both logs: on the summary log an empty line when asked,
// a time-stamp line, the text and an empty line; on the traffic log a line at level 1 of
// the time stamp and the text.
void announceHardReset(bool emptyLineFirst);

// A reset failure text as a plain line on the summary log and on the traffic log.
void resetFailureLines(const std::string& text);

}  // namespace zentup
