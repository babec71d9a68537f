#pragma once
// The POSIX side of WakeUp: an eventfd that becomes readable when signalled.

#include "platform/posix/unique_fd.h"
#include "platform/wake_up.h"

namespace zentup::platform {

struct WakeUp::Native {
  UniqueFd fd;
};

}  // namespace zentup::platform
