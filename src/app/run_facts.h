#pragma once
// What a run learned that its line of the run history tells, beside the options: the
// command line, the device it built and what the device said before and after the update.
// The run fills it in as it learns each fact; the exit path reads it once, at the end.
// Used from the main thread only.

#include <optional>
#include <string>
#include <vector>

#include "reports/run_history.h"

namespace zentup {

struct RunFacts {
  std::vector<std::string> commandLine;  // the program name first; empty for a run without arguments
  std::string started;                   // when the run with arguments began (isoLocalTime)
  std::string payloadSha256;             // the SHA-256 of the payload's bytes, once they were read
  std::optional<SignerFacts> payloadSigner;  // who signed the payload, when its signature verified
  std::string device;                    // the path of the device the run built; empty when none
  std::optional<DeviceIdentity> before;  // the answer of the query before the update
  std::optional<DeviceIdentity> after;   // the answer of the query after the update
};

// The process-wide facts of the run.
RunFacts& runFacts();

// The exit status the caller of the program sees for an exit code after the legacy mapping:
// 5 (an informational run) is written as 0, and a POSIX parent gets only the low eight bits.
int exitStatusFor(int mappedCode);

// Appends the run's line to the run history in the logs folder, unless the run had no
// arguments or the root setting "RunHistory" (default true) is false: the facts, the -a
// profile and the -f payload of the options, the code before the legacy mapping and the
// closing line's message. `devicePath` is the path of the device the run ends with, empty
// when it holds none (the facts' device is taken then). A failure is noted on standard
// error and changes nothing else.
void appendRunRecord(int code, int mappedCode, const std::string& message, const std::string& devicePath);

}  // namespace zentup
