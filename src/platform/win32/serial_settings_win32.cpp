/*
 * Turns the program's serial line settings and read timing into the Win32 DCB and COMMTIMEOUTS a
 * port is configured with, and sorts a read's error code by whether the device has gone. Nothing
 * here opens or touches a port.
 */
#include "platform/win32/serial_settings_win32.h"

namespace zentup::platform {

namespace {
constexpr DWORD kReadWindowMs = 10;
constexpr DWORD kWriteMsPerByte = 1;
// With 1 ms per byte added, a write of n bytes may take up to n + 60000 ms; for example, 100 bytes
// allow 60100 ms.
constexpr DWORD kWriteBoundMs = 60000;
}  // namespace

bool buildDeviceControlBlock(const SerialLine& line, DCB& dcb) {
  // stopBits holds the DCB code rather than a count, so 1 (one and a half stop bits) is refused
  // along with every other value.
  if ((line.dataBits != 7 && line.dataBits != 8) || line.parity < 0 || line.parity > 4 ||
      (line.stopBits != 0 && line.stopBits != 2) || line.baudRate < 1) {
    return false;
  }
  dcb = DCB{};
  // Windows reads DCBlength to know which DCB layout it was given.
  dcb.DCBlength = sizeof(DCB);
  dcb.BaudRate = static_cast<DWORD>(line.baudRate);
  dcb.fBinary = TRUE;
  dcb.fRtsControl = RTS_CONTROL_ENABLE;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.ByteSize = static_cast<BYTE>(line.dataBits);
  dcb.Parity = static_cast<BYTE>(line.parity);      // NOPARITY 0, ODDPARITY 1, EVENPARITY 2, MARK 3, SPACE 4
  dcb.StopBits = static_cast<BYTE>(line.stopBits);  // ONESTOPBIT 0, TWOSTOPBITS 2
  return true;
}

COMMTIMEOUTS timeoutsFor(ReadTiming timing) {
  COMMTIMEOUTS timeouts{};
  // Any timing other than FirstByteThenWaiting gets the gathering settings.
  const bool takeWaiting = timing == ReadTiming::FirstByteThenWaiting;
  timeouts.ReadIntervalTimeout = takeWaiting ? MAXDWORD : 0;
  timeouts.ReadTotalTimeoutMultiplier = takeWaiting ? MAXDWORD : 0;
  timeouts.ReadTotalTimeoutConstant = kReadWindowMs;
  timeouts.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
  timeouts.WriteTotalTimeoutConstant = kWriteBoundMs;
  return timeouts;
}

bool meansPortGone(DWORD error) {
  switch (error) {
    case ERROR_DEVICE_REMOVED:
    case ERROR_DEVICE_NOT_CONNECTED:
    case ERROR_OPERATION_ABORTED:
    case ERROR_BAD_COMMAND:
      return true;
    default:
      return false;
  }
}

}  // namespace zentup::platform
