#include <windows.h>
#include <setupapi.h>
#include <devpropdef.h>

#include <string>

#include "platform/usb_sysfs.h"
#include "platform/windows_device_ids.h"
#include "platform/win32/registry_win32.h"
#include "platform/win32/utf8_text_win32.h"

namespace zentup::platform {

namespace {

constexpr const char* kUsbEnumKey = "SYSTEM\\CurrentControlSet\\Enum\\USB\\";
constexpr DWORD kPropertyBufferBytes = 512;

// DEVPKEY_Device_Parent and DEVPKEY_Device_FriendlyName.
const DEVPROPKEY kParentProperty = {
    {0x4340a6c5, 0x93fa, 0x4706, {0x97, 0x2c, 0x7b, 0x64, 0x80, 0x08, 0xa5, 0xa7}}, 8};
const DEVPROPKEY kFriendlyNameProperty = {
    {0xa45c254e, 0xdf1c, 0x4efd, {0x80, 0x20, 0x67, 0xd1, 0x46, 0xa8, 0x50, 0xe0}}, 14};

// The list of present devices of every setup class, destroyed with the object.
class PresentDevices {
 public:
  PresentDevices() : list_(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT)) {}
  ~PresentDevices() {
    if (valid()) SetupDiDestroyDeviceInfoList(list_);
  }
  PresentDevices(const PresentDevices&) = delete;
  PresentDevices& operator=(const PresentDevices&) = delete;

  bool valid() const { return list_ != INVALID_HANDLE_VALUE; }
  bool device(DWORD index, SP_DEVINFO_DATA& data) const {
    data = SP_DEVINFO_DATA{};
    data.cbSize = sizeof(data);
    return SetupDiEnumDeviceInfo(list_, index, &data) != 0;
  }
  // A text property of the device; none when it cannot be read into 512 bytes.
  std::optional<std::wstring> text(SP_DEVINFO_DATA& data, const DEVPROPKEY& key) const {
    wchar_t buffer[kPropertyBufferBytes / sizeof(wchar_t)] = {};
    DEVPROPTYPE type = 0;
    if (!SetupDiGetDevicePropertyW(list_, &data, &key, &type, reinterpret_cast<BYTE*>(buffer), sizeof(buffer),
                                   nullptr, 0) ||
        type != DEVPROP_TYPE_STRING) {
      return std::nullopt;
    }
    buffer[(sizeof(buffer) / sizeof(wchar_t)) - 1] = L'\0';
    return std::wstring(buffer);
  }

 private:
  HDEVINFO list_;
};

}  // namespace

// The USB device instance (under Enum\USB\<hardware key>) whose ParentIdPrefix begins the
// HID interface's instance id names the physical device; its subkey name without the last
// "&" part is the key. Every registry key is closed before the next is opened.
std::string usbDeviceOfHidNode(const std::string& hidPath) {
  const std::optional<HidInterfaceIds> ids = hidInterfaceIdsOf(hidPath);
  if (!ids) return {};
  const std::string hardwareKey = kUsbEnumKey + ids->hardwareKey;
  RegistryKey key;
  if (!key.open(hardwareKey)) return {};
  const std::vector<std::string> instances = key.subKeyNames();
  key.close();
  for (const std::string& instance : instances) {
    RegistryKey instanceKey;
    if (!instanceKey.open(hardwareKey + "\\" + instance)) continue;
    const std::string prefix = instanceKey.readString("ParentIdPrefix", "");
    if (ids->instanceId.rfind(prefix, 0) == 0) return parentKeyOfInstanceName(instance);
  }
  return {};
}

// A COM port is not traced to its USB device: its name alone keys it.
std::string usbDeviceOfTty(const std::string& /*ttyPath*/) { return {}; }

namespace {

// The port a friendly name such as "USB Serial Device (COM7)" names: "COM" and the digits
// after its first "COM"; empty when there are none.
std::string comPortInFriendlyName(const std::string& name) {
  const auto at = name.find("COM");
  if (at == std::string::npos) return {};
  std::string port = "COM";
  for (std::size_t i = at + 3; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i) port += name[i];
  return port.size() > 3 ? port : std::string();
}

}  // namespace

// The port in the friendly name of the first present device whose parent's instance id ends
// in the serial number.
std::string servicePortOfUsbDevice(const std::string& text) {
  if (text.size() < kShortestSerialNumber) return {};
  const PresentDevices devices;
  if (!devices.valid()) return {};
  SP_DEVINFO_DATA data{};
  for (DWORD index = 0; devices.device(index, data); ++index) {
    const std::optional<std::wstring> parent = devices.text(data, kParentProperty);
    if (!parent || !parentIdNamesSerialNumber(narrowFromWide(parent->c_str(), static_cast<int>(parent->size())), text)) {
      continue;
    }
    if (const std::optional<std::wstring> name = devices.text(data, kFriendlyNameProperty)) {
      return comPortInFriendlyName(utf8FromWide(*name));
    }
  }
  return {};
}

}  // namespace zentup::platform
