/*
 * Checks the string rules that split Windows device paths, instance ids, compatible ids, setup
 * texts and port names into their parts. Each test runs a table of inputs against the result it
 * expects, with std::nullopt or an empty string where an input names nothing. The last test walks
 * a device tree given as a map from each node to its parent. It reaches the map only through a
 * lookup function, so usbDeviceAbove is checked on composite, hub, bus-driver, Bluetooth, looping
 * and broken trees with no real device. Each loop streams the input into its failure message, so a
 * failure names its row.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "platform/windows_device_ids.h"

namespace zentup::platform {
namespace {

TEST(HidInterfaceIds, SecondPartInUpperCaseAndThirdAsItIs) {
  // The path splits on '#'. The second part, "vid_f00d&pid_0b0e&mi_00", comes back upper-cased as
  // the hardware key, and the third comes back unchanged as the instance id. The leading "\\?\hid"
  // and the trailing class GUID play no part in either.
  const auto ids = hidInterfaceIdsOf(
      "\\\\?\\hid#vid_f00d&pid_0b0e&mi_00#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");
  ASSERT_TRUE(ids.has_value());
  EXPECT_EQ(ids->hardwareKey, "VID_F00D&PID_0B0E&MI_00");
  EXPECT_EQ(ids->instanceId, "7&1a2b3c4d&0&0000");
}

// A path with no '#' at all, or with only two parts, gives nothing.
TEST(HidInterfaceIds, PathWithFewerThanThreePartsHasNone) {
  EXPECT_FALSE(hidInterfaceIdsOf("/dev/hidraw0").has_value());
  EXPECT_FALSE(hidInterfaceIdsOf("\\\\?\\hid#vid_f00d&pid_0b0e").has_value());
  // "a#b#" splits into "a", "b" and an empty third part, which is still three parts. Ids come back
  // even though the instance id is empty.
  EXPECT_TRUE(hidInterfaceIdsOf("a#b#").has_value());
}

TEST(UsbParentKey, InstanceNameLosesItsLastAmpersandPart) {
  // Only the last '&' and the text after it are cut, so "6&2f3c1b2&0&1" loses "&1". A name with no
  // '&', or an empty name, comes back unchanged.
  EXPECT_EQ(parentKeyOfInstanceName("6&2f3c1b2&0&1"), "6&2f3c1b2&0");
  EXPECT_EQ(parentKeyOfInstanceName("7300-ABC123"), "7300-ABC123");
  EXPECT_EQ(parentKeyOfInstanceName(""), "");
}

// The part of the parent's id after its last backslash must be the serial number, whole.
TEST(AssociatedPortMatch, ParentIdNamesTheSerialNumberOnlyExactly) {
  // One row: the parent's id, the serial number, and whether the parent's id must be taken to name
  // that serial number.
  struct Case {
    const char* parentId;
    const char* serialNumber;
    bool names;
  };
  // A match needs case-sensitive equality of the whole part after the last backslash, with at
  // least four characters. The last row has no backslash, so its whole id is compared, and a
  // serial number longer than 32 characters still matches.
  const Case cases[] = {
      {"USB\\VID_F00D&PID_0B0E\\7300-ABC123", "7300-ABC123", true},
      {"USB\\VID_F00D&PID_0B0E\\7300-ABC1234", "7300-ABC123", false},  // longer serial number
      {"USB\\VID_F00D&PID_0B0E\\X7300-ABC123", "7300-ABC123", false},  // serial number inside
      {"USB\\VID_F00D&PID_0B0E\\7300-abc123", "7300-ABC123", false},   // case counts
      {"USB\\VID_F00D&PID_0B0E\\7300-ABC123", "F00D", false},          // part of the hardware id
      {"USB\\VID_F00D&PID_0B0E\\ABCD", "ABCD", true},                  // four characters suffice
      {"USB\\VID_F00D&PID_0B0E\\ABC", "ABC", false},                   // three do not
      {"USB\\VID_F00D&PID_0B0E\\", "", false},                         // an empty one never
      {"A-SERIAL-WITH-MORE-THAN-THIRTY-TWO-CHARACTERS", "A-SERIAL-WITH-MORE-THAN-THIRTY-TWO-CHARACTERS", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parentIdNamesSerialNumber(c.parentId, c.serialNumber), c.names) << c.parentId << " / " << c.serialNumber;
  }
}

TEST(HidCompatibleIds, OnlyAUsagePageAndUsageOfFourHexDigitsGiveAUsage) {
  struct Case {
    const char* compatibleId;
    // An empty page marks an id that gives no usage, and then usage is not looked at.
    std::optional<unsigned> page;  // none: the id gives no usage
    unsigned usage;
  };
  // An id gives a usage only if it has the exact shape "HID_DEVICE_UP:" plus four hex digits plus
  // "_U:" plus four hex digits, in either case. For example, "HID_DEVICE_UP:FF45_U:A000" gives
  // page 0xFF45 and usage 0xA000. Three or five digits, a non-hex digit, or the fields in swapped
  // order give none.
  const Case cases[] = {
      {"HID_DEVICE_UP:FF00_U:4B00", 0xFF00, 0x4B00},
      {"HID_DEVICE_UP:FF00_U:4A00", 0xFF00, 0x4A00},
      {"HID_DEVICE_UP:FF45_U:A000", 0xFF45, 0xA000},
      {"HID_DEVICE_UP:0001_U:0006", 0x0001, 0x0006},
      {"hid_device_up:ff00_u:4b00", 0xFF00, 0x4B00},  // either case
      {"HID_DEVICE", std::nullopt, 0},
      {"HID_DEVICE_SYSTEM_KEYBOARD", std::nullopt, 0},
      {"HID_DEVICE_UP:FF00", std::nullopt, 0},          // no usage
      {"HID_DEVICE_UP:FF0_U:4B00", std::nullopt, 0},    // three digits
      {"HID_DEVICE_UP:FF00_U:4B000", std::nullopt, 0},  // five digits
      {"HID_DEVICE_UP:FF00_U:4G00", std::nullopt, 0},   // no hex digit
      {"HID_DEVICE_U:4B00_UP:FF00", std::nullopt, 0},   // fields swapped
      {"USB\\Class_03&SubClass_00", std::nullopt, 0},
      {"", std::nullopt, 0},
  };
  for (const Case& c : cases) {
    const std::optional<HidCollectionUsage> usage = hidUsageOfCompatibleId(c.compatibleId);
    // ASSERT ends the test at the first row whose presence differs, so *c.page below is only read
    // when a usage was both expected and found.
    ASSERT_EQ(usage.has_value(), c.page.has_value()) << c.compatibleId;
    if (!usage) continue;
    EXPECT_EQ(usage->usagePage, *c.page) << c.compatibleId;
    EXPECT_EQ(usage->usage, c.usage) << c.compatibleId;
  }
}

// Only the device itself, not one of its interfaces nor a node of another enumerator.
TEST(UsbDeviceInstanceIds, OnlyUsbVidAndPidWithAnInstancePartNameADevice) {
  struct Case {
    const char* instanceId;
    bool device;
    unsigned vendorId;
    unsigned productId;
    const char* instance;
  };
  // An id names a device only with exactly three backslash-separated parts: "USB", then "VID_" and
  // "PID_" with four hex digits each and nothing after them, then a non-empty instance part. The
  // instance part is kept exactly as written, as the lower-case row shows. An "&MI_" field marks
  // an interface and gives none, as do other enumerators and a root hub.
  const Case cases[] = {
      {"USB\\VID_5E7A&PID_7A73\\21347B0419", true, 0x5E7A, 0x7A73, "21347B0419"},
      {"USB\\VID_7E11&PID_0232\\6&2A3B4C5D&0&1", true, 0x7E11, 0x0232, "6&2A3B4C5D&0&1"},
      {"usb\\vid_5e7a&pid_f9a0\\7300q-lt-0419", true, 0x5E7A, 0xF9A0, "7300q-lt-0419"},
      {"USB\\VID_5E7A&PID_7A73&MI_00\\6&2A3B4C5D&0&0000", false, 0, 0, ""},  // an interface
      {"HID\\VID_5E7A&PID_7A73&MI_00&COL01\\7&1F2E3D4C&0&0000", false, 0, 0, ""},
      {"USB\\ROOT_HUB30\\4&1A2B3C4D&0&0", false, 0, 0, ""},
      {"USB\\VID_5E7A&PID_7A7\\21347B0419", false, 0, 0, ""},     // three digits
      {"USB\\VID_5E7A&PID_7A73\\", false, 0, 0, ""},              // no instance part
      {"USB\\VID_5E7A&PID_7A73", false, 0, 0, ""},
      {"USB\\VID_5E7A&PID_7A73\\2134\\7B0419", false, 0, 0, ""},  // a fourth part
      {"KESTRELBUS\\VID_7E11+PID_0232+7E11A9A\\0000", false, 0, 0, ""},
      {"", false, 0, 0, ""},
  };
  for (const Case& c : cases) {
    const std::optional<UsbDeviceInstance> device = usbDeviceInstanceOf(c.instanceId);
    ASSERT_EQ(device.has_value(), c.device) << c.instanceId;
    if (!device) continue;
    EXPECT_EQ(device->vendorId, c.vendorId) << c.instanceId;
    EXPECT_EQ(device->productId, c.productId) << c.instanceId;
    EXPECT_EQ(device->instance, c.instance) << c.instanceId;
  }
}

TEST(UsbDeviceInstanceIds, InterfaceNumberIsTheHexNumberOfMiInTheHardwareId) {
  struct Case {
    const char* instanceId;
    std::optional<int> number;
  };
  // The number comes from an "MI_" field of the second part, read as hex, so MI_0A gives 10 and
  // mi_0b gives 11. The cases show that "MI_2" with one digit, "XMI_02", and an "MI_02" in the
  // instance part all give none.
  const Case cases[] = {
      {"USB\\VID_5E7A&PID_7A73&MI_02\\6&2A3B4C5D&0&0002", 2},
      {"HID\\VID_5E7A&PID_7A73&MI_01&COL02\\7&1F2E3D4C&0&0001", 1},
      {"HID\\VID_5E7A&PID_7A73&MI_00\\7&1F2E3D4C&0&0000", 0},
      {"USB\\VID_5E7A&PID_7A73&MI_0A\\6&2A3B4C5D&0&000A", 10},    // hex
      {"usb\\vid_5e7a&pid_7a73&mi_0b\\6&2a3b4c5d&0&000b", 11},
      {"USB\\VID_5E7A&PID_7A73\\21347B0419", std::nullopt},
      {"HID\\VID_5E7A&PID_7A73\\7&1F2E3D4C&0&0000", std::nullopt},
      {"USB\\VID_5E7A&PID_7A73\\MI_02", std::nullopt},             // in the instance part
      {"USB\\VID_5E7A&PID_7A73&MI_2\\6&2A3B4C5D&0&0002", std::nullopt},
      {"USB\\VID_5E7A&PID_7A73&XMI_02\\6&2A3B4C5D&0&0002", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(interfaceNumberOfInstanceId(c.instanceId), c.number) << c.instanceId;
}

TEST(UsbDeviceInstanceIds, AnInstancePartWithAnAmpersandIsNoSerialNumber) {
  // An instance part with any '&' in it gives an empty serial number. One without an '&' comes
  // back whole, in its own case.
  EXPECT_EQ(serialNumberOfInstancePart("21347B0419"), "21347B0419");
  EXPECT_EQ(serialNumberOfInstancePart("7300q-lt-0419"), "7300q-lt-0419");
  EXPECT_EQ(serialNumberOfInstancePart("6&2A3B4C5D&0&1"), "");
  EXPECT_EQ(serialNumberOfInstancePart("A&B"), "");
  EXPECT_EQ(serialNumberOfInstancePart(""), "");
}

TEST(SetupTexts, AManufacturerInParenthesesNamesNone) {
  // Only a text that begins with '(' and ends with ')' names no manufacturer, so "Kestrel Cables
  // (UK)" is kept. A lone "(" is kept because it has no closing bracket.
  EXPECT_EQ(manufacturerOfSetupText("Orbelan"), "Orbelan");
  EXPECT_EQ(manufacturerOfSetupText("Kestrel Cables (UK)"), "Kestrel Cables (UK)");
  EXPECT_EQ(manufacturerOfSetupText("(Standard USB Host Controller)"), "");
  EXPECT_EQ(manufacturerOfSetupText("(Standard system devices)"), "");
  EXPECT_EQ(manufacturerOfSetupText("()"), "");
  EXPECT_EQ(manufacturerOfSetupText("("), "(");
  EXPECT_EQ(manufacturerOfSetupText(""), "");
}

TEST(PortNames, OnlyComAndADecimalNumberFromOneAreComPorts) {
  struct Case {
    const char* name;
    std::optional<unsigned> number;
  };
  // A name counts as a port only if it is upper-case "COM" then a decimal number of at least 1
  // with no leading zero and nothing before or after it. COM0, COM07, com3, " COM3" and COM-3 give
  // none. So does the ten-digit "COM1234567890".
  const Case cases[] = {
      {"COM1", 1u},         {"COM7", 7u},           {"COM10", 10u},         {"COM256", 256u},
      {"COM0", std::nullopt}, {"COM07", std::nullopt}, {"COM", std::nullopt}, {"com3", std::nullopt},
      {"COM3A", std::nullopt}, {" COM3", std::nullopt}, {"LPT1", std::nullopt}, {"COM-3", std::nullopt},
      {"COM1234567890", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(comPortNumber(c.name), c.number) << c.name;
}

// Device trees as Windows builds them: each node's parent, walked from a HID or port node.
TEST(UsbDeviceAboveNode, WalkStopsAtTheFirstUsbDeviceAndTakesTheFirstInterfaceNumber) {
  // Each key's parent is its value. A node that is not a key has no parent, so the last HID node
  // and the HTREE root end the walk. The A/B pair makes a loop, which the walk must leave without
  // result.
  const std::map<std::string, std::string> parents = {
      // A composite scanner: two HID collections of interface 0, a flash interface, a ServicePort.
      {"HID\\VID_5E7A&PID_7A73&MI_00&COL01\\7&1F2E&0&0000", "USB\\VID_5E7A&PID_7A73&MI_00\\6&2A3B&0&0000"},
      {"HID\\VID_5E7A&PID_7A73&MI_00&COL02\\7&1F2E&0&0001", "USB\\VID_5E7A&PID_7A73&MI_00\\6&2A3B&0&0000"},
      {"USB\\VID_5E7A&PID_7A73&MI_00\\6&2A3B&0&0000", "USB\\VID_5E7A&PID_7A73\\21347B0419"},
      {"HID\\VID_5E7A&PID_7A73&MI_01\\7&3C4D&0&0000", "USB\\VID_5E7A&PID_7A73&MI_01\\6&2A3B&0&0001"},
      {"USB\\VID_5E7A&PID_7A73&MI_01\\6&2A3B&0&0001", "USB\\VID_5E7A&PID_7A73\\21347B0419"},
      {"USB\\VID_5E7A&PID_7A73&MI_02\\6&2A3B&0&0002", "USB\\VID_5E7A&PID_7A73\\21347B0419"},
      {"USB\\VID_5E7A&PID_7A73\\21347B0419", "USB\\VID_7E11&PID_4007\\5&11AA&0&3"},  // behind a hub
      {"USB\\VID_7E11&PID_4007\\5&11AA&0&3", "USB\\ROOT_HUB30\\4&22BB&0&0"},
      {"USB\\ROOT_HUB30\\4&22BB&0&0", "PCI\\VEN_7E11&DEV_0A36\\3&11583659&0&A0"},
      {"PCI\\VEN_7E11&DEV_0A36\\3&11583659&0&A0", "ACPI\\PNP0A08\\0"},
      {"ACPI\\PNP0A08\\0", "HTREE\\ROOT\\0"},
      // A one-function scanner and a serial adapter whose port its driver's bus makes.
      {"HID\\VID_5E7A&PID_9F10\\7&5E6F&0&0000", "USB\\VID_5E7A&PID_9F10\\FB90I-0042"},
      {"USB\\VID_5E7A&PID_9F10\\FB90I-0042", "USB\\ROOT_HUB30\\4&22BB&0&0"},
      {"KESTRELBUS\\VID_7E11+PID_0232+7E11A9A\\0000", "USB\\VID_7E11&PID_0232\\7E11A9"},
      {"USB\\VID_7E11&PID_0232\\7E11A9", "USB\\ROOT_HUB30\\4&22BB&0&0"},
      // A built-in port, a Bluetooth port and keyboard, a tree that loops, a parent that cannot be read.
      {"ACPI\\PNP0501\\0", "ACPI\\PNP0A08\\0"},
      {"BTHENUM\\{00001101-0000-1000-8000-7E115E7A0B7E}_LOCALMFG&7E11\\7&AB&0&C0FFEE_C00000000", "BTH\\KESTREL_RADIO\\6&CD&0&1"},
      {"BTH\\KESTREL_RADIO\\6&CD&0&1", "USB\\VID_7E11&PID_0B7E\\5&EF&0&10"},
      {"HID\\{00001124-0000-1000-8000-7E115E7A0B7E}_VID&00027E11_PID&B33B\\8&12&0&0000",
       "BTHENUM\\{00001124-0000-1000-8000-7E115E7A0B7E}_VID&00027E11_PID&B33B\\7&34&0&A1B2_C00000000"},
      {"BTHENUM\\{00001124-0000-1000-8000-7E115E7A0B7E}_VID&00027E11_PID&B33B\\7&34&0&A1B2_C00000000",
       "BTH\\KESTREL_RADIO\\6&CD&0&1"},
      {"SWD\\LOOP\\A", "SWD\\LOOP\\B"},
      {"SWD\\LOOP\\B", "SWD\\LOOP\\A"},
  };
  // Returns an empty string for a node that is not in the map, which is how the walk is told that
  // a parent could not be read.
  const auto parentOf = [&](const std::string& node) {
    const auto found = parents.find(node);
    return found == parents.end() ? std::string() : found->second;
  };
  struct Case {
    const char* node;
    // The empty string stands for no device.
    const char* device;  // "" for none
    int interfaceNumber;
  };
  // The walk climbs from the node to the first USB device node. It takes the interface number from
  // the first "MI_" it meets on the way, or 0 if there is none. For example, the COL02 node
  // carries MI_00, so it gives the scanner's device with 0, while the MI_02 port node gives 2
  // itself. The ACPI port, the loop and the unreadable parent give none. So do the Bluetooth port
  // and keyboard, even though their radio's parent is a USB device.
  const Case cases[] = {
      {"HID\\VID_5E7A&PID_7A73&MI_00&COL01\\7&1F2E&0&0000", "USB\\VID_5E7A&PID_7A73\\21347B0419", 0},
      {"HID\\VID_5E7A&PID_7A73&MI_00&COL02\\7&1F2E&0&0001", "USB\\VID_5E7A&PID_7A73\\21347B0419", 0},
      {"HID\\VID_5E7A&PID_7A73&MI_01\\7&3C4D&0&0000", "USB\\VID_5E7A&PID_7A73\\21347B0419", 1},
      {"USB\\VID_5E7A&PID_7A73&MI_02\\6&2A3B&0&0002", "USB\\VID_5E7A&PID_7A73\\21347B0419", 2},  // the port is the interface
      {"USB\\VID_5E7A&PID_7A73\\21347B0419", "USB\\VID_5E7A&PID_7A73\\21347B0419", 0},          // the port is the device
      {"HID\\VID_5E7A&PID_9F10\\7&5E6F&0&0000", "USB\\VID_5E7A&PID_9F10\\FB90I-0042", 0},
      {"KESTRELBUS\\VID_7E11+PID_0232+7E11A9A\\0000", "USB\\VID_7E11&PID_0232\\7E11A9", 0},
      {"ACPI\\PNP0501\\0", "", -1},
      {"BTHENUM\\{00001101-0000-1000-8000-7E115E7A0B7E}_LOCALMFG&7E11\\7&AB&0&C0FFEE_C00000000", "", -1},
      {"HID\\{00001124-0000-1000-8000-7E115E7A0B7E}_VID&00027E11_PID&B33B\\8&12&0&0000", "", -1},
      {"SWD\\LOOP\\A", "", -1},
      {"HID\\VID_5E7A&PID_7A73&MI_00\\7&0&0&0000", "", -1},  // no parent to be read
      {"", "", -1},
  };
  for (const Case& c : cases) {
    const std::optional<UsbDeviceAbove> above = usbDeviceAbove(c.node, parentOf);
    // A result is expected exactly when the row names a device.
    ASSERT_EQ(above.has_value(), std::string(c.device) != "") << c.node;
    if (!above) continue;
    EXPECT_EQ(above->instanceId, c.device) << c.node;
    EXPECT_EQ(above->interfaceNumber, c.interfaceNumber) << c.node;
  }
}

}  // namespace
}  // namespace zentup::platform
