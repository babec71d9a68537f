#include "platform/change_counter.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>

namespace zentup::platform {

// The count is a plain 32-bit word, as a futex needs.
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);

struct ChangeCounter::Native {
  std::atomic<std::uint32_t> count{0};
  std::atomic<int> waiters{0};

  std::uint32_t* word() { return reinterpret_cast<std::uint32_t*>(&count); }
};

ChangeCounter::ChangeCounter() : native_(std::make_unique<Native>()) {}
ChangeCounter::~ChangeCounter() = default;

std::uint32_t ChangeCounter::current() const { return native_->count.load(); }

void ChangeCounter::advance() {
  // Both sequentially consistent: either this sees the waiter, or the waiter's futex sees
  // the new count and does not sleep.
  native_->count.fetch_add(1);
  if (native_->waiters.load() > 0) {
    ::syscall(SYS_futex, native_->word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
  }
}

void ChangeCounter::waitWhileAt(std::uint32_t seen, std::chrono::nanoseconds timeout) {
  if (timeout <= std::chrono::nanoseconds::zero()) return;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(timeout);
  timespec relative{};
  relative.tv_sec = static_cast<time_t>(seconds.count());
  relative.tv_nsec = static_cast<long>((timeout - seconds).count());
  native_->waiters.fetch_add(1);
  // Returns on a wake, a count other than `seen` (EAGAIN), the time-out or a signal.
  ::syscall(SYS_futex, native_->word(), FUTEX_WAIT_PRIVATE, seen, &relative, nullptr, 0);
  native_->waiters.fetch_sub(1);
}

}  // namespace zentup::platform
