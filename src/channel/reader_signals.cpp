/*
 * Implements the owner's and reader's flags as plain booleans under one mutex, with one condition
 * variable notified after each change that can end a wait. Setters change the flags under the lock
 * and notify after letting it go, so a woken thread does not block on the mutex just released.
 * Every wait uses a predicate, so spurious wake-ups are absorbed, and a change made before a wait
 * began is seen at once.
 */
#include "channel/reader_signals.h"

namespace zentup {

void ReaderSignals::arm(bool reading) {
  std::lock_guard<std::mutex> lock(mutex_);
  gateOpen_ = false;
  reading_ = reading;
  exitRequested_ = false;
  running_ = true;
}

// Only a reader that may read waits for the gate: while the owner reads for itself, the
// write's opening of the gate wakes no thread.
void ReaderSignals::openGate() {
  bool wakes = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    gateOpen_ = true;
    wakes = readWantedLocked();
  }
  if (wakes) changed_.notify_all();
}

void ReaderSignals::closeGate() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Closing needs no notify: no wait predicate becomes true when the gate closes.
  gateOpen_ = false;
}

bool ReaderSignals::gateOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return gateOpen_;
}

void ReaderSignals::setReading(bool reading) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    reading_ = reading;
  }
  // Only turning reading on can satisfy a waiting predicate. Turning it off wakes nobody; a read
  // slice under way notices at its next readWanted check.
  if (reading) changed_.notify_all();
}

bool ReaderSignals::readWanted() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return readWantedLocked();
}

void ReaderSignals::requestExit() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    exitRequested_ = true;
  }
  changed_.notify_all();
}

bool ReaderSignals::running() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_;
}

void ReaderSignals::setSuspended(bool suspended) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    suspended_ = suspended;
  }
  // Both directions notify: suspending ends waitForReadOrExit, and resuming ends
  // sleepWhileSuspended.
  changed_.notify_all();
}

bool ReaderSignals::suspended() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return suspended_;
}

ReaderSignals::Wake ReaderSignals::waitForReadOrExit() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return exitRequested_ || suspended_ || readWantedLocked(); });
  if (exitRequested_) return Wake::Exit;
  if (suspended_) return Wake::Suspended;
  // Set under the same lock that saw readWanted, so waitUntilNoReadIsUnderWay cannot miss a read
  // that has just begun.
  readUnderWay_ = true;
  return Wake::Read;
}

void ReaderSignals::readDone() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    readUnderWay_ = false;
  }
  changed_.notify_all();
}

void ReaderSignals::waitUntilNoReadIsUnderWay() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return !readUnderWay_; });
}

bool ReaderSignals::sleepWhileSuspended() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return exitRequested_ || !suspended_; });
  return exitRequested_;
}

bool ReaderSignals::exitRequestedWithin(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  // wait_for with a predicate returns the predicate's value, so a time-out without an exit request
  // gives false.
  return changed_.wait_for(lock, pause, [this] { return exitRequested_; });
}

}  // namespace zentup
