// The resets that end a transfer, and what a link that stops taking bytes does to the
// transfer: a record that cannot be written ends it at once, a reset that cannot be
// written fails only a transfer that failed already.

#include <gtest/gtest.h>

#include <thread>

#include "config/property_store.h"
#include "channel/device_stream.h"
#include "unit/channel/channel_test_support.h"
#include "unit/update/update_test_support.h"
#include "protocol/device_reset.h"
#include "update/device_updater.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace zentup {
namespace {

using namespace std::chrono_literals;
using test::appearInOrder;

// Resets adds nothing to UpdateTest; it only gives these cases their own suite name.
class Resets : public test::UpdateTest {};

TEST_F(Resets, RecordProtocolResetBytesPerKind) {
  // Serial, USB COM and service port reset with the single byte 0x52. Both single-cable kinds send
  // a frame whose last byte is the XOR check: 0x33 ^ 0x32 ^ 0x31 ^ 0x03 = 0x33.
  const std::vector<std::pair<DeviceKind, Bytes>> cases = {
      {KindSerial, {0x52}},
      {KindUsbCom, {0x52}},
      {KindServicePort, {0x52}},
      {KindSingleCable, {0x02, 0x33, 0x32, 0x31, 0x03, 0x33}},
      {KindSingleCableCom, {0x02, 0x33, 0x32, 0x31, 0x03, 0x33}},
  };
  for (const auto& [kind, bytes] : cases) {
    SCOPED_TRACE(kind);
    test::PtyPeer peer;
    const std::unique_ptr<Device> device = test::serialKindDevice(kind, peer.portPath());
    Connection connection(*device, readStreamSettings(propertyStore()));
    DeviceStream& stream = connection.stream();
    ASSERT_EQ(stream.FlashEndpointOpen().message(), "");
    stream.Suspend(false);
    EXPECT_EQ(recordProtocolReset(connection), "");
    // Asking for one byte more than the reset, with a 300 ms limit, shows that nothing is written
    // after it.
    EXPECT_EQ(peer.receive(bytes.size() + 1, 300ms), bytes);
  }
}

TEST_F(Resets, RecordProtocolResetThatCannotBeWrittenReturnsItsText) {
  const std::vector<std::pair<DeviceKind, std::string>> cases = {
      {KindSerial, "Failed to send Serial hard reset command."},
      {KindServicePort, "Failed to send Serial hard reset command."},
      {KindSingleCableCom, "Failed to send SC/RS-232 hard reset command."},
  };
  for (const auto& [kind, text] : cases) {
    SCOPED_TRACE(kind);
    test::PtyPeer peer;
    const std::unique_ptr<Device> device = test::serialKindDevice(kind, peer.portPath());
    Connection connection(*device, readStreamSettings(propertyStore()));
    DeviceStream& stream = connection.stream();
    ASSERT_EQ(stream.FlashEndpointOpen().message(), "");
    // With the master closed, the program's write of the reset fails. recordProtocolReset then
    // returns the kind's failure text instead of an empty string.
    peer.closeMaster();
    EXPECT_EQ(recordProtocolReset(connection), text);
  }
}

TEST_F(Resets, ServicePortHardResetIsAnnouncedAndNeverFails) {
  test::PtyPeer peer;
  const std::unique_ptr<Device> device = test::serialKindDevice(KindServicePort, peer.portPath());
  {
    Connection connection(*device, readStreamSettings(propertyStore()));
    DeviceStream& stream = connection.stream();
    ASSERT_EQ(stream.FlashEndpointOpen().message(), "");
    servicePortHardReset(stream);
    // Asking for 9 bytes when the packet has 8 shows that nothing follows it. The bytes sum to
    // 0x100: 0x81 + 0x03 + 0x1A + 0x62.
    EXPECT_EQ(peer.receive(9, 300ms), (Bytes{0x81, 0x00, 0x00, 0x00, 0x03, 0x00, 0x1A, 0x62}));
  }
  std::vector<std::string> summary = summaryLines();
  // The lines are an empty one, one holding only a time stamp (empty once the stamp is removed,
  // yet not empty itself), the announcement, and another empty line.
  ASSERT_EQ(summary.size(), 4u);
  EXPECT_EQ(summary[0], "");
  EXPECT_EQ(test::withoutTimeStamp(summary[1]), "");
  EXPECT_NE(summary[1], "");
  EXPECT_EQ(summary[2], "Sending hard reset command.");
  EXPECT_EQ(summary[3], "");
  EXPECT_TRUE(
      appearInOrder(trafficTexts(), {"Sending hard reset command.", "Wrote(8): 81 00 00 00 03 00 1A 62"}));

  // The first connection was destroyed at the end of the block, so the same device opens again
  // here.
  Connection connection(*device, readStreamSettings(propertyStore()));

  DeviceStream& stream = connection.stream();
  ASSERT_EQ(stream.FlashEndpointOpen().message(), "");
  peer.closeMaster();
  // With the peer gone the write fails, yet servicePortHardReset returns nothing. The failure
  // shows only as the last line of both logs.
  servicePortHardReset(stream);
  const std::string failure =
      "Failed to send Service Port hard reset command. This is not necessarily an error.";
  EXPECT_EQ(summaryLines().back(), failure);
  EXPECT_EQ(trafficTexts().back(), failure);
}

// Waits for `count` bytes from the program. The master side reports a hang-up while no
// slave is open (before the program opens the port, and between its openings), so the
// wait goes on in short steps until the deadline.
Bytes receiveFromProgram(test::PtyPeer& peer, std::size_t count, std::chrono::milliseconds patience) {
  Bytes received;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  while (received.size() < count && std::chrono::steady_clock::now() < deadline) {
    // Each step asks only for the bytes still missing and waits at most 20 ms, so the deadline is
    // checked often.
    const Bytes piece = peer.receive(count - received.size(), 20ms);
    received.insert(received.end(), piece.begin(), piece.end());
    // A hang-up can return an empty piece at once; the short sleep keeps the loop from spinning.
    if (piece.empty()) std::this_thread::sleep_for(5ms);
  }
  return received;
}

// The scanner side of a pseudo-terminal: answers the first record, then goes away before
// the program sends again. The record delay keeps the program from sending until then.
constexpr auto kAnswerTravel = 500ms;  // for the answer to reach the program's reader
constexpr int kRecordDelayMs = 1500;   // for the scanner to go away in the meantime

class VanishingScanner {
 public:
  // The thread copies the size and the answer but holds the peer by reference. The destructor's
  // join makes the thread finish before the scope that owns the peer ends.
  VanishingScanner(test::PtyPeer& peer, std::size_t recordSize, Bytes answer)
      : thread_([&peer, recordSize, answer] {
          // If the whole first record does not come within 5 s, the scanner neither answers nor
          // closes the master.
          if (receiveFromProgram(peer, recordSize, 5s).size() != recordSize) return;
          peer.send(answer);
          std::this_thread::sleep_for(kAnswerTravel);
          peer.closeMaster();
        }) {}
  ~VanishingScanner() { thread_.join(); }
  VanishingScanner(const VanishingScanner&) = delete;
  VanishingScanner& operator=(const VanishingScanner&) = delete;

 private:
  std::thread thread_;
};

// Three records sent 1500 ms apart: the first is answered with 0x06, the master closes 500 ms
// later, and the write of the next record fails.
TEST_F(Resets, RecordThatCannotBeWrittenEndsTheTransferWithoutReset) {
  test::PtyPeer peer;
  const std::unique_ptr<Device> device = test::serialKindDevice(KindSerial, peer.portPath());
  DeviceUpdater updater(*device, propertyStore());
  const test::SRecordPayload payload = test::sRecordPayload(3);
  ASSERT_TRUE(updater.load(writePayload("update.S37", payload.text)));
  updater.setRecordDelayMs(kRecordDelayMs);
  Outcome outcome;
  {
    VanishingScanner scanner(peer, payload.records[0].size(), {0x06});
    // update() runs while the scanner thread is alive; leaving the block joins the thread only
    // after update() has returned.
    outcome = updater.update();
  }
  EXPECT_EQ(outcome.code(), 124);
  EXPECT_EQ(outcome.message(), "Unable to write data to device.");
  // The failed record ends the transfer with code 124, and no reset is announced or sent. The
  // summary log stays empty.
  EXPECT_TRUE(trafficTextsWith("Sending hard reset command.").empty());
  EXPECT_TRUE(trafficTextsWith("Resetting the device.").empty());
  EXPECT_TRUE(summaryLines().empty());
}

TEST_F(Resets, ResetThatCannotBeWrittenFailsOnlyAFailedTransfer) {
  struct ResetCase {
    DeviceKind kind;
    Bytes answer;
    bool transferSucceeds;
    std::string failure;
  };
  // With a single record, only the reset's write meets the closed peer. An answer of 0x07, or a
  // single-cable reply with '2', fails the transfer with code 128 and the reset's text. An answer
  // of 0x06, or '0', lets it succeed despite the failed reset.
  const std::vector<ResetCase> cases = {
      {KindSerial, {0x07}, false, "Failed to send Serial hard reset command."},
      {KindSerial, {0x06}, true, "Failed to send Serial hard reset command."},
      {KindSingleCable, {0x02, 0x33, 0x70, '2', 0x03}, false, "Failed to send SC/RS-232 hard reset command."},
      {KindSingleCable, {0x02, 0x33, 0x70, '0', 0x03}, true, "Failed to send SC/RS-232 hard reset command."},
  };
  for (const ResetCase& c : cases) {
    SCOPED_TRACE(c.failure + (c.transferSucceeds ? " after success" : " after failure"));
    test::LogFiles logs;
    test::PtyPeer peer;
    const std::unique_ptr<Device> device = test::serialKindDevice(c.kind, peer.portPath());
    DeviceUpdater updater(*device, propertyStore());
    ASSERT_TRUE(updater.load(writePayload("update.S37", test::sRecordPayload(1).text)));
    updater.setRecordDelayMs(kRecordDelayMs);
    Outcome outcome;
    {
      // The expected size comes from the device's own framing, since a single-cable record is
      // wrapped in a frame.
      VanishingScanner scanner(peer, test::recordFrame(*device, updater.records()[0]).size(), c.answer);
      outcome = updater.update();
    }
    if (c.transferSucceeds) {
      EXPECT_EQ(outcome.message(), "");
    } else {
      EXPECT_EQ(outcome.code(), 128);
      EXPECT_EQ(outcome.message(), c.failure);
    }
    std::vector<std::string> traffic;
    for (const std::string& line : logs.trafficLines()) traffic.push_back(test::withoutTimeStamp(line));
    // Whether the transfer succeeded or not, both logs show the announcement followed by the
    // reset's failure.
    EXPECT_TRUE(appearInOrder(traffic, {"Sending hard reset command.", c.failure}));
    EXPECT_TRUE(appearInOrder(logs.summaryLines(), {"Sending hard reset command.", "", c.failure}));
  }
}

}  // namespace
}  // namespace zentup
