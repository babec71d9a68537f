#pragma once
// The hard resets that end every transfer: one command per link kind that makes the
// scanner restart into the new firmware, or back into the old one after a failure. Resets
// are best effort (the scanner may already be restarting) and no answer is read. Every
// function runs on the owner's thread of the stream, which must be open.

#include <string>

namespace zentup {

class Connection;
class DeviceStream;

// The reset of the record protocol, the one of the stream's link: "R" (then a 1000 ms pause,
// also after a failure) for RS-232, USB/COM and ServicePort; the single-cable frame of the
// reset command for the single-cable kinds; the USB-OEM reset for USB-OEM. Returns the
// failure text, empty on success; a USB-OEM failure is only logged and returns empty.
std::string recordProtocolReset(Connection& connection);

// "R", then a 1000 ms pause (also after a failure); the failure text, empty on success.
std::string serialHardReset(DeviceStream& stream);
// The single-cable frame of the reset command; the failure text, empty on success.
std::string singleCableHardReset(DeviceStream& stream);

// 00 00 00 40 00 00 00 00. A failed write is logged on both logs ("This is not necessarily
// an error.") and changes nothing else.
void usbOemHardReset(DeviceStream& stream);

// The ServicePort packet 00 1A (81 00 00 00 03 00 1A 62), announced on both logs; a failed
// write is logged on both logs and changes nothing else.
void servicePortHardReset(DeviceStream& stream);

// "Sending hard reset command." on both logs: on the summary log an empty line when asked,
// a time-stamp line, the text and an empty line; on the traffic log a line at level 1 of
// the time stamp and the text.
void announceHardReset(bool emptyLineFirst);

// A reset failure text as a plain line on the summary log and on the traffic log.
void resetFailureLines(const std::string& text);

}  // namespace zentup
