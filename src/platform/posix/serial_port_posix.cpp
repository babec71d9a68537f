#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "platform/posix/serial_speed_posix.h"
#include "platform/posix/serial_termios.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/wake_up_posix.h"
#include "platform/serial_port.h"

namespace zentup::platform {

struct SerialPort::Native {
  UniqueFd fd;
  ReadTiming timing = ReadTiming::FirstByteThenWaiting;
};

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kReadWindow{10};
constexpr std::chrono::milliseconds kWriteBound{60000};

// Whole milliseconds left until the deadline, rounded up so that a wait never ends early.
int millisecondsUntil(Clock::time_point deadline) {
  const auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// A pseudo-terminal carries 8 data bits without parity whatever it is told; the C library
// reports that as EINVAL after the settings were applied. Such a port is still usable.
bool isPseudoTerminal(int fd) {
  const char* name = ttyname(fd);
  return name != nullptr && std::strncmp(name, "/dev/pts/", 9) == 0;
}

// 0 on success, else the error number of the failing step.
int applyLine(int fd, const SerialLine& line) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return errno;
  if (!buildLineSettings(line, settings)) return EINVAL;
  if (tcsetattr(fd, TCSANOW, &settings) != 0 && !(errno == EINVAL && isPseudoTerminal(fd))) return errno;
  if (standardSpeedOf(line.baudRate) == B0 && !applyCustomSpeed(fd, line.baudRate)) {
    return errno != 0 ? errno : EINVAL;
  }
  return 0;
}

// Reads never block in the driver: poll decides how long a read unit waits.
int applyReadTimeouts(int fd) {
  termios settings{};
  if (tcgetattr(fd, &settings) != 0) return errno;
  settings.c_cc[VMIN] = 0;
  settings.c_cc[VTIME] = 0;
  if (tcsetattr(fd, TCSANOW, &settings) != 0) return errno;
  return 0;
}

// RTS on, DTR off. Lines a port does not have (a pseudo-terminal has none) are no error.
void setModemLines(int fd) {
  int rts = TIOCM_RTS;
  int dtr = TIOCM_DTR;
  ioctl(fd, TIOCMBIS, &rts);
  ioctl(fd, TIOCMBIC, &dtr);
}

bool isBusyError(int error) { return error == EBUSY || error == EWOULDBLOCK; }

// No other opening gets the port now: the flock stops every process that asks for it (root
// too), TIOCEXCL every further open by another user.
int takeExclusively(int fd) {
  int locked = -1;
  do {
    locked = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) return errno;
  if (ioctl(fd, TIOCEXCL) != 0) return errno;
  return 0;
}

// On a pseudo-terminal the exclusive flag outlives the close and would refuse the next opening
// of an unprivileged user, this run's own included: it is cleared first.
void closeExclusive(UniqueFd& fd) {
  if (!fd.valid()) return;
  ioctl(fd.get(), TIOCNXCL);
  fd.reset();
}

enum class Ready { Device, Stop, Timeout, Failed, Gone };

// Bytes waiting come first, even beside a hang-up: a tty that hung up reports POLLIN too, and
// its read then ends the file.
Ready waitForInput(int device, int stop, int timeoutMs) {
  pollfd watched[2] = {{device, POLLIN, 0}, {stop, POLLIN, 0}};
  const int count = poll(watched, 2, timeoutMs);
  if (count < 0) return errno == EINTR ? Ready::Timeout : Ready::Failed;
  if (count == 0) return Ready::Timeout;
  if (watched[1].revents != 0) return Ready::Stop;
  if ((watched[0].revents & POLLIN) != 0) return Ready::Device;
  return Ready::Gone;  // POLLERR, POLLHUP or POLLNVAL alone
}

// The read errors of a tty that hung up (EIO: also the other side of a pseudo-terminal
// closed) or whose device was removed.
bool meansGone(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

SerialReadResult bytesRead(std::size_t count) { return {SerialReadStatus::Read, count, 0}; }

// The end of a unit at a hang-up: the bytes it read before are given first.
SerialReadResult goneAfter(std::size_t count, int error) {
  if (count > 0) return bytesRead(count);
  return {SerialReadStatus::Gone, 0, error};
}

// Waits out the rest of a read window on the stop descriptor alone.
void waitOut(int stop, Clock::time_point deadline) {
  pollfd watched{stop, POLLIN, 0};
  poll(&watched, 1, millisecondsUntil(deadline));
}

}  // namespace

SerialPort::SerialPort() : native_(std::make_unique<Native>()) {}
SerialPort::~SerialPort() = default;
SerialPort::SerialPort(SerialPort&&) noexcept = default;
SerialPort& SerialPort::operator=(SerialPort&&) noexcept = default;

SerialOpenResult SerialPort::open(const std::string& path, const SerialLine& line,
                                  ReadTiming timing) {
  close();
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return {isBusyError(errno) ? SerialOpenStatus::Busy : SerialOpenStatus::OpenFailed, errno};
  if (const int error = takeExclusively(fd.get()); error != 0) {
    if (isBusyError(error)) return {SerialOpenStatus::Busy, error};
    // A port that takes no flock or no exclusive flag is still used, as before.
  }
  if (const int error = applyLine(fd.get(), line); error != 0) {
    closeExclusive(fd);
    return {SerialOpenStatus::SettingsFailed, error};
  }
  if (const int error = applyReadTimeouts(fd.get()); error != 0) {
    closeExclusive(fd);
    return {SerialOpenStatus::TimeoutsFailed, error};
  }
  setModemLines(fd.get());
  tcflush(fd.get(), TCIOFLUSH);
  native_->fd = std::move(fd);
  native_->timing = timing;
  return {SerialOpenStatus::Opened, 0};
}

bool SerialPort::isOpen() const { return native_ && native_->fd.valid(); }

void SerialPort::close() {
  if (native_) closeExclusive(native_->fd);
}

SerialWriteResult SerialPort::write(const std::uint8_t* data, std::size_t count) {
  if (!isOpen()) return {SerialWriteStatus::CouldNotStart, 0, EBADF};
  const int fd = native_->fd.get();
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(static_cast<long long>(count)) + kWriteBound;
  std::size_t written = 0;
  bool started = false;
  while (written < count) {
    const ssize_t result = ::write(fd, data + written, count - written);
    if (result > 0) {
      written += static_cast<std::size_t>(result);
      started = true;
      continue;
    }
    if (result < 0 && errno == EINTR) continue;
    if (result < 0 && errno == EAGAIN) {
      started = true;
      const int left = millisecondsUntil(deadline);
      if (left == 0) return {SerialWriteStatus::TimedOut, written, ETIMEDOUT};
      pollfd watched{fd, POLLOUT, 0};
      if (poll(&watched, 1, left) < 0 && errno != EINTR) {
        return {SerialWriteStatus::NotCompleted, written, errno};
      }
      if ((watched.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0 &&
          (watched.revents & POLLOUT) == 0) {
        return {SerialWriteStatus::NotCompleted, written, EIO};
      }
      continue;
    }
    const int error = result < 0 ? errno : EIO;
    return {started ? SerialWriteStatus::NotCompleted : SerialWriteStatus::CouldNotStart,
            written, error};
  }
  return {SerialWriteStatus::Written, written, 0};
}

std::size_t SerialPort::discardWaiting() {
  if (!isOpen()) return 0;
  std::uint8_t discarded[256];
  std::size_t count = 0;
  for (;;) {
    const ssize_t result = ::read(native_->fd.get(), discarded, sizeof discarded);
    if (result > 0) {
      count += static_cast<std::size_t>(result);
      continue;
    }
    if (result < 0 && errno == EINTR) continue;
    return count;  // nothing more waiting (EAGAIN), a hang-up or an error
  }
}

SerialReadResult SerialPort::readUnit(std::uint8_t* buffer, std::size_t capacity, const WakeUp& stop,
                                      int firstByteTimeoutMs) {
  const int wake = stop.native().fd.get();
  if (!isOpen() || capacity == 0) {
    waitOut(wake, Clock::now() + kReadWindow);
    return {};
  }
  const int device = native_->fd.get();
  // An idle link costs nothing: the reader's wait for the first byte has no time limit and
  // ends when a byte arrives or the reader is stopped. A unit that would have timed out empty
  // gives no chunk, so the chunks are those of a 10 ms first-byte window.
  const Ready first = waitForInput(device, wake, firstByteTimeoutMs < 0 ? -1 : firstByteTimeoutMs);
  if (first == Ready::Stop || first == Ready::Timeout) return {};
  if (first == Ready::Gone) return goneAfter(0, 0);
  const auto deadline = Clock::now() + kReadWindow;
  if (first == Ready::Failed) {
    waitOut(wake, deadline);
    return {};
  }
  const bool gather = native_->timing == ReadTiming::GatherUntilFull;
  std::size_t got = 0;
  Ready ready = first;
  while (true) {
    if (ready == Ready::Stop || ready == Ready::Timeout) return bytesRead(got);
    if (ready == Ready::Gone) return goneAfter(got, 0);
    if (ready == Ready::Failed) {
      waitOut(wake, deadline);
      return bytesRead(got);
    }
    const ssize_t result = ::read(device, buffer + got, capacity - got);
    if (result > 0) {
      got += static_cast<std::size_t>(result);
      if (!gather || got == capacity) return bytesRead(got);
    } else if (result == 0) {
      return goneAfter(got, 0);  // the end of the file after POLLIN: a hang-up
    } else if (meansGone(errno)) {
      return goneAfter(got, errno);
    } else if (errno != EAGAIN && errno != EINTR) {
      waitOut(wake, deadline);  // a read error that may pass
      return bytesRead(got);
    }
    ready = waitForInput(device, wake, millisecondsUntil(deadline));
  }
}

}  // namespace zentup::platform
