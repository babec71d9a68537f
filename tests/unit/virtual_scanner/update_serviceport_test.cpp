// The described ServicePort scanner taking firmware over a real pseudo-terminal pair, in
// the program's packets: bulk blocks, the end of the bulk transfer, lines, a software update
// package with its status queries, and the reset that restarts the scanner.

#include <gtest/gtest.h>

#include <chrono>

#include "ihs_test_scanner.h"
#include "pty_client.h"
#include "protocol/link_framing.h"
#include "update_payloads.h"
#include "vscanner/link_frames.h"
#include "vscanner/scanner_responder.h"
#include "vscanner/virtual_scanner.h"

namespace zentup::vscanner {
namespace {

using namespace std::chrono_literals;
using test::hex;

constexpr auto kPatience = 2000ms;
// A shorter restart than in the serial tests. informationAfterRestart waits at most 40 × 250 ms =
// 10 s.
constexpr auto kRestart = 250ms;

// Command bytes passed to ServicePortPacket. Note that the hard reset gets no answer, as
// informationAfterRestart expects.
const Bytes kBlock{0x06, 0x10, 0x01};
const Bytes kBulkEnd{0x06, 0x00, 0x02};
const Bytes kLine{0x06, 0x00, 0x00};
const Bytes kPackageStart{0x06, 0x10, 0x00, 0x00};
const Bytes kStatusQuery{0x06, 0x10, 0x02};
const Bytes kHardReset{0x00, 0x1A};

class UpdatingServicePort : public testing::Test {
 protected:
  void SetUp() override { behaviour_.update.restartDelay = kRestart; }

  void start() {
    ScannerConfig config;
    config.kind = LinkKind::ServicePort;
    // The revision before any update is 2115, so R2115 afterwards means nothing was installed,
    // while R2116 and R2117 come from the payloads.
    behaviour_.device.firmwareRevision = "2115";
    scanner_ = std::make_unique<VirtualScanner>(config);
    scanner_->setResponder(makeScannerResponder(behaviour_, config));
    ASSERT_EQ(scanner_->start(), "");
    port_ = std::make_unique<test::PtyClient>(scanner_->devicePath());
  }

  // Writes the program's packet and reads a one-byte answer (nothing on silence).
  Bytes exchange(const Bytes& command, const Bytes& data = {}, std::chrono::milliseconds patience = kPatience) {
    // Answers are a single byte: 06 (ACK) or 15 (NAK).
    EXPECT_TRUE(port_->write(ServicePortPacket(command, data)));
    return port_->read(1, patience);
  }

  // Sends `payload` in blocks of `blockSize`, each acknowledged.
  void sendBlocks(const Bytes& payload, std::size_t blockSize) {
    for (std::size_t start = 0; start < payload.size(); start += blockSize) {
      const auto from = payload.begin() + static_cast<std::ptrdiff_t>(start);
      // The last block takes what remains. For example, 25000 bytes in blocks of 10000 go out as
      // 10000, 10000 and 5000.
      const Bytes block(from, from + static_cast<std::ptrdiff_t>(std::min(blockSize, payload.size() - start)));
      ASSERT_EQ(exchange(kBlock, block), hex("06"));
    }
  }

  // Resets as the program does after a transfer, then asks for the Information until the
  // scanner is back and answers.
  std::string informationAfterRestart() {
    // The reset gets no answer within 100 ms. Each Information request then waits up to 500 ms for
    // up to 200 bytes, and is repeated until some reply comes.
    EXPECT_TRUE(exchange(kHardReset, {}, 100ms).empty());
    Bytes reply;
    const auto deadline = std::chrono::steady_clock::now() + 40 * kRestart;
    while (reply.empty() && std::chrono::steady_clock::now() < deadline) {
      EXPECT_TRUE(port_->write(test::programRequest(LinkKind::ServicePort, 0, 0)));
      reply = port_->read(200, 500ms);
    }
    return std::string(reply.begin(), reply.end());
  }

  ScannerBehaviour behaviour_;
  std::unique_ptr<VirtualScanner> scanner_;
  std::unique_ptr<test::PtyClient> port_;
};

TEST_F(UpdatingServicePort, TakesTheBulkTransferAndInstallsItAfterTheEndCommand) {
  start();
  const Bytes payload = test::fileBytes(test::samplePayload("serviceport-portside-55-sp.S37"));
  sendBlocks(payload, 10000);
  EXPECT_EQ(exchange(kBulkEnd), hex("06"));
  EXPECT_NE(informationAfterRestart().find("R2116"), std::string::npos);
  const FirmwareReceipt firmware = scanner_->firmware();
  EXPECT_EQ(firmware.form, TransferForm::Blocks);
  // The receipt holds one piece per block sent.
  EXPECT_EQ(firmware.pieces.size(), 3u);
  EXPECT_EQ(firmware.payload(), payload);
}

TEST_F(UpdatingServicePort, RefusesTheEndOfAnImageWithADamagedRecord) {
  start();
  std::vector<std::string> lines = test::imageLines("REV=2200", 20);
  lines[7] = test::corrupted(lines[7]);
  // Every 256-byte block is acknowledged even though index 7 holds a damaged record, because
  // records are checked only at the end command.
  sendBlocks(test::joinedLines(lines, "\r\n"), 256);
  EXPECT_EQ(exchange(kBulkEnd), hex("15"));
  EXPECT_NE(informationAfterRestart().find("R2115"), std::string::npos);
}

TEST_F(UpdatingServicePort, RefusingBlocksMakesTheProgramSendLines) {
  behaviour_.update.blockAnswer = 0x15;
  start();
  const Bytes payload = test::fileBytes(test::samplePayload("serviceport-portside-55-sp.S37"));
  EXPECT_EQ(exchange(kBlock, Bytes(payload.begin(), payload.begin() + 512)), hex("15"));

  std::vector<Bytes> lines;
  for (const std::string& line : zentup::test::linesOf(std::string(payload.begin(), payload.end()))) {
    lines.emplace_back(line.begin(), line.end());
    lines.back().push_back('\r');  // the program sends a line up to its line feed
  }
  Bytes damaged = lines[5];
  damaged[12] = damaged[12] == 'A' ? 'B' : 'A';
  EXPECT_EQ(exchange(kLine, damaged), hex("15"));
  for (const Bytes& line : lines) ASSERT_EQ(exchange(kLine, line), hex("06"));
  EXPECT_NE(informationAfterRestart().find("R2116"), std::string::npos);
  const FirmwareReceipt firmware = scanner_->firmware();
  EXPECT_EQ(firmware.form, TransferForm::Lines);
  // The lines were sent ending in CR only, yet the receipt's payload equals the file.
  EXPECT_EQ(firmware.payload(), payload);
}

// The whole reply packet expected for `text`; its size tells the read how many bytes to wait for.
Bytes statusReply(const std::string& text) { return servicePortPacket(kServicePortReplyLead, test::text(text)); }

TEST_F(UpdatingServicePort, InstallsAPackageAndReportsItsProgress) {
  start();
  const Bytes package = test::fileBytes(test::samplePayload("serviceport-portside-55-sp.SWU"));
  EXPECT_EQ(exchange(kPackageStart), hex("06"));
  sendBlocks(package, 4000);
  // A block with no data ends the package and starts its installation.
  EXPECT_EQ(exchange(kBlock), hex("06"));  // no data: install
  for (const std::string expected : {"PROGRESS", "PROGRESS", "PROGRESS", "SUCCESS\n"}) {
    ASSERT_TRUE(port_->write(ServicePortPacket(kStatusQuery)));
    const Bytes reply = port_->read(statusReply(expected).size(), kPatience);
    // Only the payload carried by the reply packet is compared.
    EXPECT_EQ(servicePortPayload(reply), test::text(expected));
  }
  EXPECT_NE(informationAfterRestart().find("R2117"), std::string::npos);
  EXPECT_EQ(scanner_->firmware().payload(), package);
}

TEST_F(UpdatingServicePort, StatusRepliesMayFailOrFallSilent) {
  // The empty last entry makes the scanner answer nothing: the third query below gets no byte
  // within 300 ms, and the failed package leaves revision 2115 in place.
  behaviour_.update.statusReplies = {"PROGRESS", "FAILED", ""};
  start();
  ASSERT_TRUE(port_->write(ServicePortPacket(kStatusQuery)));
  EXPECT_EQ(port_->read(statusReply("IDLE").size(), kPatience), statusReply("IDLE"));  // nothing to install

  EXPECT_EQ(exchange(kPackageStart), hex("06"));
  sendBlocks(test::text("REV=2300 package"), 4000);
  EXPECT_EQ(exchange(kBlock), hex("06"));
  for (const std::string expected : {"PROGRESS", "FAILED"}) {
    ASSERT_TRUE(port_->write(ServicePortPacket(kStatusQuery)));
    EXPECT_EQ(port_->read(statusReply(expected).size(), kPatience), statusReply(expected));
  }
  ASSERT_TRUE(port_->write(ServicePortPacket(kStatusQuery)));
  EXPECT_TRUE(port_->read(1, 300ms).empty());
  EXPECT_NE(informationAfterRestart().find("R2115"), std::string::npos);
}

}  // namespace
}  // namespace zentup::vscanner
