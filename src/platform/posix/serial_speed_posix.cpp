// Only the kernel's terminal definitions here: <termios.h> of the C library clashes with them.
#include <asm/ioctls.h>
#include <asm/termbits.h>

#include "platform/posix/serial_speed_posix.h"

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace zentup::platform {

// Clears the Bxxx code of both the output and the input speed (the input speed sits IBSHIFT bits
// higher) and sets BOTHER in both, so the driver takes c_ispeed and c_ospeed as plain numbers.
bool applyCustomSpeed(int fd, int baudRate) {
  if (baudRate < 1) return false;
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return false;
  settings.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  settings.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  settings.c_ispeed = static_cast<speed_t>(baudRate);
  settings.c_ospeed = static_cast<speed_t>(baudRate);
  return ioctl(fd, TCSETS2, &settings) == 0;
}

int readLineSpeed(int fd) {
  struct termios2 settings {};
  if (ioctl(fd, TCGETS2, &settings) != 0) return -1;
  // Gives the rate as a number of bits per second, whether it was set by a Bxxx constant or by
  // BOTHER.
  return static_cast<int>(settings.c_ospeed);
}

}  // namespace zentup::platform
