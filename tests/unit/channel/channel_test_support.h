#pragma once
// Shared pieces of the channel tests: a pseudo-terminal whose slave side plays the scanner's
// port, and a fixture that gives every test its own properties and traffic log.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "devices/device.h"
#include "platform/bytes.h"
#include "support/log_files.h"
#include "support/temp_folder.h"

namespace zentup::test {

// The master side of a pseudo-terminal; the stream under test opens portPath().
class PtyPeer {
 public:
  PtyPeer();
  ~PtyPeer();
  PtyPeer(const PtyPeer&) = delete;
  PtyPeer& operator=(const PtyPeer&) = delete;

  const std::string& portPath() const { return portPath_; }
  int masterFd() const { return master_; }

  void send(const Bytes& bytes);
  // Reads until `count` bytes came or the time-out passed.
  Bytes receive(std::size_t count, std::chrono::milliseconds timeout);
  void closeMaster();

 private:
  int master_ = -1;
  std::string portPath_;
};

// A device of no valid kind, as a device not built from a profile would be.
class UninitialisedDevice : public Device {
 public:
  UninitialisedDevice() : Device(static_cast<DeviceKind>(0)) {}
};

SerialParameters serialLine(int baudRate, int parity = 0, int stopBits = 0, int dataBits = 8);
ServicePortParameters servicePortLine();

// Loads a properties document and opens the traffic log on files of its own folder; the
// traffic log is closed and the properties emptied afterwards. Pauses run at 1 %.
class ChannelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Replaces the properties; streams read theirs when constructed.
  void useProperties(const std::string& json);
  // The traffic log so far, one text per line, without the byte-order mark.
  std::vector<std::string> trafficLines() const;
  // Lines containing `text`.
  std::vector<std::string> trafficLinesWith(const std::string& text) const;

  const TempFolder& folder() const { return logs_.folder(); }

  LogFiles logs_{LogFiles::Which::TrafficOnly};
};

// True when the line is "HH:MM:SS:mmm " followed by `rest`.
bool isStampedLine(const std::string& line, const std::string& rest);

std::string hexPairs(const Bytes& bytes);

}  // namespace zentup::test
