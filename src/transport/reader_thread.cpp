// The reader thread of a stream: waits for the read gate or the exit request, reads one
// unit of the link, queues what came as one chunk.
//
// HID: hidapi's calls on one device must never overlap (its hidraw backend replaces the
// device's error text in every call), so each call holds the stream's HID lock. The owner
// reads the answers it waits for itself (stream_io.cpp), which keeps the reader out of the
// way of its writes; the HID reader only collects, in short slices, what comes after the
// owner gave up waiting, until the owner reads or writes again.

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
  signals_.arm(!ownerReadsAnswers());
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
    const ReaderSignals::Wake wake = signals_.waitForReadOrExit();
    if (wake == ReaderSignals::Wake::Exit) break;
    if (wake == ReaderSignals::Wake::Suspended) continue;
    readUnit(buffer);
    buffer.clear();
    // A suspension interrupts the wait through the wake-up; an exit request keeps it
    // signalled, as running() is checked next.
    if (signals_.running()) readerWakeUp_->clear();
  }
}

void DeviceStream::readUnit(Bytes& buffer) {
  if (device_.kind() == KindUsbOem) {
    hidReadUnit(buffer);
    return;
  }
  buffer.resize(platform::kSerialReadUnit);
  const std::size_t count = serialPort_.readUnit(buffer.data(), buffer.size(), *readerWakeUp_);
  buffer.resize(count);
  if (count > 0) received_.handOver(buffer);
}

void DeviceStream::hidReadUnit(Bytes& buffer) {
  buffer.resize(kHidReportSize);
  const auto deadline = Clock::now() + kHidReadUnit;
  while (signals_.readWanted()) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds::zero()) break;
    const milliseconds slice = std::min(left, kHidReadSlice);
    const auto sliceEnd = Clock::now() + slice;
    const int count = hidReadSlice(buffer, slice);
    if (count > 0) return;
    if (count == 0 && !signals_.readWanted()) break;
    // A failing or missing device still takes the whole unit, and a read that came back
    // early without a report still takes its slice, so the loop never spins.
    const auto waitUntil = count < 0 ? deadline : sliceEnd;
    const auto rest = std::chrono::ceil<milliseconds>(waitUntil - Clock::now());
    if (rest > milliseconds::zero()) signals_.exitRequestedWithin(rest);
  }
}

// One hid_read_timeout under the HID lock, unless the owner took over meanwhile (0); -1
// when the device fails or none is open. A report is queued before the lock is let go, so
// that the owner, once it holds the lock, finds it in the queue.
int DeviceStream::hidReadSlice(Bytes& buffer, milliseconds slice) {
  std::lock_guard<std::mutex> calls(hidCalls_);
  if (!hidDevice_) return -1;
  if (!signals_.readWanted()) return 0;
  const int count =
      hid_read_timeout(hidDevice_.get(), buffer.data(), buffer.size(), static_cast<int>(slice.count()));
  if (count > 0) {
    buffer.resize(static_cast<std::size_t>(count));
    received_.handOver(buffer);
  }
  return count;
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
