// The real zentup program updating the virtual scanner end to end with the sample payloads:
// the first query, the checks, the transfer, the reset, the restart wait and the second
// query that finds the new firmware revision.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "support/fake_sysfs.h"
#include "support/sandbox.h"
#include "unit/virtual_scanner/ihs_test_scanner.h"
#include "unit/virtual_scanner/update_payloads.h"
#include "vscanner/description.h"
#include "vscanner/scanner_responder.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::vscanner {
namespace {

namespace fs = std::filesystem;
using zentup::test::readFile;
using zentup::test::RunResult;
using zentup::test::Sandbox;

// The program's fixed pauses and floored time-outs at a few percent.
void scaleTime(const Sandbox& box, int percent) {
  const std::string path = box.configFile("properties.json");
  std::string text = readFile(path);
  const std::string key = "\"time_scale_percent\": 100";
  const std::size_t at = text.find(key);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, key.size(), "\"time_scale_percent\": " + std::to_string(percent));
  zentup::test::writeFile(path, text);
}

struct UpdateCase {
  std::string name;
  std::string profile;
  std::string scanner;  // shipped description
  LinkKind kind;
  const char* byIdName;  // the serial-device list entry of a virtual-port profile; null: -c
  std::vector<std::string> options;
  std::string payload;
  std::string change;  // in the closing report
  bool asksForTheAlternative = false;  // USB-OEM: the payload has no application identifier
};

void PrintTo(const UpdateCase& test, std::ostream* out) { *out << test.name; }

class ZentupUpdate : public testing::TestWithParam<UpdateCase> {
 protected:
  void SetUp() override {
    // The availability question (2 s) waits 200 ms; the restart wait (10 s) outlasts the
    // scanner's restart (200 ms) by far.
    scaleTime(box_, 10);
    const UpdateCase& update = GetParam();
    ASSERT_EQ(readDescriptionFile(std::string(ZENTUP_SOURCE_DIR) + "/tools/virtual-scanner/scanners/" + update.scanner,
                                  description_),
              "");
    description_.config.kind = update.kind;
    description_.config.serial.blockCheck =
        std::find(update.options.begin(), update.options.end(), "-BCC") != update.options.end();
    description_.config.socketPath = box_.root() + "/hid.sock";
  }

  // Starts the scanner and makes the sandbox reach it; zentup's arguments.
  std::vector<std::string> start() {
    const UpdateCase& update = GetParam();
    scanner_ = std::make_unique<VirtualScanner>(description_.config);
    scanner_->setResponder(makeScannerResponder(*description_.scanner, scanner_->config()));
    EXPECT_EQ(scanner_->start(), "");
    std::vector<std::string> arguments{"-a", update.profile, "-f", test::samplePayload(update.payload), "-v", "0"};
    if (update.kind == LinkKind::UsbOem) {
      box_.setProperty("ScannerVendorId", rapidjson::Value("5E7A"));
      box_.setEnv("LD_PRELOAD", std::string(ZENTUP_BIN_DIR) + "/../lib/libzentup_hid_interposer.so");
      box_.setEnv("ZENTUP_VIRTUAL_HID", scanner_->socketPath());
      // The scanner's own serial port in the device tree: zentup may offer it the alternative
      // transfer (never used here, so the port need not exist).
      zentup::test::addUsbSerialPort(box_.root() + "/sys", "1-4", description_.scanner->device.serialNumber,
                                     "ttyACM7");
    } else if (update.byIdName != nullptr) {
      fs::create_directories(box_.root() + "/serial-by-id");
      fs::create_symlink(scanner_->devicePath(), box_.root() + "/serial-by-id/" + update.byIdName);
    } else {
      arguments.insert(arguments.end(), {"-c", scanner_->devicePath()});
    }
    arguments.insert(arguments.end(), update.options.begin(), update.options.end());
    return arguments;
  }

  // Whether the program asked the USB-OEM scanner for the alternative transfer.
  bool askedForTheAlternative() const {
    const Recording recording = scanner_->recording();
    const LinkRecording* flash = recording.link(description_.config.hidInterfaces.back().path);
    if (flash == nullptr) return false;
    return std::any_of(flash->requests.begin(), flash->requests.end(),
                       [](const RecordedRequest& request) { return request.bytes == test::hex("00 00 22 00"); });
  }

  Sandbox box_;
  ScannerDescription description_;
  std::unique_ptr<VirtualScanner> scanner_;
};

TEST_P(ZentupUpdate, InstallsTheSamplePayloadAndReportsTheHigherRevision) {
  const RunResult run = box_.run(start());
  EXPECT_EQ(run.status, 3) << run.err << readFile(box_.logFile("orblog0.txt"));
  EXPECT_NE(run.err.find("Exiting with code 3:  (Success)\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(GetParam().change), std::string::npos) << run.err;
  const FirmwareReceipt firmware = scanner_->firmware();
  EXPECT_TRUE(firmware.installed);
  EXPECT_EQ(firmware.refused, 0);
  Bytes expected = test::fileBytes(test::samplePayload(GetParam().payload));
  if (GetParam().kind == LinkKind::UsbOem) expected.erase(expected.begin(), expected.begin() + kDatPrefixSize);
  EXPECT_EQ(firmware.payload(), expected);
  if (GetParam().kind == LinkKind::UsbOem) {
    EXPECT_EQ(askedForTheAlternative(), GetParam().asksForTheAlternative);
  }
}

INSTANTIATE_TEST_SUITE_P(
    SamplePayloads, ZentupUpdate,
    testing::Values(
        UpdateCase{"Rs232", "RS232Scanner", "handheld-7300q-lt.json", LinkKind::Rs232, nullptr, {},
                   "handheld-7300q-lt.S37", "4712 ===> 4713"},
        UpdateCase{"UsbCom", "UsbComScanner", "handheld-7300q-lt.json", LinkKind::UsbCom,
                   "usb-Orbelan_orbelan_usbcom_7300-if00", {}, "handheld-7300q-lt.S37", "4712 ===> 4713"},
        UpdateCase{"SingleCableWithBlockCheck", "SingleCable", "fixed-flatbed-90i.json", LinkKind::SingleCable, nullptr,
                   {"-d", "8", "-p", "n", "-BCC"}, "fixed-flatbed-90i.S37", "3306 ===> 3307"},
        UpdateCase{"SingleCableCom", "SingleCableCom", "handheld-7300q-lt.json", LinkKind::SingleCableCom,
                   "usb-Orbelan_orbelan_usbcom_SC-if00", {}, "handheld-7300q-lt.S37", "HQ73APP-0412 ===> HQ73APP-0413"},
        UpdateCase{"UsbOem", "HandheldUsb", "handheld-7300q-lt.json", LinkKind::UsbOem, nullptr, {},
                   "handheld-7300q-lt.DAT", "4712 ===> 4713"},
        // No application identifier: zentup asks for the alternative transfer, which this
        // scanner does not offer, and sends the records.
        UpdateCase{"UsbOemAlternativeDeclined", "HandheldUsb", "handheld-7300q-lt.json", LinkKind::UsbOem, nullptr, {},
                   "handheld-7300q-lt-alternative.DAT", "4712 ===> 4714", true}),
    [](const testing::TestParamInfo<UpdateCase>& info) { return info.param.name; });

}  // namespace
}  // namespace zentup::vscanner
