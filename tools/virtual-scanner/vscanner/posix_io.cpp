/*
 * Implements descriptor ownership, the eventfd wake-up and non-blocking writes for the links, on
 * top of plain POSIX calls.
 */
#include "vscanner/posix_io.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zentup::vscanner {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // reset() closes the descriptor this object held before taking over the other's.
  if (this != &other) reset(other.release());
  return *this;
}

int UniqueFd::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

// The eventfd is made non-blocking so that signal() cannot stall. If eventfd fails, fd_ holds -1,
// which valid() reports.
Wakeup::Wakeup() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

void Wakeup::signal() {
  const std::uint64_t one = 1;
  // The result is dropped on purpose. Adding 1 to the counter is only there to make the descriptor
  // readable for poll.
  [[maybe_unused]] const ssize_t written = ::write(fd_.get(), &one, sizeof one);
}

bool makeNonBlocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

long writeAvailable(int fd, const std::uint8_t* data, std::size_t size, bool socket) {
  while (true) {
    // MSG_DONTWAIT makes a socket write non-blocking by itself. A non-socket descriptor relies on
    // O_NONBLOCK having been set.
    const ssize_t written = socket ? ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT) : ::write(fd, data, size);
    if (written >= 0) return static_cast<long>(written);
    if (errno == EINTR) continue;
    // Would-block is reported as 0 bytes taken, so callers keep their data and try again later.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

std::string errnoText() { return std::strerror(errno); }

}  // namespace zentup::vscanner
