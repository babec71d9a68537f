/*
 * Tests the Windows host layer against the live system and registry: the executable path and fixed
 * data folder, path splitting and joining, the configuration folder setting, the operating system
 * name read from the version key, the USB device behind a HID node, and the serial device list.
 * RegistryScratch writes the values a test needs under HKEY_LOCAL_MACHINE and undoes every change
 * when it is destroyed, so each registry test holds one on its stack for its whole body. A key it
 * cannot create or open is reported as a test failure and the write is skipped.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/host_environment.h"
#include "devices/device_builder.h"
#include "platform/host.h"
#include "platform/paths.h"
#include "platform/serial_devices.h"
#include "platform/usb_sysfs.h"

namespace zentup::platform {
namespace {

// Values written under HKEY_LOCAL_MACHINE for one test; each key created here is deleted
// again, and each value replaced in an existing key gets its old data back.
class RegistryScratch {
 public:
  // Undo runs newest first. Value restores therefore run before the deletion of a key this object
  // created, and a value set twice ends with its oldest saved data.
  ~RegistryScratch() {
    for (auto it = restores_.rbegin(); it != restores_.rend(); ++it) (*it)();
  }
  void setString(const std::string& subkey, const std::string& name, const std::string& value) {
    set(subkey, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1));
  }
  void setDword(const std::string& subkey, const std::string& name, DWORD value) {
    set(subkey, name, REG_DWORD, &value, sizeof(value));
  }
  // The old value is saved before it is deleted so the destructor can put it back. Because open
  // creates missing keys, removing a value from an absent key leaves an empty key, and that key is
  // scheduled for deletion.
  void removeValue(const std::string& subkey, const std::string& name) {
    HKEY key = open(subkey);
    if (key == nullptr) return;
    remember(subkey, name, key);
    RegDeleteValueA(key, name.c_str());
    RegCloseKey(key);
  }

 private:
  // Only a key this call newly created is scheduled for deletion, with its whole tree. An existing
  // key is left in place and only its changed values are undone.
  HKEY open(const std::string& subkey) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
      ADD_FAILURE() << "cannot create " << subkey;
      return nullptr;
    }
    if (disposition == REG_CREATED_NEW_KEY) {
      restores_.push_back([subkey] { RegDeleteTreeA(HKEY_LOCAL_MACHINE, subkey.c_str()); });
    }
    return key;
  }
  // The current type and bytes are read into a 1024-byte buffer. When the query does not succeed,
  // the value is taken as absent, and the undo deletes whatever the test wrote.
  void remember(const std::string& subkey, const std::string& name, HKEY key) {
    DWORD type = 0;
    BYTE data[1024];
    DWORD size = sizeof(data);
    if (RegQueryValueExA(key, name.c_str(), nullptr, &type, data, &size) == ERROR_SUCCESS) {
      const std::string saved(reinterpret_cast<char*>(data), size);
      restores_.push_back([subkey, name, type, saved] {
        HKEY again = nullptr;
        // The key is opened again by name, because the handle was closed after the write. If the
        // key is gone by then, there is nothing to restore into.
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_SET_VALUE, &again) != ERROR_SUCCESS) return;
        RegSetValueExA(again, name.c_str(), 0, type, reinterpret_cast<const BYTE*>(saved.data()),
                       static_cast<DWORD>(saved.size()));
        RegCloseKey(again);
      });
    } else {
      restores_.push_back([subkey, name] {
        HKEY again = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_SET_VALUE, &again) != ERROR_SUCCESS) return;
        RegDeleteValueA(again, name.c_str());
        RegCloseKey(again);
      });
    }
  }
  // The value is remembered before it is written, so the saved copy is the value as it was before
  // this test touched it.
  void set(const std::string& subkey, const std::string& name, DWORD type, const void* data, DWORD size) {
    HKEY key = open(subkey);
    if (key == nullptr) return;
    remember(subkey, name, key);
    RegSetValueExA(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    RegCloseKey(key);
  }

  std::vector<std::function<void()>> restores_;
};

constexpr const char* kVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";

TEST(WindowsHost, ExecutableAndFolders) {
  EXPECT_EQ(pathSeparator(), '\\');
  const std::string executable = executablePath();
  // A full path starting with a drive letter, such as "C:\...", has ":\" at positions 1 and 2.
  EXPECT_EQ(executable.substr(1, 2), ":\\") << executable;
  EXPECT_EQ(upperExtensionOf(executable), ".EXE");
  EXPECT_EQ(fixedDataFolder(), "C:\\ProgramData\\Orbelan\\zentup");
}

// The C library's split: drive, folders with either separator, the last dot.
TEST(WindowsPaths, SplitAsTheCLibrarySplits) {
  struct Case {
    const char* path;
    PathParts parts;
  };
  // A UNC path has an empty drive. Only the last dot starts the extension, so "a.b.S37" splits
  // into name "a.b" and extension ".S37". A last part with no dot, like "bin", is all name.
  const Case cases[] = {
      {"C:\\cfg\\properties.json", {"C:", "\\cfg\\", "properties", ".json"}},
      {"C:/logs/orblog.txt", {"C:", "/logs/", "orblog", ".txt"}},
      {"\\\\server\\share\\a.b.S37", {"", "\\\\server\\share\\", "a.b", ".S37"}},
      {"payload", {"", "", "payload", ""}},
      {"X:\\app\\bin", {"X:", "\\app\\", "bin", ""}},
  };
  for (const Case& c : cases) {
    const PathParts parts = splitPath(c.path);
    EXPECT_EQ(parts.drive, c.parts.drive) << c.path;
    EXPECT_EQ(parts.directory, c.parts.directory) << c.path;
    EXPECT_EQ(parts.name, c.parts.name) << c.path;
    EXPECT_EQ(parts.extension, c.parts.extension) << c.path;
  }
  // The parent folder keeps its trailing separator. The join yields exactly one separator whether
  // both sides bring one or neither does.
  EXPECT_EQ(parentFolderOf("C:\\A\\B"), "C:\\A\\");
  EXPECT_EQ(joinPath("C:\\cfg\\", "\\a.json"), "C:\\cfg\\a.json");
  EXPECT_EQ(joinPath("C:\\cfg", "a.json"), "C:\\cfg\\a.json");
}

TEST(WindowsRegistry, ConfigurationFolderSettingFromTheMachineKey) {
  RegistryScratch registry;
  // The value is removed first, so the empty result is what a missing setting gives. The
  // destructor restores any real setting afterwards.
  registry.removeValue("SOFTWARE\\ORBELAN", "zentup_config_folder");
  EXPECT_EQ(configFolderSetting(), "");
  registry.setString("SOFTWARE\\ORBELAN", "zentup_config_folder", "D:\\zentup\\Configuration");
  EXPECT_EQ(configFolderSetting(), "D:\\zentup\\Configuration");
}

TEST(WindowsRegistry, OperatingSystemFromTheVersionNumbersOrTheVersionText) {
  RegistryScratch registry;
  // With a major version number present, the build number decides: 22000 gives Windows 11, 21999
  // gives Windows 10, and a build that is not a number also gives Windows 10.
  registry.setDword(kVersionKey, "CurrentMajorVersionNumber", 10);
  registry.setDword(kVersionKey, "CurrentMinorVersionNumber", 0);
  registry.setString(kVersionKey, "CurrentBuildNumber", "22000");
  EXPECT_EQ(operatingSystemText(), "Windows 11");
  registry.setString(kVersionKey, "CurrentBuildNumber", "21999");
  EXPECT_EQ(operatingSystemText(), "Windows 10");
  registry.setString(kVersionKey, "CurrentBuildNumber", "not a build");
  EXPECT_EQ(operatingSystemText(), "Windows 10");
  // Without the major number, the CurrentVersion text is used instead: "6.1" names Windows 7, and
  // the unrecognised "6.4" gives Unknown.
  registry.removeValue(kVersionKey, "CurrentMajorVersionNumber");
  registry.setString(kVersionKey, "CurrentVersion", "6.1");
  EXPECT_EQ(operatingSystemText(), "Windows 7");
  registry.setString(kVersionKey, "CurrentVersion", "6.4");
  EXPECT_EQ(operatingSystemText(), "Unknown");
}

// Two interfaces of one scanner share the USB device instance whose ParentIdPrefix begins
// their instance ids; an interface of another scanner has another key.
TEST(WindowsRegistry, UsbParentKeyFromTheUsbDeviceTree) {
  RegistryScratch registry;
  // The node's instance segment "7&2222&0&0000" begins with the ParentIdPrefix of instance
  // "6&bbbb&0&0001". The result is that instance id without its last "&" part, "6&bbbb&0". A
  // product id with no registry key, or a path without "#" parts, gives "".
  const std::string interfaces = "SYSTEM\\CurrentControlSet\\Enum\\USB\\VID_F00D&PID_0B0E&MI_00";
  registry.setString(interfaces + "\\6&aaaa&0&0000", "ParentIdPrefix", "7&1111&0");
  registry.setString(interfaces + "\\6&bbbb&0&0001", "ParentIdPrefix", "7&2222&0");
  const std::string guid = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
  EXPECT_EQ(usbDeviceOfHidNode("\\\\?\\hid#vid_f00d&pid_0b0e&mi_00#7&2222&0&0000" + guid), "6&bbbb&0");
  EXPECT_EQ(usbDeviceOfHidNode("\\\\?\\hid#vid_f00d&pid_0b0e&mi_00#7&2222&0&0001" + guid), "6&bbbb&0");
  EXPECT_EQ(usbDeviceOfHidNode("\\\\?\\hid#vid_f00d&pid_0b0e&mi_00#7&1111&0&0000" + guid), "6&aaaa&0");
  EXPECT_EQ(usbDeviceOfHidNode("\\\\?\\hid#vid_f00d&pid_0c0c&mi_00#7&1111&0&0000" + guid), "");
  EXPECT_EQ(usbDeviceOfHidNode("\\\\?\\hid-without-parts"), "");
}

// The serial device list in its own order, and the port path the builder makes of it.
TEST(WindowsRegistry, SerialDevicesFromSerialComm) {
  RegistryScratch registry;
  const std::string list = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
  registry.setString(list, "\\Device\\ORBUSBVirtualPort0", "COM21");
  registry.setString(list, "\\Device\\ServicePort3", "COM9");
  std::vector<std::string> names;
  for (const SerialDeviceEntry& entry : listSerialDevices()) names.push_back(entry.name + "=" + entry.portPath);
  EXPECT_NE(std::find(names.begin(), names.end(), "\\Device\\ORBUSBVirtualPort0=COM21"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "\\Device\\ServicePort3=COM9"), names.end());
  // An empty request and "COM2" both lead to the listed virtual port COM21, while "COM3" is
  // returned as given. The port path prefixes "\\.\", and an empty port stays empty.
  EXPECT_EQ(findVirtualComPort(""), "COM21");
  EXPECT_EQ(findVirtualComPort("COM2"), "COM21");
  EXPECT_EQ(findVirtualComPort("COM3"), "COM3");
  EXPECT_EQ(findServicePortComPort(""), "COM9");
  EXPECT_EQ(devicePathForPort("COM21"), "\\\\.\\COM21");
  EXPECT_EQ(devicePathForPort(""), "");
  EXPECT_FALSE(isDevicePath("/dev/ttyS0"));
}

}  // namespace
}  // namespace zentup::platform
