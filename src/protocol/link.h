#pragma once
// A Link is what one link kind does differently from the others, in one place: which byte
// channel its bytes move through (a serial port or a HID interface), how its writes are named
// in the traffic log, its Information, Health and Statistics requests and the reader that
// collects an answer, the frame of one firmware record and the classing of its answer, and
// its reset and enable commands. A connection (protocol/connection.h) holds the link of its
// device beside the stream; makeLink is the one place that picks the link for a device.
//
// Each kind's link lives in its own file:
//   serial_link.cpp        RS-232 and USB/COM (the raw serial protocol)
//   single_cable_link.cpp  SC/RS-232 and SC-COM (single-cable frames)
//   usb_oem_link.cpp       USB-OEM (HID reports)
//   service_port_link.cpp  ServicePort (raw requests, ServicePort packets for updates)
// Links are used from the stream owner's thread; only the channel's readUnit runs on the
// reader thread.

#include <cstdint>
#include <memory>
#include <string>

#include "devices/device.h"
#include "channel/byte_channel.h"
#include "protocol/record_answers.h"
#include "platform/bytes.h"

namespace zentup {

class DeviceStream;

// The bytes that open and close one field of an IHS answer.
struct FieldDelimiters {
  std::uint8_t start = 0x02;
  std::uint8_t end = 0x03;
};

// The field delimiters of the kind's link (Link::ihsFieldDelimiters).
FieldDelimiters fieldDelimitersFor(DeviceKind kind, int deviceIndex);

// How a reader's IHS answer ended: its end marker came, the device fell silent for a whole
// time-out, or it kept sending beyond what an answer may be (more than 64 KiB, or still
// arriving ten time-outs after its first chunk), which leaves the target empty.
enum class IhsAnswerEnd { Complete, Silence, Overlong };

class Link {
 public:
  virtual ~Link() = default;
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  Device& device() const { return device_; }
  // The channel the kind's bytes move through, new for each stream.
  virtual std::unique_ptr<ByteChannel> makeChannel() const = 0;
  // The names a write goes by in the traffic log, and whether its long dumps are cut short.
  virtual WriteNames writeNames() const { return {}; }

  // The request of a data set (0 Information, 1 Health, 2 Statistics) for the device
  // itself (index 0) or an attached device (1..9), and the reset request.
  virtual Bytes ihsRequest(int deviceIndex, int dataSet) const = 0;
  virtual Bytes ihsResetRequest() const = 0;
  // Collects one answer through the stream into `target`, each wait bounded by `timeoutMs`.
  virtual IhsAnswerEnd readIhsAnswer(DeviceStream& stream, int timeoutMs, int deviceIndex, Bytes& target) const = 0;

  // A single-cable scanner frames its own fields with 01 ... 04; attached devices and every
  // other link use 02 ... 03.
  virtual FieldDelimiters ihsFieldDelimiters(int /*deviceIndex*/) const { return {}; }

  // The reset of an IHS reset (-R): sends the request and collects the answer into `answer`
  // (empty when none came). False when the request could not be written.
  virtual bool askForReset(DeviceStream& stream, int timeoutMs, Bytes& answer) const;

  // The command that enables the scanner again after an update.
  virtual Bytes enableCommand() const { return {0x45}; }

  // The bytes one send of a record writes: the record itself, or its frame built in
  // `frame` (whose capacity is reused from send to send).
  virtual const Bytes& recordFrame(const Bytes& record, Bytes& /*frame*/) const { return record; }
  // The answer to a record send.
  virtual RecordAnswer classifyRecordAnswer(const Bytes& received) const;
  // True when the last record is a terminal record sent without awaiting an answer (and
  // the reader is halted before it).
  virtual bool endsWithUnansweredRecord() const { return false; }
  // True when an unrecognised record answer is line noise that counts as no answer.
  virtual bool dropsUnknownAnswers() const { return false; }
  // True when the final record's answer is awaited with the longer final time-out.
  virtual bool waitsLongerForFinalRecord() const { return false; }
  // The reset that ends the record protocol; the failure text, empty on success.
  virtual std::string recordProtocolReset(DeviceStream& stream) const = 0;

 protected:
  explicit Link(Device& device) : device_(device) {}

 private:
  Device& device_;
};

// The link of the device's kind; null for a device of no valid kind.
std::unique_ptr<Link> makeLink(Device& device);

}  // namespace zentup
