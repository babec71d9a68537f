#include "platform/win32/wake_up_win32.h"

namespace zentup::platform {

WakeUp::WakeUp() : native_(std::make_unique<Native>()) {
  native_->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

WakeUp::~WakeUp() = default;

bool WakeUp::valid() const { return native_->event.valid(); }

void WakeUp::signal() {
  if (!valid()) return;
  SetEvent(native_->event.get());
  // After the event: a clear that finds the flag set always finds the event signalled.
  native_->signalled.store(true, std::memory_order_release);
}

void WakeUp::clear() {
  if (valid() && native_->signalled.exchange(false, std::memory_order_acq_rel)) {
    ResetEvent(native_->event.get());
  }
}

}  // namespace zentup::platform
