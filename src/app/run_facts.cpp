/*
 * Keeps the process-wide facts of a run and, at the exit path, turns them into one run-history
 * line together with the options, the device claim's lock state and any log write failures. Each
 * line goes to the logs folder, and a failure is written to standard error.
 */
#include "app/run_facts.h"

#include <iostream>

#include "app/exit_path.h"
#include "app/options.h"
#include "app/run_control.h"
#include "config/config_folder.h"
#include "config/property_store.h"
#include "logging/process_logs.h"
#include "platform/clock.h"
#include "platform/host.h"
#include "reports/json_report.h"

namespace zentup {

RunFacts& runFacts() {
  static RunFacts instance;
  return instance;
}

// runEndOf turns 5 into 0 first, and the platform then narrows the status to what the parent sees.
// For example, 5 gives 0.
int exitStatusFor(int mappedCode) { return platform::exitStatusSeenByParent(runEndOf(mappedCode).status); }

void appendRunRecord(int code, int mappedCode, const std::string& message, const std::string& devicePath) {
  const RunFacts& facts = runFacts();
  // A run without arguments leaves the command line empty, so it adds no line.
  if (facts.commandLine.empty() || !getBoolQuiet(propertyStore(), "RunHistory", true)) return;
  const Options& opts = options();
  RunRecord record;
  record.time = isoLocalTime(platform::localTimeNow());
  // A run whose start was never noted uses its end time as its start.
  record.started = facts.started.empty() ? record.time : facts.started;
  record.processId = platform::currentProcessId();
  record.commandLine = facts.commandLine;
  record.profile = opts.profileName;
  record.device = devicePath.empty() ? facts.device : devicePath;
  record.payload = opts.payloadPath;
  // dryRun is recorded only when a payload was given. Otherwise it keeps RunRecord's default.
  if (!opts.payloadPath.empty()) record.dryRun = opts.dryRun;
  record.payloadSha256 = facts.payloadSha256;
  record.payloadSigner = facts.payloadSigner;
  record.deviceLock = runControl().claims.lockState();
  record.deviceLockReason = runControl().claims.lockReason();
  // Each log that could not be written adds its failure text, the summary log first and then the
  // traffic log.
  for (const Logger* log : {&summaryLog(), &trafficLog()}) {
    if (!log->writeFailure().empty()) record.logWriteFailures.push_back(log->writeFailure());
  }
  record.code = code;
  record.status = exitStatusFor(mappedCode);
  record.message = message;
  record.before = facts.before;
  record.after = facts.after;
  appendRunHistory(ensureLogsFolder(), runRecordLine(record), std::cerr);
}

}  // namespace zentup
