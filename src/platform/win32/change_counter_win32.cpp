/*
 * A counter that threads advance and wait on: advance bumps the count and wakes waiters only when
 * some are registered, and waitWhileAt sleeps on a condition variable under an SRW lock while the
 * count still equals what the caller saw, for at most the timeout.
 */
#include "platform/change_counter.h"

#include <windows.h>

#include <atomic>

namespace zentup::platform {

struct ChangeCounter::Native {
  std::atomic<std::uint32_t> count{0};
  std::atomic<int> waiters{0};
  SRWLOCK lock = SRWLOCK_INIT;
  CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
};

ChangeCounter::ChangeCounter() : native_(std::make_unique<Native>()) {}
ChangeCounter::~ChangeCounter() = default;

std::uint32_t ChangeCounter::current() const { return native_->count.load(); }

void ChangeCounter::advance() {
  native_->count.fetch_add(1);
  if (native_->waiters.load() == 0) return;
  // Taking the lock orders the wake after a waiter's check of the count.
  AcquireSRWLockExclusive(&native_->lock);
  ReleaseSRWLockExclusive(&native_->lock);
  WakeAllConditionVariable(&native_->changed);
}

void ChangeCounter::waitWhileAt(std::uint32_t seen, std::chrono::nanoseconds timeout) {
  if (timeout <= std::chrono::nanoseconds::zero()) return;
  const long long milliseconds = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  // INFINITE would wait forever, so a huge timeout is capped one millisecond below it; a 1.5 ms
  // timeout rounds up to 2 ms.
  const DWORD wait = milliseconds >= static_cast<long long>(INFINITE) ? INFINITE - 1 : static_cast<DWORD>(milliseconds);
  native_->waiters.fetch_add(1);
  AcquireSRWLockExclusive(&native_->lock);
  if (native_->count.load() == seen) SleepConditionVariableSRW(&native_->changed, &native_->lock, wait, 0);
  ReleaseSRWLockExclusive(&native_->lock);
  native_->waiters.fetch_sub(1);
}

}  // namespace zentup::platform
