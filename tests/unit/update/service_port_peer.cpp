/*
 * Drives a virtual scanner on a ServicePort link for the update tests and reads its traffic back
 * by command name. commandTable pairs names with command bytes: commandBytes turns a name into
 * bytes for building packets, and readPacket turns a received request back into a name and its
 * data. ServicePortPeer starts the scanner with AcknowledgingResponder and lets tests add rules
 * per packet. reset() takes counts so that packets(), received() and receivedAtOtherSpeed() only
 * see traffic after it.
 */
#include "unit/update/service_port_peer.h"

#include <algorithm>

#include "protocol/link_framing.h"
#include "unit/update/update_test_support.h"

namespace zentup::test {

namespace {

using namespace std::chrono_literals;

// Index of the first command byte: readPacket wants 0x81 at index 0 and four more bytes before the
// command, as in kPackageStart of the start test, where 81 00 00 00 05 precedes it.
constexpr std::size_t kCommandStart = 5;

// Built once on first use; no command here is a prefix of another, so the first match in
// readPacket is the only one.
const std::vector<std::pair<std::string, Bytes>>& commandTable() {
  static const std::vector<std::pair<std::string, Bytes>> table = {
      {"start", {0x06, 0x10, 0x00, 0x00}}, {"block", {0x06, 0x10, 0x01}}, {"status", {0x06, 0x10, 0x02}},
      {"line", {0x06, 0x00, 0x00}},        {"end", {0x06, 0x00, 0x02}},   {"reset", {0x00, 0x1A}},
  };
  return table;
}

Bytes commandBytes(const std::string& name) {
  // install has no bytes of its own: it is the block command without data, which readPacket
  // reports back as install.
  const std::string key = name == "install" ? "block" : name;
  for (const auto& [each, bytes] : commandTable()) {
    if (each == key) return bytes;
  }
  // An unknown name fails the running test but still returns empty bytes so the caller can go on.
  ADD_FAILURE() << "no command " << name;
  return {};
}

SentPacket readPacket(const Bytes& request) {
  // Requests shorter than 7 bytes (5 before the command, one command byte, the trailing byte) or
  // not starting with 0x81 come back whole as other.
  if (request.size() < kCommandStart + 2 || request.front() != 0x81) return {"other", request};
  for (const auto& [name, command] : commandTable()) {
    if (request.size() < kCommandStart + command.size() + 1) continue;
    if (!std::equal(command.begin(), command.end(), request.begin() + kCommandStart)) continue;
    // The data runs from after the command to before the last byte; for the 10 bytes of
    // kPackageStart matched as start it runs from index 9 to 9, so it is empty.
    Bytes data(request.begin() + static_cast<long>(kCommandStart + command.size()), request.end() - 1);
    if (name == "block" && data.empty()) return {"install", {}};
    return {name, data};
  }
  return {"other", request};
}

// Acknowledges every packet but the status query and the reset.
class AcknowledgingResponder : public vscanner::Responder {
 public:
  std::optional<vscanner::Answer> answer(const vscanner::LinkRequest& request) override {
    const std::string command = readPacket(request.bytes).command;
    // These get no answer; every other packet gets one 0x06 byte with no delay.
    if (command == "status" || command == "reset" || command == "other") return std::nullopt;
    return vscanner::Answer{{Bytes{0x06}, std::chrono::milliseconds(0)}};
  }
};

}  // namespace

Bytes servicePortCommandPacket(const std::string& command, const Bytes& data) {
  return ServicePortPacket(commandBytes(command), data);
}

Bytes replyPacket(const std::string& text) {
  Bytes packet = ServicePortPacket(bytesOf(text));
  // The packet from ServicePortPacket starts with 0x81, as readPacket expects; making it 0x82
  // raises the byte sum by one, which the next line takes back out of the last byte.
  packet.front() = 0x82;
  packet.back() = static_cast<std::uint8_t>(packet.back() - 1);  // all bytes still add up to 0
  return packet;
}

namespace {

vscanner::ScannerConfig configWithSpeed(int baudRate) {
  vscanner::ScannerConfig config = scannerFor(KindServicePort);
  config.serial.baudRate = baudRate;
  return config;
}

}  // namespace

ServicePortPeer::ServicePortPeer(int baudRate) : scanner_(configWithSpeed(baudRate)) {
  scanner_.setResponder(std::make_shared<AcknowledgingResponder>());
  const std::string error = scanner_.start();
  EXPECT_EQ(error, "");
  portPath_ = scanner_.devicePath();
}

void ServicePortPeer::answer(const Bytes& packet, const std::optional<Bytes>& reply, int times) {
  vscanner::Rule rule = reply ? vscanner::answerRule(packet, *reply) : vscanner::silenceRule(packet);
  rule.times = times;
  scanner_.addRule(rule);
}

void ServicePortPeer::reset() {
  scanner_.clearRules();
  const vscanner::Recording recording = scanner_.recording();
  const vscanner::LinkRecording* link = recording.link(portPath_);
  // Counts taken here mark where later reads begin; a link not yet recorded counts as 0.
  requestsBefore_ = link != nullptr ? link->requests.size() : 0;
  bytesBefore_ = link != nullptr ? link->received.size() : 0;
}

std::vector<SentPacket> ServicePortPeer::packets(std::size_t count) {
  const std::string port = portPath_;
  // Example: with 3 requests recorded at reset, packets(4) waits for 7 and returns entries from
  // index 3 on, more than 4 if more have come.
  const std::size_t wanted = requestsBefore_ + count;
  scanner_.waitUntil(
      [&](const vscanner::Recording& recording) {
        const vscanner::LinkRecording* link = recording.link(port);
        return link != nullptr && link->requests.size() >= wanted;
      },
      2s);
  // Read even if the wait ran out, so a short list makes the caller's comparison fail.
  std::vector<SentPacket> packets;
  const vscanner::Recording recording = scanner_.recording();
  if (const vscanner::LinkRecording* link = recording.link(portPath_)) {
    for (std::size_t i = requestsBefore_; i < link->requests.size(); ++i) {
      packets.push_back(readPacket(link->requests[i].bytes));
    }
  }
  return packets;
}

std::vector<std::string> ServicePortPeer::commands(std::size_t count) {
  std::vector<std::string> names;
  for (const SentPacket& packet : packets(count)) names.push_back(packet.command);
  return names;
}

Bytes ServicePortPeer::received(std::size_t count) const {
  const std::string port = portPath_;
  const std::size_t wanted = bytesBefore_ + count;
  // With count 0 nothing is awaited; what has come so far is returned.
  if (count > 0) {
    scanner_.waitUntil(
        [&](const vscanner::Recording& recording) {
          const vscanner::LinkRecording* link = recording.link(port);
          return link != nullptr && link->received.size() >= wanted;
        },
        2s);
  }
  const Bytes all = receivedOn(scanner_, portPath_);
  return all.size() > bytesBefore_ ? Bytes(all.begin() + static_cast<long>(bytesBefore_), all.end())
                                   : Bytes{};
}

bool ServicePortPeer::receivedAtOtherSpeed() const {
  const vscanner::Recording recording = scanner_.recording();
  const vscanner::LinkRecording* link = recording.link(portPath_);
  if (link == nullptr) return false;
  return std::any_of(link->requests.begin() + static_cast<long>(requestsBefore_), link->requests.end(),
                     [](const vscanner::RecordedRequest& request) { return request.lineMismatch; });
}

Bytes dataOf(const std::vector<SentPacket>& packets, const std::string& command) {
  Bytes all;
  for (const SentPacket& packet : packets) {
    if (packet.command == command) all.insert(all.end(), packet.data.begin(), packet.data.end());
  }
  return all;
}

std::vector<std::string> repeated(const std::string& command, std::size_t times) {
  return std::vector<std::string>(times, command);
}

std::vector<std::string> concat(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

}  // namespace zentup::test
