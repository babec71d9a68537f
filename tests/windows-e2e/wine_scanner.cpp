/*
 * Builds a WineScanner by looking the shipped profile up in a fixed table, copying its link kind
 * and serial prefix and suffix into the description's config, and starting the virtual scanner in
 * this process. The scanner is then wired into the case. USB-OEM profiles get the vendor-id
 * property and the TCP address in the case's environment. Serial kinds get a fresh COM port of the
 * prefix, which goes either to a SERIALCOMM value or to -c in arguments(). The destructor only
 * stops the scanner; the port link and registry value belong to the WineCase.
 */
#include "wine_scanner.h"

#include <gtest/gtest.h>

#include <map>

#include "vscanner/hid_wire.h"
#include "vscanner/scanner_responder.h"

namespace zentup::test {

namespace {

// How one shipped profile reaches the scanner: the link kind and the two serial bytes copied into
// the scanner's config.
struct ProfileLink {
  vscanner::LinkKind kind;
  std::uint8_t prefix;
  std::uint8_t suffix;
  // The SERIALCOMM value name of a virtual-port profile (it carries the marker the profile
  // looks for); null: the port goes to -c.
  const char* serialDeviceName;
};

// Keyed by profile name; the constructor's at() throws std::out_of_range for any name not listed.
// HandheldUsb and FixedUsb share one link, so they differ only in the name passed with -a.
const std::map<std::string, ProfileLink>& shippedProfiles() {
  static const std::map<std::string, ProfileLink> profiles = {
      {"RS232Scanner", {vscanner::LinkKind::Rs232, 0x02, 0x03, nullptr}},
      {"UsbComScanner", {vscanner::LinkKind::UsbCom, 0x02, 0x03, "\\Device\\ORBUSBVirtualPort0"}},
      {"SingleCable", {vscanner::LinkKind::SingleCable, 0x02, 0x0D, nullptr}},
      {"SingleCableCom", {vscanner::LinkKind::SingleCableCom, 0x02, 0x0D, "\\Device\\ORBUSBVirtualPort1"}},
      {"HandheldUsb", {vscanner::LinkKind::UsbOem, 0x02, 0x03, nullptr}},
      {"FixedUsb", {vscanner::LinkKind::UsbOem, 0x02, 0x03, nullptr}},
      {"ServicePort", {vscanner::LinkKind::ServicePort, 0x53, 0x03, "\\Device\\ServicePort0"}},
  };
  return profiles;
}

}  // namespace

WineScanner::WineScanner(WineCase& box, const std::string& profile, vscanner::ScannerDescription description)
    : profile_(profile) {
  const ProfileLink& link = shippedProfiles().at(profile);
  description.config.kind = link.kind;
  description.config.serial.prefix = link.prefix;
  description.config.serial.suffix = link.suffix;
  // Only USB-OEM is served over TCP; every other kind gets a device path for a COM port.
  description.config.hidTcp = link.kind == vscanner::LinkKind::UsbOem;
  scanner_ = std::make_unique<vscanner::VirtualScanner>(description.config);
  for (vscanner::Rule& rule : description.rules) scanner_->addRule(std::move(rule));
  if (description.scanner) {
    scanner_->setResponder(vscanner::makeScannerResponder(*description.scanner, scanner_->config()));
  }
  // start() returns an error text, empty on success; a failure is recorded but construction
  // carries on.
  EXPECT_EQ(scanner_->start(), "");
  // No COM port for USB-OEM: port_ stays 0, so comPortLink() is empty and arguments() adds no -c.
  if (link.kind == vscanner::LinkKind::UsbOem) {
    box.setProperty("ScannerVendorId", rapidjson::Value(kVirtualVendorId));
    box.setEnv(vscanner::wire::kTcpVariable, scanner_->hidTcpAddress());
    return;
  }
  // A virtual-port profile finds its port through the SERIALCOMM value name, so -c stays 0. Any
  // other serial profile gets -c, e.g. port 3 gives "-a RS232Scanner -c 3".
  port_ = box.mapComPort(scanner_->devicePath());
  if (link.serialDeviceName != nullptr) {
    box.addSerialDevice(link.serialDeviceName, "COM" + std::to_string(port_));
  } else {
    portOnCommandLine_ = port_;
  }
}

WineScanner::~WineScanner() { scanner_->stop(); }

std::string WineScanner::comPortLink() const {
  // For port 3 this is <prefix>/dosdevices/com3; empty when no port was mapped.
  return port_ == 0 ? std::string() : wineSetup().prefix + "/dosdevices/com" + std::to_string(port_);
}

std::vector<std::string> WineScanner::arguments(const std::vector<std::string>& more) const {
  // The profile always comes first, then -c only when the port is not listed in SERIALCOMM, then
  // `more` in order.
  std::vector<std::string> all = {"-a", profile_};
  if (portOnCommandLine_ != 0) {
    all.push_back("-c");
    all.push_back(std::to_string(portOnCommandLine_));
  }
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

}  // namespace zentup::test
