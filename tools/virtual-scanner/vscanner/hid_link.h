#pragma once
// The USB-OEM link: the scanner's HID interfaces served over a Unix socket to the HID
// interposer that is preloaded into the program, and, when asked, over a TCP port of the
// loopback address to the hidapi stand-in of the Windows program (the same messages on
// both). One thread accepts connections, answers
// enumerations and openings at once, turns every write on an open interface into a request
// and pushes the answers back as 64-byte input reports when they are due.
//
// An answer piece that vanishes unplugs the scanner: every connection is closed (the
// interposer's reads and writes on them fail, as hidapi's do on a removed hidraw node), and
// from then on an enumeration lists none of its interfaces and every opening fails.

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "vscanner/answer_queue.h"
#include "vscanner/hid_wire.h"
#include "vscanner/posix_io.h"
#include "vscanner/scanner_config.h"
#include "vscanner/scanner_state.h"

namespace zentup::vscanner {

class HidLink {
 public:
  // With `tcp`, open() also listens on 127.0.0.1 at a port the system chooses.
  HidLink(ScannerState& state, std::vector<HidInterface> interfaces, std::string socketPath, bool tcp = false);
  ~HidLink();
  HidLink(const HidLink&) = delete;
  HidLink& operator=(const HidLink&) = delete;

  // Creates and binds the socket (a fresh path in the temporary folder when none was given);
  // returns an error text, empty on success. Owner's thread.
  std::string open();
  const std::string& socketPath() const { return socketPath_; }
  // "127.0.0.1:<port>" of the TCP listener; empty without one.
  const std::string& tcpAddress() const { return tcpAddress_; }
  // Starts and stops the link's thread (stop joins it, closes every connection and removes
  // the socket). Owner's thread.
  void start();
  void stop();

 private:
  struct Connection {
    UniqueFd fd;
    wire::MessageAssembler inbound;
    int interfaceIndex = -1;  // the opened interface; -1 before Open
    Bytes output;             // messages the socket has not taken yet
  };

  void run();
  std::string openTcp();
  void acceptConnection(int listener);
  bool receive(int id, Connection& connection);
  bool handle(int id, Connection& connection, const wire::Message& message);
  void open(Connection& connection, const std::string& path);
  void write(int id, Connection& connection, const Bytes& report);
  void sendDue();
  std::vector<HidInterface> matching(std::uint16_t vendorId, std::uint16_t productId) const;
  void drop(int id);
  void vanish();

  ScannerState& state_;
  std::vector<HidInterface> interfaces_;
  std::string socketPath_;
  bool tcp_;
  std::string tcpAddress_;
  UniqueFd listener_;
  UniqueFd tcpListener_;
  Wakeup wakeup_;
  std::map<int, Connection> connections_;
  int nextConnectionId_ = 1;
  AnswerQueue answers_;
  bool vanished_ = false;  // link thread only
  std::thread thread_;
};

}  // namespace zentup::vscanner
