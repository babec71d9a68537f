/*
 * Serializes one run's record as a single line of compact JSON and appends it to the shared
 * history file. runRecordLine writes the members in a fixed order and passes every text through
 * utf8Text first. It leaves out members that are absent or, for some texts, empty. deviceIdentity
 * turns a query's Information fields into the optional identity members. appendRunHistory hands
 * the finished line to the platform's locked, size-limited append and only reports a failure on
 * the error stream.
 */
#include "reports/run_history.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "fields/field_lookup.h"
#include "platform/paths.h"
#include "platform/shared_append.h"
#include "reports/json_text.h"

namespace zentup {

namespace {

using LineWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Maps the empty text to no value, so callers that wrap a field in known() omit it rather than
// writing "".
std::optional<std::string> known(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

// The length is passed explicitly, so the Writer takes the whole converted text, including bytes
// after an embedded NUL.
void writeText(LineWriter& writer, const std::string& text) {
  const std::string utf8 = utf8Text(text);
  writer.String(utf8.data(), static_cast<rapidjson::SizeType>(utf8.size()));
}

void writeMember(LineWriter& writer, const char* name, const std::string& text) {
  writer.Key(name);
  writeText(writer, text);
}

void writeKnownMember(LineWriter& writer, const char* name, const std::optional<std::string>& value) {
  if (value) writeMember(writer, name, *value);
}

// An absent identity writes nothing at all. A present one whose fields are all unknown still
// writes an empty object.
void writeIdentity(LineWriter& writer, const char* name, const std::optional<DeviceIdentity>& identity) {
  if (!identity) return;
  writer.Key(name);
  writer.StartObject();
  writeKnownMember(writer, "modelNumber", identity->modelNumber);
  writeKnownMember(writer, "serialNumber", identity->serialNumber);
  writeKnownMember(writer, "firmwareRevision", identity->firmwareRevision);
  writeKnownMember(writer, "applicationId", identity->applicationId);
  writer.EndObject();
}

void writeCommandLine(LineWriter& writer, const std::vector<std::string>& arguments) {
  writer.Key("commandLine");
  writer.StartArray();
  for (const std::string& argument : arguments) writeText(writer, argument);
  writer.EndArray();
}

}  // namespace

DeviceIdentity deviceIdentity(const QueryData& data) {
  return DeviceIdentity{known(fieldGet(data, "M")), known(fieldGet(data, "S")), known(fieldGet(data, "R")),
                        known(fieldGet(data, "A"))};
}

// time, started, profile, device, payload and message are written even when empty. payloadSha256,
// deviceLock and deviceLockReason are dropped when empty through known(). dryRun, payloadSigner,
// before and after appear only when set, and logWriteFailures only when it has entries.
std::string runRecordLine(const RunRecord& record) {
  rapidjson::StringBuffer buffer;
  LineWriter writer(buffer);
  writer.StartObject();
  writeMember(writer, "time", record.time);
  writeMember(writer, "started", record.started);
  writer.Key("pid");
  // processId is an unsigned long, and writing it through Uint64 widens it without loss.
  writer.Uint64(record.processId);
  writeCommandLine(writer, record.commandLine);
  writeMember(writer, "profile", record.profile);
  writeMember(writer, "device", record.device);
  writeMember(writer, "payload", record.payload);
  if (record.dryRun) {
    writer.Key("dryRun");
    writer.Bool(*record.dryRun);
  }
  writeKnownMember(writer, "payloadSha256", known(record.payloadSha256));
  if (record.payloadSigner) {
    writer.Key("payloadSigner");
    writer.StartObject();
    writeMember(writer, "keyId", record.payloadSigner->keyId);
    writeMember(writer, "trustedComment", record.payloadSigner->trustedComment);
    writer.EndObject();
  }
  writer.Key("code");
  writer.Int(record.code);
  writer.Key("status");
  writer.Int(record.status);
  writeMember(writer, "message", record.message);
  writeKnownMember(writer, "deviceLock", known(record.deviceLock));
  writeKnownMember(writer, "deviceLockReason", known(record.deviceLockReason));
  if (!record.logWriteFailures.empty()) {
    writer.Key("logWriteFailures");
    writer.StartArray();
    for (const std::string& failure : record.logWriteFailures) writeText(writer, failure);
    writer.EndArray();
  }
  writeIdentity(writer, "before", record.before);
  writeIdentity(writer, "after", record.after);
  writer.EndObject();
  // The compact Writer emits no line breaks and escapes any newline inside strings, so the
  // appended "\n" is the only one in the record, which keeps one record per line.
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

void appendRunHistory(const std::string& logsFolder, const std::string& line, std::ostream& errors) {
  // All three paths are built from logsFolder, so each logs folder has its own history, rotated
  // file and lock.
  const platform::SharedAppendFile history{platform::joinPath(logsFolder, kRunHistoryName),
                                           platform::joinPath(logsFolder, kOlderRunHistoryName),
                                           platform::joinPath(logsFolder, kRunHistoryLockName), kRunHistoryLimit};
  const platform::SharedFileStatus appended = platform::appendSharedRecord(history, line);
  if (!appended.ok()) errors << "Cannot append to the run history " << history.path << ": " << appended.reason << std::endl;
}

}  // namespace zentup
