// The ServicePort transfers against a virtual scanner: the payload in blocks (S-records in
// bulk, software update packages), the fallback line by line, the end and install commands,
// the status query and every refusal.

#include "config/property_store.h"
#include "update/service_port_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "channel/device_stream.h"
#include "protocol/link_framing.h"
#include "unit/channel/channel_test_support.h"
#include "unit/update/service_port_peer.h"
#include "unit/update/update_test_support.h"
#include "update/device_updater.h"
#include "update/status_query.h"
#include "update/transfer_modes.h"
#include "protocol/stream_settings_reading.h"
#include "protocol/connection.h"

namespace zentup {
namespace {

using test::appearInOrder;
using test::bytesOf;
using test::concat;
using test::repeated;

// Bytes a block packet carries besides its data: the 5 before the command, the 3 bytes of the
// block command and the trailing byte; a buffer of 49 thus leaves blocks of 40.
constexpr std::size_t kPacketOverhead = 9;

// A binary payload of `size` bytes that holds every byte value, the packet marks included.
std::string binaryPayload(std::size_t size) {
  std::string text(size, '\0');
  // 37 is odd, so each run of 256 indexes covers every low byte, and i / 256 shifts each run by
  // one. Example: i = 1 gives 37, i = 256 gives 1.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 37 + i / 256) & 0xFF);
  return text;
}

// The payload's bytes from `from` on, in lines without their line feeds.
std::vector<Bytes> linesFrom(const std::string& text, std::size_t from) {
  std::vector<Bytes> lines;
  while (from < text.size()) {
    // Lines split only at '\n', so a '\r' before it stays in the line; a last line without feed
    // runs to the end and a trailing feed adds no empty line. Example: "a\r\nb" gives "a\r" and
    // "b".
    const std::size_t feed = text.find('\n', from);
    const std::size_t end = feed == std::string::npos ? text.size() : feed;
    lines.push_back(Bytes(text.begin() + static_cast<long>(from), text.begin() + static_cast<long>(end)));
    from = end + 1;
  }
  return lines;
}

// Unlike dataOf, keeps each packet's data apart so block sizes can be checked one by one.
std::vector<Bytes> dataOfEach(const std::vector<test::SentPacket>& packets, const std::string& command) {
  std::vector<Bytes> data;
  for (const test::SentPacket& packet : packets) {
    if (packet.command == command) data.push_back(packet.data);
  }
  return data;
}

Bytes slice(const std::string& text, std::size_t from, std::size_t size) {
  return bytesOf(text.substr(from, size));
}

class ServicePortTransfer : public test::UpdateTest {
 protected:
  // A ServicePort device with the given buffer size, the payload loaded for it.
  DeviceUpdater& load(const std::string& name, const std::string& content, int bufferSize) {
    // Each call makes a fresh device and updater on the peer's port, so cases in one test share
    // only the peer, which the caller resets.
    device_ = test::serialKindDevice(KindServicePort, peer_.portPath());
    device_->setServicePortBufferSize(bufferSize);
    updater_ = std::make_unique<DeviceUpdater>(*device_, propertyStore());
    EXPECT_TRUE(updater_->load(writePayload(name, content)));
    return *updater_;
  }

  Bytes blockPacket(const std::string& text, std::size_t index, std::size_t blockSize) const {
    // The index-th block as the program would send it for this block size; the last block can be
    // shorter because substr stops at the end of the text.
    return test::servicePortCommandPacket("block", slice(text, index * blockSize, blockSize));
  }

  test::ServicePortPeer peer_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<DeviceUpdater> updater_;
};

TEST_F(ServicePortTransfer, BulkSendsThePayloadInBlocksThenEnds) {
  const std::string text = test::sRecordPayload(40).text;
  struct BulkCase {
    std::string name;
    int bufferSize;
    std::size_t blocks;
  };
  // Buffer 109 leaves blocks of 100, so the block count is the payload size rounded up to
  // hundreds; a buffer of the payload size plus 9 makes one block hold all of it.
  const std::vector<BulkCase> cases = {
      {"last block short", 109, (text.size() + 99) / 100},
      {"one block exactly the payload", static_cast<int>(text.size() + kPacketOverhead), 1},
  };
  for (const BulkCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles logs;
    peer_.reset();
    DeviceUpdater& updater = load("update.S37", text, c.bufferSize);
    ::testing::internal::CaptureStdout();
    // Stdout is captured around update() only, for the console progress checks below.
    const Outcome outcome = updater.update();
    const std::string console = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome.message(), "");
    const std::vector<test::SentPacket> packets = peer_.packets(c.blocks + 2);
    std::vector<std::string> commands;
    for (const test::SentPacket& packet : packets) commands.push_back(packet.command);
    EXPECT_EQ(commands, concat(repeated("block", c.blocks), {"end", "reset"}));
    EXPECT_EQ(dataOf(packets, "block"), bytesOf(text));
    std::vector<std::string> traffic;
    for (const std::string& line : logs.trafficLines()) traffic.push_back(test::withoutTimeStamp(line));
    EXPECT_TRUE(appearInOrder(
        traffic, {"[ info ] Starting update...", "[ info ] Opening Flash Endpoint ...",
                  "[ info ] Begin updating device ...", "", "Firmware uploaded. Installing...", "[ info ] ",
                  "File uploaded in its entirety", "Sending hard reset command."}));
    EXPECT_NE(console.find("\nFirmware uploaded. Installing...\n"), std::string::npos) << console;
    // Captured output is no terminal: the bar's lines carry no carriage return.
    EXPECT_NE(console.find("100% [" + std::string(72, '#') + "]\n"), std::string::npos) << console;
    EXPECT_EQ(console.find('\r'), std::string::npos) << console;
  }
}

TEST_F(ServicePortTransfer, BlockSizeIsTheBufferLessThePacketFraming) {
  const std::string text = binaryPayload(600);
  // Pairs of buffer size and expected block size: 10 leaves 1 and 521 leaves 512, while 4 and 9
  // are expected to be kept as they are.
  const std::vector<std::pair<int, std::size_t>> cases = {{4, 4}, {9, 9}, {10, 1}, {521, 512}};
  for (const auto& [bufferSize, blockSize] : cases) {
    SCOPED_TRACE(bufferSize);
    peer_.reset();
    DeviceUpdater& updater = load("update.DAT", text, bufferSize);
    EXPECT_EQ(updater.update().message(), "");
    // Rounded up: 600 bytes in blocks of 512 give 2, in blocks of 1 give 600.
    const std::size_t blocks = (text.size() + blockSize - 1) / blockSize;
    const std::vector<test::SentPacket> packets = peer_.packets(blocks + 2);
    const std::vector<Bytes> data = dataOfEach(packets, "block");
    ASSERT_EQ(data.size(), blocks);
    // Every block but the last must be full; with 512 the last holds the remaining 88 bytes.
    for (std::size_t i = 0; i + 1 < data.size(); ++i) EXPECT_EQ(data[i].size(), blockSize) << i;
    EXPECT_EQ(dataOf(packets, "block"), bytesOf(text));
  }
}

TEST_F(ServicePortTransfer, BlockSizeNeverFallsToNothing) {
  // Zero, negative and 1 all give blocks of 1 byte.
  for (const int bufferSize : {0, -5, 1}) {
    const std::unique_ptr<Device> device = test::serialKindDevice(KindServicePort, "/dev/null");
    device->setServicePortBufferSize(bufferSize);
    EXPECT_EQ(servicePortBlockSize(*device), 1u) << bufferSize;
  }
  const std::unique_ptr<Device> serial = test::serialKindDevice(KindSerial, "/dev/null");
  EXPECT_EQ(servicePortBlockSize(*serial), 199991u);
}

TEST_F(ServicePortTransfer, PacketsAreBuiltInOneReusedBuffer) {
  const std::string text = binaryPayload(1000);
  std::istringstream file(text);
  PacketBuffer packet({0x06, 0x10, 0x01});
  const std::uint8_t* buffer = nullptr;
  std::size_t offset = 0;
  // 1000 bytes in reads of 300 give blocks of 300, 300, 300 and 100, after which readBlock returns
  // false.
  while (packet.readBlock(file, 300)) {
    EXPECT_EQ(packet.packet(), test::servicePortCommandPacket("block", slice(text, offset, 300)));
    if (buffer == nullptr) buffer = packet.packet().data();
    // Every block must be built in the storage of the first one.
    EXPECT_EQ(packet.packet().data(), buffer) << "a block in a fresh allocation";
    offset += packet.dataSize();
  }
  EXPECT_EQ(offset, text.size());
  EXPECT_TRUE(packet.packet().empty());
  // Assigning no data turns the same buffer into the install packet, a block without data.
  packet.assign("", 0);
  EXPECT_EQ(packet.packet(), test::servicePortCommandPacket("install"));
}

struct FallbackCase {
  std::string name;
  int bufferSize;
  std::size_t refusedBlock;  // the blocks before it are acknowledged
  std::size_t firstLine;     // the first record sent again line by line
};

TEST_F(ServicePortTransfer, RefusedSRecordBlockFallsBackToLinesFromTheFirstLineNotTaken) {
  // Records of 14, 16, 18, ... bytes: a block of 40 ends inside the third record.
  const test::SRecordPayload payload = test::sRecordPayload(8);
  const std::vector<FallbackCase> cases = {
      {"first block refused", 49, 0, 0},
      {"second block refused, its first record begun in the first block", 49, 1, 2},
      {"payload smaller than one block", 1000, 0, 0},
  };
  for (const FallbackCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles logs;
    peer_.reset();
    DeviceUpdater& updater = load("update.S37", payload.text, c.bufferSize);
    // 49 less 9 leaves blocks of 40: records of 14 and 16 bytes fill 30 and the third (18) runs
    // from 30 to 48, so block 0 ends inside it and block 1 starts inside it.
    const std::size_t blockSize = static_cast<std::size_t>(c.bufferSize) - kPacketOverhead;
    // With times left at 0 the refused block is refused every time; blocks before it get the
    // responder's acknowledgement.
    peer_.answer(blockPacket(payload.text, c.refusedBlock, blockSize), Bytes{0x15});
    const Outcome outcome = updater.update();
    EXPECT_EQ(outcome.message(), "");
    // Lines resend the records from firstLine on; the second case restarts at record 2 because
    // only records 0 and 1 were complete when block 1 was refused.
    const std::vector<Bytes> lines(payload.records.begin() + static_cast<long>(c.firstLine),
                                   payload.records.end());
    // Acknowledged blocks, the refused one, each line, then reset: no end command is expected
    // after a line fallback.
    const std::vector<test::SentPacket> packets = peer_.packets(c.refusedBlock + 1 + lines.size() + 1);
    std::vector<std::string> commands;
    for (const test::SentPacket& packet : packets) commands.push_back(packet.command);
    EXPECT_EQ(commands, concat(concat(repeated("block", c.refusedBlock + 1), repeated("line", lines.size())),
                               {"reset"}));
    EXPECT_EQ(dataOfEach(packets, "line"), lines);
    std::vector<std::string> traffic;
    for (const std::string& line : logs.trafficLines()) traffic.push_back(test::withoutTimeStamp(line));
    EXPECT_TRUE(
        appearInOrder(traffic, {"[ info ] S37 bulk transfer not supported, attempting line by line update",
                                "[ info ] Opening Flash Endpoint ...", "[ info ] Begin updating device ...",
                                "[ info ] Setting timeout for final record", "Sending hard reset command."}));
    // The reset and the final record timeout must each appear exactly once.
    EXPECT_EQ(std::count(traffic.begin(), traffic.end(), "Sending hard reset command."), 1);
    EXPECT_EQ(std::count(traffic.begin(), traffic.end(), "[ info ] Setting timeout for final record"), 1);
  }
}

TEST_F(ServicePortTransfer, LineLongerThanAnySRecordEndsTheLinesAsAFailedReadAfterTheReset) {
  const std::string record = test::sRecordPayload(1).text;
  // The middle line holds kLongestSRecordLine letters before its \r\n, a line the expected message
  // calls too long.
  const std::string text = record + std::string(kLongestSRecordLine, 'S') + "\r\n" + record;
  DeviceUpdater& updater = load("update.S37", text, 49);
  // Buffer 49 leaves blocks of 40; refusing the first one starts the line fallback at once.
  peer_.answer(blockPacket(text, 0, 40), Bytes{0x15});
  const Outcome outcome = updater.update();
  EXPECT_EQ(outcome.code(), 122);
  EXPECT_EQ(outcome.message(), "Payload read failed after " + std::to_string(record.size() + kLongestSRecordLine + 1) +
                                 " of " + std::to_string(text.size()) + " bytes: a line is longer than " +
                                 std::to_string(kLongestSRecordLine) + " bytes");
  // Only the first record goes out as a line before the read fails, and the reset is still sent
  // after it.
  EXPECT_EQ(peer_.commands(3), (std::vector<std::string>{"block", "line", "reset"}));
  EXPECT_TRUE(appearInOrder(trafficTexts(), {"[ info ] S37 bulk transfer not supported, attempting line by line update",
                                             "[ error! ] " + outcome.message(), "Sending hard reset command."}));
}

struct RefusalCase {
  std::string name;
  std::string payloadName;
  std::vector<std::pair<std::string, std::optional<Bytes>>> answers;  // command name, answer
  int code;
  std::string message;
  std::vector<std::string> commands;
};

TEST_F(ServicePortTransfer, EveryRefusalHasItsCode) {
  // Payloads of two blocks of 20 bytes; lines of the S-record payload are 14 to 24 bytes.
  const std::string records = test::sRecordPayload(2).text;
  // Padding with 'x' to 40 bytes gives exactly two blocks of 20 under a buffer of 29.
  const std::string text = records + std::string(40 - records.size(), 'x');
  const std::size_t blockSize = 20;
  const Bytes secondBlock = blockPacket(text, 1, blockSize);
  const Bytes firstBlock = blockPacket(text, 0, blockSize);
  const Bytes firstLine = test::servicePortCommandPacket("line", linesFrom(text, 0)[0]);
  const Bytes secondLine = test::servicePortCommandPacket("line", linesFrom(text, 0)[1]);
  // Every packet a case can answer, by name; the lines are the first two lines of the padded text
  // as the fallback would send them.
  const std::vector<std::pair<std::string, Bytes>> packets = {
      {"first block", firstBlock},
      {"second block", secondBlock},
      {"first line", firstLine},
      {"second line", secondLine},
      {"end", test::servicePortCommandPacket("end")},
      {"install", test::servicePortCommandPacket("install")},
  };
  const std::string malformed = "Device received malformed data, update cancelled";
  // Only S37 payloads fall back to lines: the DAT case ends on its refused block with 123, and the
  // line cases refuse the first block to reach the fallback; 0x07 on a line ends it with 123 too.
  const std::vector<RefusalCase> cases = {
      {"bulk block of a payload other than S-records",
       "update.DAT",
       {{"second block", Bytes{0x15}}},
       123,
       malformed,
       {"block", "block", "reset"}},
      {"bulk block unanswered",
       "update.S37",
       {{"first block", std::nullopt}},
       133,
       "response empty",
       {"block", "reset"}},
      {"bulk end refused",
       "update.S37",
       {{"end", Bytes{0x15}}},
       122,
       "Final record sent was not successful",
       {"block", "block", "end", "reset"}},
      {"bulk end answered with a packet",
       "update.S37",
       {{"end", test::replyPacket("NO")}},
       122,
       "Final record sent was not successful",
       {"block", "block", "end", "reset"}},
      {"package block refused",
       "update.SWU",
       {{"first block", Bytes{0x15}}},
       123,
       malformed,
       {"start", "block", "reset"}},
      {"package install refused",
       "update.SWU",
       {{"install", Bytes{0x15}}},
       122,
       "Install firmware command failed, resetting",
       {"start", "block", "block", "install", "reset"}},
      {"package install unanswered",
       "update.SWU",
       {{"install", std::nullopt}},
       133,
       "response empty",
       {"start", "block", "block", "install", "reset"}},
      {"line refused",
       "update.S37",
       {{"first block", Bytes{0x15}}, {"second line", Bytes{0x07}}},
       123,
       malformed,
       {"block", "line", "line", "reset"}},
      {"line unanswered",
       "update.S37",
       {{"first block", Bytes{0x15}}, {"first line", std::nullopt}},
       133,
       "response empty",
       {"block", "line", "reset"}},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.reset();
    DeviceUpdater& updater = load(c.payloadName, text, static_cast<int>(blockSize + kPacketOverhead));
    for (const auto& [packetName, reply] : c.answers) {
      // A C++17 lambda cannot capture a structured binding, so it is bound to a named capture.
      const auto found = std::find_if(packets.begin(), packets.end(),
                                      [&name = packetName](const auto& each) { return each.first == name; });
      // ASSERT ends the whole test, not just this case, on an unknown packet name.
      ASSERT_NE(found, packets.end()) << packetName;
      // times stays 0, so the answer holds for every matching packet.
      peer_.answer(found->second, reply);
    }
    const Outcome outcome = updater.update();
    EXPECT_EQ(outcome.code(), c.code);
    EXPECT_EQ(outcome.message(), c.message);
    // commands waits for as many commands as the case lists, so a missing reset shows as a shorter
    // list.
    EXPECT_EQ(peer_.commands(c.commands.size()), c.commands);
  }
}

TEST_F(ServicePortTransfer, ModeOutsideTheKnownOnesIsAnUnknownUpdateType) {
  DeviceUpdater& updater = load("update.S37", test::sRecordPayload(2).text, 200000);
  // runTransfer gets mode 5, which the test expects to be refused as unknown with nothing reaching
  // the port.
  const Outcome outcome = runTransfer(updater, 5);
  EXPECT_EQ(outcome.code(), 126);
  EXPECT_EQ(outcome.message(), "Unknown update type");
  EXPECT_TRUE(peer_.received().empty());
}

struct PackageCase {
  std::string name;
  std::vector<std::optional<Bytes>> statusAnswers;  // in order; silence after them
  int code;                                         // 0: success
  std::vector<std::string> statusLines;
};

TEST_F(ServicePortTransfer, PackageIsSentInstalledAndAskedForUntilDone) {
  useTimeScale(test::kStatusTimeScale);
  const std::string text = binaryPayload(2500);
  const std::string installing = "Device is installing firmware...";
  const std::vector<PackageCase> cases = {
      {"progress, then success",
       {test::replyPacket("PROGRESS"), test::replyPacket("PROGRESS"), test::replyPacket("PROGRESS"),
        test::replyPacket("SUCCESS\n")},
       0,
       {installing, installing, installing, "Device successfully installed firmware"}},
      {"failed",
       {test::replyPacket("PROGRESS"), test::replyPacket("FAILED")},
       125,
       {installing, "Device failed to install firmware"}},
      {"idle", {test::replyPacket("IDLE")}, 0, {"Device idle"}},
      {"unknown answer", {test::replyPacket("READY")}, 0, {"Unknown Response"}},
      {"silence", {}, 0, {"[ info ] No response from device, device should be resetting..."}},
  };
  for (const PackageCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles logs;
    peer_.reset();
    // Buffer 1009 leaves blocks of 1000, so the 2500 bytes go out as 1000, 1000 and 500.
    DeviceUpdater& updater = load("update.SWU", text, 1009);
    for (const std::optional<Bytes>& answer : c.statusAnswers) {
      // Each answer is used once and in order; later queries go unanswered.
      peer_.answer(test::servicePortCommandPacket("status"), answer, 1);
    }
    const Outcome outcome = updater.update();
    if (c.code == 0) {
      EXPECT_EQ(outcome.message(), "");
    } else {
      EXPECT_EQ(outcome.code(), c.code);
      EXPECT_EQ(outcome.message(), "failed to install");
    }
    const std::size_t queries = std::max<std::size_t>(c.statusAnswers.size(), 1);
    // 1 start, 3 blocks, 1 install, the queries and 1 reset: 10 packets for progress then success.
    const std::vector<test::SentPacket> packets = peer_.packets(1 + 3 + 1 + queries + 1);
    std::vector<std::string> commands;
    for (const test::SentPacket& packet : packets) commands.push_back(packet.command);
    EXPECT_EQ(commands,
              concat(concat({"start", "block", "block", "block", "install"}, repeated("status", queries)),
                     {"reset"}));
    EXPECT_EQ(dataOf(packets, "block"), bytesOf(text));
    std::vector<std::string> traffic;
    for (const std::string& line : logs.trafficLines()) traffic.push_back(test::withoutTimeStamp(line));
    std::vector<std::string> expected = {
        "[ info ] Begin updating device ...", "", "Firmware uploaded. Installing...", "[ info ] ",
        "File uploaded in its entirety... querying device for update status"};
    expected.insert(expected.end(), c.statusLines.begin(), c.statusLines.end());
    expected.push_back("Sending hard reset command.");
    EXPECT_TRUE(appearInOrder(traffic, expected));
  }
}

TEST_F(ServicePortTransfer, LinesOfAPackageEndWithTheStatusQuery) {
  useTimeScale(test::kStatusTimeScale);
  const std::string text = "first line\r\nsecond line\r\nlast line without feed";
  DeviceUpdater& updater = load("update.SWU", text, 200000);
  // The status rule has no count, so every query gets SUCCESS with its line feed and one query is
  // enough.
  peer_.answer(test::servicePortCommandPacket("status"), test::replyPacket("SUCCESS\n"));
  EXPECT_EQ(servicePortLineTransfer(updater).message(), "");
  const std::vector<test::SentPacket> packets = peer_.packets(5);
  std::vector<std::string> commands;
  for (const test::SentPacket& packet : packets) commands.push_back(packet.command);
  EXPECT_EQ(commands, (std::vector<std::string>{"line", "line", "line", "status", "reset"}));
  // The lines keep their '\r', as linesFrom does, and the last line without feed is sent whole.
  EXPECT_EQ(dataOfEach(packets, "line"), linesFrom(text, 0));
  EXPECT_TRUE(appearInOrder(trafficTexts(), {"[ info ] Setting timeout for final record",
                                             "Device successfully installed firmware"}));
}

TEST_F(ServicePortTransfer, ScannerStillInstallingAfterTheLongestInstallationIsGivenUpOn) {
  device_ = test::serialKindDevice(KindServicePort, peer_.portPath());
  // One connection serves both cases; peer_.reset() clears the rules and marks a new start in the
  // recording for each.
  Connection connection(*device_, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_EQ(stream.FlashEndpointOpen().message(), "");
  stream.Suspend(false);
  const Bytes status = test::servicePortCommandPacket("status");
  struct LimitCase {
    std::chrono::milliseconds longestInstallation;
    int code;  // 0: success
    std::size_t questions;
  };
  // Measured from the first question: with no time at all the first "PROGRESS" ends it.
  for (const LimitCase& c : {LimitCase{std::chrono::milliseconds(0), 125, 1},
                             LimitCase{std::chrono::hours(1), 0, 4}}) {
    SCOPED_TRACE(c.code);
    test::LogFiles logs;
    peer_.reset();
    // Three PROGRESS answers, then one SUCCESS; with an hour allowed all four are asked for.
    peer_.answer(status, test::replyPacket("PROGRESS"), 3);
    peer_.answer(status, test::replyPacket("SUCCESS\n"), 1);
    const Outcome outcome = updateStatusQuery(stream, c.longestInstallation);
    EXPECT_EQ(outcome.code(), c.code);
    EXPECT_EQ(outcome.message(), c.code == 0 ? "" : "failed to install");
    EXPECT_EQ(peer_.commands(c.questions), repeated("status", c.questions));
    std::vector<std::string> traffic;
    for (const std::string& line : logs.trafficLines()) traffic.push_back(test::withoutTimeStamp(line));
    const std::string givenUp = "[ error! ] Device still installing after 30 minutes";
    EXPECT_EQ(std::count(traffic.begin(), traffic.end(), givenUp), c.code == 0 ? 0 : 1);
    if (c.code != 0) {
      EXPECT_TRUE(appearInOrder(traffic, {"Device is installing firmware...", givenUp}));
    }
  }
}

// A scanner that went away: the question cannot be written, which ends the query as silence does.
TEST_F(ServicePortTransfer, StatusQueryThatCannotBeWrittenEndsLikeSilence) {
  test::PtyPeer port;
  const std::unique_ptr<Device> device = test::serialKindDevice(KindServicePort, port.portPath());
  Connection connection(*device, readStreamSettings(propertyStore()));
  DeviceStream& stream = connection.stream();
  ASSERT_EQ(stream.FlashEndpointOpen().message(), "");
  stream.Suspend(false);
  // Closing the master side after the endpoint opened makes the next write fail.
  port.closeMaster();
  EXPECT_EQ(updateStatusQuery(stream).message(), "");
  EXPECT_TRUE(
      appearInOrder(trafficTexts(), {"DeviceStream::ServiceBytesWrite failure.",
                                     "[ info ] No response from device, device should be resetting..."}));
  // No reply was read, so no Unknown Response line is expected either.
  EXPECT_TRUE(trafficTextsWith("Unknown Response").empty());
}

TEST_F(ServicePortTransfer, FlashEndpointFailureIsReturnedByEveryMode) {
  const std::unique_ptr<Device> missing =
      test::serialKindDevice(KindServicePort, logs_.folder().file("no-such-port"));
  DeviceUpdater updater(*missing, propertyStore());
  ASSERT_TRUE(updater.load(writePayload("update.S37", test::sRecordPayload(2).text)));
  // The missing port fails the open in every mode with the same code and message.
  for (const int mode : {ModeServicePortBulk, ModeServicePortPackage, ModeServicePortLines}) {
    const Outcome outcome = runTransfer(updater, mode);
    EXPECT_EQ(outcome.code(), 130) << mode;
    EXPECT_EQ(outcome.message(), "CreateFile error: 2") << mode;
  }
  // The port never opened, so no mode sends the reset.
  EXPECT_TRUE(trafficTextsWith("Sending hard reset command.").empty());
}

}  // namespace
}  // namespace zentup
