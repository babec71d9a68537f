// The described USB-OEM scanner taking firmware through the preloaded interposer: the
// program's update commands and records as hidapi writes them, the answers classified as
// the program classifies them, and the alternative transfer over the scanner's ServicePort.

#include <gtest/gtest.h>
#include <hidapi/hidapi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "../ihs_test_scanner.h"
#include "../pty_client.h"
#include "../update_payloads.h"
#include "protocol/record_answers.h"
#include "protocol/usb_oem_commands.h"
#include "support/usb_oem_scanner.h"
#include "vscanner/scanner_responder.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;

// Long enough that a question asked as soon as the reset is taken still finds the scanner
// restarting, however busy the machine.
constexpr auto kRestart = 1000ms;

class UpdatingUsbOemScanner : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(zentup::test::hidInterposerActive());
    config_.kind = LinkKind::UsbOem;
    behaviour_ = test::smallScanner();
    behaviour_.update.restartDelay = kRestart;
  }
  void TearDown() override {
    for (hid_device* device : devices_) hid_close(device);
    hid_exit();
    scanner_.reset();
  }

  void start() {
    scanner_ = std::make_unique<zentup::test::UsbOemScanner>(config_);
    scanner_->setResponder(makeScannerResponder(behaviour_, config_));
    ASSERT_EQ(scanner_->startOnHidSocket(), "");
    ASSERT_EQ(hid_init(), 0);
    flash_ = open("virtual-hid/flash");
    ASSERT_NE(flash_, nullptr);
  }

  hid_device* open(const std::string& path) {
    hid_device* device = hid_open_path(path.c_str());
    if (device != nullptr) devices_.push_back(device);
    return device;
  }

  // Writes as the program does (report ID 00 in front) and reads the first report.
  static Bytes exchange(hid_device* device, const Bytes& command, int patienceMs = 2000) {
    Bytes written{0x00};
    written.insert(written.end(), command.begin(), command.end());
    EXPECT_EQ(hid_write(device, written.data(), written.size()), static_cast<int>(written.size()));
    return readReport(device, patienceMs);
  }

  static Bytes readReport(hid_device* device, int patienceMs) {
    unsigned char report[65] = {};
    const int got = hid_read_timeout(device, report, sizeof report, patienceMs);
    return got > 0 ? Bytes(report, report + got) : Bytes{};
  }

  zentup::RecordAnswer sendRecord(const Bytes& record) {
    Bytes command = usbOemRecordHeader();
    command.insert(command.end(), record.begin(), record.end());
    return classifyRecordAnswer(KindUsbOem, exchange(flash_, command));
  }

  // The hard reset goes unanswered, and so does a question while the scanner restarts; once
  // it is back (asked again until then), its Information.
  std::string informationAfterRestart() {
    EXPECT_TRUE(exchange(flash_, usbOemHardResetCommand(), 100).empty());
    const auto resetTaken = [](const Recording& seen) {
      const LinkRecording* flash = seen.link("virtual-hid/flash");
      return flash != nullptr && !flash->requests.empty() &&
             flash->requests.back().bytes == usbOemHardResetCommand();
    };
    EXPECT_TRUE(scanner_->waitUntil(resetTaken, 2000ms));
    hid_device* scannerEndpoint = open("virtual-hid/scanner");
    const Bytes question = test::programRequest(LinkKind::UsbOem, 0, 0);
    EXPECT_TRUE(exchange(scannerEndpoint, question, 50).empty());
    Bytes report;
    const auto deadline = std::chrono::steady_clock::now() + 10 * kRestart;
    while (report.empty() && std::chrono::steady_clock::now() < deadline) {
      report = exchange(scannerEndpoint, question, 100);
    }
    std::string text;
    while (report.size() > 4) {
      text.append(report.begin() + 5, report.end());
      if (report[4] == 0) break;
      report = readReport(scannerEndpoint, 2000);
    }
    return text;
  }

  ScannerConfig config_;
  ScannerBehaviour behaviour_;
  std::unique_ptr<zentup::test::UsbOemScanner> scanner_;
  std::vector<hid_device*> devices_;
  hid_device* flash_ = nullptr;
};

TEST_F(UpdatingUsbOemScanner, AnswersTheBeginCommands) {
  start();
  const Bytes question = exchange(flash_, usbOemAvailabilityQuestion());
  ASSERT_FALSE(question.empty());
  EXPECT_FALSE(usbOemAnswerFlag(question));
  EXPECT_FALSE(usbOemAnswerFlag(exchange(flash_, usbOemBeginCommand())));
  EXPECT_FALSE(exchange(flash_, usbOemAlternativeBeginCommand()).empty());
}

TEST_F(UpdatingUsbOemScanner, OffersTheAlternativeTransferWhenDescribedSo) {
  behaviour_.update.alternativeTransfer = true;
  start();
  EXPECT_TRUE(usbOemAnswerFlag(exchange(flash_, usbOemAvailabilityQuestion())));
}

TEST_F(UpdatingUsbOemScanner, TakesTheDatPayloadRecordByRecord) {
  start();
  const std::string path = test::samplePayload("handheld-7300q-lt.DAT");
  UsbOemDevice device(0x4B00, true);
  device.usbIdentity()->productId = 0x7A73;
  const std::vector<Bytes> records = test::programRecords(path, device);
  ASSERT_EQ(records.size(), 403u);
  ASSERT_FALSE(exchange(flash_, usbOemBeginCommand()).empty());
  for (std::size_t i = 0; i + 1 < records.size(); ++i) ASSERT_EQ(sendRecord(records[i]), zentup::RecordAnswer::Ack) << i;
  // The terminal record goes out without waiting for its answer.
  Bytes terminal = usbOemRecordHeader();
  terminal.insert(terminal.end(), records.back().begin(), records.back().end());
  terminal.insert(terminal.begin(), 0x00);
  ASSERT_EQ(hid_write(flash_, terminal.data(), terminal.size()), static_cast<int>(terminal.size()));
  readReport(flash_, 2000);  // its answer, which the program no longer reads

  const std::string information = informationAfterRestart();
  EXPECT_NE(information.find("R4713"), std::string::npos) << information;
  const Bytes file = test::fileBytes(path);
  EXPECT_EQ(scanner_->firmware().payload(), Bytes(file.begin() + kDatPrefixSize, file.end()));
}

TEST_F(UpdatingUsbOemScanner, RefusesDamagedRecordsAndAnswersAsScripted) {
  behaviour_.update.recordAnswers = {{2, vscanner::RecordAnswer::Bell, 1}};
  start();
  const std::vector<std::string> lines = test::imageLines("REV=4800", 2);
  Bytes damaged = test::datLine(test::corrupted(lines[0]));
  EXPECT_EQ(sendRecord(damaged), zentup::RecordAnswer::Nak);
  damaged = test::datLine(lines[0]);
  damaged[0] = 0x11;  // the header's count does not fit
  EXPECT_EQ(sendRecord(damaged), zentup::RecordAnswer::Nak);
  EXPECT_EQ(sendRecord(test::datLine(lines[0])), zentup::RecordAnswer::Ack);
  EXPECT_EQ(sendRecord(test::datLine(lines[1])), zentup::RecordAnswer::Bell);
  EXPECT_NE(informationAfterRestart().find("R4712"), std::string::npos);
}

class AlternativeTransfer : public UpdatingUsbOemScanner {
 protected:
  void SetUp() override {
    UpdatingUsbOemScanner::SetUp();
    config_.servicePort = true;
    behaviour_.update.alternativeTransfer = true;
  }

  // The raw blocks on the ServicePort, as the program writes them; returns when the scanner
  // has taken them all (a request is recorded once the scanner has dealt with it).
  void sendRaw(const Bytes& image) {
    test::PtyClient servicePort(scanner_->servicePortPath(), B115200);
    ASSERT_TRUE(servicePort.isOpen());
    for (std::size_t start = 0; start < image.size(); start += 4096) {
      const auto from = image.begin() + static_cast<std::ptrdiff_t>(start);
      ASSERT_TRUE(servicePort.write(Bytes(from, from + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4096, image.size() - start)))));
    }
    const std::string link = scanner_->servicePortPath();
    const auto taken = [&](const Recording& seen) {
      std::size_t size = 0;
      if (const LinkRecording* servicePort = seen.link(link)) {
        for (const RecordedRequest& request : servicePort->requests) size += request.bytes.size();
      }
      return size == image.size();
    };
    ASSERT_TRUE(scanner_->waitUntil(taken, 2000ms));
  }
};

TEST_F(AlternativeTransfer, RawBlocksOnTheServicePortThenTheCompletionOnTheFlashEndpoint) {
  start();
  ASSERT_FALSE(scanner_->servicePortPath().empty());
  EXPECT_TRUE(usbOemAnswerFlag(exchange(flash_, usbOemAvailabilityQuestion())));
  ASSERT_FALSE(exchange(flash_, usbOemAlternativeBeginCommand()).empty());
  const Bytes image = test::datImage("7A73", test::imageLines("REV=4714 APID=HQ73APP-0414", 300));
  sendRaw(image);
  const Bytes completed = exchange(flash_, usbOemAlternativeCompleteCommand());
  ASSERT_FALSE(completed.empty());
  EXPECT_FALSE(usbOemAnswerFlag(completed));
  EXPECT_NE(informationAfterRestart().find("R4714"), std::string::npos);
  EXPECT_EQ(scanner_->firmware().form, TransferForm::Alternative);
  EXPECT_EQ(scanner_->firmware().payload(), image);
}

TEST_F(AlternativeTransfer, PacketsOnTheServicePortAreDataAndADamagedImageFails) {
  start();
  ASSERT_FALSE(exchange(flash_, usbOemAlternativeBeginCommand()).empty());
  sendRaw(test::hex("81 00 00 00 03 00 1A 62"));  // a reset packet, taken as data: no restart
  // Answered once the scanner gave up waiting for a sound image.
  EXPECT_TRUE(usbOemAnswerFlag(exchange(flash_, usbOemAlternativeCompleteCommand(), 10000)));
  EXPECT_NE(informationAfterRestart().find("R4712"), std::string::npos);
  EXPECT_EQ(scanner_->recording().link(scanner_->servicePortPath())->sent.size(), 0u);
}

// The program asks for the completion as soon as it has written its last block, which may
// still be on its way to the scanner.
TEST_F(AlternativeTransfer, TheCompletionWaitsForTheRestOfTheImage) {
  start();
  ASSERT_FALSE(exchange(flash_, usbOemAlternativeBeginCommand()).empty());
  const Bytes image = test::datImage("1201", test::imageLines("REV=4714", 30));
  const auto half = image.begin() + static_cast<std::ptrdiff_t>(image.size() / 2);
  sendRaw(Bytes(image.begin(), half));
  Bytes completed;
  std::thread asking([&] { completed = exchange(flash_, usbOemAlternativeCompleteCommand(), 10000); });
  Bytes question{0x00};  // as the flash endpoint receives it, behind the report ID
  question.insert(question.end(), usbOemAlternativeCompleteCommand().begin(),
                  usbOemAlternativeCompleteCommand().end());
  const auto asked = [&](const Recording& seen) {
    const LinkRecording* flash = seen.link("virtual-hid/flash");
    return flash != nullptr && flash->received.size() >= question.size() &&
           std::equal(question.rbegin(), question.rend(), flash->received.rbegin());
  };
  EXPECT_TRUE(scanner_->waitUntil(asked, 2000ms));
  test::PtyClient servicePort(scanner_->servicePortPath(), B115200);
  EXPECT_TRUE(servicePort.write(Bytes(half, image.end())));
  asking.join();
  ASSERT_FALSE(completed.empty());
  EXPECT_FALSE(usbOemAnswerFlag(completed));
  EXPECT_EQ(scanner_->firmware().payload(), image);
}

TEST_F(AlternativeTransfer, TheCompletionMayBeDescribedAsFailing) {
  behaviour_.update.alternativeFails = true;
  start();
  ASSERT_FALSE(exchange(flash_, usbOemAlternativeBeginCommand()).empty());
  sendRaw(test::datImage("7A73", test::imageLines("REV=4714", 3)));
  EXPECT_TRUE(usbOemAnswerFlag(exchange(flash_, usbOemAlternativeCompleteCommand())));
}

}  // namespace
}  // namespace zentup::vscanner
