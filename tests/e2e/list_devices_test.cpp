// zentup --list-devices on a till of fake device trees: a handheld on USB-OEM with its two HID
// interfaces and its ServicePort, a flatbed on a USB virtual COM port, a receipt printer on a
// USB serial adapter, a built-in port with a UART behind it and a phantom one, and a broken
// entry. The serial ports are real pseudo-terminals, watched for openings: none may be opened.

#include <fcntl.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/contains.h"
#include "support/fake_sysfs.h"
#include "support/history_check.h"
#include "support/json_lines.h"
#include "support/sandbox.h"

namespace zentup {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::RunResult;
using test::Sandbox;

// A pseudo-terminal pair; the test holds the master side and never opens the port itself.
class PseudoTerminal {
 public:
  // Opens, grants and unlocks the master side; port_ is the slave's path only when all three
  // succeed and stays empty otherwise, which SetUp asserts against.
  PseudoTerminal() : master_(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0) port_ = ptsname(master_);
  }
  // Closing the master ends the pair; a failed open leaves a negative descriptor that is not
  // closed.
  ~PseudoTerminal() {
    if (master_ >= 0) close(master_);
  }
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  const std::string& port() const { return port_; }

 private:
  int master_;
  std::string port_;
};

// Counts the openings of the watched files.
class OpenWatch {
 public:
  // Non-blocking, so openings() stops reading once the queue is empty instead of waiting for the
  // next event.
  OpenWatch() : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
  ~OpenWatch() {
    if (fd_ >= 0) close(fd_);
  }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // False when the inotify descriptor could not be made or the watch could not be added; IN_OPEN
  // counts openings of the path by any process, not only this one.
  bool watch(const std::string& path) { return fd_ >= 0 && inotify_add_watch(fd_, path.c_str(), IN_OPEN) >= 0; }
  // Drains every event queued so far, so a second call counts only openings made since the first;
  // the non-blocking read returns -1 when the queue is empty, which ends the outer loop.
  int openings() const {
    int count = 0;
    // Aligned for inotify_event so the events read into it can be viewed through that type.
    alignas(inotify_event) char buffer[4096];
    for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if ((event->mask & IN_OPEN) != 0) ++count;
        // Each record is the fixed header followed by len bytes of name, so both are skipped to
        // reach the next event.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return count;
  }

 private:
  int fd_;
};

class ListDevices : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed ASSERT here ends SetUp, and gtest then skips the test body, so no test runs with a
    // port that is unwatched or missing.
    for (const PseudoTerminal* terminal : {&servicePort_, &virtualPort_, &printerPort_}) {
      ASSERT_FALSE(terminal->port().empty());
      ASSERT_TRUE(watch_.watch(terminal->port()));
    }
    // Only the handheld and the flatbed carry vendor id 5E7A; the receipt printer's 7E11 keeps it
    // out of the scanners.
    box_.setProperty("ScannerVendorId", rapidjson::Value("5E7A"));
    box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
    // The device tree is built under the sandbox root and is the one the listing run reads.
    const std::string sys = box_.root() + "/sys";
    fs::create_directories(byId());
    // The handheld is USB device 1-4, with hidraw interfaces 0 and 1 (usages 4B00 and A000) and
    // its ServicePort as a tty on interface 2, which is why its by-id name ends in -if02.
    test::addUsbDevice(sys, {"1-4", "5e7a", "7a73", "21347B0419", "Orbelan", "7300q LT"});
    test::addUsbHidraw(sys, "1-4", 0, "hidraw0", {0x4B00});
    test::addUsbHidraw(sys, "1-4", 1, "hidraw1", {0xA000});
    test::addUsbTty(sys, "1-4", 2, test::sysfsTtyName(servicePort_.port()));
    listAs("usb-Orbelan_7300q_LT_21347B0419-if02", servicePort_.port());
    // The flatbed exposes one tty on interface 0, which the listing reports as a virtual COM port.
    test::addUsbDevice(sys, {"1-5", "5e7a", "7f90", "F90A0001", "Orbelan", "Flatbed-90i"});
    test::addUsbTty(sys, "1-5", 0, test::sysfsTtyName(virtualPort_.port()));
    listAs("usb-Orbelan_orbelan_usbcom_F90A0001-if00", virtualPort_.port());
    test::addUsbDevice(sys, {"1-6", "7e11", "0232", "7E11A9", "Kestrel Cables", "K232"});
    test::addUsbTty(sys, "1-6", 0, test::sysfsTtyName(printerPort_.port()));
    listAs("usb-Kestrel_Cables_K232_7E11A9-if00-port0", printerPort_.port());
    // ttyS0 is expected as a built-in port and ttyS1 is expected to be left out of the listing.
    test::addBuiltInTty(sys, "ttyS0", 4);
    test::addBuiltInTty(sys, "ttyS1", 0);
    // ttyACM9's device link points at a folder that does not exist; the listing must leave it out
    // and still exit with code 0.
    fs::create_directories(sys + "/class/tty/ttyACM9");
    fs::create_directory_symlink("../../../devices/gone", sys + "/class/tty/ttyACM9/device");
  }

  std::string byId() const { return box_.root() + "/serial-by-id"; }
  // Each link name is the by-id name the expected output shows in brackets after the port; SetUp
  // creates the folder before the first link.
  void listAs(const std::string& name, const std::string& port) const { fs::create_symlink(port, byId() + "/" + name); }

  Sandbox box_;
  PseudoTerminal servicePort_;
  PseudoTerminal virtualPort_;
  PseudoTerminal printerPort_;
  OpenWatch watch_;
};

// A value that is not a string gives "<null>", so a wrong type fails the comparison instead of
// reaching GetString.
std::string text(const rapidjson::Value& value) {
  return value.IsString() ? std::string(value.GetString(), value.GetStringLength()) : "<null>";
}

std::vector<std::string> texts(const rapidjson::Value& array) {
  std::vector<std::string> items;
  for (const auto& item : array.GetArray()) items.push_back(text(item));
  return items;
}

TEST_F(ListDevices, NamesEachScannersInterfacesWithTheirPortsAndProfiles) {
  const RunResult run = box_.run({"--list-devices"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Only the scanner interface and the ServicePort get a profiles line; the flash interface has
  // none.
  const std::string handheld =
      "  USB 5E7A:7A73 \"Orbelan 7300q LT\", serial number 21347B0419, model 7300q LT\n"
      "      /dev/hidraw0  USB-OEM scanner interface, usage 4B00\n"
      "        profiles: HandheldUsb  (zentup -a HandheldUsb)\n"
      "      /dev/hidraw1  USB-OEM flash interface, usage A000\n"
      "      " + servicePort_.port() + "  ServicePort [usb-Orbelan_7300q_LT_21347B0419-if02]\n"
      "        profiles: ServicePort  (zentup -a ServicePort -c " + servicePort_.port() + ")\n";
  const std::string flatbed =
      "  USB 5E7A:7F90 \"Orbelan Flatbed-90i\", serial number F90A0001, model Flatbed-90i\n"
      "      " + virtualPort_.port() + "  virtual COM port (USB/COM or SC-COM) [usb-Orbelan_orbelan_usbcom_F90A0001-if00]\n"
      "        profiles: UsbComScanner, SingleCableCom  (zentup -a UsbComScanner -c " + virtualPort_.port() + ")\n";
  // The header and both scanner blocks must appear as one contiguous text, handheld first, with no
  // line between them.
  EXPECT_TRUE(contains(run.out, "Scanners (USB vendor ids 5E7A, 03F0):\n" + handheld + flatbed)) << run.out;
  EXPECT_TRUE(contains(run.out, "Serial ports not identified as a scanner's:\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "  " + printerPort_.port() +
                                    "  USB 7E11:0232 \"Kestrel Cables K232\", serial number 7E11A9 "
                                    "[usb-Kestrel_Cables_K232_7E11A9-if00-port0]\n"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "  /dev/ttyS0  built-in port\n")) << run.out;
  // Neither the ttyS1 port nor the entry with the dangling link may appear anywhere in the output.
  EXPECT_FALSE(contains(run.out, "ttyS1")) << run.out;
  EXPECT_FALSE(contains(run.out, "ttyACM9")) << run.out;
  EXPECT_TRUE(contains(run.err, "Exiting with code 0\n")) << run.err;
  // Listing must identify every port without opening any of the three watched pseudo-terminals.
  EXPECT_EQ(watch_.openings(), 0);
}

TEST_F(ListDevices, AsJsonPrintsOneDocumentOfItsSchemaAndNothingElse) {
  const RunResult run = box_.run({"--list-devices", "--json"});
  EXPECT_EQ(run.status, 0) << run.err;
  rapidjson::Document document;
  document.Parse(run.out.data(), run.out.size());
  ASSERT_FALSE(document.HasParseError()) << run.out;
  EXPECT_EQ(texts(document["vendorIds"]), (std::vector<std::string>{"5E7A", "03F0"}));
  const auto& scanners = document["scanners"];
  // The printer shares no vendor id with the list, so only two scanners are expected.
  ASSERT_EQ(scanners.Size(), 2u) << run.out;
  EXPECT_EQ(text(scanners[0]["serialNumber"]), "21347B0419");
  const auto& interfaces = scanners[0]["interfaces"];
  ASSERT_EQ(interfaces.Size(), 3u);
  EXPECT_EQ(text(interfaces[0]["role"]), "scanner");
  EXPECT_EQ(text(interfaces[1]["role"]), "flash");
  EXPECT_EQ(text(interfaces[2]["role"]), "service-port");
  EXPECT_EQ(text(interfaces[2]["port"]), servicePort_.port());
  EXPECT_EQ(texts(interfaces[2]["profiles"]), std::vector<std::string>{"ServicePort"});
  EXPECT_EQ(texts(scanners[1]["interfaces"][0]["profiles"]), (std::vector<std::string>{"UsbComScanner", "SingleCableCom"}));
  const auto& others = document["otherSerialPorts"];
  // The printer's port and ttyS0 are the two other ports; their order is not fixed, so the loop
  // checks each by its port.
  ASSERT_EQ(others.Size(), 2u) << run.out;
  for (const auto& other : others.GetArray()) {
    if (text(other["port"]) == "/dev/ttyS0") {
      EXPECT_TRUE(other["usb"].IsNull());
    } else {
      EXPECT_EQ(text(other["port"]), printerPort_.port());
      EXPECT_EQ(text(other["usb"]["vendorId"]), "7E11");
    }
  }

  const std::string saved = box_.root() + "/list.json";
  test::writeFile(saved, run.out);
  platform::ProcessRequest check;
  const std::string source = ZENTUP_SOURCE_DIR;
  check.arguments = {platform::findInSearchPath("python3"), source + "/tests/schema/check_device_list.py",
                     source + "/docs/list-devices.schema.json", source + "/docs/manual.md", saved};
  // When python3 is not found the path is empty and the schema check is skipped.
  if (!check.arguments[0].empty()) {
    const platform::ProcessResult result = platform::runProcess(check);
    EXPECT_EQ(result.exitStatus, 0) << result.standardOutput << result.standardError;
  }
  test::expectHistoryMatchesTheSchema(box_.logFile("history.jsonl"));
  // The history line of a listing run records code 5, marking it as informational.
  EXPECT_TRUE(contains(test::readFile(box_.logFile("history.jsonl")), "\"code\":5,")) << "an informational run";
  EXPECT_EQ(watch_.openings(), 0);
}

TEST_F(ListDevices, JsonAloneIsACommandLineError) {
  const RunResult run = box_.run({"--json"});
  // Only the low eight bits of the exit code reach the status, so 301 arrives as 45.
  EXPECT_EQ(run.status, 301 & 0xFF);
  EXPECT_TRUE(contains(run.err, "--json requires --list-devices\n")) << run.err;
  EXPECT_TRUE(contains(run.err, "Exiting with code 301 (Error: Invalid command line parameter(s))\n")) << run.err;
}

}  // namespace
}  // namespace zentup
