/*
 * Tests the Windows device inventory both against whatever the machine has and against a device
 * tree the test registers itself. expectWellFormed holds the rules every inventory must keep,
 * tying each listed port and HID interface to a listed USB device and each USB device back to at
 * least one of them. FakeDeviceTree registers nodes, parent links, properties, active interface
 * links and SERIALCOMM values, and removes all of them in its destructor, so it must outlive every
 * read that should see them. The till test builds one tree, reads the inventory once, keeps only
 * entries carrying the test's vendor ids and compares them as text lines.
 */
#include <windows.h>
#include <setupapi.h>
#include <devpropdef.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/device_inventory.h"
#include "platform/windows_device_ids.h"
#include "support/under_wine.h"

// In setupapi's import library, not in mingw-w64's header.
extern "C" DECLSPEC_IMPORT BOOL WINAPI SetupDiSetDevicePropertyW(HDEVINFO list, PSP_DEVINFO_DATA data,
                                                                 const DEVPROPKEY* key, DEVPROPTYPE type,
                                                                 const BYTE* buffer, DWORD size, DWORD flags);

namespace zentup::platform {
namespace {

// Every entry is whole: ports named COM<n> in the order of their numbers, USB devices named by
// their instance ids, each once and each the device of a listed port or interface, and every
// port or interface of a USB device pointing at one of them.
void expectWellFormed(const DeviceInventory& inventory) {
  // Keys of listed USB devices, used to check that every reference points at one of them.
  std::set<std::string> keys;
  for (const UsbDeviceFacts& device : inventory.usbDevices) {
    // insert reports false for a key already seen, so a duplicate fails here.
    EXPECT_TRUE(keys.insert(device.key).second) << device.key << " listed twice";
    // The key must parse as a USB instance id whose ids and serial match the entry's. For the till
    // test, "...\21347B0419" gives serial 21347B0419, while the generated instance part
    // "6&2A3B4C5D&0&1" gives an empty serial.
    const std::optional<UsbDeviceInstance> ids = usbDeviceInstanceOf(device.key);
    ASSERT_TRUE(ids.has_value()) << device.key;
    EXPECT_EQ(device.vendorId, ids->vendorId) << device.key;
    EXPECT_EQ(device.productId, ids->productId) << device.key;
    EXPECT_EQ(device.serialNumber, serialNumberOfInstancePart(ids->instance)) << device.key;
  }

  std::set<std::string> referred;
  for (const SerialPortFacts& port : inventory.serialPorts) {
    EXPECT_TRUE(comPortNumber(port.port).has_value()) << port.port;
    // A port with no USB device above it has interface number -1.
    if (port.usbDeviceKey.empty()) {
      EXPECT_EQ(port.interfaceNumber, -1) << port.port;
    } else {
      EXPECT_EQ(keys.count(port.usbDeviceKey), 1U) << port.port << " of " << port.usbDeviceKey;
      EXPECT_GE(port.interfaceNumber, 0) << port.port;
      referred.insert(port.usbDeviceKey);
    }
  }
  // Sorted by port number, not text: COM41, COM42, COM140, where text order would put COM140
  // first.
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

// Whatever the machine has (Wine shows few devices or none), the inventory is read from the
// device setup lists without failing.
TEST(DeviceInventoryWin32, EveryListedEntryIsWellFormed) { expectWellFormed(readDeviceInventory()); }

// Class and property keys the fake tree writes with; kParentProperty is the one node() sets to
// link a node to its parent.
const GUID kHidInterfaceClass = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
const GUID kPortsSetupClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
const GUID kHidSetupClass = {0x745a17a0, 0x74d3, 0x11d0, {0xb6, 0xfe, 0x00, 0xa0, 0xc9, 0x0f, 0x57, 0xda}};
const GUID kUsbSetupClass = {0x36fc9e60, 0xc465, 0x11cf, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const DEVPROPKEY kParentProperty = {
    {0x4340a6c5, 0x93fa, 0x4706, {0x97, 0x2c, 0x7b, 0x64, 0x80, 0x08, 0xa5, 0xa7}}, 8};
const DEVPROPKEY kBusReportedDescriptionProperty = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};
constexpr const wchar_t* kSerialComm = L"HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Keeps each wide character's value as one char, which gives the right text for ASCII.
std::string narrow(const std::wstring& text) {
  std::string result;
  for (const wchar_t c : text) result += static_cast<char>(c);
  return result;
}

// Device nodes registered in Wine's device setup lists as Windows keeps those of real devices
// (registered nodes are present there, and an interface whose Control key says "Linked" is
// active), with their parents, properties and port names, and SERIALCOMM values; all removed
// again when the object goes.
class FakeDeviceTree {
 public:
  // One list not tied to a setup class, so nodes of every class go into it.
  FakeDeviceTree() : list_(SetupDiCreateDeviceInfoList(nullptr, nullptr)) {}
  // Interface links go first, then the registered nodes while the list that holds them still
  // exists, then the list itself, then the SERIALCOMM values by the names recorded.
  ~FakeDeviceTree() {
    for (const std::wstring& key : linkKeys_) RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    for (SP_DEVINFO_DATA& data : devices_) SetupDiRemoveDevice(list_, &data);
    SetupDiDestroyDeviceInfoList(list_);
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      for (const std::wstring& name : serialCommNames_) RegDeleteValueW(key, name.c_str());
      RegCloseKey(key);
    }
  }
  // A copy would remove the same nodes and keys twice.
  FakeDeviceTree(const FakeDeviceTree&) = delete;
  FakeDeviceTree& operator=(const FakeDeviceTree&) = delete;

  // A registered node of the setup class under the parent (none when empty); its index.
  std::size_t node(const std::wstring& id, const GUID& setupClass, const std::wstring& parent = L"") {
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    EXPECT_TRUE(SetupDiCreateDeviceInfoW(list_, id.c_str(), &setupClass, nullptr, nullptr, 0, &data))
        << narrow(id) << ": " << GetLastError();
    EXPECT_TRUE(SetupDiRegisterDeviceInfo(list_, &data, 0, nullptr, nullptr, nullptr)) << narrow(id);
    devices_.push_back(data);
    // The parent is set as a device property, which is where the inventory finds a node's parent.
    if (!parent.empty()) property(devices_.size() - 1, kParentProperty, parent);
    return devices_.size() - 1;
  }
  // The size includes the terminating zero.
  void text(std::size_t node, DWORD property, const std::wstring& value) {
    EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyW(list_, &devices_[node], property,
                                                  reinterpret_cast<const BYTE*>(value.c_str()),
                                                  static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
  }
  // Builds a multi-string: each value ends in a zero and one more zero ends the list, so {"A","B"}
  // becomes A, 0, B, 0, 0, five characters and ten bytes.
  void texts(std::size_t node, DWORD property, const std::vector<std::wstring>& values) {
    std::wstring multi;
    for (const std::wstring& value : values) multi += value + L'\0';
    multi += L'\0';
    EXPECT_TRUE(SetupDiSetDeviceRegistryPropertyW(list_, &devices_[node], property,
                                                  reinterpret_cast<const BYTE*>(multi.data()),
                                                  static_cast<DWORD>(multi.size() * sizeof(wchar_t))));
  }
  void property(std::size_t node, const DEVPROPKEY& key, const std::wstring& value) {
    EXPECT_TRUE(SetupDiSetDevicePropertyW(list_, &devices_[node], &key, DEVPROP_TYPE_STRING,
                                          reinterpret_cast<const BYTE*>(value.c_str()),
                                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)), 0));
  }
  // The "PortName" of the node's device key.
  void portName(std::size_t node, const std::wstring& name) {
    // Opens or makes the node's device key, where the port's name is kept.
    const HKEY key = SetupDiCreateDevRegKeyW(list_, &devices_[node], DICS_FLAG_GLOBAL, 0, DIREG_DEV, nullptr, nullptr);
    ASSERT_NE(key, reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE));
    EXPECT_EQ(RegSetValueExW(key, L"PortName", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                             static_cast<DWORD>((name.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  // An active HID interface of the node; its path.
  std::string hidInterface(std::size_t node) {
    // The interface is created in the same list as its node, with the HID interface class.
    SP_DEVICE_INTERFACE_DATA interface{};
    interface.cbSize = sizeof(interface);
    EXPECT_TRUE(SetupDiCreateDeviceInterfaceW(list_, &devices_[node], &kHidInterfaceClass, nullptr, 0, &interface));
    // 128 eight-byte words give an aligned buffer for the variable-length detail.
    std::vector<std::uint64_t> storage(128, 0);
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
    // cbSize is the size of the fixed struct, not of the buffer.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
    if (!SetupDiGetDeviceInterfaceDetailW(list_, &interface, detail, static_cast<DWORD>(storage.size() * 8 - 8),
                                          nullptr, nullptr)) {
      ADD_FAILURE() << "no path of the interface: " << GetLastError();
      return {};
    }
    std::wstring link = detail->DevicePath;
    // The key under DeviceClasses names the interface by its path with its first four characters,
    // \\?\, written as ##?#.
    link.replace(0, 4, L"##?#");
    // The class folder is kHidInterfaceClass written as text; "#" is the subkey of an interface
    // with no reference string.
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Control\\DeviceClasses\\"
                             L"{4d1e55b2-f16f-11cf-88cb-001111000030}\\" + link + L"\\#\\Control";
    HKEY control = nullptr;
    // A volatile key is gone at the next start of the system even if the destructor never runs.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &control, nullptr),
              ERROR_SUCCESS);
    // Linked set to 1 marks the interface as active, so the inventory lists it.
    const DWORD linked = 1;
    RegSetValueExW(control, L"Linked", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&linked), sizeof(linked));
    RegCloseKey(control);
    // Recorded so the destructor deletes the key's tree.
    linkKeys_.push_back(key);
    return narrow(detail->DevicePath);
  }
  // The value's name is the device name and its data is the port, as the inventory reads
  // SERIALCOMM; the key is volatile and the name is recorded for the destructor.
  void serialCommValue(const std::wstring& name, const std::wstring& port) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(port.c_str()),
                   static_cast<DWORD>((port.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    serialCommNames_.push_back(name);
  }

 private:
  HDEVINFO list_;
  std::vector<SP_DEVINFO_DATA> devices_;
  std::vector<std::wstring> linkKeys_;
  std::vector<std::wstring> serialCommNames_;
};

// The test's nodes carry vendor ids 5E7A or 7E11, so this leaves out devices that were already
// present.
bool ours(const std::string& text) { return text.find("5E7A") != std::string::npos || text.find("7E11") != std::string::npos; }

// A till as Windows shows it: a composite handheld (two collections on interface 0, the flash
// interface, a ServicePort), a flatbed of one function without a serial number, a serial
// adapter whose driver's own bus makes the port, a built-in port, and what is left out: a
// printer port, a port without a name, a HID collection without a usage, a Bluetooth scanner.
// The inventory finds each node's USB device above it and reads only the setup lists.
TEST(DeviceInventoryWin32, ReadsATillsDeviceTreeFromTheSetupLists) {
  if (!test::underWine()) GTEST_SKIP() << "registers device nodes, which only a Wine prefix of the test's own may take";
  FakeDeviceTree tree;
  const std::wstring handheld = L"USB\\VID_5E7A&PID_7A73\\21347B0419";
  // The hub has a USB child but no port or interface of its own, so it is absent from the expected
  // devices.
  tree.node(L"USB\\VID_7E11&PID_4007\\5&11AA&0&3", kUsbSetupClass);  // a hub above the handheld
  const std::size_t handheldNode = tree.node(handheld, kUsbSetupClass, L"USB\\VID_7E11&PID_4007\\5&11AA&0&3");
  tree.text(handheldNode, SPDRP_MFG, L"Orbelan");
  // The bus-reported description becomes the product, in place of the generic device description
  // below.
  tree.property(handheldNode, kBusReportedDescriptionProperty, L"7300q LT");
  tree.text(handheldNode, SPDRP_DEVICEDESC, L"USB Composite Device");
  // An interface function (MI_00) sits between the device and its HID collections; both
  // collections report interface 0.
  const std::wstring scannerFunction = L"USB\\VID_5E7A&PID_7A73&MI_00\\6&1A2B&0&0000";
  tree.node(scannerFunction, kUsbSetupClass, handheld);
  const std::size_t collection1 =
      tree.node(L"HID\\VID_5E7A&PID_7A73&MI_00&COL01\\7&3C4D&0&0000", kHidSetupClass, scannerFunction);
  // The usage after "_U:" is what the inventory lists, 4B00 here.
  tree.texts(collection1, SPDRP_COMPATIBLEIDS, {L"HID_DEVICE_UP:FF00_U:4B00", L"HID_DEVICE"});
  const std::string collection1Path = tree.hidInterface(collection1);
  const std::size_t collection2 =
      tree.node(L"HID\\VID_5E7A&PID_7A73&MI_00&COL02\\7&3C4D&0&0001", kHidSetupClass, scannerFunction);
  tree.texts(collection2, SPDRP_COMPATIBLEIDS, {L"HID_DEVICE_UP:FF00_U:4A00", L"HID_DEVICE"});
  const std::string collection2Path = tree.hidInterface(collection2);
  const std::wstring flashFunction = L"USB\\VID_5E7A&PID_7A73&MI_01\\6&1A2B&0&0001";
  tree.node(flashFunction, kUsbSetupClass, handheld);
  const std::size_t flash = tree.node(L"HID\\VID_5E7A&PID_7A73&MI_01\\7&5E6F&0&0000", kHidSetupClass, flashFunction);
  tree.texts(flash, SPDRP_COMPATIBLEIDS, {L"HID_DEVICE_UP:FF45_U:A000", L"HID_DEVICE"});
  const std::string flashPath = tree.hidInterface(flash);
  // A Ports node directly under the composite device; its MI_02 gives interface number 2.
  const std::size_t servicePort = tree.node(L"USB\\VID_5E7A&PID_7A73&MI_02\\6&1A2B&0&0002", kPortsSetupClass, handheld);
  tree.portName(servicePort, L"COM42");
  tree.text(servicePort, SPDRP_FRIENDLYNAME, L"Orbelan ServicePort (COM42)");
  // The SERIALCOMM value's name becomes the port's listed name.
  tree.serialCommValue(L"\\Device\\ORBUSBServicePort0", L"COM42");

  // No serial number: the instance part is a generated one, and with no MI part its HID node
  // reports interface 0.
  const std::wstring flatbed = L"USB\\VID_5E7A&PID_9F10\\6&2A3B4C5D&0&1";
  const std::size_t flatbedNode = tree.node(flatbed, kUsbSetupClass);
  // The expected manufacturer is empty, so this generic text is not taken as one.
  tree.text(flatbedNode, SPDRP_MFG, L"(Standard USB Host Controller)");
  tree.text(flatbedNode, SPDRP_DEVICEDESC, L"Flatbed-90i");
  const std::size_t flatbedHid = tree.node(L"HID\\VID_5E7A&PID_9F10\\7&7A8B&0&0000", kHidSetupClass, flatbed);
  tree.texts(flatbedHid, SPDRP_COMPATIBLEIDS, {L"HID_DEVICE_UP:FF00_U:4B00", L"HID_DEVICE"});
  const std::string flatbedPath = tree.hidInterface(flatbedHid);
  // A collection whose compatible ids carry no usage is left out of the interfaces.
  const std::size_t noUsage = tree.node(L"HID\\VID_5E7A&PID_9F10&COL02\\7&7A8B&0&0001", kHidSetupClass, flatbed);
  tree.texts(noUsage, SPDRP_COMPATIBLEIDS, {L"HID_DEVICE"});
  tree.hidInterface(noUsage);

  const std::wstring adapter = L"USB\\VID_7E11&PID_0232\\7E11A9";
  const std::size_t adapterNode = tree.node(adapter, kUsbSetupClass);
  tree.text(adapterNode, SPDRP_MFG, L"Kestrel Cables");
  // The port's id is not in USB form; only its parent property ties it to the adapter, with
  // interface 0.
  const std::size_t adapterPort = tree.node(L"KESTRELBUS\\VID_7E11+PID_0232+7E11A9A\\0000", kPortsSetupClass, adapter);
  tree.portName(adapterPort, L"COM140");
  tree.serialCommValue(L"\\Device\\KestrelSerial0", L"COM140");

  // A port with no USB device: no key, interface -1, its friendly name as description and no
  // listed name.
  const std::size_t builtIn = tree.node(L"ACPI\\PNP0501\\7E11", kPortsSetupClass);
  tree.portName(builtIn, L"COM41");
  tree.text(builtIn, SPDRP_FRIENDLYNAME, L"Communications Port (COM41)");
  const std::size_t printerPort = tree.node(L"ACPI\\PNP0401\\7E11", kPortsSetupClass);
  // LPT3 is not a COM port and must not be listed.
  tree.portName(printerPort, L"LPT3");
  tree.node(L"ACPI\\PNP0501\\7E12", kPortsSetupClass);  // no port name

  // The radio's id carries 7E11, yet it is absent from the expected devices, since the only HID
  // interface under it comes through a Bluetooth node and is not listed.
  const std::wstring radio = L"USB\\VID_7E11&PID_0B7E\\5&EF&0&10";
  tree.node(radio, kUsbSetupClass);
  const std::wstring bluetooth =
      L"BTHENUM\\{00001124-0000-1000-8000-7E115E7A0B7E}_VID&00025E7A_PID&7B10\\7&34&0&A1B2_C00000000";
  tree.node(bluetooth, kHidSetupClass, radio);
  const std::size_t bluetoothHid = tree.node(
      L"HID\\{00001124-0000-1000-8000-7E115E7A0B7E}_VID&00025E7A_PID&7B10\\8&12&0&0000", kHidSetupClass, bluetooth);
  tree.texts(bluetoothHid, SPDRP_COMPATIBLEIDS, {L"HID_DEVICE_UP:FF00_U:4B00", L"HID_DEVICE"});
  tree.hidInterface(bluetoothHid);
  // Returning here still runs the tree's destructor, so nothing registered is left.
  if (HasFailure()) return;

  const DeviceInventory inventory = readDeviceInventory();
  expectWellFormed(inventory);

  std::vector<std::string> devices;
  for (const UsbDeviceFacts& device : inventory.usbDevices) {
    if (!ours(device.key)) continue;
    // "%04X:%04X" is nine characters plus the terminator.
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04X:%04X", device.vendorId, device.productId);
    devices.push_back(device.key + " " + ids + " [" + device.serialNumber + "] [" + device.manufacturer + "] [" +
                      device.product + "]");
  }
  EXPECT_EQ(devices, (std::vector<std::string>{
                         "USB\\VID_5E7A&PID_7A73\\21347B0419 5E7A:7A73 [21347B0419] [Orbelan] [7300q LT]",
                         "USB\\VID_5E7A&PID_9F10\\6&2A3B4C5D&0&1 5E7A:9F10 [] [] [Flatbed-90i]",
                         "USB\\VID_7E11&PID_0232\\7E11A9 7E11:0232 [7E11A9] [Kestrel Cables] []",
                     }));

  std::vector<std::string> ports;
  for (const SerialPortFacts& port : inventory.serialPorts) {
    // Keeps only the test's port names, since the machine may have ports of its own.
    if (port.port != "COM41" && port.port != "COM42" && port.port != "COM140") continue;
    ports.push_back(port.port + " [" + port.listedName + "] [" + port.description + "] [" + port.usbDeviceKey + "] " +
                    std::to_string(port.interfaceNumber));
  }
  EXPECT_EQ(ports, (std::vector<std::string>{
                       "COM41 [] [Communications Port (COM41)] [] -1",
                       "COM42 [\\Device\\ORBUSBServicePort0] [Orbelan ServicePort (COM42)] [" + narrow(handheld) + "] 2",
                       "COM140 [\\Device\\KestrelSerial0] [] [" + narrow(adapter) + "] 0",
                   }));
  for (const SerialPortFacts& port : inventory.serialPorts) EXPECT_NE(port.port, "LPT3");

  std::vector<std::string> interfaces;
  for (const HidInterfaceFacts& hid : inventory.hidInterfaces) {
    if (!ours(hid.usbDeviceKey)) continue;
    std::string usages;
    for (const std::uint16_t usage : hid.usages) {
      char text[8];
      // " %04X" is five characters plus the terminator.
      std::snprintf(text, sizeof text, " %04X", usage);
      usages += text;
    }
    interfaces.push_back(hid.path + " [" + hid.usbDeviceKey + "] " + std::to_string(hid.interfaceNumber) + usages);
  }
  std::vector<std::string> expected = {
      collection1Path + " [" + narrow(handheld) + "] 0 4B00",
      collection2Path + " [" + narrow(handheld) + "] 0 4A00",
      flashPath + " [" + narrow(handheld) + "] 1 A000",
      flatbedPath + " [" + narrow(flatbed) + "] 0 4B00",
  };
  // The inventory lists interfaces in path order, and the paths are known only once made, so the
  // expected lines are sorted the same way.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(interfaces, expected);
}

}  // namespace
}  // namespace zentup::platform
