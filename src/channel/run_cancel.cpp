/*
 * Keeps the cancel flag, its reason and the run phase in atomics, so the checks can read them
 * without the lock. Every change takes the mutex and notifies the condition variable that sleepFor
 * waits on. Wakers live in a list whose iterators stay valid as other entries come and go, so each
 * Waker erases exactly its own entry.
 */
#include "channel/run_cancel.h"

namespace zentup {

void RunCancel::request(int reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A second request changes nothing: the first reason stays, and no waker runs again.
  if (requested_.load()) return;
  reason_.store(reason);
  requested_.store(true);
  changed_.notify_all();
  for (const std::function<void()>& wake : wakers_) wake();
}

void RunCancel::enter(RunPhase phase) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (phase > phase_.load()) phase_.store(phase);
  changed_.notify_all();
}

bool RunCancel::beginTransfer() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (phase_.load() != RunPhase::Preparing) return true;
  // A cancel during Preparing refuses the transfer; in any later phase the answer is already true.
  if (requested_.load()) return false;
  phase_.store(RunPhase::Transferring);
  return true;
}

bool RunCancel::endsWaits() const {
  if (!requested()) return false;
  const RunPhase now = phase();
  return now == RunPhase::Preparing || now == RunPhase::Closed;
}

bool RunCancel::sleepFor(std::chrono::milliseconds pause) {
  std::unique_lock<std::mutex> lock(mutex_);
  return !changed_.wait_for(lock, pause, [this] { return endsWaits(); });
}

RunCancel::Waker RunCancel::addWaker(std::function<void()> wake) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakers_.push_front(std::move(wake));
  return Waker(this, wakers_.begin());
}

void RunCancel::removeWaker(std::list<std::function<void()>>::iterator entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  wakers_.erase(entry);
}

RunCancel::Waker& RunCancel::Waker::operator=(Waker&& other) noexcept {
  if (this != &other) {
    reset();
    cancel_ = std::exchange(other.cancel_, nullptr);
    entry_ = other.entry_;
  }
  return *this;
}

void RunCancel::Waker::reset() {
  if (cancel_ != nullptr) cancel_->removeWaker(entry_);
  cancel_ = nullptr;
}

}  // namespace zentup
