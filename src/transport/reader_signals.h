#pragma once
// What the owner of a stream shares with its reader thread: the read gate (open means the
// reader may start a read; every write closes it while the write runs), the exit request
// and the suspended flag. Waits block on a condition variable; nothing spins.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zentup {

class ReaderSignals {
 public:
  enum class Wake { Read, Exit };

  ReaderSignals() = default;
  ReaderSignals(const ReaderSignals&) = delete;
  ReaderSignals& operator=(const ReaderSignals&) = delete;

  // Owner, before a reader starts: gate closed, no exit request, running. The suspended
  // flag is left as it is.
  void arm();

  // Owner. Opening wakes a reader waiting for the gate; closing keeps it from starting a
  // new read (a read in progress goes on).
  void openGate();
  void closeGate();
  bool gateOpen() const;

  // Owner. The reader stops at its next check, and its waits end at once.
  void requestExit();
  bool running() const;

  void setSuspended(bool suspended);
  bool suspended() const;

  // Reader. Waits until the gate is open or exit is requested; exit wins.
  Wake waitForReadOrExit();
  // Reader. Waits up to `pause` for an exit request; true when one came.
  bool exitRequestedWithin(std::chrono::milliseconds pause);

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool gateOpen_ = false;
  bool exitRequested_ = false;
  bool running_ = false;
  bool suspended_ = false;
};

}  // namespace zentup
