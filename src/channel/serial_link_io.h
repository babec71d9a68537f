#pragma once
// The input and output of every link reached through a serial port (all kinds but
// USB-OEM): the port opened raw with the device's line settings, read in units of the
// timing the link was tuned to, written by the owner while the reader reads.

#include "channel/link_io.h"
#include "platform/serial_port.h"

namespace zentup {

class SerialLinkIo : public LinkIo {
 public:
  explicit SerialLinkIo(platform::ReadTiming timing) : timing_(timing) {}

  // Both endpoints are the one port of the device.
  Outcome open(Device& device, Endpoint endpoint, const StreamSettings& settings) override;
  void release() override { port_.close(); }
  bool isOpen() const override { return port_.isOpen(); }
  int write(const char* operation, const Bytes& bytes, bool truncateDump, StreamShared& shared) override;
  void readUnit(Bytes& buffer, platform::WakeUp& wakeUp, StreamShared& shared) override;

 private:
  // The bytes written, or nothing when the write failed before or after it started; the
  // failure is logged under the port write's own name.
  int writePort(const Bytes& bytes, StreamShared& shared);

  const platform::ReadTiming timing_;
  platform::SerialPort port_;
};

}  // namespace zentup
