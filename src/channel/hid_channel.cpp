#include "channel/hid_channel.h"

#include <algorithm>

#include "channel/device_claim.h"
#include "channel/hid_discovery.h"
#include "channel/run_cancel.h"

namespace zentup {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kFlashUsage = 0xA000;
// One HID read waits at most 500 ms, in slices short enough for a prompt stop.
constexpr milliseconds kHidReadUnit{500};
constexpr milliseconds kHidReadSlice{50};
// How long the owner's wait for an answer goes between looks at the run's cancel.
constexpr milliseconds kCancelSlice{100};
// One 64-byte input report and its report-ID byte.
constexpr std::size_t kHidReportSize = 65;

}  // namespace

Outcome HidChannel::open(Device& device, Endpoint endpoint, const StreamSettings& settings) {
  const UsbIdentity* identity = device.usbIdentity();
  const int usage = endpoint == Endpoint::Flash ? kFlashUsage : (identity != nullptr ? identity->usage : 0);
  initialiseHidLibrary();
  HidDeviceHandle opened;
  Outcome outcome = openHidByUsage(device, usage, settings.scannerVendorId, opened);
  if (!outcome.succeeded()) return outcome;
  // hidapi keeps its descriptor to itself: the run lock alone guards a HID interface.
  if (settings.claim != nullptr) {
    const std::string path = device.pathText();
    outcome = settings.claim->claim(path, true, path);
    if (!outcome.succeeded()) return outcome;
  }
  std::lock_guard<std::mutex> calls(hidCalls_);
  hidDevice_ = std::move(opened);
  return outcome;
}

void HidChannel::release() {
  std::lock_guard<std::mutex> calls(hidCalls_);
  hidDevice_.reset();
}

// A collecting reader's slice under way ends first; then the reader stays out until the
// write is done.
std::unique_lock<std::mutex> HidChannel::holdReaderForWrite(StreamShared& shared) {
  shared.signals.setReading(false);
  return std::unique_lock<std::mutex>(hidCalls_);
}

// Under the lock holdReaderForWrite took.
int HidChannel::writeBytes(const Bytes& bytes, StreamShared& /*shared*/) {
  if (!hidDevice_) return 0;
  writeReport_.clear();
  writeReport_.push_back(0x00);  // report ID
  writeReport_.insert(writeReport_.end(), bytes.begin(), bytes.end());
  return hid_write(hidDevice_.get(), writeReport_.data(), writeReport_.size());
}

void HidChannel::readUnit(Bytes& buffer, platform::WakeUp& /*wakeUp*/, StreamShared& shared) {
  buffer.resize(kHidReportSize);
  const auto deadline = Clock::now() + kHidReadUnit;
  while (shared.signals.readWanted()) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds::zero()) break;
    const milliseconds slice = std::min(left, kHidReadSlice);
    const auto sliceEnd = Clock::now() + slice;
    const int count = readSlice(buffer, slice, shared);
    if (count > 0 || shared.received.inputEnd()) return;
    if (count == 0 && !shared.signals.readWanted()) break;
    // A channel without a device still takes the whole unit, and a read that came back
    // early without a report still takes its slice, so the loop never spins.
    const auto waitUntil = count < 0 ? deadline : sliceEnd;
    const auto rest = std::chrono::ceil<milliseconds>(waitUntil - Clock::now());
    if (rest > milliseconds::zero()) shared.signals.exitRequestedWithin(rest);
  }
}

// One hid_read_timeout under the HID lock, unless the owner took over meanwhile (0); below
// 0 when the device is gone (noted as the end of the queue's input) or none is open. A report
// is queued before the lock is let go, so that the owner, once it holds the lock, finds it in
// the queue.
int HidChannel::readSlice(Bytes& buffer, milliseconds slice, StreamShared& shared) {
  std::lock_guard<std::mutex> calls(hidCalls_);
  if (!hidDevice_) return -1;
  if (!shared.signals.readWanted()) return 0;
  const int count =
      hid_read_timeout(hidDevice_.get(), buffer.data(), buffer.size(), static_cast<int>(slice.count()));
  if (count > 0) {
    buffer.resize(static_cast<std::size_t>(count));
    shared.received.handOver(buffer);
  }
  if (count < 0) shared.received.endInput(0);
  return count;
}

// A chunk the reader collected comes first. Before the first write and once the reader is
// stopped nothing more is read, as on the serial links; nor once the device is gone.
int HidChannel::readAnswer(ChunkQueue::Clock::time_point deadline, Bytes& buffer, StreamShared& shared) {
  if (shared.received.size() > 0) return shared.takeChunk(buffer);
  if (shared.received.inputEnd()) return 0;
  if (!shared.signals.running() || !shared.signals.gateOpen()) {
    return shared.received.waitForChunk(deadline, shared.cancel) ? shared.takeChunk(buffer) : 0;
  }
  return readByOwner(deadline, buffer, shared);
}

// The owner waits for the report itself, in one read under the HID lock, so that no second
// thread is woken for it. When none comes, the reader collects what comes later, until the
// owner reads or writes again.
int HidChannel::readByOwner(ChunkQueue::Clock::time_point deadline, Bytes& buffer, StreamShared& shared) {
  shared.signals.setReading(false);
  int count = 0;
  {
    std::lock_guard<std::mutex> calls(hidCalls_);
    // What a collecting reader read before it let go of the lock is queued by now.
    if (shared.received.size() > 0) return shared.takeChunk(buffer);
    count = readReportUntil(deadline, shared.cancel);
  }
  if (count > 0) {
    ownerReport_.resize(static_cast<std::size_t>(count));
    return reportTaken(ownerReport_, buffer);
  }
  // A read that hidapi fails is a device that is gone (unplugged, its hidraw node removed):
  // nothing more will come, and the wait ends now.
  if (count < 0) {
    shared.received.endInput(0);
    return 0;
  }
  shared.signals.setReading(true);
  return shared.received.waitForChunk(deadline, shared.cancel) ? shared.takeChunk(buffer) : 0;
}

// One report read into ownerReport_ before the deadline, under the HID lock the caller holds.
// Under a run's cancel the wait goes in slices, so that a cancel that ends waits is seen soon;
// an answer that comes ends the wait at once either way.
int HidChannel::readReportUntil(ChunkQueue::Clock::time_point deadline, const RunCancel* cancel) {
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - ChunkQueue::Clock::now());
    if (!hidDevice_ || left.count() <= 0) return 0;
    if (cancel != nullptr && cancel->endsWaits()) return 0;
    const milliseconds wait = cancel != nullptr ? std::min(left, kCancelSlice) : left;
    ownerReport_.resize(kHidReportSize);
    const int count =
        hid_read_timeout(hidDevice_.get(), ownerReport_.data(), ownerReport_.size(), static_cast<int>(wait.count()));
    if (count != 0 || wait == left) return count;
  }
}

int HidChannel::reportTaken(const Bytes& report, Bytes& buffer) {
  buffer.insert(buffer.end(), report.begin(), report.end());
  const int size = static_cast<int>(report.size());
  writeTrafficLine("Read(", size, report, false);
  return size;
}

}  // namespace zentup
