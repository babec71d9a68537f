#include "update/device_updater.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>

#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "platform/filesystem.h"
#include "update/payload_digest.h"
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


bool canOpenForReading(const std::string& path) {
  std::ifstream probe(path, std::ios::binary);
  return probe.is_open();
}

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
  const ProfiledScope scope(kLoadName);
  updateType_ = updateTypeOf(path);
  payloadPath_ = path;
  payloadSha256_.clear();
  Logger& log = trafficLog();
  log << "About to open <" << path << ">";
  log.endLine();
  log << "Opening status: " << (canOpenForReading(path) ? "Passed" : "Failed");
  log.endLine();
  // A payload that goes in blocks is read while it is sent.
  if (device_->streamsPayload()) return openPayloadFile(path);
  return readRecords(path);
}

// The ServicePort streams the file later; it is only opened here, and its size taken. A
// folder is no payload, nor is an empty file.
bool DeviceUpdater::openPayloadFile(const std::string& path) {
  payloadFile_.close();
  payloadFile_.clear();
  payloadSize_ = 0;
  if (platform::isDirectory(path)) return false;
  payloadFile_.open(path, std::ios::binary);
  if (!payloadFile_.good()) return false;
  payloadSize_ = payloadFileSize(payloadFile_);
  if (payloadSize_ > 0 && digestPayloadFile()) return true;
  payloadFile_.close();  // a refused payload holds nothing open
  return false;
}

// Reads the open payload once for its digest and leaves it at its start for the transfer.
bool DeviceUpdater::digestPayloadFile() {
  PayloadDigest digest;
  std::vector<char> chunk(kReadChunkSize);
  while (payloadFile_.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || payloadFile_.gcount() > 0) {
    digest.add(chunk.data(), static_cast<std::size_t>(payloadFile_.gcount()));
  }
  if (payloadFile_.bad()) return false;
  payloadFile_.clear();
  payloadFile_.seekg(0);
  if (!payloadFile_.good()) return false;
  payloadSha256_ = digest.finishHex();
  return true;
}

bool DeviceUpdater::readRecords(const std::string& path) {
  records_.clear();
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    trafficLog().line(LevelError) << "Unable to open file: " << path;
    return false;
  }
  Bytes line;
  PayloadDigest digest;
  try {
    in.exceptions(std::ios::badbit);
    if (!splitIntoRecords(in, line, digest)) {
      logImproperByteCount(records_.size() + 1);
      records_.clear();
      return false;
    }
    payloadSha256_ = digest.finishHex();
  } catch (const std::exception& error) {
    recoverFromReadError(error, in, line);
  }
  return validateRecords();
}

// Every line of two or more bytes becomes a record with its line feed; shorter lines (an
// empty line, a lone carriage return) are dropped. A last line without line feed is kept
// when it has two or more bytes. The bytes go straight into the records: the payload is
// held once, and every byte read goes into `digest`. False, with the reading stopped, at
// the first line longer than any valid record.
bool DeviceUpdater::splitIntoRecords(std::istream& in, Bytes& line, PayloadDigest& digest) {
  const std::size_t longest = longestRecord();
  std::vector<char> chunk(kReadChunkSize);
  while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0) {
    digest.add(chunk.data(), static_cast<std::size_t>(in.gcount()));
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

// A read that failed half-way leaves no records; validation then refuses the payload.
void DeviceUpdater::recoverFromReadError(const std::exception& error, const std::istream& in,
                                         Bytes& line) {
  trafficLog() << "Exception caught in " << kLoadName << ": " << error.what();
  trafficLog().endLine();
  if (!line.empty() && line.front() != 0) records_.push_back(std::move(line));
  line.clear();
  if (in.eof()) return;
  const auto state = in.rdstate();
  std::cerr << "Exception encountered: " << error.what() << "\n"
            << "Error bits are: failbit: " << ((state & std::ios::failbit) ? 1 : 0)
            << " badbit: " << ((state & std::ios::badbit) ? 1 : 0) << std::endl;
  records_.clear();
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
