#include "platform/posix/wake_up_posix.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace zentup::platform {

WakeUp::WakeUp() : native_(std::make_unique<Native>()) {
  native_->fd.reset(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
}

WakeUp::~WakeUp() = default;

bool WakeUp::valid() const { return native_->fd.valid(); }

void WakeUp::signal() {
  if (!valid()) return;
  const std::uint64_t one = 1;
  // A full counter (never reached by one-shot use) would only mean it is signalled already.
  [[maybe_unused]] const ssize_t written = ::write(native_->fd.get(), &one, sizeof(one));
}

void WakeUp::clear() {
  if (!valid()) return;
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(native_->fd.get(), &count, sizeof(count));
}

}  // namespace zentup::platform
