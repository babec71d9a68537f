/*
 * Maps a SerialLine to termios flags. A helper for each field turns its value into flag bits, and
 * buildLineSettings checks every field before it writes anything, so a refused line leaves the
 * caller's settings untouched.
 */
#include "platform/posix/serial_termios.h"

namespace zentup::platform {

speed_t standardSpeedOf(int baudRate) {
  switch (baudRate) {
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    // B0 serves as "no constant" here, so a rate such as 14400 is left to the custom-speed path.
    default: return B0;
  }
}

namespace {

bool dataBitsFlags(int dataBits, tcflag_t& flags) {
  switch (dataBits) {
    case 7: flags = CS7; return true;
    case 8: flags = CS8; return true;
    default: return false;
  }
}

bool parityFlags(int parity, tcflag_t& flags) {
  switch (parity) {
    case 0: flags = 0; return true;                        // none
    case 1: flags = PARENB | PARODD; return true;          // odd
    case 2: flags = PARENB; return true;                   // even
    case 3: flags = PARENB | PARODD | CMSPAR; return true;  // mark: the bit is always 1
    case 4: flags = PARENB | CMSPAR; return true;          // space: the bit is always 0
    default: return false;
  }
}

bool stopBitsFlags(int stopBits, tcflag_t& flags) {
  switch (stopBits) {
    // 0 means one stop bit because CSTOPB stays clear; a value of 1 is refused.
    case 0: flags = 0; return true;
    case 2: flags = CSTOPB; return true;
    default: return false;  // one and a half stop bits have no termios form
  }
}

}  // namespace

bool buildLineSettings(const SerialLine& line, termios& settings) {
  tcflag_t size = 0;
  tcflag_t parity = 0;
  tcflag_t stop = 0;
  if (!dataBitsFlags(line.dataBits, size) || !parityFlags(line.parity, parity) ||
      !stopBitsFlags(line.stopBits, stop) || line.baudRate < 1) {
    return false;
  }
  cfmakeraw(&settings);
  // Turns off software flow control and input parity checking, even when parity is generated on
  // output.
  settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  // Each field set below is cleared first, so bits from the port's earlier settings, such as
  // CRTSCTS or odd parity, cannot carry over.
  settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  settings.c_cflag |= CLOCAL | CREAD | size | parity | stop;
  const speed_t speed = standardSpeedOf(line.baudRate);
  if (speed != B0) {
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
  }
  return true;
}

}  // namespace zentup::platform
