#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>

#include "platform/device_inventory.h"
#include "platform/windows_device_ids.h"

namespace zentup::platform {
namespace {

// Whatever the machine has (Wine shows few devices or none), the inventory is read from the
// device setup lists and every entry it lists is whole: ports named COM<n>, USB devices named
// by their instance ids, each once, and every port or interface of a USB device pointing at one
// of them.
TEST(DeviceInventoryWin32, EveryListedEntryIsWellFormed) {
  const DeviceInventory inventory = readDeviceInventory();

  std::set<std::string> keys;
  for (const UsbDeviceFacts& device : inventory.usbDevices) {
    EXPECT_TRUE(keys.insert(device.key).second) << device.key << " listed twice";
    const std::optional<UsbDeviceInstance> ids = usbDeviceInstanceOf(device.key);
    ASSERT_TRUE(ids.has_value()) << device.key;
    EXPECT_EQ(device.vendorId, ids->vendorId) << device.key;
    EXPECT_EQ(device.productId, ids->productId) << device.key;
    EXPECT_EQ(device.serialNumber, serialNumberOfInstancePart(ids->instance)) << device.key;
  }

  std::set<std::string> referred;
  for (const SerialPortFacts& port : inventory.serialPorts) {
    EXPECT_TRUE(comPortNumber(port.port).has_value()) << port.port;
    if (port.usbDeviceKey.empty()) {
      EXPECT_EQ(port.interfaceNumber, -1) << port.port;
    } else {
      EXPECT_EQ(keys.count(port.usbDeviceKey), 1U) << port.port << " of " << port.usbDeviceKey;
      EXPECT_GE(port.interfaceNumber, 0) << port.port;
      referred.insert(port.usbDeviceKey);
    }
  }
  EXPECT_TRUE(std::is_sorted(inventory.serialPorts.begin(), inventory.serialPorts.end(),
                             [](const SerialPortFacts& a, const SerialPortFacts& b) {
                               return comPortNumber(a.port) < comPortNumber(b.port);
                             }));

  for (const HidInterfaceFacts& hid : inventory.hidInterfaces) {
    EXPECT_EQ(hid.path.rfind("\\\\?\\", 0), 0U) << hid.path;
    EXPECT_FALSE(hid.usages.empty()) << hid.path;
    EXPECT_EQ(keys.count(hid.usbDeviceKey), 1U) << hid.path << " of " << hid.usbDeviceKey;
    EXPECT_GE(hid.interfaceNumber, 0) << hid.path;
    referred.insert(hid.usbDeviceKey);
  }
  EXPECT_TRUE(std::is_sorted(inventory.hidInterfaces.begin(), inventory.hidInterfaces.end(),
                             [](const HidInterfaceFacts& a, const HidInterfaceFacts& b) { return a.path < b.path; }));

  // No USB device is listed that no entry belongs to.
  EXPECT_EQ(referred, keys);
}

}  // namespace
}  // namespace zentup::platform
