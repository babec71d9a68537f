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

// The entries in the list's own order: the values' index order on Windows; on POSIX, whose
// folder has no order of its own, name order (byte-wise). Entries that cannot be read are
// left out. Empty when the list does not exist or cannot be read.
std::vector<SerialDeviceEntry> listSerialDevices();

// True when a port text is a device path to be opened as it is (POSIX: it begins with "/");
// never on Windows, where ports are named (COM3).
bool isDevicePath(const std::string& port);

// Where a port is opened. Windows: "\\.\" + the port name. POSIX: a device path as it is,
// COM<n> as the n-th built-in serial port /dev/ttyS<n-1>, any other name as /dev/<name>.
// Empty for an empty name.
std::string devicePathForPort(const std::string& portName);

}  // namespace zentup::platform
