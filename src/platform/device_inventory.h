#pragma once
// What the system's device tree says about the USB devices, serial ports and HID interfaces
// of this machine, read without opening any device node: opening a tty raises its modem
// lines, which cash drawers and printers act on.
// POSIX reads the device tree under /sys (or the folder ZENTUP_SYSFS_ROOT names) and the
// serial-device list /dev/serial/by-id (or ZENTUP_SERIAL_BY_ID)
// (posix/device_inventory_posix.cpp); Windows reads the device setup lists
// (win32/device_inventory_win32.cpp).

#include <cstdint>
#include <string>
#include <vector>

namespace zentup::platform {

struct UsbDeviceFacts {
  std::string key;  // names the device: its device-tree path (POSIX), its device instance id (Windows)
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string serialNumber;  // empty when the device reports none
  std::string manufacturer;  // empty when unknown
  std::string product;       // empty when unknown
};

struct SerialPortFacts {
  std::string port;          // what zentup's -c takes: /dev/ttyACM0, COM7
  std::string listedName;    // its name in the serial-device list (by-id entry, SERIALCOMM value); may be empty
  std::string description;   // the system's words for it (Windows: the friendly name); may be empty
  std::string usbDeviceKey;  // the key of the USB device it belongs to; empty for a port of no USB device
  int interfaceNumber = -1;  // its USB interface number; -1 when unknown
};

struct HidInterfaceFacts {
  std::string path;                  // the HID path (/dev/hidraw0, \\?\hid#...)
  std::string usbDeviceKey;          // the key of the USB device it belongs to; empty when unknown
  int interfaceNumber = -1;          // its USB interface number; -1 when unknown
  std::vector<std::uint16_t> usages; // the usage of each top-level collection, in order
};

struct DeviceInventory {
  std::vector<UsbDeviceFacts> usbDevices;        // every USB device that owns a listed port or interface
  // USB serial ports, and ports of no USB device where a real port stands behind them (POSIX:
  // a `type` other than 0, or a device without a `type`), not the phantoms of a serial driver.
  std::vector<SerialPortFacts> serialPorts;
  std::vector<HidInterfaceFacts> hidInterfaces;  // every HID interface of a USB device
};

// The machine's devices, each list in a stable order (by path or port). Entries that cannot
// be read whole are left out; a missing tree gives empty lists. Opens no device node.
DeviceInventory readDeviceInventory();

}  // namespace zentup::platform
