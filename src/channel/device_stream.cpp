// The stream: opening and closing through its byte channel, the write and read entry points,
// and the reader thread (see the header for what runs on which thread).

#include "channel/device_stream.h"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "core/time_scale.h"
#include "logging/process_logs.h"
#include "logging/profiler.h"

namespace zentup {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kPauseAfterReaderStop{1000};
constexpr milliseconds kSuspendSettle{1};


void logFlashDevicePath(const std::string& path) {
  Logger& log = trafficLog();
  log.writeToFile(timeStamp());
  log << "Device Path: " << path;
  log.endLine();
}

std::string goneText(int errorCode) {
  const std::string cause = errorCode == 0 ? "hang-up" : "error " + std::to_string(errorCode);
  return " the device is gone (" + cause + "); nothing more can be read.";
}

}  // namespace


// ---- Owner: opening and closing ----

DeviceStream::DeviceStream(Device& device, const StreamSettings& settings, std::unique_ptr<ByteChannel> channel,
                           WriteNames names)
    : device_(device), channel_(std::move(channel)), writeNames_(names), settings_(settings) {
  shared_.cancel = settings_.cancel;
  shared_.ownerWakeUp = &ownerWakeUp_;
}

DeviceStream::~DeviceStream() { close(); }

std::string DeviceStream::ScannerEndpointOpen() { return openScannerEndpoint().message(); }

Outcome DeviceStream::openScannerEndpoint() {
  const ProfiledScope timing("DeviceStream::ScannerEndpointOpen");
  return openEndpoint(Endpoint::Scanner);
}

Outcome DeviceStream::FlashEndpointOpen() {
  const ProfiledScope timing("DeviceStream::FlashEndpointOpen");
  return openEndpoint(Endpoint::Flash);
}

Outcome DeviceStream::openEndpoint(Endpoint endpoint) {
  writeReaderTrace();
  if (endpoint == Endpoint::Flash) logFlashDevicePath(device_.pathText());
  if (!channel_) return {kCodeImproperDevice, kImproperDeviceText};
  if (holdsDevice()) close();
  const Outcome outcome = channel_->open(device_, endpoint, settings_);
  if (!outcome.succeeded()) return outcome;
  received_.restartInput();
  goneNoted_ = false;
  if (settings_.cancel != nullptr) {
    cancelWaker_ = settings_.cancel->addWaker([queue = &received_, wakeUp = &ownerWakeUp_] {
      queue->wakeOwner();
      wakeUp->signal();
    });
  }
  launchReader();
  return outcome;
}

void DeviceStream::close() {
  signals_.closeGate();
  if (readerEventsCreated_) {
    stopReader();
    pause(scaledPause(kPauseAfterReaderStop, settings_.timeScalePercent));
    readerWakeUp_.reset();
    readerEventsCreated_ = false;
  }
  cancelWaker_.reset();
  ownerReading_ = false;
  if (channel_) channel_->release();
  writeReaderTrace();
}

void DeviceStream::halt() {
  const ProfiledScope timing("DeviceStream::halt");
  stopReader();
  writeReaderTrace();
  pause(scaledPause(kPauseAfterReaderStop, settings_.timeScalePercent));
}

void DeviceStream::Suspend(bool suspend) {
  if (settings_.suspendMs < 1) return;
  writeReaderTrace();
  Logger& log = trafficLog();
  if (settings_.threadingDebug) {
    log.writeToFile(timeStamp());
    log << "Enter Suspend(" << (suspend ? 1 : 0) << ")";
    log.endLine();
  }
  signals_.setSuspended(suspend);
  // A reader waiting for its first byte goes to sleep at once.
  if (suspend && readerWakeUp_) readerWakeUp_->signal();
  std::this_thread::sleep_for(kSuspendSettle);
  writeReaderTrace();
  if (settings_.threadingDebug) {
    log.writeToFile(timeStamp());
    log << "Exit Suspend()";
    log.endLine();
  }
}

bool DeviceStream::ownerReads() const {
  return channel_ && (channel_->ownerReadsAnswers() || ownerReading_);
}

void DeviceStream::readForOwner(bool ownerReads) {
  if (!channel_ || channel_->ownerReadsAnswers() || !channel_->ownerCanRead()) return;
  if (ownerReads == ownerReading_ || (ownerReads && !readerThread_.joinable())) return;
  ownerReading_ = ownerReads;
  signals_.setReading(!ownerReads);
  if (!ownerReads) return;
  // A reader waiting on the device lets go of it before the owner reads there.
  readerWakeUp_->signal();
  signals_.waitUntilNoReadIsUnderWay();
}

void DeviceStream::pause(std::chrono::milliseconds length) {
  if (settings_.cancel != nullptr) {
    settings_.cancel->sleepFor(length);
  } else {
    std::this_thread::sleep_for(length);
  }
}

// ---- Owner: writing and reading ----

int DeviceStream::BytesWrite(const Bytes& bytes) {
  writeReaderTrace();
  if (bytes.empty()) {
    logLinkFailure("DeviceStream::BytesWrite", " Empty vectors cannot be written.");
    return 0;
  }
  if (!channel_) {
    logLinkFailure("DeviceStream::BytesWrite", " The device struct was initialized improperly.");
    return 0;
  }
  if (!channel_->isOpen()) {
    logLinkFailure(writeNames_.operation, " no open device.");
    return 0;
  }
  // The gate stays closed while the bytes go out: the reader starts no read, and what it
  // queued before is a late answer to an earlier request.
  signals_.closeGate();
  int written = 0;
  {
    const std::unique_lock<std::mutex> readerHeld = channel_->holdReaderForWrite(shared_);
    shared_.dropStaleChunks(ownerReading_ ? channel_->discardWaiting() : 0);
    written = channel_->writeBytes(bytes, shared_);
  }
  if (written < 1) {
    logLinkFailure(writeNames_.failure, " failure.");
  } else {
    writeTrafficLine("Wrote(", written, bytes, writeNames_.truncatesDumps);
  }
  signals_.openGate();
  return written < 0 ? 0 : written;
}

int DeviceStream::BytesRead(int timeoutMs, Bytes& buffer) {
  const ProfiledScope timing("DeviceStream::BytesRead");
  writeReaderTrace();
  int taken = 0;
  const bool cancelled = settings_.cancel != nullptr && settings_.cancel->endsWaits();
  if (timeoutMs > 0 && !cancelled) {
    const auto deadline = ChunkQueue::Clock::now() + milliseconds(timeoutMs);
    if (ownerReads()) {
      taken = channel_->readAnswer(deadline, buffer, shared_);
    } else if (received_.waitForChunk(deadline, settings_.cancel)) {
      taken = shared_.takeChunk(buffer);
    }
  }
  if (taken == 0) noteDeviceGone();
  return taken;
}

void DeviceStream::noteDeviceGone() {
  if (goneNoted_) return;
  const std::optional<int> end = received_.inputEnd();
  if (!end) return;
  goneNoted_ = true;
  logLinkFailure("DeviceStream::BytesRead:", goneText(*end).c_str());
}

// ---- Reader thread: started and stopped by the owner, runs readerLoop ----

void DeviceStream::launchReader() {
  // The name the traffic log has always given the reader's start.
  static constexpr const char* kName = "DeviceStream::launch_read_thread_windows";
  auto wakeUp = std::make_unique<platform::WakeUp>();
  if (!wakeUp->valid()) {
    trafficLog() << kName << ": failed to create a threading event.";
    trafficLog().endLine();
    return;
  }
  readerWakeUp_ = std::move(wakeUp);
  readerEventsCreated_ = true;
  // On HID the owner reads the answers it waits for; on the serial links the reader reads
  // whenever the gate is open.
  signals_.arm(!channel_->ownerReadsAnswers());
  try {
    readerThread_ = std::thread(&DeviceStream::readerLoop, this);
  } catch (const std::system_error& error) {
    signals_.requestExit();
    trafficLog() << kName << ": failed to create read thread: " << error.code().value();
    trafficLog().endLine();
  }
}

// Reader thread.
void DeviceStream::readerLoop() {
  Bytes buffer;
  ByteChannel& io = *channel_;
  while (signals_.running()) {
    if (signals_.suspended()) {
      if (settings_.threadingDebug) traceFromReader("suspending read_thread() until resumed");
      if (signals_.sleepWhileSuspended()) break;
      continue;
    }
    const ReaderSignals::Wake wake = signals_.waitForReadOrExit();
    if (wake == ReaderSignals::Wake::Exit) break;
    if (wake == ReaderSignals::Wake::Suspended) continue;
    io.readUnit(buffer, *readerWakeUp_, shared_);
    signals_.readDone();
    // A device that is gone gives nothing more: the reader ends, and is joined as always.
    if (received_.inputEnd()) break;
    buffer.clear();
    // A suspension interrupts the wait through the wake-up; an exit request keeps it
    // signalled, as running() is checked next.
    if (signals_.running()) readerWakeUp_->clear();
  }
}

void DeviceStream::stopReader() {
  signals_.requestExit();
  if (readerWakeUp_) readerWakeUp_->signal();
  if (readerThread_.joinable()) readerThread_.join();
}

// Reader thread.
void DeviceStream::traceFromReader(std::string text) {
  std::lock_guard<std::mutex> lock(traceMutex_);
  pendingTrace_.push_back({timeStamp(), std::move(text)});
}

void DeviceStream::writeReaderTrace() {
  std::vector<TraceLine> lines;
  {
    std::lock_guard<std::mutex> lock(traceMutex_);
    lines.swap(pendingTrace_);
  }
  Logger& log = trafficLog();
  for (const TraceLine& line : lines) {
    log.writeToFile(line.stamp);
    log << line.text;
    log.endLine();
  }
}

}  // namespace zentup
