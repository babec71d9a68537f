#pragma once
// --list-devices: the scanners on this machine and the profiles that fit each of their
// interfaces, as text or as one JSON document (docs/list-devices.schema.json), found in the
// device tree without opening any device.

#include <iosfwd>

#include "config/property_store.h"
#include "devices/device_listing.h"

namespace zentup {

// The machine's devices as the properties' vendor ids, profiles and models make them out.
DeviceListing listMachineDevices(PropertyStore& store);

void printDeviceListing(std::ostream& out, const DeviceListing& listing);
void printDeviceListingJson(std::ostream& out, const DeviceListing& listing);

}  // namespace zentup
