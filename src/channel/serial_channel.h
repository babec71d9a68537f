#pragma once
// The input and output of every link reached through a serial port (all kinds but
// USB-OEM): the port opened raw with the device's line settings, read in units of the
// timing the link was tuned to, written by the owner while the reader reads.

#include <chrono>
#include <optional>

#include "channel/byte_channel.h"
#include "platform/serial_port.h"

namespace zentup {

class SerialChannel : public ByteChannel {
 public:
  explicit SerialChannel(platform::ReadTiming timing) : timing_(timing) {}

  // Both endpoints are the one port of the device.
  Outcome open(Device& device, Endpoint endpoint, const StreamSettings& settings) override;
  void release() override { port_.close(); }
  bool isOpen() const override { return port_.isOpen(); }
  int writeBytes(const Bytes& bytes, StreamShared& shared) override;
  void readUnit(Bytes& buffer, platform::WakeUp& wakeUp, StreamShared& shared) override;
  // The owner reads a record's answer itself, in the units the reader would have read, so
  // that one thread is woken per answer instead of two.
  bool ownerCanRead() const override { return true; }
  int readAnswer(ChunkQueue::Clock::time_point deadline, Bytes& buffer, StreamShared& shared) override;
  // A read that took an answer and left the port empty (fewer bytes than a unit holds) a
  // moment ago leaves nothing to look for before the next write: the look, a system call,
  // is saved. The moment is shorter than a reader thread takes to read and hand over a late
  // byte, so no byte the reader would have dropped goes unnoticed.
  std::size_t discardWaiting() override;

 private:
  const platform::ReadTiming timing_;
  platform::SerialPort port_;
  Bytes ownerUnit_;  // the owner's buffer for the unit it reads
  // When the owner's last read took all the port held; empty when it did not.
  std::optional<std::chrono::steady_clock::time_point> portEmptiedAt_;
};

}  // namespace zentup
