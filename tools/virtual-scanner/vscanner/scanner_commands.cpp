/*
 * Classifies one complete request, as a framer delivers it, into a ScannerCommand for the link
 * kind. commandOf dispatches by kind to one decoder per link family. Each decoder compares fixed
 * byte patterns and returns a default ScannerCommand, of kind Other, for anything it does not
 * recognise. The small helpers turn letters, codes and digits into data sets and device indexes,
 * and ihs turns any missing part into Other.
 */
#include "vscanner/scanner_commands.h"

#include <algorithm>
#include <initializer_list>
#include <numeric>
#include <optional>

#include "vscanner/link_frames.h"

namespace zentup::vscanner {
namespace {

constexpr std::uint8_t kAttachedLead = 0x50;
constexpr std::uint8_t kAttachedMarker = 0x02;
constexpr std::uint8_t kUsbIhsClass = 0x30;
constexpr std::uint8_t kUsbAttachedMarker = 0x77;

std::optional<IhsDataSet> dataSetOfLetter(std::uint8_t letter) {
  if (letter == 'i') return IhsDataSet::Information;
  if (letter == 'h') return IhsDataSet::Health;
  if (letter == 's') return IhsDataSet::Statistics;
  return std::nullopt;
}

std::optional<IhsDataSet> dataSetOfCode(std::uint8_t code) {
  if (code == 0x01) return IhsDataSet::Information;
  if (code == 0x02) return IhsDataSet::Health;
  if (code == 0x03) return IhsDataSet::Statistics;
  return std::nullopt;
}

std::optional<int> indexOfDigit(std::uint8_t digit) {
  // Only '1' to '9' give an index; '0' is refused, so the attached-device forms cannot address the
  // scanner itself.
  if (digit < '1' || digit > '9') return std::nullopt;
  return digit - '0';
}

ScannerCommand simple(CommandKind kind) {
  ScannerCommand command;
  command.kind = kind;
  return command;
}

ScannerCommand ihs(std::optional<IhsDataSet> dataSet, std::optional<int> deviceIndex) {
  if (!dataSet || !deviceIndex) return {};
  ScannerCommand command = simple(CommandKind::Ihs);
  command.dataSet = *dataSet;
  command.deviceIndex = *deviceIndex;
  return command;
}

bool startsWith(const Bytes& bytes, std::initializer_list<std::uint8_t> start) {
  return bytes.size() >= start.size() && std::equal(start.begin(), start.end(), bytes.begin());
}

// An update command carrying the bytes of `bytes` from `from` on.
ScannerCommand carrying(CommandKind kind, const Bytes& bytes, std::size_t from) {
  ScannerCommand command = simple(kind);
  command.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(std::min(from, bytes.size())), bytes.end());
  return command;
}

ScannerCommand rawSerialCommand(const Bytes& request) {
  // commandOf returns before this for an empty request, so front() always has a byte to read.
  if (request.front() == 'S') return carrying(CommandKind::Record, request, 0);
  if (request.size() == 1) {
    if (request[0] == 'R') return simple(CommandKind::Reset);
    if (request[0] == 'E') return simple(CommandKind::Enable);
    // Any other single byte is looked up as a data-set letter; an unknown one ends as Other.
    return ihs(dataSetOfLetter(request[0]), 0);
  }
  if (request.size() == 4 && startsWith(request, {kAttachedLead, kAttachedMarker})) {
    return ihs(dataSetOfLetter(request[2]), indexOfDigit(request[3]));
  }
  return {};
}

ScannerCommand singleCableBodyCommand(const Bytes& body) {
  if (body == Bytes{'p', '<'}) return ihs(IhsDataSet::Information, 0);
  if (body == Bytes{'p', '='}) return ihs(IhsDataSet::Health, 0);
  if (body == Bytes{'p', '>'}) return ihs(IhsDataSet::Statistics, 0);
  if (body == Bytes{'2', '1'}) return simple(CommandKind::Reset);
  if (body == Bytes{'2', '3'}) return simple(CommandKind::Enable);
  if (startsWith(body, {'p', '0'})) return carrying(CommandKind::Record, body, 2);
  if (body.size() == 6 && startsWith(body, {'p', '@', '0', '2'})) {
    return ihs(dataSetOfLetter(body[4]), indexOfDigit(body[5]));
  }
  return {};
}

// prefix, "3", body, suffix[, check byte]
ScannerCommand singleCableCommand(const SerialSettings& settings, const Bytes& request) {
  const std::size_t checkSize = settings.blockCheck ? 1 : 0;
  // Three bytes are the least a frame can be: prefix, '3' and suffix, plus the check byte when the
  // block check is on.
  if (request.size() < 3 + checkSize || request.front() != settings.prefix || request[1] != '3') return {};
  const std::size_t end = request.size() - checkSize;
  if (request[end - 1] != settings.suffix) return {};
  // The body lies between the '3' at index 1 and the suffix; for example, 02 '3' 'p' '<' 03 gives
  // the body "p<".
  Bytes body(request.begin() + 2, request.begin() + static_cast<std::ptrdiff_t>(end - 1));
  ScannerCommand command = singleCableBodyCommand(body);
  // The body is kept even when the command is Other, for the acknowledgements that echo it.
  command.body = std::move(body);
  if (settings.blockCheck && blockCheckOf(Bytes(request.begin(), request.end() - 1), 1) != request.back()) {
    // A damaged record is refused; any other damaged frame is not understood at all.
    if (command.kind != CommandKind::Record) return {};
    command.damaged = true;
  }
  return command;
}

ScannerCommand usbOemUpdateCommand(const Bytes& request) {
  if (startsWith(request, {0x00, 0x00, 0x02, 0x00})) return carrying(CommandKind::Record, request, 4);
  if (startsWith(request, {0x00, 0x00, 0x01, 0x00})) return simple(CommandKind::UpdateBegin);
  if (startsWith(request, {0x00, 0x00, 0x22, 0x00})) return simple(CommandKind::AlternativeQuestion);
  if (startsWith(request, {0x00, 0x00, 0x03, 0x00, 0x02})) return simple(CommandKind::AlternativeBegin);
  if (startsWith(request, {0x00, 0x00, 0x04, 0x00})) return simple(CommandKind::AlternativeComplete);
  if (startsWith(request, {0x00, 0x00, 0x00, 0x40})) return simple(CommandKind::HardReset);
  return {};
}

ScannerCommand usbOemCommand(const Bytes& request) {
  // Every update request starts 00 00, so those go to the update decoder before the 00 40 reset
  // pattern is tried; an unknown 00 00 request stays Other.
  if (startsWith(request, {0x00, 0x00})) return usbOemUpdateCommand(request);
  // The attached form is tried first: byte 3 is the device digit and byte 4 the data-set code, so
  // 30 00 77 '2' 02 asks device 2 for its Health.
  if (startsWith(request, {kUsbIhsClass, 0x00, kUsbAttachedMarker}) && request.size() >= 5) {
    return ihs(dataSetOfCode(request[4]), indexOfDigit(request[3]));
  }
  // The scanner's own form needs byte 3 to be 00; byte 2 holds the data-set code.
  if (startsWith(request, {kUsbIhsClass, 0x00}) && request.size() >= 4 && request[3] == 0x00) {
    return ihs(dataSetOfCode(request[2]), 0);
  }
  if (startsWith(request, {0x00, 0x40})) return simple(CommandKind::Reset);
  if (startsWith(request, {0x11, 0x00})) return simple(CommandKind::Enable);
  return {};
}

// The command and data of a packet whose frame and checksum are fine.
ScannerCommand servicePortUpdateCommand(const Bytes& content) {
  if (startsWith(content, {0x06, 0x10, 0x01})) {
    // 06 10 01 alone is the install order; with more bytes, everything from index 3 on is a block.
    return content.size() == 3 ? simple(CommandKind::Install) : carrying(CommandKind::Block, content, 3);
  }
  if (content == Bytes{0x06, 0x00, 0x02}) return simple(CommandKind::BulkEnd);
  if (startsWith(content, {0x06, 0x00, 0x00})) return carrying(CommandKind::Line, content, 3);
  if (content == Bytes{0x06, 0x10, 0x00, 0x00}) return simple(CommandKind::PackageStart);
  if (content == Bytes{0x06, 0x10, 0x02}) return simple(CommandKind::StatusQuery);
  return {};
}

ScannerCommand servicePortCommand(const Bytes& request) {
  // A lone 'E' is the only ServicePort request accepted without a packet frame.
  if (request == Bytes{'E'}) return simple(CommandKind::Enable);
  // The header plus 3 bytes leaves at least two content bytes before the final checksum byte.
  if (request.size() < kServicePortHeaderSize + 3 || request.front() != kServicePortRequestLead) return {};
  // The announced length must cover exactly the rest of the request; extra or missing bytes make
  // it Other.
  if (servicePortLength(request) + kServicePortHeaderSize != request.size()) return {};
  // Every byte, header and checksum included, must add up to 0 modulo 256. For example, content 01
  // 1B after a header that sums to 0x10 needs a final byte 0xD4.
  if (std::accumulate(request.begin(), request.end(), std::uint8_t{0}, [](std::uint8_t sum, std::uint8_t byte) {
        return static_cast<std::uint8_t>(sum + byte);
      }) != 0) {
    return {};
  }
  // The content leaves out the header and the final checksum byte.
  const Bytes content(request.begin() + kServicePortHeaderSize, request.end() - 1);
  if (content == Bytes{0x01, 0x1B}) return simple(CommandKind::Version);
  if (content == Bytes{0x01, 0x1C}) return ihs(IhsDataSet::Information, 0);
  if (content == Bytes{0x00, 0x1A}) return simple(CommandKind::Reset);
  return servicePortUpdateCommand(content);
}

}  // namespace

ScannerCommand commandOf(LinkKind kind, const SerialSettings& settings, const Bytes& request) {
  // An empty request is Other on every link kind, which lets the decoders read its first byte.
  if (request.empty()) return {};
  switch (kind) {
    case LinkKind::Rs232:
    case LinkKind::UsbCom:
      return rawSerialCommand(request);
    case LinkKind::SingleCable:
    case LinkKind::SingleCableCom:
      return singleCableCommand(settings, request);
    case LinkKind::UsbOem:
      return usbOemCommand(request);
    case LinkKind::ServicePort:
      return servicePortCommand(request);
  }
  return {};
}

bool isUpdateCommand(CommandKind kind) {
  switch (kind) {
    case CommandKind::Other:
    case CommandKind::Ihs:
    case CommandKind::Version:
    case CommandKind::Reset:
    case CommandKind::Enable: return false;
    // Every kind not listed above counts as an update command, including any kind added to
    // CommandKind.
    default: return true;
  }
}

}  // namespace zentup::vscanner
