/*
 * Builds the default USB-OEM HID interfaces: a scanner endpoint and a flash endpoint that share
 * its identity and differ only in path, usage and interface number.
 */
#include "vscanner/scanner_config.h"

namespace zentup::vscanner {

std::vector<HidInterface> defaultHidInterfaces() {
  HidInterface scanner;
  scanner.path = "virtual-hid/scanner";
  scanner.vendorId = 0x5E7A;
  scanner.productId = 0x7F90;
  scanner.usage = 0x4B00;
  scanner.interfaceNumber = 0;
  HidInterface flash = scanner;
  flash.path = "virtual-hid/flash";
  flash.usage = kFlashUsage;
  flash.interfaceNumber = 1;
  return {scanner, flash};
}

}  // namespace zentup::vscanner
