/*
 * Tests the device class tree: kinds, which parameter records each class exposes, how setters act,
 * starting values, path splitting and the USB path log. Each query returns null when the class
 * lacks that record, and setters for a missing record are no-ops. Single-cable and service-port
 * devices expose one record through several queries, so the pointers compare equal and a write
 * through one shows in all. `ClassRow` tables drive the kind and capability checks over all seven
 * classes.
 */
#include "devices/device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <type_traits>

#include "device_test_support.h"

namespace zentup {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;

// A device of no known kind, as one not made by the builder would be.
class BareDevice : public Device {
 public:
  // Kind 0 is not one the builder produces, giving a device with no capabilities to check against.
  BareDevice() : Device(static_cast<DeviceKind>(0)) {}
};

// A single-cable record with fixed 19200/7/Even/2 settings; only the affixes vary between callers.
SingleCableParameters singleCable(std::uint8_t prefix, std::uint8_t suffix) {
  SingleCableParameters parameters;
  parameters.baudRate = 19200;
  parameters.parity = 2;
  parameters.stopBits = 2;
  parameters.dataBits = 7;
  parameters.prefix = prefix;
  parameters.suffix = suffix;
  return parameters;
}

// Expected kind number and one flag per query or capability for one class.
struct ClassRow {
  const char* name;
  std::function<std::unique_ptr<Device>()> make;
  int kind;
  bool rs232;
  bool serialPort;
  bool usb;
  bool serial;
  bool singleCable;
  bool servicePort;
};

// Kinds run 0 to 6 in table order. Only the service-port row carries a service-port record, and it
// is also the only serial-port kind without `takesEndingBaud`.
std::vector<ClassRow> classRows() {
  return {
      {"Device", [] { return std::make_unique<BareDevice>(); }, 0, false, false, false, false, false, false},
      {"SerialDevice", [] { return std::make_unique<SerialDevice>(SerialParameters{}); }, 1, true, true,
       false, true, false, false},
      {"UsbComDevice", [] { return std::make_unique<UsbComDevice>(); }, 2, false, true, true, true, false,
       false},
      {"SingleCableDevice", [] { return std::make_unique<SingleCableDevice>(singleCable(2, 3)); }, 3, true,
       true, false, true, true, false},
      {"UsbOemDevice", [] { return std::make_unique<UsbOemDevice>(0x4A00, true); }, 4, false, false, true,
       false, false, false},
      {"SingleCableComDevice", [] { return std::make_unique<SingleCableComDevice>(singleCable(2, 3)); }, 5,
       true, true, false, true, true, false},
      {"ServicePortDevice", [] { return std::make_unique<ServicePortDevice>(ServicePortParameters{}); }, 6,
       false, true, false, true, true, true},
  };
}

// `takesEndingBaud` must match the `rs232` column; every other check is whether the matching query
// returns a record.
TEST(DeviceClasses, KindsAndCapabilitiesFollowTheClass) {
  for (const ClassRow& row : classRows()) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<Device> device = row.make();
    EXPECT_EQ(device->kind(), row.kind);
    EXPECT_EQ(device->takesEndingBaud(), row.rs232);
    EXPECT_EQ(device->serialParameters() != nullptr, row.serialPort);
    EXPECT_EQ(device->usbIdentity() != nullptr, row.usb);
    EXPECT_EQ(device->serialParameters() != nullptr, row.serial);
    EXPECT_EQ(device->singleCableParameters() != nullptr, row.singleCable);
    EXPECT_EQ(device->servicePortParameters() != nullptr, row.servicePort);
  }
}

// Each setter is called on every class; only classes with the record take the value, the rest stay
// at 0 through null queries.
TEST(DeviceClasses, SettersWithoutTheCapabilityChangeNothing) {
  for (const ClassRow& row : classRows()) {
    SCOPED_TRACE(row.name);
    std::unique_ptr<Device> device = row.make();
    device->setUsbIdentity(0x5E7A, 0x5678);
    device->setBaudRate(57600);
    device->setServicePortBufferSize(512);
    const UsbIdentity* identity = device->usbIdentity();
    const SerialParameters* serial = device->serialParameters();
    const ServicePortParameters* servicePort = device->servicePortParameters();
    EXPECT_EQ(identity ? identity->productId : 0, row.usb ? 0x5678 : 0);
    EXPECT_EQ(serial ? serial->baudRate : 0, row.serial ? 57600 : 0);
    EXPECT_EQ(servicePort ? servicePort->bufferSize : 0, row.servicePort ? 512 : 0);
  }
}

// The two single-cable kinds are separate branches, not one derived from the other, and the
// service-port device is not a USB device.
TEST(DeviceClasses, TreeKeepsTheSingleCableKindsApart) {
  EXPECT_FALSE((std::is_base_of_v<SingleCableDevice, SingleCableComDevice>));
  EXPECT_FALSE((std::is_base_of_v<SingleCableComDevice, SingleCableDevice>));
  EXPECT_TRUE((std::is_base_of_v<UsbDevice, UsbComDevice>));
  EXPECT_TRUE((std::is_base_of_v<UsbDevice, UsbOemDevice>));
  EXPECT_FALSE((std::is_base_of_v<UsbDevice, ServicePortDevice>));
  EXPECT_TRUE(std::has_virtual_destructor_v<Device>);
}

// A fresh USB/COM device has zero ids and usage, an empty port name and path, bulk allowed, and
// 9600 8N1, with None and one stop bit both stored as 0.
TEST(UsbComDevice, StartsAt9600EightNoneOneWithBulkAllowed) {
  UsbComDevice device;
  const UsbIdentity& identity = *device.usbIdentity();
  EXPECT_EQ(identity.vendorId, 0);
  EXPECT_EQ(identity.productId, 0);
  EXPECT_EQ(identity.usage, 0);
  EXPECT_TRUE(identity.tryOemBulk);
  EXPECT_EQ(identity.portName, "");
  const SerialParameters& serial = *device.serialParameters();
  EXPECT_EQ(serial.baudRate, 9600);
  EXPECT_EQ(serial.parity, 0);
  EXPECT_EQ(serial.stopBits, 0);
  EXPECT_EQ(serial.dataBits, 8);
  EXPECT_EQ(device.pathText(), "");
}

// Usage and the bulk choice come from the constructor and survive a later `setUsbIdentity`, which
// sets only vendor and product ids.
TEST(UsbOemDevice, KeepsUsageAndBulkChoiceAndLearnsItsIdentity) {
  UsbOemDevice device(0xA000, false);
  EXPECT_EQ(device.usbIdentity()->usage, 0xA000);
  EXPECT_FALSE(device.usbIdentity()->tryOemBulk);
  device.setUsbIdentity(0x5E7A, 0x7C42);
  device.setPortName("/dev/ttyACM0");
  EXPECT_EQ(device.usbIdentity()->vendorId, 0x5E7A);
  EXPECT_EQ(device.usbIdentity()->productId, 0x7C42);
  EXPECT_EQ(device.usbIdentity()->portName, "/dev/ttyACM0");
  EXPECT_EQ(device.usbIdentity()->usage, 0xA000);
}

// The single-cable record is the serial record: same address, so serial data such as 7 data bits
// is read through either query.
TEST(SingleCableDevices, KeepTheProfileRecordWithoutBlockCheck) {
  SingleCableComDevice device(singleCable(0x02, 0x03));
  const SingleCableParameters& record = *device.singleCableParameters();
  EXPECT_EQ(record.prefix, 0x02);
  EXPECT_EQ(record.suffix, 0x03);
  EXPECT_FALSE(record.blockCheck);
  EXPECT_EQ(static_cast<const SerialParameters*>(&record), device.serialParameters());
  EXPECT_EQ(device.serialParameters()->dataBits, 7);
}

// The service-port record is, at one address, the single-cable and serial records, so one
// `setBaudRate` is seen by all three queries.
TEST(ServicePortDevice, OneRecordSeenThroughAllThreeQueries) {
  ServicePortDevice device(ServicePortParameters{});
  EXPECT_EQ(device.servicePortParameters()->bufferSize, 200000);
  EXPECT_EQ(static_cast<SerialParameters*>(device.servicePortParameters()), device.serialParameters());
  EXPECT_EQ(static_cast<SingleCableParameters*>(device.servicePortParameters()),
            device.singleCableParameters());
  device.setBaudRate(115200);
  EXPECT_EQ(device.serialParameters()->baudRate, 115200);
  EXPECT_EQ(device.singleCableParameters()->baudRate, 115200);
  EXPECT_EQ(device.servicePortParameters()->baudRate, 115200);
  device.setServicePortBufferSize(4096);
  EXPECT_EQ(device.servicePortParameters()->bufferSize, 4096);
}

// The path is split at the last '/' and the last '.', e.g. "usb-scanner.if00" gives name
// "usb-scanner" and extension ".if00". `setModel` takes the model number first, then the name.
TEST(DeviceFields, PathIsKeptWithItsPartsAndModelFieldsTogether) {
  SerialDevice device(SerialParameters{});
  device.setPath("/dev/serial/by-id/usb-scanner.if00");
  device.setName("COM1");
  device.setModel("", "HH7000");
  EXPECT_EQ(device.pathText(), "/dev/serial/by-id/usb-scanner.if00");
  EXPECT_EQ(device.pathParts().directory, "/dev/serial/by-id/");
  EXPECT_EQ(device.pathParts().name, "usb-scanner");
  EXPECT_EQ(device.pathParts().extension, ".if00");
  EXPECT_EQ(device.name(), "COM1");
  EXPECT_EQ(device.topModelNumber(), "");
  EXPECT_EQ(device.modelName(), "HH7000");
}

class UsbDevicePathLog : public test::LogFilesTest {};

// Only the two USB devices write a line, in call order, to the traffic log with an "[ info ]" tag;
// the serial device writes nothing and the summary log stays empty.
TEST_F(UsbDevicePathLog, WrittenForUsbDevicesOnly) {
  UsbOemDevice oem(0x4B00, true);
  oem.setPath("/dev/hidraw3");
  UsbComDevice com;
  com.setPath("/dev/ttyACM1");
  SerialDevice serial(SerialParameters{});
  serial.setPath("/dev/ttyS0");
  logUsbDevicePath(oem);
  logUsbDevicePath(serial);
  logUsbDevicePath(com);
  const auto lines = trafficLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], HasSubstr("[ info ] Path: /dev/hidraw3"));
  EXPECT_THAT(lines[1], EndsWith("Path: /dev/ttyACM1"));
  EXPECT_THAT(summaryLines(), ElementsAre());
}

}  // namespace
}  // namespace zentup
