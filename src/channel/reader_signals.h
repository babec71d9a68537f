#pragma once
// What the owner of a stream shares with its reader thread: the read gate (open means the
// reader may start a read; every write closes it while the write runs), whether the reader
// reads at all while the gate is open, the exit request, the suspended flag, and whether a
// read is under way. Waits block on a condition variable; nothing spins, and a suspended
// reader sleeps until it is resumed.
//
// The serial readers read whenever the gate is open, except while the owner reads for
// itself (a record transfer). The HID reader reads only while the owner has it collect what
// comes after the owner gave up waiting (channel/hid_channel.h): the owner reads the HID
// answers it waits for itself.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zentup {

class ReaderSignals {
 public:
  enum class Wake { Read, Suspended, Exit };

  ReaderSignals() = default;
  ReaderSignals(const ReaderSignals&) = delete;
  ReaderSignals& operator=(const ReaderSignals&) = delete;

  // Owner, before a reader starts: gate closed, no exit request, running, reading or not.
  // The suspended flag is left as it is.
  void arm(bool reading = true);

  // Owner. Opening wakes a reader waiting for the gate; closing keeps it from starting a
  // new read (a read in progress goes on).
  void openGate();
  void closeGate();
  bool gateOpen() const;

  // Owner. Whether the reader reads while the gate is open.
  void setReading(bool reading);
  // Reader. True while the gate is open, the reader reads and no exit is requested: the
  // reader may start (or go on with) a read.
  bool readWanted() const;

  // Owner. The reader stops at its next check, and its waits end at once.
  void requestExit();
  bool running() const;

  // Owner. A suspension also ends a reader's wait for the gate, so that it sleeps as a
  // suspended reader does.
  void setSuspended(bool suspended);
  bool suspended() const;

  // Reader. Waits until a read is wanted, the reader is suspended or exit is requested;
  // exit wins, then suspension. A Read marks a read under way until readDone().
  Wake waitForReadOrExit();
  void readDone();
  // Owner. Waits until no read of the reader is under way (a reader that is to stop reading
  // has been woken first).
  void waitUntilNoReadIsUnderWay();
  // Reader. Sleeps while suspended; true when exit was requested.
  bool sleepWhileSuspended();
  // Reader. Waits up to `pause` for an exit request; true when one came.
  bool exitRequestedWithin(std::chrono::milliseconds pause);

 private:
  bool readWantedLocked() const { return gateOpen_ && reading_ && !exitRequested_; }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool gateOpen_ = false;
  bool reading_ = true;
  bool exitRequested_ = false;
  bool running_ = false;
  bool suspended_ = false;
  bool readUnderWay_ = false;
};

}  // namespace zentup
