#pragma once
// A one-shot wake-up that a waiting device read watches beside the device itself, so that
// stopping a reader interrupts its wait at once. Once signalled it stays signalled; make a
// new one for the next reader. One implementation per operating system (an eventfd on
// POSIX).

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
  // Any thread. Ends every current and later wait on it.
  void signal();

  // The system object behind it, for the platform layer's own waits.
  struct Native;
  const Native& native() const { return *native_; }

 private:
  std::unique_ptr<Native> native_;
};

}  // namespace zentup::platform
