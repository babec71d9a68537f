#pragma once
// The link kinds a virtual scanner can play, named as the profiles' "Interface" values.

#include <optional>
#include <string>

namespace zentup::vscanner {

enum class LinkKind {
  Rs232,           // "RS-232": raw bytes on a serial port
  UsbCom,          // "USB/COM": raw bytes on a USB virtual COM port
  SingleCable,     // "SC/RS-232": single-cable frames on a serial port
  UsbOem,          // "USB-OEM": HID reports
  SingleCableCom,  // "SC-COM": single-cable frames on a virtual COM port
  ServicePort,     // "SERVICEPORT": checksummed packets
};

// The interface name of a kind, such as "SC-COM".
std::string linkKindName(LinkKind kind);

// The kind named by an interface name (exact spelling); nothing for an unknown name.
std::optional<LinkKind> linkKindFromName(const std::string& name);

// True for every kind reached through a serial port (all but USB-OEM).
bool isSerialLink(LinkKind kind);

// True for the two single-cable kinds.
bool isSingleCableLink(LinkKind kind);

}  // namespace zentup::vscanner
