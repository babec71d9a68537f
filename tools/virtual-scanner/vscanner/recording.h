#pragma once
// What a virtual scanner received and sent, per link, in order.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "vscanner/firmware_receipt.h"

namespace zentup::vscanner {

struct RecordedRequest {
  std::size_t offset = 0;          // where the request starts in the link's `received`
  Bytes bytes;
  std::chrono::milliseconds at{};  // since the scanner started
  bool answered = false;           // false: silence
  bool lineMismatch = false;       // arrived while the port was set to a speed the scanner does not use
};

struct SentChunk {
  std::chrono::milliseconds at{};
  Bytes bytes;
};

struct LinkRecording {
  std::string link;  // the pseudo-terminal's path, or the HID interface's path
  Bytes received;    // every byte, in order (HID writes with their report-ID byte)
  std::vector<RecordedRequest> requests;
  std::vector<SentChunk> sent;  // answer pieces, as they went out
};

// A write of the program that a replayed traffic log did not expect.
struct ReplayDifference {
  std::size_t lineNumber = 0;  // the log line of the write expected; 0: the log had ended
  std::string logLine;
  Bytes expected;              // as far as the log tells them
  Bytes came;
};

struct Recording {
  std::vector<LinkRecording> links;
  // The firmware the described scanner received in its latest update (filled by
  // VirtualScanner::recording() when the scanner has a responder that takes firmware).
  std::optional<FirmwareReceipt> firmware;
  // The differences a replay found, in order (filled by VirtualScanner::recording()).
  std::vector<ReplayDifference> replayDifferences;
  // What ended the program when its stop signal did not (a traffic log it refused, a link
  // it could not open); empty otherwise.
  std::string error;

  // The recording of one link; null when nothing happened on it.
  const LinkRecording* link(const std::string& name) const;
  std::size_t requestCount() const;
};

// The recording as a JSON document (bytes as hexadecimal text).
std::string recordingAsJson(const Recording& recording);

// Writes the JSON document to a file; returns an error text, empty on success.
std::string writeRecording(const Recording& recording, const std::string& path);

}  // namespace zentup::vscanner
