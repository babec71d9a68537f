#pragma once
// The run history: one JSON object per line in "history.jsonl" of the logs folder, one line
// per run, for management applications that want to know what each run did. The form is
// described by docs/history.schema.json. Appends from runs side by side are serialized by
// a lock (platform/shared_append.h); past 10,000,000 bytes the file becomes
// "history.1.jsonl" (replacing the older one) and a new one is started. Used from the
// owner's thread only.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "fields/ihs_types.h"

namespace zentup {

// What a device said about itself in one query: the Information fields "M", "S", "R" and
// "A". A field the answer did not carry, or carried empty, is unknown.
struct DeviceIdentity {
  std::optional<std::string> modelNumber;
  std::optional<std::string> serialNumber;
  std::optional<std::string> firmwareRevision;
  std::optional<std::string> applicationId;
};

// The identity fields of a query's Information.
DeviceIdentity deviceIdentity(const QueryData& data);

// Who signed the payload, when its signature verified.
struct SignerFacts {
  std::string keyId;
  std::string trustedComment;
};

// One line of the history.
struct RunRecord {
  std::string time;                      // isoLocalTime of the end of the run
  std::string started;                   // isoLocalTime of the start of the run
  unsigned long processId = 0;
  std::vector<std::string> commandLine;  // the program name first
  std::string profile;                   // -a
  std::string device;                    // the device path or port name; empty when none was built
  std::string payload;                   // -f
  std::optional<bool> dryRun;            // for a run with -f: whether it was a --dry-run
  std::string payloadSha256;             // the SHA-256 of the payload's bytes, when they were loaded
  std::optional<SignerFacts> payloadSigner;  // the verified signature's key id and trusted comment
  std::string deviceLock;                // "held", "in_use", "unavailable"; empty when no lock was tried
  std::string deviceLockReason;          // why the lock was in use or unavailable
  std::vector<std::string> logWriteFailures;  // each log's first refused write, as stderr had it
  int code = 0;                          // the run's code before the legacy mapping
  int status = 0;                        // the exit status the caller sees
  std::string message;                   // the closing line's message
  std::optional<DeviceIdentity> before;  // the query before the update, when it answered
  std::optional<DeviceIdentity> after;   // the query after the update, when it answered
};

// The record as one line of JSON ending with "\n": "time", "started", "pid", "commandLine",
// "profile", "device", "payload", "dryRun", "payloadSha256" and "payloadSigner" (its "keyId" and
// "trustedComment") where known, "code", "status", "deviceLock" and "deviceLockReason" where known,
// "logWriteFailures" when a log could not be written, "message", and "before" and "after" where known,
// each holding the known ones of "modelNumber", "serialNumber", "firmwareRevision" and
// "applicationId". Texts that are not UTF-8 are taken byte for byte as ISO 8859-1.
std::string runRecordLine(const RunRecord& record);

inline constexpr const char* kRunHistoryName = "history.jsonl";
inline constexpr const char* kOlderRunHistoryName = "history.1.jsonl";
inline constexpr const char* kRunHistoryLockName = "history.jsonl.lock";
inline constexpr std::int64_t kRunHistoryLimit = 10'000'000;

// Appends the line to the history in `logsFolder`. A failure is noted on `errors` in one
// line ("Cannot append to the run history <path>: <reason>") and nothing else happens.
void appendRunHistory(const std::string& logsFolder, const std::string& line, std::ostream& errors);

}  // namespace zentup
