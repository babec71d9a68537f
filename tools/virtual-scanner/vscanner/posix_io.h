#pragma once
// Small POSIX building blocks of the virtual scanner's links: an owned descriptor, a wake-up
// descriptor that stops a poll loop, and writes that never raise SIGPIPE.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/bytes.h"

namespace zentup::vscanner {

// A file descriptor closed by its destructor; move-only.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// An eventfd that a poll loop watches: signal() from any thread wakes the loop up.
class Wakeup {
 public:
  Wakeup();
  bool valid() const { return fd_.valid(); }
  int fd() const { return fd_.get(); }
  void signal();

 private:
  UniqueFd fd_;
};

// Sets O_NONBLOCK; false on failure.
bool makeNonBlocking(int fd);

// Writes as much as the descriptor takes now; returns the count (0 when it would block), or
// -1 when the other side is gone or another error occurred. Sockets get MSG_NOSIGNAL.
long writeAvailable(int fd, const std::uint8_t* data, std::size_t size, bool socket);

// The text of the current errno.
std::string errnoText();

}  // namespace zentup::vscanner
