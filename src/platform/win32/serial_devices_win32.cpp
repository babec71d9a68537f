/*
 * Lists the serial ports named in the registry's SERIALCOMM map, each as its value name and port
 * name, and turns a port name into a path that opens it.
 */
#include "platform/serial_devices.h"
#include "platform/win32/registry_win32.h"

namespace zentup::platform {

std::vector<SerialDeviceEntry> listSerialDevices() {
  std::vector<SerialDeviceEntry> entries;
  RegistryKey key;
  if (!key.open("HARDWARE\\DEVICEMAP\\SERIALCOMM")) return entries;
  for (auto& [name, port] : key.stringValues()) entries.push_back({std::move(name), std::move(port)});
  return entries;
}

// On this platform no name is taken as a device path; ports are named and reached through
// devicePathForPort.
bool isDevicePath(const std::string& /*port*/) { return false; }

std::string devicePathForPort(const std::string& portName) {
  if (portName.empty()) return {};
  return "\\\\.\\" + portName;
}

}  // namespace zentup::platform
