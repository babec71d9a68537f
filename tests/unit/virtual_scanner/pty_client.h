#pragma once
// The program's side of a virtual scanner's pseudo-terminal, for tests: opens the port raw,
// writes requests and waits (with poll, never spinning) for answer bytes.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/bytes.h"

namespace zentup::vscanner::test {

class PtyClient {
 public:
  explicit PtyClient(const std::string& path, speed_t speed = B9600)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    if (fd_ < 0) return;
    termios settings{};
    ::tcgetattr(fd_, &settings);
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, speed);
    ::cfsetospeed(&settings, speed);
    ::tcsetattr(fd_, TCSANOW, &settings);
    ::tcflush(fd_, TCIOFLUSH);
  }
  ~PtyClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  PtyClient(const PtyClient&) = delete;
  PtyClient& operator=(const PtyClient&) = delete;

  bool isOpen() const { return fd_ >= 0; }

  // Writes all of `bytes`, waiting (at most two seconds in all) while the terminal is full.
  bool write(const Bytes& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t written = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (written > 0) {
        done += static_cast<std::size_t>(written);
        continue;
      }
      if (written < 0 && errno != EAGAIN && errno != EINTR) return false;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd writable{fd_, POLLOUT, 0};
      if (left.count() <= 0 || ::poll(&writable, 1, static_cast<int>(left.count())) < 0) return false;
    }
    return true;
  }

  // Waits up to `timeout` for the port to hang up (the scanner's side closed): true when it
  // did. Bytes that come meanwhile are read and dropped.
  bool waitForHangUp(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
      if ((readable.revents & (POLLHUP | POLLERR)) != 0) return true;
      std::uint8_t buffer[256];
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got == 0 || (got < 0 && errno == EIO)) return true;
    }
  }

  // Collects bytes until they end with `tail` or `timeout` has passed.
  Bytes readUntilEndsWith(const Bytes& tail, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes received;
    while (received.size() < tail.size() || !std::equal(tail.rbegin(), tail.rend(), received.rbegin())) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      const Bytes more = read(1, std::max(left, std::chrono::milliseconds(0)));
      if (more.empty()) break;
      received.insert(received.end(), more.begin(), more.end());
    }
    return received;
  }

  // Collects bytes until `count` have arrived or `timeout` has passed.
  Bytes read(std::size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    Bytes received;
    while (received.size() < count) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd readable{fd_, POLLIN, 0};
      if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
      std::uint8_t buffer[256];
      const ssize_t got = ::read(fd_, buffer, std::min(sizeof buffer, count - received.size()));
      if (got <= 0 && (readable.revents & (POLLHUP | POLLERR)) != 0) break;
      if (got > 0) received.insert(received.end(), buffer, buffer + got);
    }
    return received;
  }

 private:
  int fd_ = -1;
};

}  // namespace zentup::vscanner::test
