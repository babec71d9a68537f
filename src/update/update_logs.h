#pragma once
// Lines that the update steps write to the summary and traffic logs. Main thread only.

#include <string>

#include "logging/process_logs.h"

namespace zentup {

// Summary log, plain lines: an empty line, a time-stamp line, the text.
void summaryEntry(const std::string& text);
// A failure of the transfer, on both logs: the summary entry above on the summary log, and
// the time stamp and the text on the traffic log.
void failureReport(const std::string& text);

}  // namespace zentup
