#pragma once
// A virtual ServicePort scanner for the transfer tests: it acknowledges every packet but
// the status query and the reset unless a rule says otherwise, and the packets it received
// can be read back by command name with their data.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/bytes.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::test {

// The commands of the ServicePort update by name: "start" (06 10 00 00), "block" (06 10 01
// with data), "install" (06 10 01 without), "status" (06 10 02), "line" (06 00 00), "end"
// (06 00 02), "reset" (00 1A); anything else is "other".
struct SentPacket {
  std::string command;
  Bytes data;
};

// One ServicePort packet as the program builds it, with the command given by name.
Bytes servicePortCommandPacket(const std::string& command, const Bytes& data = {});

// A reply packet (82, length, payload, checksum) carrying the text.
Bytes replyPacket(const std::string& text);

class ServicePortPeer {
 public:
  // With a baud rate other than 0, what arrives at another line speed is left unanswered.
  explicit ServicePortPeer(int baudRate = 0);
  ~ServicePortPeer() { scanner_.stop(); }
  ServicePortPeer(const ServicePortPeer&) = delete;
  ServicePortPeer& operator=(const ServicePortPeer&) = delete;

  const std::string& portPath() const { return portPath_; }
  vscanner::VirtualScanner& scanner() { return scanner_; }

  // The next `times` (0: every) requests equal to the packet get the answer (nothing: silence).
  void answer(const Bytes& packet, const std::optional<Bytes>& reply, int times = 0);
  // Forgets the rules and the packets received so far.
  void reset();

  // The packets received since the last reset, once at least `count` have come (or after
  // two seconds without them).
  std::vector<SentPacket> packets(std::size_t count);
  std::vector<std::string> commands(std::size_t count);
  // Every byte received since the last reset, once at least `count` have come (or after two
  // seconds without them).
  Bytes received(std::size_t count = 0) const;
  // Whether something came while the port was set to another line speed than the peer's.
  bool receivedAtOtherSpeed() const;

 private:
  vscanner::VirtualScanner scanner_;
  std::string portPath_;
  std::size_t requestsBefore_ = 0;
  std::size_t bytesBefore_ = 0;
};

// The data of the packets of one command, joined.
Bytes dataOf(const std::vector<SentPacket>& packets, const std::string& command);

// The command names repeated: {"block", 3} gives three "block".
std::vector<std::string> repeated(const std::string& command, std::size_t times);
std::vector<std::string> concat(std::vector<std::string> first, const std::vector<std::string>& second);

}  // namespace zentup::test
