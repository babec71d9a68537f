// Kept apart: the kernel's termios2 header clashes with the C library's <termios.h>.
#include "vscanner/line_speed.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace zentup::vscanner {

int lineSpeedOf(int fd) {
  struct termios2 settings {};
  if (::ioctl(fd, TCGETS2, &settings) != 0) return 0;
  return static_cast<int>(settings.c_ospeed);
}

}  // namespace zentup::vscanner
