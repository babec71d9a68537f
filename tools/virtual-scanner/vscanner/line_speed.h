#pragma once
// The speed a serial port (or pseudo-terminal) is set to, in bits per second, for any rate,
// including those without a B-constant such as 14400.

namespace zentup::vscanner {

// 0 when it cannot be read.
int lineSpeedOf(int fd);

}  // namespace zentup::vscanner
