#include "app/payload_checks.h"

#include <iostream>

#include "app/options.h"
#include "config/errors.h"
#include "config/numbers.h"
#include "core/codes.h"
#include "logging/process_logs.h"
#include "platform/whole_file.h"

namespace zentup {

namespace {

// How an identifier is found in a payload: the key of a "KEY=value" text and the type
// markers of an S0 line (characters 8 and 9) that carry it in characters 10 to 13.
struct IdentifierRule {
  const char* key;
  const char* s0Marker;
  const char* otherS0Marker;
};

bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The line as the identifier search sees it; false when it is to be passed over. USB-OEM
// lines begin with a 4-byte record header; a line too short to hold one carries nothing.
bool prepareLine(std::string& line, std::size_t headerSize) {
  if (line.empty()) return false;
  if (line.back() == '\r') line.pop_back();
  if (line.size() < headerSize) return false;
  line.erase(0, headerSize);
  return true;
}

bool carriesS0Identifier(const std::string& line, const IdentifierRule& rule) {
  if (line.size() < 16 || !startsWith(line, "S0")) return false;
  const std::string marker = line.substr(8, 2);
  return marker == rule.s0Marker || marker == rule.otherS0Marker;
}

// A line longer than any valid line of the payload's format ends the search: the file is no
// payload, and the rest of such a line is never read.
std::string payloadIdentifier(const PayloadImage& payload, const IdentifierRule& rule) {
  const UpdateType type = payload.type();
  if (type != UpdateDat && type != UpdateS37) return {};
  const std::size_t headerSize = type == UpdateDat ? 4 : 0;
  const std::size_t longest = longestPayloadLine(type);
  ByteStream in(payload.bytes());
  std::string line;
  while (readPayloadLine(in, line, longest) == PayloadLine::Read) {
    if (!prepareLine(line, headerSize)) continue;
    if (line.find(rule.key) != std::string::npos) return valueAfterKey(line, rule.key);
    if (carriesS0Identifier(line, rule)) return line.substr(10, 4);
    if (startsWith(line, "S3")) return {};
  }
  return {};
}

// The payload at a path, read here; empty when it cannot be read.
PayloadImage imageAt(const std::string& path) {
  const platform::WholeFile file = platform::readWholeRegularFile(path, kLargestPayloadBytes);
  return PayloadImage(path, file.status == platform::WholeFile::Status::Read ? file.bytes : Bytes{});
}

// Up to `count` characters of the first line, without reading the rest of the file. A
// carriage return just before the line feed is not part of the line, as on a platform whose
// text-mode reading drops it.
std::string firstLineStart(std::istream& in, std::size_t count) {
  std::string start;
  char c = 0;
  while (start.size() <= count && in.get(c) && c != '\n') start.push_back(c);
  const bool lineEnded = start.size() <= count;
  if (lineEnded && !start.empty() && start.back() == '\r') start.pop_back();
  return start.substr(0, count);
}

// toNumber, with a failure named in the traffic log.
bool revisionNumber(const std::string& revision, const char* which, int& number) {
  try {
    number = toNumber(revision);
    return true;
  } catch (const ConversionError&) {
    trafficLog().line(LevelError) << "Unable to parse " << which << " Firmware Revision " << revision
                                  << " as an integer";
    return false;
  }
}

}  // namespace

bool modelMatchesSelector(const Device& device, const std::string& modelNumber,
                          const std::string& modelSelector) {
  if (modelNumber.empty()) return false;
  if (startsWith(modelNumber, device.topModelNumber())) return true;
  const std::string message = "Device's model " + modelNumber + " does not match the specified model " +
                              (modelSelector.empty() ? std::string("(None)") : modelSelector);
  std::cerr << message << std::endl;
  summaryLog().fileLine(message);
  trafficLog().line(LevelError) << message;
  return false;
}

std::string payloadSoftwareId(const PayloadImage& payload) {
  return payloadIdentifier(payload, IdentifierRule{"SWID=", "04", "04"});
}

std::string payloadApplicationId(const PayloadImage& payload) {
  return payloadIdentifier(payload, IdentifierRule{"APID=", "04", "05"});
}

std::string payloadSoftwareId(const std::string& path) { return payloadSoftwareId(imageAt(path)); }

std::string payloadApplicationId(const std::string& path) { return payloadApplicationId(imageAt(path)); }

std::string valueAfterKey(const std::string& line, const std::string& key) {
  const auto found = line.find(key);
  if (found == std::string::npos) return {};
  const auto start = found + key.size();
  const auto blank = line.find(' ', start);
  return line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
}

int compareFirmwareRevisions(const std::string& updated, const std::string& initial) {
  int before = 0;
  int after = 0;
  if (!revisionNumber(initial, "initial", before)) return kCodeFailure;
  if (!revisionNumber(updated, "updated", after)) return kCodeFailure;
  if (after < before) return kCodeRevisionLower;
  if (after > before) return kCodeRevisionHigher;
  return kCodeRevisionUnchanged;
}

bool payloadMatchesDevicePid(Device& device, const PayloadImage& payload) {
  if (!device.payloadNamesProductId()) return true;
  const UsbIdentity* identity = device.usbIdentity();
  const unsigned long productId = identity != nullptr ? identity->productId : 0;
  ByteStream in(payload.bytes());
  const std::string piece = firstLineStart(in, 4);
  try {
    return hexFromText(piece) == productId;
  } catch (const ConversionError& error) {
    throw error.from(payload.path());
  }
}

bool payloadMatchesDevicePid(Device& device, const std::string& path) {
  const platform::WholeFile file = platform::readWholeRegularFile(path, kLargestPayloadBytes);
  if (file.status != platform::WholeFile::Status::Read) return true;
  return payloadMatchesDevicePid(device, PayloadImage(path, file.bytes));
}

}  // namespace zentup
