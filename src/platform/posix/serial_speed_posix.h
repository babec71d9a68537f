#pragma once
// Any baud rate, through the kernel's termios2 and BOTHER. Lives in a file of its own
// because the kernel's termios header cannot be included beside the C library's.

namespace zentup::platform {

// Sets input and output speed of the open terminal `fd` to `baudRate`; false on failure.
bool applyCustomSpeed(int fd, int baudRate);

// The output speed of the open terminal `fd` in bits per second; -1 on failure.
int readLineSpeed(int fd);

}  // namespace zentup::platform
