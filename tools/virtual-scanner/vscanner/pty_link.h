#pragma once
// A serial link played on a pseudo-terminal. The program opens the slave side (devicePath())
// as its serial port; the link reads the master side on a thread of its own, frames the
// bytes into requests, asks the scanner state for answers and writes them back when due.
//
// The link keeps a slave descriptor open itself, so the master never reads EIO while the
// program has the port closed: the program opens and closes the port several times a run.
// The line speed the program set is read from that descriptor.
//
// An answer piece that vanishes closes the master and the link's slave, as an unplugged USB
// port goes: the program's port hangs up (its reads end, its writes fail with EIO), the
// device node goes away, and the link's thread ends.
//
// A raw link does not frame: every piece of bytes read is one request.

#include <memory>
#include <string>
#include <thread>

#include "vscanner/answer_queue.h"
#include "vscanner/posix_io.h"
#include "vscanner/request_framer.h"
#include "vscanner/scanner_config.h"
#include "vscanner/scanner_state.h"

namespace zentup::vscanner {

class PtyLink {
 public:
  PtyLink(ScannerState& state, LinkKind kind, const SerialSettings& settings, bool raw = false);
  ~PtyLink();
  PtyLink(const PtyLink&) = delete;
  PtyLink& operator=(const PtyLink&) = delete;

  // Creates the pseudo-terminal; returns an error text, empty on success. Owner's thread.
  std::string open();
  // The slave's path, to pass to the program as its port. Valid after open().
  const std::string& devicePath() const { return devicePath_; }
  // Starts and stops the link's thread (stop joins it). Owner's thread.
  void start();
  void stop();

 private:
  void run();
  bool receive();
  void sendDue();
  bool flushOutput();
  bool lineMatches() const;
  void vanish();

  ScannerState& state_;
  LinkKind kind_;
  SerialSettings settings_;
  std::unique_ptr<RequestFramer> framer_;
  UniqueFd master_;
  UniqueFd slave_;
  Wakeup wakeup_;
  std::string devicePath_;
  AnswerQueue answers_;
  Bytes output_;  // answer bytes the pseudo-terminal has not taken yet
  bool vanishing_ = false;  // a piece that vanishes came due: the link goes once output_ is out
  std::thread thread_;
};

}  // namespace zentup::vscanner
