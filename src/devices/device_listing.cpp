/*
 * Lists scanners from a snapshot of USB devices, HID interfaces and serial ports, given the vendor
 * ids to search, the known profiles and the models' product ids. listDevices removes duplicate
 * vendor ids, and ListingBuilder turns each matching USB device into a ListedScanner. That scanner
 * holds its model names, one interface per HID usage and its serial ports, each given a role, the
 * link kinds that role allows, and the profiles that fit. Serial ports that belong to no searched
 * vendor are listed separately.
 */
#include "devices/device_listing.h"

#include <algorithm>

namespace zentup {

namespace {

constexpr std::uint16_t kHandheldUsage = 0x4B00;
constexpr std::uint16_t kFixedUsage = 0x4A00;
constexpr std::uint16_t kFlashUsage = 0xA000;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

InterfaceRole hidRole(std::uint16_t usage) {
  // The handheld and fixed usages both count as a scanner interface, the flash usage is its own
  // role, and every other usage is OtherHid.
  if (usage == kHandheldUsage || usage == kFixedUsage) return InterfaceRole::Scanner;
  if (usage == kFlashUsage) return InterfaceRole::Flash;
  return InterfaceRole::OtherHid;
}

// A serial port of a scanner is its ServicePort when the serial-device list names it so, or when
// the scanner also has a HID scanner interface (a USB-OEM scanner's port beside its HID
// interfaces); otherwise it is the virtual COM port of a USB/COM or SC-COM scanner.
InterfaceRole serialRole(const platform::SerialPortFacts& port, bool hasHidScanner) {
  // Name markers are checked before the HID fallback. A port listed as ServicePort stays a service
  // port even on a device without a HID scanner interface.
  if (contains(port.listedName, "ServicePort")) return InterfaceRole::ServicePort;
  if (contains(port.listedName, "ORBUSBVirtualPort") || contains(port.listedName, "orbelan_usbcom")) {
    return InterfaceRole::VirtualPort;
  }
  return hasHidScanner ? InterfaceRole::ServicePort : InterfaceRole::VirtualPort;
}

std::vector<std::string> kindsOf(InterfaceRole role) {
  switch (role) {
    case InterfaceRole::Scanner: return {"USB-OEM"};
    case InterfaceRole::VirtualPort: return {"USB/COM", "SC-COM"};
    case InterfaceRole::ServicePort: return {"SERVICEPORT"};
    case InterfaceRole::Flash:
    case InterfaceRole::OtherHid: break;
  }
  return {};
}

std::vector<std::string> fittingProfiles(const ListedInterface& listed, const std::vector<ProfileFacts>& profiles) {
  std::vector<std::string> names;
  for (const ProfileFacts& profile : profiles) {
    if (std::find(listed.kinds.begin(), listed.kinds.end(), profile.linkKind) == listed.kinds.end()) continue;
    // A HID interface also needs the profile's usage to equal its own, whereas serial interfaces
    // match on kind alone. For example, a 0x4B00 interface skips a USB-OEM profile whose usage is
    // 0x4A00.
    if (listed.hid && (!listed.usage || profile.usage != *listed.usage)) continue;
    names.push_back(profile.name);
  }
  return names;
}

// Holds references only, so the inventory, profiles and models must outlive it. listDevices keeps
// all three alive while it builds.
class ListingBuilder {
 public:
  ListingBuilder(const platform::DeviceInventory& inventory, const std::vector<ProfileFacts>& profiles,
                 const std::vector<ModelProductId>& models)
      : inventory_(inventory), profiles_(profiles), models_(models) {}

  ListedScanner scannerOf(const platform::UsbDeviceFacts& usb) const {
    ListedScanner scanner;
    scanner.usb = usb;
    for (const ModelProductId& model : models_) {
      // Several models may share a product id, and all of them are listed.
      if (model.productId == usb.productId) scanner.models.push_back(model.name);
    }
    bool hasHidScanner = false;
    for (const platform::HidInterfaceFacts& hid : inventory_.hidInterfaces) {
      if (hid.usbDeviceKey != usb.key) continue;
      for (const std::uint16_t usage : hid.usages) {
        scanner.interfaces.push_back(hidInterface(hid, usage));
        // Must be complete before the serial loop below, because serialRole uses it to classify
        // ports that have no name marker.
        hasHidScanner = hasHidScanner || scanner.interfaces.back().role == InterfaceRole::Scanner;
      }
    }
    for (const platform::SerialPortFacts& port : inventory_.serialPorts) {
      if (port.usbDeviceKey == usb.key) scanner.interfaces.push_back(serialInterface(port, hasHidScanner));
    }
    std::stable_sort(scanner.interfaces.begin(), scanner.interfaces.end(),
                     [](const ListedInterface& a, const ListedInterface& b) {
                       // The sort is stable, so interfaces with the same number keep their
                       // insertion order (HID usages first, then serial ports). If interfaceNumber
                       // is negative, the unsigned cast makes it sort after all non-negative
                       // numbers.
                       return static_cast<unsigned>(a.interfaceNumber) < static_cast<unsigned>(b.interfaceNumber);
                     });
    return scanner;
  }

 private:
  ListedInterface hidInterface(const platform::HidInterfaceFacts& hid, std::uint16_t usage) const {
    ListedInterface listed;
    listed.port = hid.path;
    listed.hid = true;
    listed.usage = usage;
    listed.role = hidRole(usage);
    listed.interfaceNumber = hid.interfaceNumber;
    listed.kinds = kindsOf(listed.role);
    listed.profiles = fittingProfiles(listed, profiles_);
    return listed;
  }

  ListedInterface serialInterface(const platform::SerialPortFacts& port, bool hasHidScanner) const {
    ListedInterface listed;
    listed.port = port.port;
    listed.role = serialRole(port, hasHidScanner);
    listed.listedName = port.listedName;
    listed.description = port.description;
    listed.interfaceNumber = port.interfaceNumber;
    listed.kinds = kindsOf(listed.role);
    listed.profiles = fittingProfiles(listed, profiles_);
    return listed;
  }

  const platform::DeviceInventory& inventory_;
  const std::vector<ProfileFacts>& profiles_;
  const std::vector<ModelProductId>& models_;
};

const platform::UsbDeviceFacts* usbDeviceByKey(const platform::DeviceInventory& inventory, const std::string& key) {
  for (const platform::UsbDeviceFacts& usb : inventory.usbDevices) {
    // The first device with the key wins; null means the port names a USB device missing from the
    // inventory.
    if (usb.key == key) return &usb;
  }
  return nullptr;
}

bool searched(const std::vector<std::uint16_t>& vendorIds, std::uint16_t vendorId) {
  return std::find(vendorIds.begin(), vendorIds.end(), vendorId) != vendorIds.end();
}

}  // namespace

DeviceListing listDevices(const platform::DeviceInventory& inventory, const std::vector<std::uint16_t>& vendorIds,
                          const std::vector<ProfileFacts>& profiles, const std::vector<ModelProductId>& models) {
  DeviceListing listing;
  for (const std::uint16_t vendorId : vendorIds) {
    // Duplicates are removed with first-seen order kept, so vendor ids {A, B, A} give {A, B}, and
    // no scanner is listed twice.
    if (!searched(listing.vendorIds, vendorId)) listing.vendorIds.push_back(vendorId);
  }
  const ListingBuilder builder(inventory, profiles, models);
  for (const std::uint16_t vendorId : listing.vendorIds) {
    for (const platform::UsbDeviceFacts& usb : inventory.usbDevices) {
      // Scanners come grouped by the order of the vendor ids, then by inventory order within each
      // vendor.
      if (usb.vendorId == vendorId) listing.scanners.push_back(builder.scannerOf(usb));
    }
  }
  for (const platform::SerialPortFacts& port : inventory.serialPorts) {
    const platform::UsbDeviceFacts* usb = port.usbDeviceKey.empty() ? nullptr : usbDeviceByKey(inventory, port.usbDeviceKey);
    // A port is kept here when it has no USB key, when its USB device is not in the inventory, or
    // when the device's vendor was not searched. The USB facts are attached only when the device
    // was found.
    if (usb && searched(listing.vendorIds, usb->vendorId)) continue;
    listing.otherSerialPorts.push_back({port, usb ? std::optional<platform::UsbDeviceFacts>(*usb) : std::nullopt});
  }
  return listing;
}

const char* roleName(InterfaceRole role) {
  switch (role) {
    case InterfaceRole::Scanner: return "scanner";
    case InterfaceRole::Flash: return "flash";
    case InterfaceRole::OtherHid: return "other";
    case InterfaceRole::VirtualPort: return "virtual-port";
    case InterfaceRole::ServicePort: return "service-port";
  }
  // Reached only for a value outside the enumerators, which is then also named "other".
  return "other";
}

}  // namespace zentup
