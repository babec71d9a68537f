/*
 * Checks the Windows translations behind the serial port without opening one. A SerialLine becomes
 * a DCB, a ReadTiming becomes COMMTIMEOUTS, and an error code becomes whether the port is gone;
 * each is compared field by field with the values the port relies on.
 */
#include <gtest/gtest.h>

#include "platform/win32/serial_settings_win32.h"

namespace zentup::platform {
namespace {

TEST(DeviceControlBlock, LineSettingsWithRtsOnAndNoFlowControl) {
  DCB dcb{};
  dcb.fOutxCtsFlow = TRUE;  // a complete block replaces whatever was there
  // XonLim, a counter rather than a flag, must also come back as zero.
  dcb.XonLim = 2048;
  ASSERT_TRUE(buildDeviceControlBlock(SerialLine{9600, 0, 0, 8}, dcb));
  EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
  EXPECT_EQ(dcb.BaudRate, 9600u);
  EXPECT_EQ(dcb.ByteSize, 8);
  EXPECT_EQ(dcb.Parity, NOPARITY);
  EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
  // RTS is held on while DTR stays off. No hardware or software flow control, parity checking,
  // error character or null stripping is left enabled.
  EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));
  EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_DISABLE));
  EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
  EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
  EXPECT_EQ(dcb.fOutX, 0u);
  EXPECT_EQ(dcb.fInX, 0u);
  EXPECT_EQ(dcb.fParity, 0u);
  EXPECT_EQ(dcb.fErrorChar, 0u);
  EXPECT_EQ(dcb.fNull, 0u);
  EXPECT_EQ(dcb.XonLim, 0);
  EXPECT_EQ(dcb.XoffLim, 0);
}

// In SerialLine the second field picks parity (1 odd, 2 even) and the third the stop bits (2 gives
// two). 14400 shows that a speed goes through as a plain number.
TEST(DeviceControlBlock, ServicePortLineAndTheSpeedWithoutTermiosConstant) {
  DCB dcb{};
  ASSERT_TRUE(buildDeviceControlBlock(SerialLine{14400, 1, 2, 7}, dcb));
  EXPECT_EQ(dcb.BaudRate, 14400u);
  EXPECT_EQ(dcb.ByteSize, 7);
  EXPECT_EQ(dcb.Parity, ODDPARITY);
  EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
  // The same block is built again, and its parity is overwritten from odd to even.
  ASSERT_TRUE(buildDeviceControlBlock(SerialLine{19200, 2, 0, 8}, dcb));
  EXPECT_EQ(dcb.Parity, EVENPARITY);
}

// Six data bits, parity 5, a stop-bit value of 1 and a speed of 0 each make the build return
// false.
TEST(DeviceControlBlock, ValuesWithoutAWindowsFormAreRefused) {
  DCB dcb{};
  EXPECT_FALSE(buildDeviceControlBlock(SerialLine{9600, 0, 0, 6}, dcb));
  EXPECT_FALSE(buildDeviceControlBlock(SerialLine{9600, 5, 0, 8}, dcb));
  EXPECT_FALSE(buildDeviceControlBlock(SerialLine{9600, 0, 1, 8}, dcb));
  EXPECT_FALSE(buildDeviceControlBlock(SerialLine{0, 0, 0, 8}, dcb));
}

// With MAXDWORD interval and multiplier and a 10 ms constant, ReadFile returns at once with
// whatever is buffered, or waits up to 10 ms for a first byte. GatherUntilFull sets only the 10 ms
// total, so a read returns when the buffer is full or the time is up. Writes get 1 ms per byte
// plus 60 s.
TEST(CommTimeouts, TakeWhatIsWaitingOrGatherWithinTenMilliseconds) {
  const COMMTIMEOUTS waiting = timeoutsFor(ReadTiming::FirstByteThenWaiting);
  EXPECT_EQ(waiting.ReadIntervalTimeout, MAXDWORD);
  EXPECT_EQ(waiting.ReadTotalTimeoutMultiplier, MAXDWORD);
  EXPECT_EQ(waiting.ReadTotalTimeoutConstant, 10u);
  EXPECT_EQ(waiting.WriteTotalTimeoutMultiplier, 1u);
  EXPECT_EQ(waiting.WriteTotalTimeoutConstant, 60000u);
  const COMMTIMEOUTS gather = timeoutsFor(ReadTiming::GatherUntilFull);
  EXPECT_EQ(gather.ReadIntervalTimeout, 0u);
  EXPECT_EQ(gather.ReadTotalTimeoutMultiplier, 0u);
  EXPECT_EQ(gather.ReadTotalTimeoutConstant, 10u);
  EXPECT_EQ(gather.WriteTotalTimeoutConstant, 60000u);
}

// ERROR_OPERATION_ABORTED and ERROR_BAD_COMMAND also count as gone. A timeout, pending I/O, a bad
// parameter or an invalid handle do not.
TEST(PortGone, OnlyTheErrorsOfARemovedDeviceMeanGone) {
  struct Case {
    DWORD error;
    bool gone;
  };
  const Case cases[] = {
      {ERROR_DEVICE_REMOVED, true},       {ERROR_DEVICE_NOT_CONNECTED, true}, {ERROR_OPERATION_ABORTED, true},
      {ERROR_BAD_COMMAND, true},          {ERROR_SUCCESS, false},             {ERROR_IO_PENDING, false},
      {ERROR_INVALID_PARAMETER, false},   {ERROR_TIMEOUT, false},             {ERROR_INVALID_HANDLE, false},
  };
  for (const Case& c : cases) EXPECT_EQ(meansPortGone(c.error), c.gone) << "error " << c.error;
}

}  // namespace
}  // namespace zentup::platform
