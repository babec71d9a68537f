// Complete firmware updates of the virtual scanner by zentup.exe under Wine with the sample
// payloads: the exit code 3, the report of the revision, and the firmware the scanner took.
// On USB-OEM, two scanners of one model whose USB devices differ: the flash interface is
// opened on the scanner whose scanner interface was opened first.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "scanner_fixture.h"
#include "support/contains.h"
#include "support/temp_folder.h"
#include "vscanner/recording.h"
#include "vscanner/scanner_responder.h"
#include "wine_case.h"
#include "wine_scanner.h"

namespace zentup {
namespace {

using test::samplePayload;
using test::contains;
using test::readFile;
using test::RunResult;
using test::WineCase;
using test::WineScanner;

Bytes fileBytes(const std::string& path) {
  const std::string text = readFile(path);
  return Bytes(text.begin(), text.end());
}

// A shipped scanner that is back as soon as it has taken the reset.
vscanner::ScannerDescription quickScanner(const std::string& name) { return test::shippedScannerBackAtOnce(name); }

class WindowsUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every answer the update waits for, and the wait for the restart, keep at least a second.
    box_.setProperty("time_scale_percent", rapidjson::Value(10), "dev");
    box_.setProperty("ihs_timeout", rapidjson::Value(1000));
    box_.setProperty("LegacyErrorCodes", rapidjson::Value(false));
  }
  // The payload goes into the case folder and is named by its Windows path.
  RunResult update(const WineScanner& scanner, const std::string& payload) {
    const std::string name = payload.substr(payload.find_last_of('/') + 1);
    test::writeFile(box_.folder() + "/" + name, readFile(payload));
    return box_.run(scanner.arguments({"-f", box_.windowsFolder() + "\\" + name, "-v", "0", "-Xnowmi"}));
  }
  std::string traffic() const { return readFile(box_.logFile("orblog0.txt")); }

  WineCase box_;
};

struct LinkUpdate {
  const char* profile;
  const char* scanner;
  const char* payload;
  const char* revisions;     // the report's line of the firmware revision
  std::size_t unsentPrefix;  // bytes of the payload's start that never go to the scanner
  const char* logNote;       // a line of the logs that tells how the payload went
};

class UpdateOnALink : public WindowsUpdate, public ::testing::WithParamInterface<LinkUpdate> {};

TEST_P(UpdateOnALink, EndsWithThreeAndTheWholePayload) {
  const LinkUpdate& link = GetParam();
  WineScanner scanner(box_, link.profile, quickScanner(link.scanner));
  const RunResult run = update(scanner, samplePayload(link.payload));
  EXPECT_EQ(run.status, 3) << run.err << traffic();
  EXPECT_TRUE(contains(run.err, "Exiting with code 3:  (Success)\n")) << run.err;
  EXPECT_TRUE(contains(run.err, link.revisions)) << run.err;
  Bytes expected = fileBytes(samplePayload(link.payload));
  expected.erase(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(link.unsentPrefix));
  EXPECT_EQ(scanner.scanner().firmware().payload(), expected);
  const std::string logs = readFile(box_.logFile("orblog.txt")) + traffic();
  EXPECT_TRUE(contains(logs, link.logNote)) << logs;
  // Standard output is a pipe, not a console: bar lines without carriage returns.
  EXPECT_TRUE(contains(run.out, "100% [" + std::string(72, '#') + "]\n")) << run.out;
  EXPECT_FALSE(contains(run.out, "\r")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    Links, UpdateOnALink,
    ::testing::Values(
        LinkUpdate{"RS232Scanner", "handheld-7300q-lt", "handheld-7300q-lt.S37", "FirmwareRevision: 4712 ===> 4713\n", 0,
                   "Finished downloading all records."},
        LinkUpdate{"ServicePort", "serviceport-portside-55-sp", "serviceport-portside-55-sp.S37",
                   "FirmwareRevision: 2115 ===> 2116\n", 0,
                   "File uploaded in its entirety"},
        // A USB-OEM payload's first line loses its 8-byte product id prefix on the way.
        LinkUpdate{"HandheldUsb", "handheld-7300q-lt", "handheld-7300q-lt.DAT", "FirmwareRevision: 4712 ===> 4713\n",
                   8, "Finished downloading all records."}),
    [](const auto& info) { return std::string(info.param.profile); });

// Answers as the described scanner, and takes the COM port's link away once the Statistics
// are asked for: the port is gone when the update opens it again after the query.
class PortGoneAfterTheQuery : public vscanner::Responder {
 public:
  PortGoneAfterTheQuery(std::shared_ptr<vscanner::Responder> scanner, std::string link)
      : scanner_(std::move(scanner)), link_(std::move(link)) {}
  std::optional<vscanner::Answer> answer(const vscanner::LinkRequest& request) override {
    if (request.bytes == Bytes{'s'}) std::filesystem::remove(link_);
    return scanner_->answer(request);
  }

 private:
  std::shared_ptr<vscanner::Responder> scanner_;
  std::string link_;
};

TEST_F(WindowsUpdate, ComPortThatDoesNotExistWhenTheUpdateOpensIt) {
  const vscanner::ScannerDescription description = quickScanner("handheld-7300q-lt");
  WineScanner scanner(box_, "RS232Scanner", description);
  scanner.scanner().setResponder(std::make_shared<PortGoneAfterTheQuery>(
      vscanner::makeScannerResponder(*description.scanner, scanner.scanner().config()), scanner.comPortLink()));
  const RunResult run = update(scanner, samplePayload("handheld-7300q-lt.S37"));
  EXPECT_EQ(run.status, 130) << run.err << traffic();
  EXPECT_TRUE(contains(run.err, "Exiting with code 130 (Error: CreateFile error: 2")) << run.err;
  EXPECT_TRUE(scanner.scanner().firmware().payload().empty());
}

// Two runs on one COM port: the second finds the first one's lock (a named mutex) and ends
// with 136 before it sends anything. The scanner holds back its answer to record 100, so that
// the first run is still waiting when the second starts.
TEST_F(WindowsUpdate, SecondRunOnTheSameComPortEndsWith136AndSendsNothing) {
  box_.setProperty("HDLTimeout", rapidjson::Value(100000));  // 10 s at 10 %
  vscanner::ScannerDescription description = quickScanner("handheld-7300q-lt");
  description.scanner->update.recordAnswers.push_back({100, vscanner::RecordAnswer::Silent, 1});
  WineScanner scanner(box_, "RS232Scanner", description);
  const std::string payload = samplePayload("handheld-7300q-lt.S37");
  test::writeFile(box_.folder() + "/update.S37", readFile(payload));
  test::StartedRun first =
      box_.start(scanner.arguments({"-f", box_.windowsFolder() + "\\update.S37", "-v", "0", "-Xnowmi"}));
  std::string record;
  {
    std::ifstream lines(payload, std::ios::binary);
    for (int i = 0; i < 100; ++i) std::getline(lines, record);
  }
  record = record.substr(0, 40);
  ASSERT_TRUE(scanner.scanner().waitUntil(
      [&](const vscanner::Recording& recording) {
        for (const vscanner::LinkRecording& link : recording.links) {
          for (const vscanner::RecordedRequest& request : link.requests) {
            if (std::string(request.bytes.begin(), request.bytes.end()).find(record) != std::string::npos) return true;
          }
        }
        return false;
      },
      std::chrono::seconds(120)));
  const std::size_t before = scanner.scanner().recording().requestCount();

  const RunResult second = box_.runWithWholeExitCode(scanner.arguments({"-Xnowmi"}));
  EXPECT_EQ(second.status, 136) << second.err;
  EXPECT_TRUE(contains(second.err, "is in use by another zentup run (process ")) << second.err;
  EXPECT_EQ(scanner.scanner().recording().requestCount(), before) << "the second run sent nothing";
  EXPECT_EQ(first.wait().status, 3);
}

// Two scanners of one model on USB: A (the one whose scanner interface comes first) and B,
// each a USB device with a scanner interface (MI_00) and a flash interface (MI_01). The HID
// paths name the interfaces' instance ids; the registry's USB device instances, whose
// ParentIdPrefix begins those ids, tie each interface to its device.
struct UsbInterface {
  const char* path;
  std::uint16_t usage;
  const char* serialNumber;
  const char* usbInstance;  // the USB device instance under Enum\USB\<hardware key>
  const char* parentIdPrefix;
};

constexpr const char* kInterfaceClass = "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr const char* kUsbEnumKey = "HKLM\\SYSTEM\\CurrentControlSet\\Enum\\USB\\";

std::string hidPath(const std::string& hardwareKey, const std::string& instanceId) {
  return "\\\\?\\hid#" + hardwareKey + "#" + instanceId + kInterfaceClass;
}

const std::string kFlashOfB = hidPath("vid_5e7a&pid_7a73&mi_01", "7&4d5e6f70&0&0000");
const std::string kScannerOfA = hidPath("vid_5e7a&pid_7a73&mi_00", "7&1a2b3c4d&0&0000");
const std::string kFlashOfA = hidPath("vid_5e7a&pid_7a73&mi_01", "7&2b3c4d5e&0&0000");
const std::string kScannerOfB = hidPath("vid_5e7a&pid_7a73&mi_00", "7&3c4d5e6f&0&0000");

TEST_F(WindowsUpdate, FlashInterfaceIsOpenedOnTheScannerOpenedFirst) {
  // The enumeration lists B's flash interface before A's: only the registry tells them apart.
  const std::vector<UsbInterface> interfaces = {
      {kFlashOfB.c_str(), vscanner::kFlashUsage, "21347B0420", "VID_5E7A&PID_7A73&MI_01\\6&bbbb0002&0&0001",
       "7&4d5e6f70&0"},
      {kScannerOfA.c_str(), 0x4B00, "21347B0419", "VID_5E7A&PID_7A73&MI_00\\6&aaaa0001&0&0000", "7&1a2b3c4d&0"},
      {kFlashOfA.c_str(), vscanner::kFlashUsage, "21347B0419", "VID_5E7A&PID_7A73&MI_01\\6&aaaa0001&0&0001",
       "7&2b3c4d5e&0"},
      {kScannerOfB.c_str(), 0x4B00, "21347B0420", "VID_5E7A&PID_7A73&MI_00\\6&bbbb0002&0&0000", "7&3c4d5e6f&0"},
  };
  vscanner::ScannerDescription description = quickScanner("handheld-7300q-lt");
  description.config.hidInterfaces.clear();
  for (const UsbInterface& each : interfaces) {
    vscanner::HidInterface interface;
    interface.path = each.path;
    interface.vendorId = 0x5E7A;
    interface.productId = 0x7A73;
    interface.usage = each.usage;
    interface.interfaceNumber = each.usage == vscanner::kFlashUsage ? 1 : 0;
    interface.serialNumber = each.serialNumber;
    description.config.hidInterfaces.push_back(interface);
    const std::string instance = each.usbInstance;
    box_.addMachineValue(kUsbEnumKey + instance, "ParentIdPrefix", each.parentIdPrefix,
                         kUsbEnumKey + instance.substr(0, instance.find('\\')));
  }
  WineScanner scanner(box_, "HandheldUsb", description);
  const RunResult run = update(scanner, samplePayload("handheld-7300q-lt.DAT"));
  EXPECT_EQ(run.status, 3) << run.err << traffic();
  EXPECT_TRUE(contains(run.err, "FirmwareRevision: 4712 ===> 4713\n")) << run.err;
  const vscanner::Recording recording = scanner.scanner().recording();
  const vscanner::LinkRecording* flashOfA = recording.link(kFlashOfA);
  ASSERT_NE(flashOfA, nullptr);
  EXPECT_GT(flashOfA->requests.size(), 400u);
  EXPECT_EQ(recording.link(kFlashOfB), nullptr);
  EXPECT_EQ(recording.link(kScannerOfB), nullptr);
  ASSERT_NE(recording.link(kScannerOfA), nullptr);
}

}  // namespace
}  // namespace zentup
