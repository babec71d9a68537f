/*
 * Builds the virtual scanners that end-to-end tests drive zentup against. shippedScanner reads a
 * description file from the source tree and fails the test on a read error. ScannerUnderTest
 * overrides the description's link kind and framing bytes from the profile table, starts the
 * scanner, and points the sandbox at it in one of three ways: the HID interposer for USB-OEM, a
 * serial-by-id symlink for profiles with a list entry, or otherwise a -c port. arguments() then
 * builds the matching command line, and the destructor stops the scanner and removes the symlink.
 */
#include "scanner_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "vscanner/scanner_responder.h"

namespace zentup::test {
namespace fs = std::filesystem;

namespace {

// The USB vendor id of the shipped scanner descriptions; the shipped properties name none.
constexpr char kVirtualVendorId[] = "5E7A";

// How a profile's scanner is played; prefix and suffix overwrite the description's serial framing
// bytes.
struct ProfileLink {
  vscanner::LinkKind kind;
  std::uint8_t prefix;
  std::uint8_t suffix;
  const char* byIdName;  // the serial-device list entry of a virtual-port profile; null: -c
};

// Built once on the first call and shared by every ScannerUnderTest.
const std::map<std::string, ProfileLink>& shippedProfiles() {
  static const std::map<std::string, ProfileLink> profiles = {
      {"RS232Scanner", {vscanner::LinkKind::Rs232, 0x02, 0x03, nullptr}},
      {"UsbComScanner", {vscanner::LinkKind::UsbCom, 0x02, 0x03, "usb-Orbelan_orbelan_usbcom_7300-if00"}},
      {"SingleCable", {vscanner::LinkKind::SingleCable, 0x02, 0x0D, nullptr}},
      {"SingleCableCom", {vscanner::LinkKind::SingleCableCom, 0x02, 0x0D, "usb-Orbelan_orbelan_usbcom_SC-if00"}},
      {"HandheldUsb", {vscanner::LinkKind::UsbOem, 0x02, 0x03, nullptr}},
      {"FixedUsb", {vscanner::LinkKind::UsbOem, 0x02, 0x03, nullptr}},
      {"ServicePort", {vscanner::LinkKind::ServicePort, 0x53, 0x03, "usb-Orbelan_ServicePort_PS55-if00"}},
  };
  return profiles;
}

}  // namespace

std::string samplePayload(const std::string& name) {
  return std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/payloads/" + name;
}

vscanner::ScannerDescription shippedScanner(const std::string& name) {
  vscanner::ScannerDescription description;
  const std::string path = std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/scanners/" + name + ".json";
  const std::string error = vscanner::readDescriptionFile(path, description);
  EXPECT_EQ(error, "") << path;
  return description;
}

vscanner::ScannerDescription shippedScannerBackAtOnce(const std::string& name) {
  vscanner::ScannerDescription description = shippedScanner(name);
  description.scanner->update.restartDelay = std::chrono::milliseconds(0);
  return description;
}

ScannerUnderTest::ScannerUnderTest(Sandbox& box, const std::string& profile,
                                   vscanner::ScannerDescription description)
    : profile_(profile) {
  // A profile name missing from the table throws std::out_of_range here and ends the test.
  const ProfileLink& link = shippedProfiles().at(profile);
  description.config.kind = link.kind;
  description.config.serial.prefix = link.prefix;
  description.config.serial.suffix = link.suffix;
  if (link.kind == vscanner::LinkKind::UsbOem) {
    // Kept inside the sandbox root so sockets of separate sandboxes do not meet.
    description.config.socketPath = box.root() + "/virtual-hid.sock";
  }
  scanner_ = std::make_unique<vscanner::VirtualScanner>(description.config);
  // The description is taken by value, so its rules can be moved into the scanner.
  for (vscanner::Rule& rule : description.rules) scanner_->addRule(std::move(rule));
  if (description.scanner) {
    scanner_->setResponder(vscanner::makeScannerResponder(*description.scanner, scanner_->config()));
  }
  // An empty string means the scanner started.
  EXPECT_EQ(scanner_->start(), "");
  if (link.kind == vscanner::LinkKind::UsbOem) {
    box.setProperty("ScannerVendorId", rapidjson::Value(kVirtualVendorId));
    box.setEnv("LD_PRELOAD", std::string(ZENTUP_BIN_DIR) + "/../lib/libzentup_hid_interposer.so");
    box.setEnv("ZENTUP_VIRTUAL_HID", scanner_->socketPath());
  } else if (link.byIdName != nullptr) {
    const fs::path byId = box.root() + "/serial-by-id";
    fs::create_directories(byId);
    byIdLink_ = (byId / link.byIdName).string();
    // create_symlink throws if the name already exists, which is why the destructor removes the
    // link.
    fs::create_symlink(scanner_->devicePath(), byIdLink_);
  } else {
    portOnCommandLine_ = true;
  }
}

ScannerUnderTest::~ScannerUnderTest() {
  scanner_->stop();
  // A scanner played after this one in the same sandbox lists its own port under the name.
  if (!byIdLink_.empty()) {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    fs::remove(byIdLink_, ignored);
  }
}

std::vector<std::string> ScannerUnderTest::arguments(const std::vector<std::string>& more) const {
  std::vector<std::string> all = {"-a", profile_};
  if (portOnCommandLine_) {
    all.push_back("-c");
    // The port lands at index 3, after "-a PROFILE -c", which the tests read back as the device.
    all.push_back(scanner_->devicePath());
  }
  all.insert(all.end(), more.begin(), more.end());
  return all;
}

}  // namespace zentup::test
