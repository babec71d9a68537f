/*
 * Ends every run the same way and turns the run's code into the exit status. exitWithCode reloads
 * the properties to read LegacyErrorCodes, maps the code, and writes the closing line to standard
 * error, the summary log and, when embedded, the message box text. It then records the run, closes
 * both logs, releases the device and the claims, and shows a modal notice to an embedded run that
 * was not cancelled. The other functions are its parts: the completion test, the mapping, the
 * closing text and the checklists.
 */
#include "app/exit_path.h"

#include <iostream>

#include "app/options.h"
#include "app/run_control.h"
#include "app/run_facts.h"
#include "config/config_folder.h"
#include "config/property_store.h"
#include "logging/process_logs.h"
#include "platform/host.h"

namespace zentup {

bool isCompletionCode(int code) {
  return code == kCodeSuccess || code == kCodeRevisionUnchanged || code == kCodeRevisionHigher ||
         code == kCodeRevisionLower;
}

// Only kCodeInformational changes: it becomes kCodeSuccess, and every other code passes through.
RunEnd runEndOf(int exitCode) { return RunEnd{exitCode == kCodeInformational ? kCodeSuccess : exitCode}; }

int legacyCode(int code) {
  // For example, 150 gives 1, 250 gives 0, 305 gives 6, while 100 and 310 stay as they are.
  if (code >= 101 && code <= 199) return 1;
  if (code >= 201 && code <= 299) return 0;
  if (code >= 301 && code <= 309) return 6;
  return code;
}

std::string closingLine(int code, const std::string& message) {
  // For example, code 301 with message "x" gives "Exiting with code 301 (Error: x)".
  std::string line = "Exiting with code " + std::to_string(code == kCodeInformational ? kCodeSuccess : code);
  if (message.empty()) return line;
  if (isCompletionCode(code)) return line + ": " + message;
  return line + " (Error: " + message + ")";
}

std::string summaryLogHint() {
  return " See the summary log " + summaryLog().path() + " for details.";
}

void printFailureAdvice(int adviceKind) {
  static const char* const beforeUpdate[] = {
      "The Information, Health and Statistics query may fail for many reasons.",
      "Some things to verify are:",
      "  1. Is the device is turned on?",
      "  2. Are the cables are properly connected?",
      "  3. Are you using the correct device profile?",
      "  4. Do the connection parameters you're using match the device configuration?",
  };
  static const char* const afterUpdate[] = {
      "The Information, Health and Statistics query may fail after updating the",
      "device firmware for several reasons.",
      "Some things to verify are:",
      "  1. Did the uploaded file changed the communcation parameters?",
      "  2. Did the uploaded file changed the device from flatbed to handheld?",
      "  3. Is the pause duration (-v) adequately large?",
  };
  const char* const* lines = nullptr;
  if (adviceKind == AdviceQueryBeforeUpdate) lines = beforeUpdate;
  if (adviceKind == AdviceQueryAfterUpdate) lines = afterUpdate;
  // AdviceNone, or any unknown kind, prints nothing. Both arrays hold six lines, which is why the
  // loop stops at six.
  if (lines == nullptr) return;
  for (int i = 0; i < 6; ++i) {
    summaryLog() << lines[i];
    summaryLog().endLine();
  }
}


int exitWithCode(DeviceHolder& holder, int code, const std::string& message, int adviceKind) {
  PropertyStore& store = propertyStore();
  Options& opts = options();
  std::string text = message;
  const std::string propertiesPath = configFilePath(ConfigFileId::Properties);
  // The properties are reloaded on every exit; a failed reload replaces the caller's code and
  // message.
  if (!loadProperties(propertiesPath, store)) {
    code = kCodeConfigurationUnreadable;
    text = "Failed to parse: " + propertiesPath;
  }
  // runCode keeps the unmapped code for the run record, and the mapping is on unless the
  // properties turn it off.
  const int runCode = code;
  if (getBoolQuiet(store, "LegacyErrorCodes", true)) code = legacyCode(code);

  const std::string line = closingLine(code, text);
  std::cerr << line << std::endl;
  if (opts.parentProcessId != 0) opts.messageBoxText << line << '\n';

  Logger& traffic = trafficLog();
  Logger& summary = summaryLog();
  runControl().noteCancel();
  // The test uses the mapped code, so a 250 mapped to 0 prints no traffic log path.
  if (code != 0 && !traffic.path().empty()) {
    std::cout << "traffic log: " << traffic.path() << std::endl;
    if (opts.parentProcessId != 0) opts.messageBoxText << "traffic log: " << traffic.path() << '\n';
  }
  summary.writeToFile(line);
  summary.endLine();
  // The run history: the run's line follows its closing line.
  appendRunRecord(runCode, code, text, holder ? holder->pathText() : std::string());
  // Only messages that carry summaryLogHint's text get the tagged traffic line and the checklist.
  if (text.find(" See the summary log ") != std::string::npos) {
    // Tagged as the traffic log's last tagged line: the failure that led here.
    traffic.fileLine(linePrefix(traffic.lastLineLevel()) + line);
    printFailureAdvice(adviceKind);
  }
  // Every write above comes before the logs are closed and the device is released.
  summary.close();
  traffic.close();
  holder.reset();
  RunControl& control = runControl();
  control.claims.releaseAll();
  control.runEnded();
  // A cancelled run ends without a notice: nobody is there to dismiss it, or the parent is
  // closing.
  if (opts.parentProcessId != 0 && !control.cancel.requested()) {
    // An informational run (5) finished as asked: its notice says so too.
    const bool succeeded = isCompletionCode(code) || code == kCodeInformational;
    // A completion code or kCodeInformational gives the "Success" title; anything else gives
    // "Error: ".
    platform::showModalNotice(opts.embeddedWindow, succeeded ? "Success" : "Error: ",
                              opts.messageBoxText.str());
  }
  return code;
}

}  // namespace zentup
