// The reader thread of a stream: waits for the read gate or the exit request, reads one
// unit of the link, queues what came as one chunk.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>

#include "logging/process_logs.h"
#include "transport/device_stream.h"

namespace zentup {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// One HID read waits at most 500 ms, in slices short enough for a prompt stop.
constexpr milliseconds kHidReadUnit{500};
constexpr milliseconds kHidReadSlice{50};
// One 64-byte input report and its report-ID byte.
constexpr std::size_t kHidReportSize = 65;

std::atomic<DeviceStream*> runningStream{nullptr};

}  // namespace

DeviceStream* activeStream() { return runningStream.load(); }

void DeviceStream::clearActiveStream() {
  DeviceStream* self = this;
  runningStream.compare_exchange_strong(self, nullptr);
}

void DeviceStream::launch_read_thread_windows() {
  auto wakeUp = std::make_unique<platform::WakeUp>();
  if (!wakeUp->valid()) {
    trafficLog() << "DeviceStream::launch_read_thread_windows"
                 << ": failed to create a threading event.";
    trafficLog().endLine();
    return;
  }
  readerWakeUp_ = std::move(wakeUp);
  readerEventsCreated_ = true;
  signals_.arm();
  try {
    readerThread_ = std::thread(&DeviceStream::read_thread, this);
    runningStream.store(this);
  } catch (const std::system_error& error) {
    signals_.requestExit();
    trafficLog() << "DeviceStream::launch_read_thread_windows"
                 << ": failed to create read thread: " << error.code().value();
    trafficLog().endLine();
  }
}

void DeviceStream::read_thread() {
  Bytes buffer;
  while (signals_.running()) {
    if (signals_.suspended()) {
      if (threadingDebug_) {
        traceFromReader("suspending read_thread() for " + std::to_string(suspendMs_) + " ms");
      }
      if (suspendMs_ > 0) signals_.exitRequestedWithin(milliseconds(suspendMs_));
      continue;
    }
    if (signals_.waitForReadOrExit() == ReaderSignals::Wake::Exit) break;
    if (readUnit(buffer) > 0) received_.push(std::move(buffer));
    buffer.clear();
    // A suspension interrupts the wait through the wake-up; an exit request keeps it
    // signalled, as running() is checked next.
    if (signals_.running()) readerWakeUp_->clear();
  }
}

std::size_t DeviceStream::readUnit(Bytes& buffer) {
  if (device_.kind() == KindUsbOem) return hidReadUnit(buffer);
  buffer.resize(platform::kSerialReadUnit);
  const std::size_t count = serialPort_.readUnit(buffer.data(), buffer.size(), *readerWakeUp_);
  buffer.resize(count);
  return count;
}

std::size_t DeviceStream::hidReadUnit(Bytes& buffer) {
  buffer.resize(kHidReportSize);
  const auto deadline = Clock::now() + kHidReadUnit;
  while (signals_.running()) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds::zero()) break;
    if (!hidDevice_) {
      signals_.exitRequestedWithin(left);
      break;
    }
    const milliseconds slice = std::min(left, kHidReadSlice);
    const auto sliceEnd = Clock::now() + slice;
    const int count = hid_read_timeout(hidDevice_.get(), buffer.data(), buffer.size(),
                                       static_cast<int>(slice.count()));
    if (count > 0) {
      buffer.resize(static_cast<std::size_t>(count));
      return buffer.size();
    }
    // A failing device still takes the whole unit, and a read that came back early without
    // a report still takes its slice, so the loop never spins.
    const auto waitUntil = count < 0 ? deadline : sliceEnd;
    const auto rest = std::chrono::ceil<milliseconds>(waitUntil - Clock::now());
    if (rest > milliseconds::zero()) signals_.exitRequestedWithin(rest);
  }
  buffer.clear();
  return 0;
}

void DeviceStream::stopReader() {
  signals_.requestExit();
  if (readerWakeUp_) readerWakeUp_->signal();
  if (readerThread_.joinable()) readerThread_.join();
}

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
