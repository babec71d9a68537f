#pragma once
// A counter that one thread advances and another waits on: the cheapest hand-over between
// two threads. Advancing makes a system call only while a thread waits; waiting makes one
// only when the counter has not moved yet. The kernel checks the counter and puts the thread
// to sleep in one step, so an advance just before the wait is never missed. One
// implementation per operating system (a private futex on Linux; on Windows a slim lock and
// condition variable guard the same check).

#include <chrono>
#include <cstdint>
#include <memory>

namespace zentup::platform {

class ChangeCounter {
 public:
  ChangeCounter();
  ~ChangeCounter();
  ChangeCounter(const ChangeCounter&) = delete;
  ChangeCounter& operator=(const ChangeCounter&) = delete;

  // Any thread. The count now; read it before looking at what the counter guards.
  std::uint32_t current() const;
  // Any thread, after changing what the counter guards: counts one more and wakes the
  // threads that wait.
  void advance();
  // Sleeps while the count is still `seen`, at most `timeout`. May return early without a
  // change: the caller looks again.
  void waitWhileAt(std::uint32_t seen, std::chrono::nanoseconds timeout);

  struct Native;

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace zentup::platform
