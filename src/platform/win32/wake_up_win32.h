#pragma once
// The Windows side of WakeUp: a manual-reset event, signalled until cleared.

#include <atomic>

#include "platform/wake_up.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

struct WakeUp::Native {
  UniqueHandle event;
  // Set after each signal, so that clearing a wake-up nobody signalled costs no system call.
  std::atomic<bool> signalled{false};
};

}  // namespace zentup::platform
