#pragma once
// Pure translation of a serial line and a read timing into the port's DCB and time-outs, and
// of a failed read's error into its meaning, kept apart from the port so that it can be
// checked without a device.

#include <windows.h>

#include "platform/serial_port.h"

namespace zentup::platform {

// A complete DCB, not a change of the port's current one: speed, data bits, parity and stop
// bits of the line; RTS control enabled; no flow control of any kind, DTR off, no parity
// checking, no special characters, XON/XOFF limits 0. fBinary is set, as Windows supports
// no other mode. False when a value has no DCB form (data bits other than 7 or 8, parity
// outside 0..4, stop bits other than 0 or 2, a baud rate below 1).
bool buildDeviceControlBlock(const SerialLine& line, DCB& dcb);

// Reads: a total constant of 10 ms, and, when the unit takes what is waiting, interval and
// multiplier at MAXDWORD (a read returns at once with what is there, or waits up to 10 ms
// for the first byte); 0 for both when it gathers (a read waits until its buffer is full or
// 10 ms have passed). Writes: 1 ms per byte plus 60000 ms.
COMMTIMEOUTS timeoutsFor(ReadTiming timing);

// True for the errors of a read on a port whose device is gone (a USB serial adapter or
// virtual COM port unplugged): ERROR_DEVICE_REMOVED, ERROR_DEVICE_NOT_CONNECTED, and the
// ERROR_OPERATION_ABORTED and ERROR_BAD_COMMAND a removed USB CDC port fails its reads with.
// The port's own cancel of a read is never taken for one: the read that stops is not a
// failed one.
bool meansPortGone(DWORD error);

}  // namespace zentup::platform
