#pragma once
// What a virtual scanner is: its link kind and the settings of that link.

#include <cstdint>
#include <string>
#include <vector>

#include "vscanner/link_kind.h"

namespace zentup::vscanner {

// Settings of the serial kinds. Prefix, suffix and block check frame the single-cable
// links; a baud rate other than 0 is the only line speed the scanner understands: what
// arrives while the port is set to another speed is recorded but never answered.
struct SerialSettings {
  std::uint8_t prefix = 0x02;
  std::uint8_t suffix = 0x03;
  bool blockCheck = false;
  int baudRate = 0;
};

// One HID interface of a USB-OEM scanner as the HID enumeration lists it. A scanner has a
// scanner endpoint (usage 0x4B00 or 0x4A00) and a flash endpoint (usage 0xA000).
struct HidInterface {
  std::string path;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::uint16_t usagePage = 0xFF00;
  std::uint16_t usage = 0;
  int interfaceNumber = 0;
  std::string serialNumber;
  std::string manufacturer = "Virtual";
  std::string product = "Virtual Scanner";
  bool openFails = false;  // listed by the enumeration, but every opening fails
};

inline constexpr std::uint16_t kFlashUsage = 0xA000;
inline constexpr std::size_t kHidReportSize = 64;

struct ScannerConfig {
  LinkKind kind = LinkKind::Rs232;
  SerialSettings serial;
  std::vector<HidInterface> hidInterfaces;  // USB-OEM only; empty: defaultHidInterfaces()
  std::string socketPath;                   // USB-OEM only; empty: a fresh path in the temporary folder
  // USB-OEM only: the HID interfaces are also served on a TCP port of 127.0.0.1 (chosen by
  // the system), for the hidapi stand-in of the Windows program, which runs under Wine.
  bool hidTcp = false;
  // USB-OEM only: the scanner also has a ServicePort, a pseudo-terminal that takes the raw
  // blocks of the alternative transfer (no packets, never answered).
  bool servicePort = false;
};

// A handheld scanner of the usual maker: scanner endpoint 0x4B00 and flash endpoint 0xA000.
std::vector<HidInterface> defaultHidInterfaces();

}  // namespace zentup::vscanner
