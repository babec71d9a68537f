// The USB-OEM alternative transfer: a virtual USB-OEM scanner reached through the HID
// interposer (run by the UsbOemUnderInterposer launcher; skipped without it), and its
// ServicePort, a virtual scanner or a bare pseudo-terminal.

#include <gtest/gtest.h>

#include <thread>

#include "config/property_store.h"
#include "unit/channel/channel_test_support.h"
#include "unit/update/payload_samples.h"
#include "unit/update/service_port_peer.h"
#include "unit/update/update_test_support.h"
#include "update/device_updater.h"
#include "update/transfer_modes.h"
#include "update/update_start.h"
#include "protocol/usb_oem_commands.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::appearInOrder;

constexpr const char* kFlashLink = "virtual-hid/flash";
constexpr std::size_t kBlockSize = 199991;  // the ServicePort's 200000-byte buffer less the framing
// The "ServicePort" profile of the tests; the port comes from the scanner's associated port.
constexpr const char* kServicePortProfile =
    R"("Profiles": {"ServicePort": {"Interface": "SERVICEPORT", "BaudRate": 115200, "DataBits": 8,
        "Parity": "None", "StopBits": 1, "Affixes": [83, 3]}})";

// A USB-OEM payload of `lines` records of 210 bytes.
std::string datPayload(std::size_t lines) {
  const std::string record = test::sRecord(100) + "\r\n";
  std::string text = test::oemFirstLine("7F90", record);
  for (std::size_t i = 1; i < lines; ++i) text += test::oemLine(record);
  return text;
}

class UsbOemAlternative : public test::UsbOemUpdateTest {
 protected:
  void SetUp() override {
    test::UsbOemUpdateTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    useProperties(kServicePortProfile);
    useTimeScale(test::kAvailabilityTimeScale);
    answer(usbOemAvailabilityQuestion(), {0x00, 0x00, 0x01});
    answer(usbOemAlternativeBeginCommand(), {0x01});
  }

  // The payload loaded for a USB-OEM scanner whose ServicePort is `port`.
  void load(const std::string& payload, const std::string& port) {
    device_ = std::make_unique<UsbOemDevice>(0x4B00, true);
    device_->setPortName(port);
    updater_ = std::make_unique<DeviceUpdater>(*device_, propertyStore());
    ASSERT_TRUE(updater_->load(writePayload("update.DAT", payload)));
  }

  void answer(const Bytes& request, const Bytes& reply) {
    scanner_->addRule(vscanner::answerRule(request, reply));
  }

  // The requests the flash interface received, in order.
  std::vector<Bytes> requests() const {
    std::vector<Bytes> all;
    const vscanner::Recording recording = scanner_->recording();
    if (const vscanner::LinkRecording* flash = recording.link(kFlashLink)) {
      for (const vscanner::RecordedRequest& request : flash->requests) all.push_back(request.bytes);
    }
    return all;
  }

  // The requests, once the hard reset that ends an update has arrived.
  std::vector<Bytes> requestsThroughReset() const {
    EXPECT_TRUE(test::awaitLastRequest(*scanner_, kFlashLink, usbOemHardResetCommand()));
    return requests();
  }

  std::vector<Bytes> startRequests() const {
    return {usbOemAvailabilityQuestion(), usbOemAlternativeBeginCommand()};
  }
  std::vector<Bytes> allRequests() const {
    return {usbOemAvailabilityQuestion(), usbOemAlternativeBeginCommand(), usbOemAlternativeCompleteCommand(),
            usbOemHardResetCommand()};
  }

  std::unique_ptr<UsbOemDevice> device_;
  std::unique_ptr<DeviceUpdater> updater_;
};

struct CompletionCase {
  std::string name;
  std::optional<Bytes> answer;  // to the completion command; nothing: silence
  std::string message;
};

TEST_F(UsbOemAlternative, PayloadGoesRawOverTheServicePortThenTheScannerIsAskedToComplete) {
  const std::string payload = datPayload(2200);  // two full blocks and a short one
  const std::vector<CompletionCase> cases = {
      {"success", Bytes{0x00, 0x00, 0x00}, ""},
      {"failure reported", Bytes{0x00, 0x00, 0x01}, "Device reported update failure"},
      {"no answer", std::nullopt, "Failed to send complete alternative update"},
  };
  for (const CompletionCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles logs;
    test::ServicePortPeer servicePort(115200);
    scanner_->clearRules();
    answer(usbOemAvailabilityQuestion(), {0x00, 0x00, 0x01});
    answer(usbOemAlternativeBeginCommand(), {0x01});
    if (c.answer) answer(usbOemAlternativeCompleteCommand(), *c.answer);
    const std::size_t before = requests().size();
    load(payload, servicePort.portPath());
    // The start and the transfer as an update runs them, the transfer at the least time scale:
    // unanswered, the completion's wait for the installation (600 s) lasts 6 s there.
    useTimeScale(test::kAvailabilityTimeScale);
    const UpdateStart start = startUpdate(*updater_);
    ASSERT_EQ(start.mode, ModeUsbOemAlternative) << start.outcome.message();
    useTimeScale(1);
    const Outcome outcome = runTransfer(*updater_, start.mode);
    if (c.message.empty()) {
      EXPECT_EQ(outcome.message(), "");
    } else {
      EXPECT_EQ(outcome.code(), 122);
      EXPECT_EQ(outcome.message(), c.message);
    }
    EXPECT_EQ(servicePort.received(payload.size()), test::bytesOf(payload));
    EXPECT_FALSE(servicePort.receivedAtOtherSpeed()) << "not the profile's line";
    const std::vector<Bytes> all = requestsThroughReset();
    EXPECT_EQ(std::vector<Bytes>(all.begin() + static_cast<long>(before), all.end()), allRequests());
    EXPECT_EQ(&updater_->device(), device_.get()) << "the updater works on the USB-OEM scanner again";
    std::vector<std::string> traffic;
    for (const std::string& line : logs.trafficLines()) traffic.push_back(test::withoutTimeStamp(line));
    EXPECT_TRUE(appearInOrder(
        traffic, {"[ info ] Opening Flash Endpoint ...", "About to open <" + updater_->payloadPath() + ">",
                  "[ info ] Opening Flash Endpoint ...", "Device Path: " + servicePort.portPath(),
                  "[ info ] Begin updating device ...", "[ info ] Opening Flash Endpoint ...",
                  "[ info ] Setting timeout for upgrade", "", "Firmware uploaded. Installing..."}));
    std::vector<std::size_t> blocks;
    for (const std::string& text : traffic) {
      if (text.find("):Truncated...") != std::string::npos) blocks.push_back(std::stoul(text.substr(6)));
    }
    EXPECT_EQ(blocks, (std::vector<std::size_t>{kBlockSize, kBlockSize, payload.size() - 2 * kBlockSize}));
    EXPECT_TRUE(trafficTextsWith("ServicePort profile is missing").empty());
    EXPECT_TRUE(trafficTextsWith("Sending hard reset command.").empty()) << "no ServicePort reset";
  }
}

TEST_F(UsbOemAlternative, MissingServicePortProfileGivesTheFixedDevice) {
  useProperties("");
  test::ServicePortPeer servicePort(115200);
  answer(usbOemAlternativeCompleteCommand(), {0x00, 0x00, 0x00});
  const std::string payload = datPayload(10);
  load(payload, servicePort.portPath());
  EXPECT_EQ(updater_->update().message(), "");
  EXPECT_EQ(servicePort.received(payload.size()), test::bytesOf(payload));
  EXPECT_TRUE(servicePort.receivedAtOtherSpeed()) << "the fixed device runs at 9600";
  EXPECT_TRUE(
      appearInOrder(trafficTexts(), {"[ info ] ServicePort profile is missing, attempting connection anyways",
                                     "Device Path: " + servicePort.portPath()}));
  EXPECT_EQ(requestsThroughReset(), allRequests());
}

TEST_F(UsbOemAlternative, ServicePortThatDoesNotOpenIsReported) {
  load(datPayload(10), logs_.folder().file("no-such-port"));
  const Outcome outcome = updater_->update();
  EXPECT_EQ(outcome.code(), 130);
  EXPECT_EQ(outcome.message(), "CreateFile error: 2");
  EXPECT_TRUE(appearInOrder(trafficTexts(), {"[ info ] Failed to open ServicePort endpoint. Is there a "
                                             "different program currently connected to it?"}));
  EXPECT_EQ(requests(), startRequests());
}

// Reads from the program's side of the pseudo-terminal until `count` bytes came. The master
// side reports a hang-up while the program has not opened the port yet, so the wait goes on
// in short steps.
Bytes receiveFromProgram(test::PtyPeer& peer, std::size_t count, std::chrono::milliseconds patience) {
  Bytes received;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
    const Bytes piece = peer.receive(count - received.size(), 20ms);
    received.insert(received.end(), piece.begin(), piece.end());
    if (piece.empty()) std::this_thread::sleep_for(5ms);
  }
  return received;
}

TEST_F(UsbOemAlternative, BlockThatCannotBeWrittenEndsWithAServicePortReset) {
  test::PtyPeer port;
  const std::string payload = datPayload(2200);
  load(payload, port.portPath());
  Bytes firstBlock;
  std::thread vanishing([&] {
    firstBlock = receiveFromProgram(port, kBlockSize, 10s);
    port.closeMaster();
  });
  const Outcome outcome = updater_->update();
  vanishing.join();
  EXPECT_EQ(outcome.code(), 124);
  EXPECT_EQ(outcome.message(), "Unable to write data to device.");
  // The peer reads in pieces and may take the start of the second block too.
  ASSERT_GE(firstBlock.size(), kBlockSize);
  ASSERT_LT(firstBlock.size(), 2 * kBlockSize);
  EXPECT_EQ(firstBlock, test::bytesOf(payload.substr(0, firstBlock.size())));
  const std::string failure =
      "Failed to send Service Port hard reset command. This is not necessarily an error.";
  EXPECT_TRUE(appearInOrder(trafficTexts(), {"Sending hard reset command.", failure}));
  EXPECT_TRUE(appearInOrder(summaryLines(), {"Sending hard reset command.", failure}));
  EXPECT_EQ(requests(), startRequests()) << "no completion, no USB-OEM reset";
}

}  // namespace
}  // namespace zentup
