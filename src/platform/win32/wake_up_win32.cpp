#include "platform/win32/wake_up_win32.h"

namespace zentup::platform {

WakeUp::WakeUp() : native_(std::make_unique<Native>()) {
  native_->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

WakeUp::~WakeUp() = default;

bool WakeUp::valid() const { return native_->event.valid(); }

void WakeUp::signal() {
  if (valid()) SetEvent(native_->event.get());
}

void WakeUp::clear() {
  if (valid()) ResetEvent(native_->event.get());
}

}  // namespace zentup::platform
