/*
 * Opens a HID interface by its usage value, searching the configured vendor id, when there is one,
 * before a fixed second vendor id. openHidByUsage turns the device's product id and any HID path
 * it already holds into a Wanted filter. openFirstOfVendor then enumerates one vendor's interfaces
 * and opens the first one that qualifies. A device without a path takes the ids and path of the
 * first interface opened, so later calls keep only interfaces whose USB parent key equals that
 * path's key.
 */
#include "channel/hid_discovery.h"

#include <cstdio>
#include <optional>

#include "platform/usb_sysfs.h"

namespace zentup {

namespace {

constexpr std::uint16_t kSecondVendorId = 0x03F0;

struct Wanted {
  int usage = 0;
  std::uint16_t productId = 0;  // 0 accepts any product
  bool pathKnown = false;       // the device already has a HID path
  std::string parentKey;        // of that path
};

bool qualifies(const hid_device_info& entry, const Wanted& wanted) {
  return entry.usage == wanted.usage &&
         (wanted.productId == 0 || wanted.productId == entry.product_id);
}

// Walks one vendor's interfaces in enumeration order; the first one kept is returned.
HidDeviceHandle openFirstOfVendor(std::uint16_t vendorId, const Wanted& wanted, Device& device) {
  hid_device_info* entries = hid_enumerate(vendorId, 0);
  HidDeviceHandle kept;
  // The loop ends once a handle is kept; a handle opened but not kept is closed by its deleter at
  // the end of its iteration.
  for (hid_device_info* entry = entries; entry != nullptr && !kept; entry = entry->next) {
    if (!qualifies(*entry, wanted) || entry->path == nullptr) continue;
    HidDeviceHandle opened(hid_open_path(entry->path));
    if (!opened) continue;
    if (!wanted.pathKnown) {
      device.setUsbIdentity(entry->vendor_id, entry->product_id);
      device.setPath(entry->path);
      kept = std::move(opened);
    } else if (usbParentKey(entry->path) == wanted.parentKey) {
      kept = std::move(opened);
    }
  }
  hid_free_enumeration(entries);
  return kept;
}

std::string usageText(int usage) {
  char text[16];
  // Example: usage 0xA000 gives a000, and usage 0x0C gives 000c.
  std::snprintf(text, sizeof(text), "%04x", static_cast<unsigned>(usage));
  return text;
}

}  // namespace

std::vector<std::uint16_t> searchedVendorIds(std::optional<std::uint16_t> scannerVendorId) {
  std::vector<std::uint16_t> vendorIds;
  if (scannerVendorId) vendorIds.push_back(*scannerVendorId);
  vendorIds.push_back(kSecondVendorId);
  return vendorIds;
}

std::string usbParentKey(const std::string& path) { return platform::usbDeviceOfHidNode(path); }

Outcome openHidByUsage(Device& device, int usage, std::optional<std::uint16_t> scannerVendorId,
                       HidDeviceHandle& opened) {
  Wanted wanted;
  wanted.usage = usage;
  if (const UsbIdentity* identity = device.usbIdentity()) wanted.productId = identity->productId;
  const std::string path = device.pathText();
  wanted.pathKnown = !path.empty();
  if (wanted.pathKnown) wanted.parentKey = usbParentKey(path);

  HidDeviceHandle kept;
  for (const std::uint16_t vendorId : searchedVendorIds(scannerVendorId)) {
    kept = openFirstOfVendor(vendorId, wanted, device);
    if (kept) break;
  }
  if (!kept) {
    return {kCodeOpenFailed, "Could not find a device whose usage-value is 0x" + usageText(usage)};
  }
  opened = std::move(kept);
  return {};
}

}  // namespace zentup
