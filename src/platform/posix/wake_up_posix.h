#pragma once
// The POSIX side of WakeUp: an eventfd that becomes readable when signalled.

#include <atomic>

#include "platform/posix/unique_fd.h"
#include "platform/wake_up.h"

namespace zentup::platform {

struct WakeUp::Native {
  UniqueFd fd;
  // Set after each signal, so that clearing a wake-up nobody signalled costs no system call.
  std::atomic<bool> signalled{false};
};

}  // namespace zentup::platform
