/*
 * Encodes the scanner's update answers in each link's framing. A record answer becomes one serial
 * byte, a single-cable frame or a USB-OEM status pair, chosen by link kind. Two helpers build the
 * USB-OEM update answer and the ServicePort status packet.
 */
#include "vscanner/update_answers.h"

#include "vscanner/link_frames.h"

namespace zentup::vscanner {
namespace {

constexpr std::uint8_t kUsbRecordCommand = 0x02;

std::uint8_t serialByte(RecordAnswer answer) {
  switch (answer) {
    case RecordAnswer::Nak: return 0x15;
    case RecordAnswer::Cancel: return 0x18;
    case RecordAnswer::Bell: return 0x07;
    // In these three mappings, Ack and any answer not listed get the default value.
    default: return kAck;
  }
}

std::uint8_t singleCableDigit(RecordAnswer answer) {
  switch (answer) {
    case RecordAnswer::Nak: return '1';
    case RecordAnswer::Bell: return '2';
    case RecordAnswer::Cancel: return '3';
    default: return '0';
  }
}

std::uint8_t usbOemStatus(RecordAnswer answer) {
  switch (answer) {
    case RecordAnswer::Nak: return 0x80;
    case RecordAnswer::Bell: return 0x40;
    case RecordAnswer::Cancel: return 0x18;
    default: return 0x03;
  }
}

}  // namespace

Bytes recordAnswerBytes(LinkKind kind, const SerialSettings& settings, RecordAnswer answer) {
  switch (kind) {
    case LinkKind::SingleCable:
    case LinkKind::SingleCableCom:
      // The body is "30" plus the digit, so a Nak gives "301" between the configured prefix and
      // suffix.
      return singleCableFrame(settings.prefix, Bytes{'3', '0', singleCableDigit(answer)}, settings.suffix, false);
    case LinkKind::UsbOem:
      // The status byte comes first, then the record command.
      return {usbOemStatus(answer), kUsbRecordCommand};
    default:
      return {serialByte(answer)};
  }
}

// The command is echoed, followed by a flag byte of 0 or 1.
Bytes usbOemUpdateAnswer(std::uint8_t command, bool flag) { return {kAck, command, static_cast<std::uint8_t>(flag ? 1 : 0)}; }

Bytes servicePortStatusReply(const std::string& status) {
  return servicePortPacket(kServicePortReplyLead, Bytes(status.begin(), status.end()));
}

}  // namespace zentup::vscanner
