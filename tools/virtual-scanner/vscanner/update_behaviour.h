#pragma once
// How a virtual scanner takes firmware: plain data, part of its ScannerBehaviour.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "vscanner/firmware_image.h"

namespace zentup::vscanner {

// What the scanner answers to one record (or ServicePort line).
enum class RecordAnswer {
  Ack,
  Nak,     // send it again
  Cancel,  // start over from the first record
  Bell,    // the update has failed
  Silent,  // the record is taken, but no answer goes out
  // The record is taken, no answer goes out, and the scanner goes away as an unplugged one
  // does (AnswerChunk::vanish): the program's port hangs up while the answer is due.
  Vanish,
};

// An answer scripted for the record with number `record` (1 for the first record of the
// payload; a record sent again keeps its number), used `times` times (0: always).
struct ScriptedRecordAnswer {
  int record = 1;
  RecordAnswer answer = RecordAnswer::Ack;
  int times = 1;
};

inline constexpr std::uint8_t kServicePortAck = 0x06;

struct UpdateBehaviour {
  // After the reset that ends an update the scanner restarts: it answers nothing for this
  // long, then reports the firmware it holds now.
  std::chrono::milliseconds restartDelay{200};
  // Acknowledges every record at once, without checking it or consulting the scripted
  // answers (for benchmarks): only the link's framing counts.
  bool instantAck = false;
  std::vector<ScriptedRecordAnswer> recordAnswers;
  // The answer to every ServicePort data block; anything but 06 refuses it.
  std::uint8_t blockAnswer = kServicePortAck;
  // USB-OEM: the answer to the availability question offers the alternative transfer.
  bool alternativeTransfer = false;
  // USB-OEM: the completion of the alternative transfer is reported as failed even when
  // the image is sound.
  bool alternativeFails = false;
  // The replies to the ServicePort status queries after a package was installed, one per
  // query, the last one repeated; an empty text is no reply at all.
  std::vector<std::string> statusReplies{"PROGRESS", "PROGRESS", "PROGRESS", "SUCCESS\n"};
  // Replaces what the payload tells (where a value is given) after a successful update.
  FirmwareIdentity afterUpdate;
};

}  // namespace zentup::vscanner
