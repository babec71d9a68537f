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
  // After the write: a clear that finds the flag set always finds the descriptor readable.
  native_->signalled.store(true, std::memory_order_release);
}

void WakeUp::clear() {
  if (!valid() || !native_->signalled.exchange(false, std::memory_order_acq_rel)) return;
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t read = ::read(native_->fd.get(), &count, sizeof(count));
}

}  // namespace zentup::platform
