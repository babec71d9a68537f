#include "update/device_updater.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>

#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "platform/whole_file.h"
#include "update/payload_reader.h"
#include "protocol/stream_settings_reading.h"

namespace zentup {

StreamSettings DeviceUpdater::streamSettings() const {
  StreamSettings settings = readStreamSettings(*store_);
  settings.cancel = cancel_;
  settings.claim = claim_;
  return settings;
}


namespace {

constexpr const char* kLoadName = "DeviceUpdater::load";
constexpr std::size_t kReadChunkSize = 64 * 1024;


// The two hexadecimal digits at `offset`, or -1 when one is missing or invalid.
int byteCountAt(const Bytes& record, std::size_t offset) {
  if (record.size() < offset + 2) return -1;
  const int high = decodeHexDigit(record[offset]);
  const int low = decodeHexDigit(record[offset + 1]);
  if (high < 0 || low < 0) return -1;
  return high * 16 + low;
}

// The four digits at the start of a USB-OEM payload; an invalid digit counts as 15.
unsigned productIdOf(const Bytes& record) {
  unsigned value = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    const int digit = decodeHexDigit(record[i]);
    value = value * 16 + static_cast<unsigned>(digit < 0 ? 15 : digit);
  }
  return value;
}

std::string fourHexDigits(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof(text), "%04x", value);
  return text;
}

void logImproperByteCount(std::size_t recordNumber) {
  trafficLog().line(LevelError) << "Record " << recordNumber << ": Improper Byte Count value";
}

// A USB-OEM record: its first byte counts the bytes after its 4-byte header; a header
// beginning with three zero bytes is accepted as well.
bool usbOemRecordIsValid(const Bytes& record) {
  if (record.empty()) return false;
  if (record.size() == static_cast<std::size_t>(record[0]) + 4) return true;
  return record.size() > 2 && record[0] == 0 && record[1] == 0 && record[2] == 0;
}

// An S-record line: "S", type, count n, 2 x n digits, CR LF.
bool sRecordIsValid(const Bytes& record) {
  const int count = byteCountAt(record, 2);
  return count >= 0 && record.size() == static_cast<std::size_t>(2 * count + 6);
}

}  // namespace

bool DeviceUpdater::load(const std::string& path) {
  const platform::WholeFile file = platform::readWholeRegularFile(path, kLargestPayloadBytes);
  if (file.status != platform::WholeFile::Status::Read) {
    Logger& log = trafficLog();
    log << "About to open <" << path << ">";
    log.endLine();
    log << "Opening status: Failed";
    log.endLine();
    if (!device_->streamsPayload()) log.line(LevelError) << "Unable to open file: " << path;
    return false;
  }
  ownImage_.emplace(path, file.bytes);
  return load(*ownImage_);
}

bool DeviceUpdater::load(const PayloadImage& image) {
  const ProfiledScope scope(kLoadName);
  image_ = &image;
  updateType_ = image.type();
  payloadPath_ = image.path();
  payloadSha256_ = image.sha256();
  Logger& log = trafficLog();
  log << "About to open <" << image.path() << ">";
  log.endLine();
  log << "Opening status: Passed";
  log.endLine();
  // A payload that goes in blocks is read while it is sent.
  if (device_->streamsPayload()) return holdPayloadStream(image);
  return readRecords(image);
}

// The ServicePort streams the payload later; its bytes are only held here. An empty payload is
// none.
bool DeviceUpdater::holdPayloadStream(const PayloadImage& image) {
  payloadStream_.reset();
  payloadSize_ = static_cast<std::int64_t>(image.bytes().size());
  if (payloadSize_ == 0) return false;
  payloadStream_ = std::make_unique<ByteStream>(image.bytes());
  return true;
}

bool DeviceUpdater::readRecords(const PayloadImage& image) {
  records_.clear();
  ByteStream in(image.bytes());
  Bytes line;
  if (!splitIntoRecords(in, line)) {
    logImproperByteCount(records_.size() + 1);
    records_.clear();
    return false;
  }
  return validateRecords();
}

// Every line of two or more bytes becomes a record with its line feed; shorter lines (an
// empty line, a lone carriage return) are dropped. A last line without line feed is kept
// when it has two or more bytes. The bytes go straight into the records: the payload is
// held once more. False, with the reading stopped, at the first line longer than any valid
// record.
bool DeviceUpdater::splitIntoRecords(std::istream& in, Bytes& line) {
  const std::size_t longest = longestRecord();
  std::vector<char> chunk(kReadChunkSize);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    const char* next = chunk.data();
    const char* end = next + in.gcount();
    while (next != end) {
      const char* feed = std::find(next, end, '\n');
      line.insert(line.end(), next, feed);
      if (line.size() > longest) return false;
      if (feed == end) break;
      if (!storeLineAtFeed(line, longest)) return false;
      next = feed + 1;
    }
  }
  if (line.size() > 1) records_.push_back(std::move(line));
  line.clear();
  return true;
}

bool DeviceUpdater::storeLineAtFeed(Bytes& line, std::size_t longest) {
  if (line.size() > 1) {
    line.push_back('\n');
    if (line.size() > longest) return false;
    records_.push_back(std::move(line));
  }
  line.clear();
  return true;
}

std::size_t DeviceUpdater::longestRecord() const {
  // A ".DAT" payload holds USB-OEM records, every other payload S-records.
  return updateType_ == UpdateDat ? kLongestUsbOemLine : kLongestSRecordLine;
}

bool DeviceUpdater::validateRecords() {
  if (records_.empty()) return false;
  // ".DAT" records start with a prefix and keep their last byte.
  const bool usbOem = updateType_ == UpdateDat;
  if (usbOem && records_.front().size() >= 9 && !acceptUsbOemPrefix()) return false;
  bool allValid = true;
  for (std::size_t i = 0; i < records_.size(); ++i) {
    Bytes& record = records_[i];
    if (!recordIsValid(record)) {
      logImproperByteCount(i + 1);
      allValid = false;
    }
    if (!usbOem && !record.empty()) record.pop_back();
  }
  return allValid;
}

// The first USB-OEM record starts with an 8-byte prefix: four hexadecimal digits of the
// firmware's product id and four further bytes. Its S-record count sits in bytes 14 and 15.
// A device product id of 0 accepts any firmware.
bool DeviceUpdater::acceptUsbOemPrefix() {
  Bytes& first = records_.front();
  const unsigned firmwareId = productIdOf(first);
  const UsbIdentity* identity = device_->usbIdentity();
  const unsigned deviceId = identity != nullptr ? identity->productId : 0;
  if (deviceId != 0 && deviceId != firmwareId) {
    trafficLog().line(LevelError) << "Firmware's Product ID: " << fourHexDigits(firmwareId)
                                  << " does not match device's Product ID " << fourHexDigits(deviceId);
    return false;
  }
  const int count = byteCountAt(first, 14);
  if (count < 0 || first.size() != static_cast<std::size_t>(2 * count + 18)) {
    logImproperByteCount(1);
    return false;
  }
  first.erase(first.begin(), first.begin() + 8);
  return true;
}

bool DeviceUpdater::recordIsValid(const Bytes& record) const {
  // ".DAT" records are checked as such, every other payload's as S-records.
  return updateType_ == UpdateDat ? usbOemRecordIsValid(record) : sRecordIsValid(record);
}

}  // namespace zentup
