#pragma once
// Lines that the update steps write to the summary and traffic logs. Main thread only.

#include <string>

#include "logging/process_logs.h"

namespace zentup {

// A failure of the transfer, on both logs: on the summary log an empty line, a time-stamp
// line and the text; on the traffic log the time stamp and the text.
// Summary log, plain lines: an empty line, a time-stamp line, the text.
void summaryEntry(const std::string& text);
// The same on the summary log, and the time-stamped text on the traffic log.
void failureReport(const std::string& text);

}  // namespace zentup
