// Firmware is delivered whole or not at all: a payload whose reading fails ends the ServicePort
// transfers with their reset and without the end, install or status command; one that shrinks
// on disk while it is sent changes nothing, as it was read into memory before.

#include <gtest/gtest.h>

#include <filesystem>
#include <ios>
#include <streambuf>

#include "config/property_store.h"
#include "protocol/link_framing.h"
#include "unit/update/service_port_peer.h"
#include "unit/update/update_test_support.h"
#include "update/device_updater.h"

namespace zentup {
namespace {

using test::appearInOrder;
using test::concat;
using test::repeated;

constexpr std::size_t kCommandStart = 5;

bool hasCommand(const Bytes& request, const Bytes& command) {
  return request.size() > kCommandStart + command.size() && request.front() == 0x81 &&
         std::equal(command.begin(), command.end(), request.begin() + kCommandStart);
}

// Acknowledges every packet but the status query and the reset, and cuts the payload file
// to `size` bytes while it answers the first block: the transfer reads on only after that
// answer.
class ShrinkingPayload : public vscanner::Responder {
 public:
  ShrinkingPayload(std::string path, std::uintmax_t size) : path_(std::move(path)), size_(size) {}

  std::optional<vscanner::Answer> answer(const vscanner::LinkRequest& request) override {
    if (hasCommand(request.bytes, {0x06, 0x10, 0x02}) || hasCommand(request.bytes, {0x00, 0x1A})) {
      return std::nullopt;
    }
    if (!shrunk_ && hasCommand(request.bytes, {0x06, 0x10, 0x01})) {
      std::filesystem::resize_file(path_, size_);
      shrunk_ = true;
    }
    return vscanner::Answer{{Bytes{0x06}, std::chrono::milliseconds(0)}};
  }

 private:
  std::string path_;
  std::uintmax_t size_;
  bool shrunk_ = false;
};

// A binary payload of `size` bytes without line feeds.
std::string binaryPayload(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>(0x20 + i % 90);
  return text;
}

class WholePayload : public test::UpdateTest {
 protected:
  DeviceUpdater& load(const std::string& name, const std::string& content, int bufferSize) {
    device_ = test::serialKindDevice(KindServicePort, peer_.portPath());
    device_->setServicePortBufferSize(bufferSize);
    updater_ = std::make_unique<DeviceUpdater>(*device_, propertyStore());
    path_ = writePayload(name, content);
    EXPECT_TRUE(updater_->load(path_));
    return *updater_;
  }

  test::ServicePortPeer peer_;
  std::unique_ptr<Device> device_;
  std::unique_ptr<DeviceUpdater> updater_;
  std::string path_;
};

struct ShrinkCase {
  std::string name;
  std::string payloadName;
  std::size_t shrinkTo;
  std::vector<std::string> commands;  // everything the scanner receives
};

TEST_F(WholePayload, PayloadThatShrinksOnDiskWhileSentChangesNothing) {
  // The payload was read into memory before the transfer: the file cut while the first block
  // is answered is sent whole all the same.
  const std::string binary = binaryPayload(50000);
  const std::vector<ShrinkCase> cases = {
      {"bulk", "update.DAT", 30000, {"block", "block", "block", "end", "reset"}},
      {"package", "update.SWU", 20000, {"start", "block", "block", "block", "install", "status", "reset"}},
  };
  for (const ShrinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogFiles logs;
    peer_.reset();
    DeviceUpdater& updater = load(c.payloadName, binary, 20009);
    peer_.scanner().setResponder(std::make_shared<ShrinkingPayload>(path_, c.shrinkTo));
    const Outcome outcome = updater.update();
    EXPECT_EQ(outcome.message().find("Payload read failed"), std::string::npos) << outcome.message();
    EXPECT_EQ(peer_.commands(c.commands.size()), c.commands);
    EXPECT_EQ(std::filesystem::file_size(path_), c.shrinkTo) << "the file on disk was cut";
  }
}

// The payload's bytes up to `failAt`; reading on raises the error a file does when the
// disk fails.
class FailingPayload : public std::streambuf {
 public:
  FailingPayload(std::string content, std::size_t failAt) : content_(std::move(content)) {
    setg(content_.data(), content_.data(), content_.data() + failAt);
  }

 protected:
  int_type underflow() override { throw std::ios_base::failure("error reading the file"); }
  pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode which) override {
    if (direction != std::ios_base::cur) return pos_type(off_type(-1));
    return seekpos(pos_type(gptr() - eback() + offset), which);
  }
  pos_type seekpos(pos_type position, std::ios_base::openmode) override {
    const off_type at = position;
    if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return position;
  }

 private:
  std::string content_;
};

struct ReadErrorCase {
  std::string name;
  std::string payloadName;
  std::string content;
  int bufferSize;
  std::optional<Bytes> refusedBlock;  // answered NAK
  std::size_t failAt;
  std::vector<std::string> commands;  // everything the scanner receives
};

TEST_F(WholePayload, ReadErrorEndsTheTransferWithoutTheRestOfThePayload) {
  const std::string binary = binaryPayload(2500);
  // Records of 14, 16, 18, ... bytes in blocks of 40: the second block is refused and the
  // lines start again with the third record, at byte 30; reading fails inside the sixth.
  const std::string records = test::sRecordPayload(8).text;
  const Bytes secondBlock = test::servicePortCommandPacket("block", test::bytesOf(records.substr(40, 40)));
  const std::vector<ReadErrorCase> cases = {
      {"bulk", "update.DAT", binary, 1009, std::nullopt, 1000, {"block", "reset"}},
      {"package", "update.SWU", binary, 1009, std::nullopt, 1000, {"start", "block", "reset"}},
      {"lines after the bulk refusal", "update.S37", records, 49, secondBlock, 100,
       concat(concat(repeated("block", 2), repeated("line", 3)), {"reset"})},
  };
  for (const ReadErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    peer_.reset();
    DeviceUpdater& updater = load(c.payloadName, c.content, c.bufferSize);
    if (c.refusedBlock) peer_.answer(*c.refusedBlock, Bytes{0x15});
    FailingPayload failing(c.content, c.failAt);
    static_cast<std::istream&>(updater.payloadFile()).rdbuf(&failing);
    const Outcome outcome = updater.update();
    EXPECT_EQ(outcome.code(), 122);
    EXPECT_EQ(outcome.message(), "Payload read failed after " + std::to_string(c.failAt) + " of " +
                                   std::to_string(c.content.size()) + " bytes");
    const std::vector<test::SentPacket> packets = peer_.packets(c.commands.size());
    std::vector<std::string> commands;
    for (const test::SentPacket& packet : packets) commands.push_back(packet.command);
    EXPECT_EQ(commands, c.commands);
  }
}

}  // namespace
}  // namespace zentup
