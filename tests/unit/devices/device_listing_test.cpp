// Which of the machine's devices are scanners, what each interface is and which profiles fit
// it, decided from the device tree's facts alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/device_listing.h"

namespace zentup {
namespace {

using platform::DeviceInventory;
using platform::HidInterfaceFacts;
using platform::SerialPortFacts;
using platform::UsbDeviceFacts;
using Names = std::vector<std::string>;

// Only the first is carried by the scanners in `storeTill`; the second is in the searched list but
// on no device; the third belongs to the serial adapter.
constexpr std::uint16_t kScannerVendor = 0x5E7A;
constexpr std::uint16_t kBuiltInVendor = 0x03F0;
constexpr std::uint16_t kAdapterVendor = 0x7E11;

// The shipped profiles, in their order.
const std::vector<ProfileFacts> kProfiles = {
    {"RS232Scanner", "RS-232", 0},    {"UsbComScanner", "USB/COM", 0}, {"SingleCable", "SC/RS-232", 0},
    {"SingleCableCom", "SC-COM", 0},  {"HandheldUsb", "USB-OEM", 0x4B00}, {"FixedUsb", "USB-OEM", 0x4A00},
    {"ServicePort", "SERVICEPORT", 0}};
// Product ids mapped to model names; a scanner's `models` come from its product id, e.g. 0x7A73
// gives "7300q LT".
const std::vector<ModelProductId> kModels = {{"Flatbed-90i", 0x7F90}, {"7300q LT", 0x7A73}};

// Only key, ids and serial number are set; every other fact keeps its default.
UsbDeviceFacts usbDevice(const std::string& key, std::uint16_t vendorId, std::uint16_t productId,
                         const std::string& serialNumber = "") {
  UsbDeviceFacts usb;
  usb.key = key;
  usb.vendorId = vendorId;
  usb.productId = productId;
  usb.serialNumber = serialNumber;
  return usb;
}

// An empty USB key with interface -1 describes a port on no USB device; `listedName` is the tree's
// name for the port, empty by default.
SerialPortFacts serialPort(const std::string& port, const std::string& usbKey, int interfaceNumber,
                           const std::string& listedName = "") {
  SerialPortFacts facts;
  facts.port = port;
  facts.usbDeviceKey = usbKey;
  facts.interfaceNumber = interfaceNumber;
  facts.listedName = listedName;
  return facts;
}

// `usages` lists every HID usage the interface reports; one interface may carry several.
HidInterfaceFacts hidInterface(const std::string& path, const std::string& usbKey, int interfaceNumber,
                               std::vector<std::uint16_t> usages) {
  HidInterfaceFacts facts;
  facts.path = path;
  facts.usbDeviceKey = usbKey;
  facts.interfaceNumber = interfaceNumber;
  facts.usages = std::move(usages);
  return facts;
}

// A handheld on USB-OEM (two HID interfaces and its ServicePort, the port listed first by the
// tree), a USB/COM scanner, a printer on a USB serial adapter and a built-in port.
DeviceInventory storeTill() {
  // hidraw1 (interface 1) is deliberately listed before hidraw0 (interface 0), and ttyACM0 is
  // interface 2 of the same device, so the listing has to sort by interface number.
  DeviceInventory inventory;
  inventory.usbDevices = {usbDevice("usb/1-4", kScannerVendor, 0x7A73, "21347B0419"),
                          usbDevice("usb/1-5", kScannerVendor, 0x7F90, "F90A0001"),
                          usbDevice("usb/1-6", kAdapterVendor, 0x0232, "7E11A9")};
  inventory.serialPorts = {serialPort("/dev/ttyACM0", "usb/1-4", 2),
                           serialPort("/dev/ttyACM1", "usb/1-5", 0, "usb-Orbelan_orbelan_usbcom_F90A0001-if00"),
                           serialPort("/dev/ttyS0", "", -1), serialPort("/dev/ttyUSB0", "usb/1-6", 0)};
  inventory.hidInterfaces = {hidInterface("/dev/hidraw1", "usb/1-4", 1, {0xA000}),
                             hidInterface("/dev/hidraw0", "usb/1-4", 0, {0x4B00})};
  return inventory;
}

// A comparable projection of one listed interface; `operator==` lets `EXPECT_EQ` compare whole
// vectors of them.
struct InterfaceView {
  std::string port;
  std::string role;
  Names profiles;
  bool operator==(const InterfaceView& other) const {
    return port == other.port && role == other.role && profiles == other.profiles;
  }
};

// Lets gtest print a view in failure messages instead of raw bytes.
void PrintTo(const InterfaceView& view, std::ostream* out) {
  *out << view.port << " " << view.role << " [";
  for (const std::string& name : view.profiles) *out << name << " ";
  *out << "]";
}

// Role names come from `roleName`, so the expectations compare text, not enum values.
std::vector<InterfaceView> viewOf(const ListedScanner& scanner) {
  std::vector<InterfaceView> views;
  for (const ListedInterface& listed : scanner.interfaces) views.push_back({listed.port, roleName(listed.role), listed.profiles});
  return views;
}

// Only port paths are kept, in the listing's order.
Names otherPortsOf(const DeviceListing& listing) {
  Names ports;
  for (const OtherSerialPort& other : listing.otherSerialPorts) ports.push_back(other.port.port);
  return ports;
}

// 0x4B00 makes hidraw0 the scanner with only HandheldUsb, 0xA000 makes hidraw1 "flash" with no
// profile, and ttyACM0 fits ServicePort. They come out in interface order 0, 1, 2, not tree order.
TEST(DeviceListing, AUsbOemScannerIsOneEntryWithItsHidInterfacesAndServicePortInInterfaceOrder) {
  const DeviceListing listing = listDevices(storeTill(), {kScannerVendor, kBuiltInVendor}, kProfiles, kModels);
  ASSERT_EQ(listing.scanners.size(), 2u);
  const ListedScanner& handheld = listing.scanners[0];
  EXPECT_EQ(handheld.usb.serialNumber, "21347B0419");
  EXPECT_EQ(handheld.models, Names{"7300q LT"});
  EXPECT_EQ(viewOf(handheld), (std::vector<InterfaceView>{{"/dev/hidraw0", "scanner", {"HandheldUsb"}},
                                                         {"/dev/hidraw1", "flash", {}},
                                                         {"/dev/ttyACM0", "service-port", {"ServicePort"}}}));
  // Each interface also carries its interface kinds, here just USB-OEM.
  EXPECT_EQ(handheld.interfaces[0].kinds, Names{"USB-OEM"});
}

// A virtual port fits both profiles, listed in `kProfiles` order, and its kinds follow the same
// order.
TEST(DeviceListing, AVirtualComPortFitsTheUsbComAndSingleCableComProfiles) {
  const DeviceListing listing = listDevices(storeTill(), {kScannerVendor, kBuiltInVendor}, kProfiles, kModels);
  ASSERT_EQ(listing.scanners.size(), 2u);
  EXPECT_EQ(listing.scanners[1].models, Names{"Flatbed-90i"});
  EXPECT_EQ(viewOf(listing.scanners[1]),
            (std::vector<InterfaceView>{{"/dev/ttyACM1", "virtual-port", {"UsbComScanner", "SingleCableCom"}}}));
  EXPECT_EQ(listing.scanners[1].interfaces[0].kinds, (Names{"USB/COM", "SC-COM"}));
}

// Ports on no searched vendor's device go to `otherSerialPorts` in inventory order; USB facts are
// attached only when the port sits on a USB device.
TEST(DeviceListing, PortsOfOtherVendorsAndBuiltInPortsAreNotIdentified) {
  const DeviceListing listing = listDevices(storeTill(), {kScannerVendor, kBuiltInVendor}, kProfiles, kModels);
  EXPECT_EQ(otherPortsOf(listing), (Names{"/dev/ttyS0", "/dev/ttyUSB0"}));
  ASSERT_TRUE(listing.otherSerialPorts[1].usb.has_value());
  EXPECT_EQ(listing.otherSerialPorts[1].usb->vendorId, kAdapterVendor);
  EXPECT_FALSE(listing.otherSerialPorts[0].usb.has_value());
}

// The vendor list alone decides what counts as a scanner: with the adapter's id first, its port
// becomes a virtual port and both scanner ports drop into the other ports.
TEST(DeviceListing, AnotherVendorIdIsSearchedWhenTheSettingNamesIt) {
  const DeviceListing listing = listDevices(storeTill(), {kAdapterVendor, kBuiltInVendor}, kProfiles, kModels);
  ASSERT_EQ(listing.scanners.size(), 1u);
  EXPECT_EQ(listing.scanners[0].usb.vendorId, kAdapterVendor);
  EXPECT_EQ(viewOf(listing.scanners[0]),
            (std::vector<InterfaceView>{{"/dev/ttyUSB0", "virtual-port", {"UsbComScanner", "SingleCableCom"}}}));
  EXPECT_EQ(otherPortsOf(listing), (Names{"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyS0"}));
}

// The duplicate adapter id is dropped and first-seen order is kept, so the adapter's scanner comes
// before the two from `kScannerVendor`.
TEST(DeviceListing, VendorIdsAreSearchedInOrderAndOnce) {
  const DeviceListing listing =
      listDevices(storeTill(), {kAdapterVendor, kScannerVendor, kAdapterVendor}, kProfiles, kModels);
  EXPECT_EQ(listing.vendorIds, (std::vector<std::uint16_t>{kAdapterVendor, kScannerVendor}));
  ASSERT_EQ(listing.scanners.size(), 3u);
  EXPECT_EQ(listing.scanners[0].usb.vendorId, kAdapterVendor);
}

// One role case: whether a HID interface 0 sits on the device, its usages, the port's listed name,
// and the expected roles and first profiles in interface order.
struct RoleCase {
  const char* name;
  std::string listedName;
  bool besideHidScanner;
  std::vector<std::uint16_t> usages;
  Names roles;
  Names firstProfiles;
};

class InterfaceRoles : public ::testing::TestWithParam<RoleCase> {};

// One USB device, searched with no models, so only roles and profiles vary between cases.
TEST_P(InterfaceRoles, FollowTheListedNameTheUsageAndTheNeighbours) {
  const RoleCase& c = GetParam();
  DeviceInventory inventory;
  inventory.usbDevices = {usbDevice("usb/2-1", kScannerVendor, 0x1234)};
  if (c.besideHidScanner) inventory.hidInterfaces = {hidInterface("/dev/hidraw3", "usb/2-1", 0, c.usages)};
  // The serial port (interface 1) is added when it has a name or when there is no HID interface;
  // an unnamed port beside a HID scanner is left out.
  if (!c.listedName.empty() || !c.besideHidScanner) {
    inventory.serialPorts = {serialPort("/dev/ttyACM3", "usb/2-1", 1, c.listedName)};
  }
  const DeviceListing listing = listDevices(inventory, {kScannerVendor}, kProfiles, {});
  ASSERT_EQ(listing.scanners.size(), 1u);
  Names roles;
  Names firstProfiles;
  for (const ListedInterface& listed : listing.scanners[0].interfaces) {
    roles.push_back(roleName(listed.role));
    // "-" marks an interface that fits no profile.
    firstProfiles.push_back(listed.profiles.empty() ? "-" : listed.profiles.front());
  }
  EXPECT_EQ(roles, c.roles);
  EXPECT_EQ(firstProfiles, c.firstProfiles);
}

// The listed name decides a port's role, and an unnamed port alone is a virtual port. 0x4A00 fits
// only FixedUsb, and an unknown usage lists as "other". Two usages on one HID interface give two
// entries, scanner then flash.
INSTANTIATE_TEST_SUITE_P(
    Cases, InterfaceRoles,
    ::testing::Values(
        RoleCase{"ServicePortByItsListedName", "usb-Orbelan_Portside_ServicePort_P55-if00", false, {}, {"service-port"},
                 {"ServicePort"}},
        RoleCase{"VirtualPortByItsDriverName", "ORBUSBVirtualPort0", false, {}, {"virtual-port"}, {"UsbComScanner"}},
        RoleCase{"AnUnnamedPortAloneIsAVirtualPort", "", false, {}, {"virtual-port"}, {"UsbComScanner"}},
        RoleCase{"AFixedScannerFitsOnlyTheProfileOfItsUsage", "", true, {0x4A00}, {"scanner"}, {"FixedUsb"}},
        RoleCase{"AnotherUsageIsListedWithoutProfiles", "", true, {0x0006}, {"other"}, {"-"}},
        RoleCase{"ANamedVirtualPortBesideAHidScannerKeepsItsName", "usb-Orbelan_orbelan_usbcom_X-if01", true,
                 {0x4B00}, {"scanner", "virtual-port"}, {"HandheldUsb", "UsbComScanner"}},
        RoleCase{"OneHidInterfaceWithTwoCollections", "", true, {0x4B00, 0xA000}, {"scanner", "flash"},
                 {"HandheldUsb", "-"}}),
    [](const ::testing::TestParamInfo<RoleCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zentup
