// The write and read paths of a stream: one write entry point dispatching on the link
// kind, one read entry point taking the chunks the reader queued (on HID, reading the
// answer itself). Every byte written or taken is dumped to the traffic log. Chunks still
// queued when a write starts came after the wait for them had ended: each write drops them
// first, so that a late answer is never taken for the answer to the new request.

#include <chrono>

#include "logging/process_logs.h"
#include "logging/profiler.h"
#include "transport/device_stream.h"

namespace zentup {

namespace {

// Service-port dumps longer than this are cut to their first bytes.
constexpr std::size_t kServiceDumpLimit = 256;
// One 64-byte input report and its report-ID byte.
constexpr std::size_t kHidReportSize = 65;

// timeStamp (file only), label, count, "):", the bytes (file only).
void writeTrafficLine(const char* label, int count, const Bytes& bytes, bool truncateLong) {
  Logger& log = trafficLog();
  log.writeToFile(timeStamp());
  log << label << count << "):";
  std::size_t shown = bytes.size();
  if (truncateLong && shown > kServiceDumpLimit) {
    log << "Truncated...";
    shown = kServiceDumpLimit;
  }
  log.writeHexBytes(bytes.data(), shown);
  log.endLine();
}

void logFailure(const char* operation, const char* text) {
  trafficLog().line(LevelError) << operation << text;
}

void logAtCurrentLevel(const char* operation, const char* text, int errorCode) {
  trafficLog() << operation << text << errorCode;
  trafficLog().endLine();
}

void logDroppedBytes(std::size_t count) {
  Logger& log = trafficLog();
  log.writeToFile(timeStamp());
  log << "Dropped " << count << " stale bytes";
  log.endLine();
}

}  // namespace

int DeviceStream::BytesWrite(const Bytes& bytes) {
  writeReaderTrace();
  if (bytes.empty()) {
    logFailure("DeviceStream::BytesWrite", " Empty vectors cannot be written.");
    return 0;
  }
  int written = 0;
  switch (device_.kind()) {
    case KindServicePort: written = ServiceBytesWrite(bytes); break;
    case KindUsbOem: written = UsbBytesWrite(bytes); break;
    case KindSerial:
    case KindUsbCom:
    case KindSingleCable:
    case KindSingleCableCom: written = SerialBytesWrite(bytes); break;
    default:
      logFailure("DeviceStream::BytesWrite", " The device struct was initialized improperly.");
      return 0;
  }
  return written < 0 ? 0 : written;
}

int DeviceStream::UsbBytesWrite(const Bytes& bytes) {
  if (!hidDevice_) {
    logFailure("DeviceStream::UsbBytesWrite", " no open device.");
    return -1;
  }
  return UsbBytesWrite_windows(bytes);
}

int DeviceStream::UsbBytesWrite_windows(const Bytes& bytes) {
  signals_.closeGate();
  signals_.setReading(false);
  Bytes report;
  report.reserve(bytes.size() + 1);
  report.push_back(0x00);  // report ID
  report.insert(report.end(), bytes.begin(), bytes.end());
  int written = 0;
  {
    // A collecting reader's slice under way ends first; then the reader stays out.
    std::lock_guard<std::mutex> calls(hidCalls_);
    dropStaleChunks();
    written = hid_write(hidDevice_.get(), report.data(), report.size());
  }
  if (written < 1) {
    logFailure("DeviceStream::UsbBytesWrite_windows", " failure.");
  } else {
    writeTrafficLine("Wrote(", written, bytes, false);
  }
  signals_.openGate();
  return written;
}

int DeviceStream::SerialBytesWrite(const Bytes& bytes) {
  return serialPortWrite("DeviceStream::SerialBytesWrite", bytes, false);
}

int DeviceStream::ServiceBytesWrite(const Bytes& bytes) {
  return serialPortWrite("DeviceStream::ServiceBytesWrite", bytes, true);
}

int DeviceStream::serialPortWrite(const char* operation, const Bytes& bytes, bool truncateDump) {
  if (!serialPort_.isOpen()) {
    logFailure(operation, " no open device.");
    return -1;
  }
  const int written = serial_write_windows(bytes);
  if (written < 1) {
    logFailure(operation, " failure.");
  } else {
    writeTrafficLine("Wrote(", written, bytes, truncateDump);
  }
  return written;
}

// Bytes written; -2 when the write could not start, -3 when it failed after starting. The
// read gate is closed for the duration and open again on every return.
int DeviceStream::serial_write_windows(const Bytes& bytes) {
  static constexpr const char* kName = "DeviceStream::serial_write_windows";
  signals_.closeGate();
  dropStaleChunks();
  const platform::SerialWriteResult result = serialPort_.write(bytes.data(), bytes.size());
  int written = static_cast<int>(result.count);
  switch (result.status) {
    case platform::SerialWriteStatus::Written: break;
    case platform::SerialWriteStatus::TimedOut:
      logAtCurrentLevel(kName, " WaitForSingleObject() error: ", result.errorCode);
      break;
    case platform::SerialWriteStatus::CouldNotStart:
      logAtCurrentLevel(kName, " error: ", result.errorCode);
      written = -2;
      break;
    case platform::SerialWriteStatus::NotCompleted:
      logAtCurrentLevel(kName, ": GetResult error: ", result.errorCode);
      written = -3;
      break;
  }
  signals_.openGate();
  return written;
}

int DeviceStream::BytesRead(int timeoutMs, Bytes& buffer) {
  profiler().Enter("DeviceStream::BytesRead");
  writeReaderTrace();
  int taken = 0;
  if (timeoutMs > 0) {
    const auto deadline = ChunkQueue::Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (ownerReadsAnswers()) {
      taken = hidBytesRead(deadline, buffer);
    } else if (received_.waitForChunk(deadline)) {
      taken = takeChunk(buffer);
    }
  }
  profiler().Exit("DeviceStream::BytesRead");
  return taken;
}

int DeviceStream::takeChunk(Bytes& buffer) {
  if (!received_.takeFront(taken_)) return 0;
  buffer.insert(buffer.end(), taken_.begin(), taken_.end());
  const int size = static_cast<int>(taken_.size());
  writeTrafficLine("Read(", size, taken_, false);
  return size;
}

// A chunk the reader collected comes first. Before the first write and once the reader is
// stopped nothing more is read, as on the serial links.
int DeviceStream::hidBytesRead(ChunkQueue::Clock::time_point deadline, Bytes& buffer) {
  if (received_.size() > 0) return takeChunk(buffer);
  if (!signals_.running() || !signals_.gateOpen()) {
    return received_.waitForChunk(deadline) ? takeChunk(buffer) : 0;
  }
  return hidReadByOwner(deadline, buffer);
}

// The owner waits for the report itself, in one read under the HID lock, so that no second
// thread is woken for it. When none comes, the reader collects what comes later, until the
// owner reads or writes again.
int DeviceStream::hidReadByOwner(ChunkQueue::Clock::time_point deadline, Bytes& buffer) {
  signals_.setReading(false);
  int count = 0;
  {
    std::lock_guard<std::mutex> calls(hidCalls_);
    // What a collecting reader read before it let go of the lock is queued by now.
    if (received_.size() > 0) return takeChunk(buffer);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - ChunkQueue::Clock::now());
    if (hidDevice_ && left.count() > 0) {
      ownerReport_.resize(kHidReportSize);
      count = hid_read_timeout(hidDevice_.get(), ownerReport_.data(), ownerReport_.size(),
                               static_cast<int>(left.count()));
    }
  }
  if (count > 0) {
    ownerReport_.resize(static_cast<std::size_t>(count));
    return reportTaken(ownerReport_, buffer);
  }
  // A failing device counts as silent: the wait lasts until the deadline all the same.
  signals_.setReading(true);
  return received_.waitForChunk(deadline) ? takeChunk(buffer) : 0;
}

int DeviceStream::reportTaken(const Bytes& report, Bytes& buffer) {
  buffer.insert(buffer.end(), report.begin(), report.end());
  const int size = static_cast<int>(report.size());
  writeTrafficLine("Read(", size, report, false);
  return size;
}

void DeviceStream::dropStaleChunks() {
  const std::size_t dropped = received_.drain();
  if (dropped > 0) logDroppedBytes(dropped);
}

}  // namespace zentup
