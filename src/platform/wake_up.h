#pragma once
// A wake-up that a waiting device read watches beside the device itself, so that stopping
// or suspending a reader interrupts its wait at once. Once signalled it stays signalled
// until cleared. One implementation per operating system (an eventfd on POSIX, a
// manual-reset event on Windows).

#include <memory>

namespace zentup::platform {

class WakeUp {
 public:
  WakeUp();
  ~WakeUp();
  WakeUp(const WakeUp&) = delete;
  WakeUp& operator=(const WakeUp&) = delete;

  // False when the system could not provide the wake-up; signal() then does nothing.
  bool valid() const;
  // Any thread. Ends every current and later wait on it, until cleared.
  void signal();
  // The waiting thread, after it has looked at what woke it. Clearing a wake-up that was
  // not signalled since the last clear makes no system call.
  void clear();

  // The system object behind it, for the platform layer's own waits.
  struct Native;
  const Native& native() const { return *native_; }

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace zentup::platform
