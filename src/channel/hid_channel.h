#pragma once
// The input and output of the USB-OEM link: a HID interface found by its usage value.
//
// hidapi's calls on one device must never overlap (its hidraw backend replaces the device's
// error text in every call), so each call holds one lock. The owner reads the answers it
// waits for itself (readAnswer), which keeps the reader out of the way of its writes; the
// reader only collects, in short slices, what comes after the owner gave up waiting, until
// the owner reads or writes again. A read that hidapi fails is a device that is gone (it was
// unplugged, its hidraw node removed): that ends the stream's input at once, whoever read.

#include <chrono>
#include <mutex>

#include "channel/byte_channel.h"
#include "channel/hid_library.h"

namespace zentup {

class HidChannel : public ByteChannel {
 public:
  // The scanner endpoint is the interface of the device's usage, the flash endpoint the
  // one of usage 0xA000.
  Outcome open(Device& device, Endpoint endpoint, const StreamSettings& settings) override;
  void release() override;
  bool isOpen() const override { return hidDevice_ != nullptr; }
  bool ownerReadsAnswers() const override { return true; }
  std::unique_lock<std::mutex> holdReaderForWrite(StreamShared& shared) override;
  int writeBytes(const Bytes& bytes, StreamShared& shared) override;
  void readUnit(Bytes& buffer, platform::WakeUp& wakeUp, StreamShared& shared) override;
  int readAnswer(ChunkQueue::Clock::time_point deadline, Bytes& buffer, StreamShared& shared) override;

 private:
  int readSlice(Bytes& buffer, std::chrono::milliseconds slice, StreamShared& shared);
  int readByOwner(ChunkQueue::Clock::time_point deadline, Bytes& buffer, StreamShared& shared);
  int readReportUntil(ChunkQueue::Clock::time_point deadline, const RunCancel* cancel);
  int reportTaken(const Bytes& report, Bytes& buffer);

  HidDeviceHandle hidDevice_;
  // Held by every hidapi call on hidDevice_ (reads, writes, closing).
  std::mutex hidCalls_;
  Bytes ownerReport_;  // the owner's buffer for the HID reports it reads
  Bytes writeReport_;  // the owner's buffer for the report it writes
};

}  // namespace zentup
