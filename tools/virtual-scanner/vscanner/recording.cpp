/*
 * Serializes a Recording to indented JSON with rapidjson's PrettyWriter. It writes one object per
 * link with its received bytes, requests and sent pieces, followed by the optional firmware,
 * replay differences and error. Byte contents are written as hexadecimal text through
 * hexFromBytes, and times as whole milliseconds.
 */
#include "vscanner/recording.h"

#include <fstream>

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include "vscanner/hex_text.h"

namespace zentup::vscanner {
namespace {

using JsonWriter = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void writeText(JsonWriter& writer, const char* key, const std::string& text) {
  writer.Key(key);
  // Passing the length explicitly writes a text containing NUL bytes in full, instead of stopping
  // at the first zero.
  writer.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

void writeRequest(JsonWriter& writer, const RecordedRequest& request) {
  writer.StartObject();
  writer.Key("offset");
  writer.Uint64(request.offset);
  writer.Key("atMs");
  // The count is whole milliseconds since the scanner started; sent pieces use the same field.
  writer.Int64(request.at.count());
  writeText(writer, "bytes", hexFromBytes(request.bytes));
  writer.Key("answered");
  writer.Bool(request.answered);
  writer.Key("lineMismatch");
  writer.Bool(request.lineMismatch);
  writer.EndObject();
}

void writeSent(JsonWriter& writer, const SentChunk& chunk) {
  writer.StartObject();
  writer.Key("atMs");
  writer.Int64(chunk.at.count());
  writeText(writer, "bytes", hexFromBytes(chunk.bytes));
  writer.EndObject();
}

void writeLink(JsonWriter& writer, const LinkRecording& link) {
  writer.StartObject();
  writeText(writer, "link", link.link);
  // All received bytes of the link go into one hexadecimal text, which the request offsets index
  // into.
  writeText(writer, "received", hexFromBytes(link.received));
  writer.Key("requests");
  writer.StartArray();
  for (const RecordedRequest& request : link.requests) writeRequest(writer, request);
  writer.EndArray();
  writer.Key("sent");
  writer.StartArray();
  for (const SentChunk& chunk : link.sent) writeSent(writer, chunk);
  writer.EndArray();
  writer.EndObject();
}

void writeFirmware(JsonWriter& writer, const FirmwareReceipt& firmware) {
  writer.Key("firmware");
  writer.StartObject();
  writeText(writer, "form", transferFormName(firmware.form));
  writer.Key("pieces");
  // Only the number of pieces is written here; the payload follows as a single hexadecimal text.
  writer.Uint64(firmware.pieces.size());
  writer.Key("damaged");
  writer.Int(firmware.damaged);
  writer.Key("refused");
  writer.Int(firmware.refused);
  writer.Key("restarts");
  writer.Int(firmware.restarts);
  writer.Key("installed");
  writer.Bool(firmware.installed);
  writeText(writer, "firmwareRevision", firmware.installedIdentity.firmwareRevision);
  writeText(writer, "applicationId", firmware.installedIdentity.applicationId);
  writeText(writer, "payload", hexFromBytes(firmware.payload()));
  writer.EndObject();
}

void writeDifferences(JsonWriter& writer, const std::vector<ReplayDifference>& differences) {
  writer.Key("replayDifferences");
  writer.StartArray();
  for (const ReplayDifference& difference : differences) {
    writer.StartObject();
    writer.Key("logLineNumber");
    // The value 0 is written as is and means the log had already ended.
    writer.Uint64(difference.lineNumber);
    writeText(writer, "logLine", difference.logLine);
    writeText(writer, "expected", hexFromBytes(difference.expected));
    writeText(writer, "came", hexFromBytes(difference.came));
    writer.EndObject();
  }
  writer.EndArray();
}

}  // namespace

// This is a linear search by path. The returned pointer stays valid only while links is not
// changed.
const LinkRecording* Recording::link(const std::string& name) const {
  for (const LinkRecording& each : links) {
    if (each.link == name) return &each;
  }
  return nullptr;
}

std::size_t Recording::requestCount() const {
  std::size_t count = 0;
  for (const LinkRecording& each : links) count += each.requests.size();
  return count;
}

std::string recordingAsJson(const Recording& recording) {
  rapidjson::StringBuffer buffer;
  JsonWriter writer(buffer);
  // Indents with four spaces instead of PrettyWriter's default.
  writer.SetIndent(' ', 4);
  writer.StartObject();
  writer.Key("links");
  writer.StartArray();
  for (const LinkRecording& link : recording.links) writeLink(writer, link);
  writer.EndArray();
  // Optional members are written only when set, so readers must treat an absent key as empty.
  if (recording.firmware) writeFirmware(writer, *recording.firmware);
  if (!recording.replayDifferences.empty()) writeDifferences(writer, recording.replayDifferences);
  if (!recording.error.empty()) writeText(writer, "error", recording.error);
  writer.EndObject();
  // A trailing newline is added after the closing brace.
  return std::string(buffer.GetString(), buffer.GetSize()) + "\n";
}

std::string writeRecording(const Recording& recording, const std::string& path) {
  // Binary mode prevents newline translation, and trunc replaces an existing file.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot write the recording to " + path;
  out << recordingAsJson(recording);
  out.close();
  // close() flushes the stream, so checking it afterwards also catches errors from that final
  // write.
  return out ? "" : "cannot write the recording to " + path;
}

}  // namespace zentup::vscanner
