#pragma once
// The system's list of serial devices: every serial port the drivers have announced, with
// the name the driver gave it. Windows keeps it as the values of HARDWARE\DEVICEMAP\SERIALCOMM
// (value name, port name such as COM7); on POSIX it is the folder /dev/serial/by-id (entry
// name, the device path its link resolves to). The environment variable ZENTUP_SERIAL_BY_ID
// may name another folder.

#include <string>
#include <vector>

namespace zentup::platform {

struct SerialDeviceEntry {
  std::string name;      // the driver's name for the device
  std::string portPath;  // where to open it: a port name (Windows) or an absolute device path
};

// The entries in name order (byte-wise); entries that cannot be read are left out. Empty
// when the list does not exist or cannot be read.
std::vector<SerialDeviceEntry> listSerialDevices();

}  // namespace zentup::platform
