#pragma once
// The Windows side of WakeUp: a manual-reset event, signalled until cleared.

#include "platform/wake_up.h"
#include "platform/win32/unique_handle.h"

namespace zentup::platform {

struct WakeUp::Native {
  UniqueHandle event;
};

}  // namespace zentup::platform
