// The start of an update on the serial kinds and the ServicePort, and the update status
// query, against a virtual scanner.

#include <gtest/gtest.h>

#include "config/property_store.h"
#include "channel/device_stream.h"
#include "protocol/link_framing.h"
#include "unit/update/update_test_support.h"
#include "update/device_updater.h"
#include "update/status_query.h"
#include "update/update_start.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::appearInOrder;
using test::bytesOf;

// The start packet without data and the status packet; readPacket in the peer names their bytes
// from index 5 as start and status.
const Bytes kPackageStart{0x81, 0x00, 0x00, 0x00, 0x05, 0x06, 0x10, 0x00, 0x00, 0x64};
const Bytes kStatusQuery{0x81, 0x00, 0x00, 0x00, 0x04, 0x06, 0x10, 0x02, 0x63};

// A reply packet (82, length, payload, checksum) carrying the text.
Bytes replyPacket(const std::string& text) {
  Bytes packet = ServicePortPacket(bytesOf(text));
  packet.front() = 0x82;
  packet.back() = static_cast<std::uint8_t>(packet.back() - 1);  // all bytes still add up to 0
  return packet;
}

class UpdateStartTest : public test::UpdateTest {
 protected:
  void SetUp() override {
    test::UpdateTest::SetUp();
    // ASSERT stops the test if the scanner cannot start; the device is made after it because it
    // needs the scanner's device path.
    ASSERT_EQ(scanner_.start(), "");
    device_ = test::serialKindDevice(KindServicePort, scanner_.devicePath());
  }

  Bytes received() const { return test::receivedOn(scanner_, scanner_.devicePath()); }
  // What the scanner received, once that is at least `size` bytes: an unanswered question
  // arrives there some time after the program gave up waiting for its answer.
  Bytes receivedAtLeast(std::size_t size) const {
    const std::string link = scanner_.devicePath();
    scanner_.waitUntil(
        [&](const vscanner::Recording& recording) {
          const vscanner::LinkRecording* found = recording.link(link);
          return found != nullptr && found->received.size() >= size;
        },
        10s);
    return received();
  }

  vscanner::VirtualScanner scanner_{test::scannerFor(KindServicePort)};
  std::unique_ptr<Device> device_;
};

TEST_F(UpdateStartTest, PackageStartsWithItsOwnPacket) {
  // Only the start packet is answered; startUpdate ends after it, so the scanner holds exactly
  // those 10 bytes.
  scanner_.addRule(vscanner::answerRule(kPackageStart, {0x06}));
  DeviceUpdater updater(*device_, propertyStore());
  ASSERT_TRUE(updater.load(writePayload("update.swu", "package")));
  const UpdateStart start = startUpdate(updater);
  EXPECT_EQ(start.outcome.message(), "");
  EXPECT_EQ(start.mode, ModeServicePortPackage);
  EXPECT_EQ(received(), kPackageStart);
  EXPECT_TRUE(
      appearInOrder(trafficTexts(), {"[ info ] Opening Flash Endpoint ...", "[ info ] Starting update...",
                                     "Wrote(10): 81 00 00 00 05 06 10 00 00 64", "Read(1): 06"}));
  // The whole update starts with the same packet, the package transfer following it.
  scanner_.addRule(vscanner::answerPrefixRule({0x81}, {0x06}));
  // The prefix rule answers every 0x81 packet with 0x06; the recording still holds the first 10
  // bytes, so this update's start packet is expected at bytes 10 to 19 and its first block right
  // after.
  DeviceUpdater whole(*device_, propertyStore());
  ASSERT_TRUE(whole.load(writePayload("update.swu", "package")));
  EXPECT_EQ(whole.update().message(), "");
  const Bytes all = received();
  // More than 20 bytes must have come before slicing past them.
  ASSERT_GT(all.size(), 2 * kPackageStart.size());
  EXPECT_EQ(Bytes(all.begin() + static_cast<long>(kPackageStart.size()),
                  all.begin() + static_cast<long>(2 * kPackageStart.size())),
            kPackageStart);
  // The seven payload bytes are expected in a single first block.
  const Bytes firstBlock = ServicePortPacket({0x06, 0x10, 0x01}, bytesOf("package"));
  EXPECT_EQ(Bytes(all.begin() + static_cast<long>(2 * kPackageStart.size()),
                  all.begin() + static_cast<long>(2 * kPackageStart.size() + firstBlock.size())),
            firstBlock);
}

TEST_F(UpdateStartTest, PackageStartRefusedOrUnanswered) {
  struct StartCase {
    std::optional<Bytes> answer;
    int code;
    std::string message;
  };
  // The 0x15 byte and the BUSY reply packet both end in 126, while no answer at all ends in 133.
  const std::vector<StartCase> cases = {
      {Bytes{0x15}, 126, "Failed to start update"},
      {replyPacket("BUSY"), 126, "Failed to start update"},
      {std::nullopt, 133, "response empty"},
  };
  for (const StartCase& c : cases) {
    // Dropping the last case's rule leaves the start packet unanswered in the nullopt case.
    scanner_.clearRules();
    if (c.answer) scanner_.addRule(vscanner::answerRule(kPackageStart, *c.answer));
    DeviceUpdater updater(*device_, propertyStore());
    ASSERT_TRUE(updater.load(writePayload("update.SWU", "package")));
    const Outcome outcome = updater.update();
    EXPECT_EQ(outcome.code(), c.code);
    EXPECT_EQ(outcome.message(), c.message);
  }
}

TEST_F(UpdateStartTest, PassthroughIsRefusedOverTheServicePort) {
  DeviceUpdater updater(*device_, propertyStore());
  ASSERT_TRUE(updater.load(writePayload("update.SWU", "package")));
  updater.setPassthrough(true);
  const Outcome outcome = updater.update();
  EXPECT_EQ(outcome.code(), 126);
  EXPECT_EQ(outcome.message(), "Failed to start update: Passthrough not supported over ServicePort");
  EXPECT_TRUE(received().empty());
  EXPECT_TRUE(trafficTextsWith("Starting update...").empty());
}

TEST_F(UpdateStartTest, OtherPayloadsChooseTheBulkTransferWithoutSending) {
  DeviceUpdater updater(*device_, propertyStore());
  // An .S37 payload on the ServicePort selects bulk mode; nothing is sent during the start.
  ASSERT_TRUE(updater.load(writePayload("update.S37", "S3040000AAAA\r\n")));
  const UpdateStart start = startUpdate(updater);
  EXPECT_EQ(start.outcome.message(), "");
  EXPECT_EQ(start.mode, ModeServicePortBulk);
  EXPECT_TRUE(appearInOrder(trafficTexts(), {"[ info ] Starting update..."}));
  EXPECT_TRUE(received().empty());
}

TEST_F(UpdateStartTest, SerialKindsStartWithoutSending) {
  for (const DeviceKind kind : {KindSerial, KindUsbCom, KindSingleCable, KindSingleCableCom}) {
    SCOPED_TRACE(kind);
    // Each kind gets its own scanner, leaving the fixture's scanner_ untouched.
    vscanner::VirtualScanner scanner(test::scannerFor(kind));
    ASSERT_EQ(scanner.start(), "");
    const std::unique_ptr<Device> device = test::serialKindDevice(kind, scanner.devicePath());
    DeviceUpdater updater(*device, propertyStore());
    ASSERT_TRUE(updater.load(writePayload("update.S37", "S3040000AAAA\r\n")));
    const UpdateStart start = startUpdate(updater);
    EXPECT_EQ(start.outcome.message(), "");
    EXPECT_EQ(start.mode, ModeRecords);
    scanner.stop();
    EXPECT_TRUE(test::receivedOn(scanner, scanner.devicePath()).empty());
  }
}

TEST_F(UpdateStartTest, UnknownPayloadTypeIsRefusedBeforeAnythingOpens) {
  // A serial device on the fixture scanner's path: the .s19 name is refused before the flash
  // endpoint opens, so the scanner gets nothing.
  const std::unique_ptr<Device> serial = test::serialKindDevice(KindSerial, scanner_.devicePath());
  DeviceUpdater updater(*serial, propertyStore());
  ASSERT_TRUE(updater.load(writePayload("update.s19", "S3040000AAAA\r\n")));
  const Outcome outcome = updater.update();
  EXPECT_EQ(outcome.code(), 126);
  EXPECT_EQ(outcome.message(), "Unknown update type");
  EXPECT_TRUE(trafficTextsWith("Opening Flash Endpoint").empty());
  EXPECT_TRUE(received().empty());
}

TEST_F(UpdateStartTest, FlashEndpointFailureIsPassedOn) {
  // A path inside the log folder that does not exist, so opening the port fails.
  const std::unique_ptr<Device> missing =
      test::serialKindDevice(KindSerial, logs_.folder().file("no-such-port"));
  DeviceUpdater updater(*missing, propertyStore());
  ASSERT_TRUE(updater.load(writePayload("update.S37", "S3040000AAAA\r\n")));
  const Outcome outcome = updater.update();
  EXPECT_EQ(outcome.code(), 130);
  EXPECT_EQ(outcome.message(), "CreateFile error: 2");
  // recordTransfer on the same updater meets the same open failure with the same code and message.
  const Outcome transfer = recordTransfer(updater);
  EXPECT_EQ(transfer.code(), 130);
  EXPECT_EQ(transfer.message(), "CreateFile error: 2");
}

struct StatusCase {
  std::string name;
  std::vector<Bytes> answers;  // one per query, in order; after them silence
  int code;                    // 0: success
  std::vector<std::string> lines;
};

TEST_F(UpdateStartTest, StatusQueryAsksAgainWhileTheScannerInstalls) {
  useTimeScale(test::kStatusTimeScale);
  const std::string installing = "Device is installing firmware...";
  Bytes damaged = replyPacket("SUCCESS\n");
  // Flipping the low bit of the last byte breaks the zero sum, and the case expects Unknown
  // Response.
  damaged.back() ^= 0x01;
  const std::vector<StatusCase> cases = {
      {"progress then success",
       {replyPacket("PROGRESS"), replyPacket("PROGRESS"), replyPacket("PROGRESS"), replyPacket("SUCCESS\n")},
       0,
       {installing, installing, installing, "Device successfully installed firmware"}},
      {"success without line feed", {replyPacket("SUCCESS")}, 0, {"Unknown Response"}},
      {"damaged packet", {damaged}, 0, {"Unknown Response"}},
      {"acknowledgement only", {{0x06}}, 0, {"Unknown Response"}},
      {"failed",
       {replyPacket("PROGRESS"), replyPacket("FAILED")},
       125,
       {installing, "Device failed to install firmware"}},
      {"idle", {replyPacket("IDLE")}, 0, {"Device idle"}},
      {"silence", {}, 0, {"[ info ] No response from device, device should be resetting..."}},
      {"refusal", {{0x15}}, 0, {"[ info ] Query update command not supported by device"}},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles logs;
    scanner_.clearRules();
    // One rule per answer, each used once: the case expects the n-th query to get the n-th answer
    // and silence after the last.
    for (const Bytes& answer : c.answers) {
      vscanner::Rule once = vscanner::answerRule(kStatusQuery, answer);
      once.times = 1;
      scanner_.addRule(once);
    }
    // scanner_ keeps its recording across cases, so only the bytes after this count belong to this
    // case.
    const std::size_t before = received().size();
    Outcome outcome;
    {
      // The connection lives only in this block, so the port is closed before the checks below.
      Connection connection(*device_, readStreamSettings(propertyStore()));
      DeviceStream& stream = connection.stream();
      ASSERT_EQ(stream.FlashEndpointOpen().message(), "");
      stream.Suspend(false);
      outcome = updateStatusQuery(stream);
    }
    if (c.code == 0) {
      EXPECT_EQ(outcome.message(), "");
    } else {
      EXPECT_EQ(outcome.code(), c.code);
      EXPECT_EQ(outcome.message(), "failed to install");
    }
    std::vector<std::string> texts;
    for (const std::string& line : logs.trafficLines()) texts.push_back(test::withoutTimeStamp(line));
    EXPECT_TRUE(appearInOrder(texts, c.lines));
    // Counts every status or info line so extra lines fail the case as well as missing ones; lines
    // starting with Device Path are left out.
    const auto statusLines = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
      return (text.rfind("Device ", 0) == 0 && text.rfind("Device Path", 0) != 0) ||
             text == "Unknown Response" || text.rfind("[ info ]", 0) == 0;
    });
    EXPECT_EQ(statusLines, static_cast<long>(c.lines.size()));
    // A case without answers still sends one query. Example: progress then success has 4 answers,
    // so 4 queries of 9 bytes, 36 bytes, are expected after before.
    const std::size_t queries = std::max<std::size_t>(c.answers.size(), 1);
    Bytes expected;
    for (std::size_t i = 0; i < queries; ++i)
      expected.insert(expected.end(), kStatusQuery.begin(), kStatusQuery.end());
    const Bytes all = receivedAtLeast(before + expected.size());
    EXPECT_EQ(Bytes(all.begin() + static_cast<long>(before), all.end()), expected);
  }
}

}  // namespace
}  // namespace zentup
