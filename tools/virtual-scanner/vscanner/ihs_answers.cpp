/*
 * Builds the bytes a scanner answers with for each link kind from lists of field texts. The plain
 * serial encoding of rawSerialAnswer is the building block: single-cable answers wrap it, or a
 * 01/04 variant, in a frame with the settings' prefix and suffix, USB-OEM answers are cut into
 * 64-byte reports with a 5-byte header, and ServicePort replies are wrapped by servicePortPacket.
 * Every function returns a new byte vector and keeps no state.
 */
#include "vscanner/ihs_answers.h"

#include <algorithm>

#include "vscanner/link_frames.h"

namespace zentup::vscanner {
namespace {

constexpr std::uint8_t kStartOfHeading = 0x01;
constexpr std::uint8_t kFieldStart = 0x02;
constexpr std::uint8_t kFieldEnd = 0x03;
constexpr std::uint8_t kFrameLead = '3';
constexpr std::uint8_t kStatusOk = '0';
constexpr std::uint8_t kUsbAttachedFiller = 'w';
constexpr std::size_t kVersionTextSize = 20;
constexpr std::size_t kRevisionSize = 4;

void append(Bytes& bytes, const Bytes& more) { bytes.insert(bytes.end(), more.begin(), more.end()); }

// The text's bytes, cut to `size` or padded with zeros.
Bytes fixedText(const std::string& text, std::size_t size) {
  // Example: "ABC" with size 5 gives 41 42 43 00 00.
  Bytes bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(std::min(size, text.size())));
  bytes.resize(size, 0);
  return bytes;
}

// Most significant byte first: 0x00001000 gives 00 00 10 00.
Bytes bigEndian(std::uint32_t value) {
  return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
          static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

}  // namespace

Bytes delimitedFields(const std::vector<std::string>& fields, std::uint8_t start, std::uint8_t end) {
  Bytes bytes;
  // Example: fields "A" and "BC" with 02 and 03 give 02 41 03 02 42 43 03; an empty list gives no
  // bytes.
  for (const std::string& field : fields) {
    bytes.push_back(start);
    bytes.insert(bytes.end(), field.begin(), field.end());
    bytes.push_back(end);
  }
  return bytes;
}

Bytes rawSerialAnswer(const std::vector<std::string>& fields) {
  Bytes answer = delimitedFields(fields, kFieldStart, kFieldEnd);
  answer.push_back(kEndOfAnswer);
  return answer;
}

Bytes singleCableAnswer(const std::vector<std::string>& fields, const SerialSettings& settings, int deviceIndex) {
  Bytes content{kFrameLead, kStatusOk};
  // Index 0 is the scanner itself, answered with 01/04 delimiters and no extra closing 04; any
  // other index is an attached device with the plain serial answer.
  if (deviceIndex == 0) {
    append(content, delimitedFields(fields, kStartOfHeading, kEndOfAnswer));
  } else {
    append(content, rawSerialAnswer(fields));
  }
  return singleCableFrame(settings.prefix, content, settings.suffix, false);
}

Bytes usbOemReports(const Bytes& answer, std::uint8_t requestClass) {
  // At least one report, so an empty answer still yields one with data size 0; example: 120 answer
  // bytes at 59 per report give 3 reports carrying 59, 59 and 2 bytes, with follow counts 2, 1 and
  // 0.
  const std::size_t count = std::max<std::size_t>(1, (answer.size() + kUsbReportDataSize - 1) / kUsbReportDataSize);
  Bytes reports;
  for (std::size_t index = 0; index < count; ++index) {
    const std::size_t start = index * kUsbReportDataSize;
    const std::size_t size = std::min(kUsbReportDataSize, answer.size() - std::min(start, answer.size()));
    Bytes report{requestClass, static_cast<std::uint8_t>(std::min<std::size_t>(index + 1, 255)),
                 static_cast<std::uint8_t>(std::min<std::size_t>(count, 255)), static_cast<std::uint8_t>(size),
                 static_cast<std::uint8_t>(std::min<std::size_t>(count - 1 - index, 255))};
    report.insert(report.end(), answer.begin() + static_cast<std::ptrdiff_t>(start),
                  answer.begin() + static_cast<std::ptrdiff_t>(start + size));
    // Zero padding fills the report to 64 bytes after the header and data.
    report.resize(kHidReportSize, 0);
    append(reports, report);
  }
  return reports;
}

Bytes usbOemAnswer(const std::vector<std::string>& fields, int deviceIndex) {
  Bytes answer;
  // An attached device gets 'w' and its index as an ASCII digit, e.g. index 2 gives 77 32 before
  // the 01.
  if (deviceIndex > 0) answer = {kUsbAttachedFiller, static_cast<std::uint8_t>('0' + deviceIndex)};
  answer.push_back(kStartOfHeading);
  append(answer, rawSerialAnswer(fields));
  return answer;
}

Bytes servicePortVersionReply(const DeviceFields& device, std::uint32_t bufferSize) {
  Bytes content{0x01, 0x1B};
  append(content, fixedText(device.modelNumber, kVersionTextSize));
  append(content, fixedText(device.firmwareRevision, kRevisionSize));
  append(content, fixedText(device.applicationId, kVersionTextSize));
  // Zero padding up to where the buffer size must start, the offset counted from the lead byte
  // less the header that servicePortPacket puts in front.
  content.resize(kBufferSizeOffset - kServicePortHeaderSize, 0);
  append(content, bigEndian(bufferSize));
  content.resize(content.size() + 2, 0);
  return servicePortPacket(kServicePortReplyLead, content);
}

Bytes servicePortInformationReply(const std::vector<std::string>& fields) {
  Bytes content{0x01, 0x1C};
  append(content, rawSerialAnswer(fields));
  // The filler byte after the closing 04; it is the last content byte, which is why content.back()
  // below names it.
  content.push_back(0x00);
  Bytes reply = servicePortPacket(kServicePortReplyLead, content);
  // The packet's last byte is its checksum.
  if (reply.back() == kFieldStart || reply.back() == kFieldEnd) {
    content.back() = ' ';  // moves the checksum by 0x20, away from both
    reply = servicePortPacket(kServicePortReplyLead, content);
  }
  return reply;
}

Bytes acknowledgement(LinkKind kind, const SerialSettings& settings, const Bytes& commandBody,
                      std::uint8_t requestClass, bool busy) {
  // SYN when busy and ACK otherwise, in every link form below.
  const std::uint8_t status = busy ? kSyn : kAck;
  switch (kind) {
    case LinkKind::Rs232:
    case LinkKind::UsbCom:
      return {status, kEndOfAnswer};
    case LinkKind::SingleCable:
    case LinkKind::SingleCableCom: {
      Bytes content{kFrameLead, kStatusOk, status};
      append(content, commandBody);
      return singleCableFrame(settings.prefix, content, settings.suffix, false);
    }
    case LinkKind::UsbOem:
      // A one-byte answer gives a single report with header requestClass, 1, 1, 1, 0 followed by
      // the status byte.
      return usbOemReports({status}, requestClass);
    case LinkKind::ServicePort:
      return {status};
  }
  // Reached only for a value outside the listed kinds, which gets no bytes.
  return {};
}

}  // namespace zentup::vscanner
