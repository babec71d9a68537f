#pragma once
// The single exit path of a run: the closing line, the legacy code mapping, the checklists
// after a failed query, closing the logs and releasing the device.

#include <string>

#include "app/run_end.h"
#include "core/codes.h"
#include "devices/device.h"

namespace zentup {

enum AdviceKind : int {
  AdviceNone = 0,
  AdviceQueryBeforeUpdate = 1,
  AdviceQueryAfterUpdate = 2,
};

// 0, 2, 3 and 4 are results; every other code is an error.
bool isCompletionCode(int code);

// The code after the legacy mapping (101-199 -> 1, 201-299 -> 0, 301-309 -> 6).
int legacyCode(int code);

// "Exiting with code " + code (5 written as 0) + ": " + message for results or
// " (Error: " + message + ")" for errors; no suffix when the message is empty.
std::string closingLine(int code, const std::string& message);

// " See the summary log " + summary log path + " for details."
std::string summaryLogHint();

// The checklist of the given kind, on the summary log.
void printFailureAdvice(int adviceKind);

// Ends the run: returns the (mapped) exit code for the caller to pass up unchanged.
int exitWithCode(DeviceHolder& holder, int code, const std::string& message,
                 int adviceKind = AdviceNone);

}  // namespace zentup
