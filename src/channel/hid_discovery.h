#pragma once
// Finding the HID interface of a USB-OEM scanner by its usage value. The first opening of
// a run fixes the physical scanner (its HID path is recorded in the device); later
// openings accept only interfaces of that same USB device.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/device.h"
#include "channel/hid_library.h"
#include "core/outcome.h"

namespace zentup {

// Owner's thread. Opens the first HID interface with the wanted usage (and the device's
// product id, when it has one) of the vendor ids searched; on success `opened` holds it.
// Failure: 130, "Could not find a device whose usage-value is 0x" + four hex digits.
Outcome openHidByUsage(Device& device, int usage, std::optional<std::uint16_t> scannerVendorId,
                       HidDeviceHandle& opened);

// Names the USB device that owns the HID interface at `path`; equal keys mean the same
// physical scanner. Empty when it cannot be told (two empty keys are equal).
std::string usbParentKey(const std::string& path);

// The vendor id of the root setting "ScannerVendorId" (StreamSettings::scannerVendorId),
// then 0x03F0. A setting that is missing, empty or not hexadecimal adds nothing: only 0x03F0
// is searched.
std::vector<std::uint16_t> searchedVendorIds(std::optional<std::uint16_t> scannerVendorId);

}  // namespace zentup
