#pragma once
// The usages a HID report descriptor declares for its top-level collections: what an
// interface is for (a scanner's 4B00 or 4A00, the flash interface's A000), read from the
// descriptor the device tree keeps, without opening the device. Pure rules, used by the
// POSIX device inventory and tested on every build.

#include <cstdint>
#include <vector>

namespace zentup::platform {

// The usage (its low 16 bits, as HID enumerations report it) of each top-level collection, in
// order. A collection without a usage item is left out; a descriptor cut short ends the list
// where it stops being whole.
std::vector<std::uint16_t> topLevelUsages(const std::vector<std::uint8_t>& descriptor);

}  // namespace zentup::platform
