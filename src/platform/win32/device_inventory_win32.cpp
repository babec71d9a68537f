#include <windows.h>
#include <setupapi.h>
#include <devpropdef.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/device_inventory.h"
#include "platform/serial_devices.h"
#include "platform/win32/utf8_text_win32.h"
#include "platform/windows_device_ids.h"

namespace zentup::platform {

namespace {

// GUID_DEVINTERFACE_HID (hidclass.h, whose definition needs hid.lib) and GUID_DEVCLASS_PORTS.
const GUID kHidInterfaceClass = {0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};
const GUID kPortsSetupClass = {0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// DEVPKEY_Device_Parent and DEVPKEY_Device_BusReportedDeviceDesc.
const DEVPROPKEY kParentProperty = {
    {0x4340a6c5, 0x93fa, 0x4706, {0x97, 0x2c, 0x7b, 0x64, 0x80, 0x08, 0xa5, 0xa7}}, 8};
const DEVPROPKEY kBusReportedDescriptionProperty = {
    {0x540b947e, 0x8b40, 0x45bc, {0xa8, 0xa2, 0x6a, 0x0b, 0x89, 0x4c, 0xbd, 0xa2}}, 4};

// The texts of a buffer of NUL-terminated UTF-16 texts: one for REG_SZ, each of a REG_MULTI_SZ
// up to its empty one. The buffer ends in a NUL of its own.
std::vector<std::string> textsOf(const std::vector<wchar_t>& buffer) {
  std::vector<std::string> texts;
  for (std::size_t at = 0; at < buffer.size() && buffer[at] != L'\0';) {
    const std::wstring text(buffer.data() + at);
    texts.push_back(utf8FromWide(text));
    at += text.size() + 1;
  }
  return texts;
}

// A device information list, destroyed with the object.
class DeviceList {
 public:
  explicit DeviceList(HDEVINFO list) : list_(list) {}
  ~DeviceList() {
    if (valid()) SetupDiDestroyDeviceInfoList(list_);
  }
  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  bool valid() const { return list_ != INVALID_HANDLE_VALUE; }
  HDEVINFO get() const { return list_; }

  bool device(DWORD index, SP_DEVINFO_DATA& data) const {
    data = SP_DEVINFO_DATA{};
    data.cbSize = sizeof(data);
    return SetupDiEnumDeviceInfo(list_, index, &data) != 0;
  }

  // The device's instance id (USB\VID_5E7A&PID_7A73\21347B0419); none when it cannot be read.
  std::optional<std::string> instanceId(SP_DEVINFO_DATA& data) const {
    DWORD required = 0;
    SetupDiGetDeviceInstanceIdW(list_, &data, nullptr, 0, &required);
    if (required == 0) return std::nullopt;
    std::vector<wchar_t> buffer(required + 1, L'\0');
    if (!SetupDiGetDeviceInstanceIdW(list_, &data, buffer.data(), required, nullptr)) return std::nullopt;
    const std::string id = utf8FromWide(buffer.data());
    if (id.empty()) return std::nullopt;
    return id;
  }

  // The texts of a setup registry property (SPDRP_...) of the given type, REG_SZ or
  // REG_MULTI_SZ; none when the device has no such property or it cannot be read.
  std::optional<std::vector<std::string>> registryTexts(SP_DEVINFO_DATA& data, DWORD property,
                                                        DWORD expectedType) const {
    DWORD type = 0;
    DWORD required = 0;
    SetupDiGetDeviceRegistryPropertyW(list_, &data, property, &type, nullptr, 0, &required);
    if (required == 0) return std::nullopt;
    // Two NULs beyond what the system writes: a text it left unterminated still ends.
    std::vector<wchar_t> buffer((required / sizeof(wchar_t)) + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(list_, &data, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                           required, nullptr) ||
        type != expectedType) {
      return std::nullopt;
    }
    return textsOf(buffer);
  }

  // A REG_SZ setup registry property; empty when there is none.
  std::string registryText(SP_DEVINFO_DATA& data, DWORD property) const {
    const std::optional<std::vector<std::string>> texts = registryTexts(data, property, REG_SZ);
    return texts && !texts->empty() ? texts->front() : std::string();
  }

  // A text device property (DEVPKEY_...); empty when there is none.
  std::string propertyText(SP_DEVINFO_DATA& data, const DEVPROPKEY& key) const {
    DEVPROPTYPE type = 0;
    DWORD required = 0;
    SetupDiGetDevicePropertyW(list_, &data, &key, &type, nullptr, 0, &required, 0);
    if (required == 0) return {};
    std::vector<wchar_t> buffer((required / sizeof(wchar_t)) + 2, L'\0');
    if (!SetupDiGetDevicePropertyW(list_, &data, &key, &type, reinterpret_cast<BYTE*>(buffer.data()), required,
                                   nullptr, 0) ||
        type != DEVPROP_TYPE_STRING) {
      return {};
    }
    return utf8FromWide(buffer.data());
  }

 private:
  HDEVINFO list_;
};

// Any present device by its instance id: the parents on the way up from a port or a HID
// interface, and the USB device found there.
class DeviceNodes {
 public:
  DeviceNodes() : list_(SetupDiCreateDeviceInfoList(nullptr, nullptr)) {}

  std::optional<SP_DEVINFO_DATA> node(const std::string& instanceId) const {
    if (!list_.valid()) return std::nullopt;
    const std::wstring id = wideFromUtf8(instanceId);
    if (id.empty()) return std::nullopt;
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof(data);
    if (!SetupDiOpenDeviceInfoW(list_.get(), id.c_str(), nullptr, 0, &data)) return std::nullopt;
    return data;
  }

  std::string parentOf(const std::string& instanceId) const {
    std::optional<SP_DEVINFO_DATA> data = node(instanceId);
    return data ? list_.propertyText(*data, kParentProperty) : std::string();
  }

  // The device's facts: the ids and the serial number from its instance id, the rest from
  // the device's properties.
  UsbDeviceFacts usbDevice(const std::string& instanceId, const UsbDeviceInstance& ids) const {
    UsbDeviceFacts facts;
    facts.key = instanceId;
    facts.vendorId = ids.vendorId;
    facts.productId = ids.productId;
    facts.serialNumber = serialNumberOfInstancePart(ids.instance);
    if (std::optional<SP_DEVINFO_DATA> data = node(instanceId)) {
      facts.manufacturer = manufacturerOfSetupText(list_.registryText(*data, SPDRP_MFG));
      facts.product = list_.propertyText(*data, kBusReportedDescriptionProperty);
      if (facts.product.empty()) facts.product = list_.registryText(*data, SPDRP_DEVICEDESC);
    }
    return facts;
  }

 private:
  DeviceList list_;
};

// The USB devices the listed entries belong to, each once, by instance id.
class UsbDevicesMet {
 public:
  explicit UsbDevicesMet(const DeviceNodes& nodes) : nodes_(nodes) {}

  // The USB device above a device node, noted; none when there is none.
  std::optional<UsbDeviceAbove> above(const std::string& instanceId) {
    std::optional<UsbDeviceAbove> device =
        usbDeviceAbove(instanceId, [this](const std::string& id) { return nodes_.parentOf(id); });
    if (device && devices_.count(device->instanceId) == 0) {
      if (const std::optional<UsbDeviceInstance> ids = usbDeviceInstanceOf(device->instanceId)) {
        devices_.emplace(device->instanceId, nodes_.usbDevice(device->instanceId, *ids));
      }
    }
    return device;
  }

  // In the order of their keys.
  std::vector<UsbDeviceFacts> devices() const {
    std::vector<UsbDeviceFacts> list;
    for (const auto& [key, facts] : devices_) list.push_back(facts);
    return list;
  }

 private:
  const DeviceNodes& nodes_;
  std::map<std::string, UsbDeviceFacts> devices_;
};

// The device path of a device interface (\\?\hid#vid_5e7a&pid_7a73&mi_00#...), with the
// device node it belongs to; none when it cannot be read.
std::optional<std::string> interfacePath(HDEVINFO list, SP_DEVICE_INTERFACE_DATA& interface, SP_DEVINFO_DATA& data) {
  DWORD required = 0;
  SetupDiGetDeviceInterfaceDetailW(list, &interface, nullptr, 0, &required, nullptr);
  if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) return std::nullopt;
  // Room for a NUL beyond what the system writes, in storage aligned for the structure.
  std::vector<std::uint64_t> storage((required + sizeof(wchar_t) + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t), 0);
  auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  data = SP_DEVINFO_DATA{};
  data.cbSize = sizeof(data);
  if (!SetupDiGetDeviceInterfaceDetailW(list, &interface, detail, required, nullptr, &data)) return std::nullopt;
  const std::string path = utf8FromWide(detail->DevicePath);
  if (path.empty()) return std::nullopt;
  return path;
}

// Every present HID interface of a USB device that tells its collection's usage.
std::vector<HidInterfaceFacts> hidInterfaces(UsbDevicesMet& usbDevices) {
  std::vector<HidInterfaceFacts> interfaces;
  const DeviceList list(SetupDiGetClassDevsW(&kHidInterfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
  if (!list.valid()) return interfaces;
  SP_DEVICE_INTERFACE_DATA interface{};
  interface.cbSize = sizeof(interface);
  for (DWORD index = 0; SetupDiEnumDeviceInterfaces(list.get(), nullptr, &kHidInterfaceClass, index, &interface);
       ++index) {
    SP_DEVINFO_DATA data{};
    const std::optional<std::string> path = interfacePath(list.get(), interface, data);
    if (!path) continue;
    const std::optional<std::string> instanceId = list.instanceId(data);
    const std::optional<std::vector<std::string>> compatibleIds =
        list.registryTexts(data, SPDRP_COMPATIBLEIDS, REG_MULTI_SZ);
    if (!instanceId || !compatibleIds) continue;
    HidInterfaceFacts facts;
    facts.path = *path;
    for (const std::string& id : *compatibleIds) {
      if (const std::optional<HidCollectionUsage> usage = hidUsageOfCompatibleId(id)) facts.usages.push_back(usage->usage);
    }
    if (facts.usages.empty()) continue;
    const std::optional<UsbDeviceAbove> device = usbDevices.above(*instanceId);
    if (!device) continue;
    facts.usbDeviceKey = device->instanceId;
    facts.interfaceNumber = device->interfaceNumber;
    interfaces.push_back(std::move(facts));
  }
  std::sort(interfaces.begin(), interfaces.end(),
            [](const HidInterfaceFacts& a, const HidInterfaceFacts& b) { return a.path < b.path; });
  return interfaces;
}

// The "PortName" of a port's device key (COM7); empty when it cannot be read.
std::string portNameOf(HDEVINFO list, SP_DEVINFO_DATA& data) {
  const HKEY key = SetupDiOpenDevRegKey(list, &data, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  if (key == nullptr || key == reinterpret_cast<HKEY>(INVALID_HANDLE_VALUE)) return {};
  constexpr DWORD kPortNameChars = 64;
  wchar_t name[kPortNameChars + 1] = {};
  DWORD size = kPortNameChars * sizeof(wchar_t);
  DWORD type = 0;
  const LONG status = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return {};
  return utf8FromWide(name);
}

// Every present device of the Ports setup class named COM<n>, in the order of their numbers.
std::vector<SerialPortFacts> serialPorts(UsbDevicesMet& usbDevices) {
  std::vector<SerialPortFacts> ports;
  const DeviceList list(SetupDiGetClassDevsW(&kPortsSetupClass, nullptr, nullptr, DIGCF_PRESENT));
  if (!list.valid()) return ports;
  const std::vector<SerialDeviceEntry> listed = listSerialDevices();
  SP_DEVINFO_DATA data{};
  for (DWORD index = 0; list.device(index, data); ++index) {
    SerialPortFacts facts;
    facts.port = portNameOf(list.get(), data);
    const std::optional<std::string> instanceId = list.instanceId(data);
    if (!comPortNumber(facts.port) || !instanceId) continue;
    facts.description = list.registryText(data, SPDRP_FRIENDLYNAME);
    const auto entry = std::find_if(listed.begin(), listed.end(),
                                    [&](const SerialDeviceEntry& e) { return e.portPath == facts.port; });
    if (entry != listed.end()) facts.listedName = entry->name;
    if (const std::optional<UsbDeviceAbove> device = usbDevices.above(*instanceId)) {
      facts.usbDeviceKey = device->instanceId;
      facts.interfaceNumber = device->interfaceNumber;
    }
    ports.push_back(std::move(facts));
  }
  std::stable_sort(ports.begin(), ports.end(), [](const SerialPortFacts& a, const SerialPortFacts& b) {
    return comPortNumber(a.port) < comPortNumber(b.port);
  });
  return ports;
}

}  // namespace

// Reads the device setup lists only: no device is opened (CreateFile is never called).
DeviceInventory readDeviceInventory() {
  const DeviceNodes nodes;
  UsbDevicesMet usbDevices(nodes);
  DeviceInventory inventory;
  inventory.hidInterfaces = hidInterfaces(usbDevices);
  inventory.serialPorts = serialPorts(usbDevices);
  inventory.usbDevices = usbDevices.devices();
  return inventory;
}

}  // namespace zentup::platform
