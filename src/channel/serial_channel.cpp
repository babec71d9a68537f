#include "channel/serial_channel.h"

#include <chrono>
#include <string>
#include <utility>

#include "channel/run_cancel.h"
#include "logging/process_logs.h"
#include "channel/device_claim.h"

namespace zentup {

namespace {

// How long a port the owner's read emptied counts as empty still.
constexpr std::chrono::microseconds kFreshlyEmptied{20};

platform::SerialLine serialLineOf(Device& device) {
  platform::SerialLine line;
  if (const SerialParameters* serial = device.serialParameters()) {
    line.baudRate = serial->baudRate;
    line.parity = serial->parity;
    line.stopBits = serial->stopBits;
    line.dataBits = serial->dataBits;
  }
  return line;
}

// A failed write and the system's error code, as a plain line of the traffic log.
void logWriteError(const char* operation, const char* text, int errorCode) {
  trafficLog() << operation << text << errorCode;
  trafficLog().endLine();
}

}  // namespace

Outcome SerialChannel::open(Device& device, Endpoint /*endpoint*/, const StreamSettings& settings) {
  if (port_.isOpen()) port_.close();
  const std::string path = device.pathText();
  if (settings.claim != nullptr) {
    const Outcome claimed = settings.claim->claim(path, false, deviceNameOf(path));
    if (!claimed.succeeded()) return claimed;
  }
  const platform::SerialOpenResult result = port_.open(path, serialLineOf(device), timing_);
  switch (result.status) {
    case platform::SerialOpenStatus::Opened: return {};
    case platform::SerialOpenStatus::Busy: return deviceInUseByAnotherProgram(deviceNameOf(path));
    case platform::SerialOpenStatus::OpenFailed:
      return {kCodeOpenFailed, "CreateFile error: " + std::to_string(result.errorCode)};
    case platform::SerialOpenStatus::SettingsFailed:
      return {kCodeCommState, "Error getting comm state."};
    case platform::SerialOpenStatus::TimeoutsFailed:
      return {kCodeCommTimeouts, "Error setting comm timeouts."};
  }
  return {kCodeOpenFailed, "CreateFile error: " + std::to_string(result.errorCode)};
}

// The bytes written, or nothing when the write failed before or after it started; the
// failure is logged under the port write's own name.
int SerialChannel::writeBytes(const Bytes& bytes, StreamShared& /*shared*/) {
  // The name the traffic log has always given the port write.
  static constexpr const char* kName = "DeviceStream::serial_write_windows";
  const platform::SerialWriteResult result = port_.write(bytes.data(), bytes.size());
  int written = static_cast<int>(result.count);
  switch (result.status) {
    case platform::SerialWriteStatus::Written: break;
    case platform::SerialWriteStatus::TimedOut:
      logWriteError(kName, " WaitForSingleObject() error: ", result.errorCode);
      break;
    case platform::SerialWriteStatus::CouldNotStart:
      logWriteError(kName, " error: ", result.errorCode);
      written = 0;
      break;
    case platform::SerialWriteStatus::NotCompleted:
      logWriteError(kName, ": GetResult error: ", result.errorCode);
      written = 0;
      break;
  }
  return written;
}

// What the reader queued before it was paused comes first. Each unit's wait is bounded by
// the deadline; a cancel that ends waits wakes it. A device that is gone ends the wait at once.
int SerialChannel::readAnswer(ChunkQueue::Clock::time_point deadline, Bytes& buffer, StreamShared& shared) {
  portEmptiedAt_.reset();
  if (shared.received.size() > 0) return shared.takeChunk(buffer);
  if (shared.received.inputEnd()) return 0;
  for (;;) {
    if (shared.cancel != nullptr && shared.cancel->endsWaits()) return 0;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ChunkQueue::Clock::now());
    if (left.count() <= 0) return 0;
    ownerUnit_.resize(platform::kSerialReadUnit);
    const platform::SerialReadResult read =
        port_.readUnit(ownerUnit_.data(), ownerUnit_.size(), *shared.ownerWakeUp, static_cast<int>(left.count()));
    if (read.status == platform::SerialReadStatus::Gone) {
      shared.received.endInput(read.errorCode);
      return 0;
    }
    const std::size_t count = read.count;
    if (count > 0) {
      if (count < ownerUnit_.size()) portEmptiedAt_ = std::chrono::steady_clock::now();
      ownerUnit_.resize(count);
      buffer.insert(buffer.end(), ownerUnit_.begin(), ownerUnit_.end());
      writeTrafficLine("Read(", static_cast<int>(count), ownerUnit_, false);
      return static_cast<int>(count);
    }
    // Silence, a failing port that took its window, or the cancel's wake-up: look again.
    shared.ownerWakeUp->clear();
  }
}

std::size_t SerialChannel::discardWaiting() {
  const std::optional<std::chrono::steady_clock::time_point> emptiedAt = std::exchange(portEmptiedAt_, std::nullopt);
  if (emptiedAt && std::chrono::steady_clock::now() - *emptiedAt < kFreshlyEmptied) return 0;
  return port_.discardWaiting();
}

void SerialChannel::readUnit(Bytes& buffer, platform::WakeUp& wakeUp, StreamShared& shared) {
  buffer.resize(platform::kSerialReadUnit);
  const platform::SerialReadResult read = port_.readUnit(buffer.data(), buffer.size(), wakeUp);
  buffer.resize(read.count);
  if (read.count > 0) shared.received.handOver(buffer);
  if (read.status == platform::SerialReadStatus::Gone) shared.received.endInput(read.errorCode);
}

}  // namespace zentup
