#pragma once
// Pure translation of a serial line into termios settings, kept apart from the port so
// that it can be checked without a device.

#include <termios.h>

#include "platform/serial_port.h"

namespace zentup::platform {

// The Bxxx constant of a baud rate, or B0 when termios has none (14400 is one of those).
speed_t standardSpeedOf(int baudRate);

// Turns `settings` into the raw settings of the line: cfmakeraw, CLOCAL | CREAD, no flow
// control, data bits, parity (mark and space through CMSPAR), stop bits and, when it has
// a Bxxx constant, the speed. A speed without one is left for applyCustomSpeed. False when
// a value has no termios form (data bits other than 7 or 8, parity outside 0..4, stop bits
// other than 0 or 2, a baud rate below 1).
bool buildLineSettings(const SerialLine& line, termios& settings);

}  // namespace zentup::platform
