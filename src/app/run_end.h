#pragma once
// The end of a run: the process exit status that the exit path returned. A step of the run
// either ends it (it went through exitWithCode) or lets it go on; it says so with a
// StepEnd, never with a sentinel number.

#include <optional>

namespace zentup {

struct RunEnd {
  int status = 0;
};

// The end a step gave the run; none: the run goes on.
using StepEnd = std::optional<RunEnd>;

// What exitWithCode returned, as the end of the run: an informational run (5) ends with
// status 0.
RunEnd runEndOf(int exitCode);

}  // namespace zentup
