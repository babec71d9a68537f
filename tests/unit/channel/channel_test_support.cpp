/*
 * Helpers for the channel tests. PtyPeer holds a pseudo-terminal master, and the stream under test
 * opens its slave path. serialLine and servicePortLine build line parameters, ChannelTest gives
 * each test its own properties and traffic log, and two text helpers check log lines. The master
 * is non-blocking, so send and receive wait with poll, each under its own time limit.
 */
#include "channel_test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <regex>

#include "config/property_store.h"

namespace zentup::test {

PtyPeer::PtyPeer() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  // Any failure leaves master_ negative and portPath_ empty. The test is marked failed but goes on
  // running.
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
    ADD_FAILURE() << "no pseudo-terminal";
    return;
  }
  portPath_ = ptsname(master_);
  // Non-blocking, so a full or empty buffer makes write or read return at once rather than hang
  // the test.
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyPeer::~PtyPeer() { closeMaster(); }

void PtyPeer::closeMaster() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void PtyPeer::send(const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t result = ::write(master_, bytes.data() + sent, bytes.size() - sent);
    if (result > 0) {
      sent += static_cast<std::size_t>(result);
    } else {
      pollfd watched{master_, POLLOUT, 0};
      // Gives up when the slave side takes nothing more within one second, leaving the rest
      // unsent.
      if (poll(&watched, 1, 1000) <= 0) break;
    }
  }
}

Bytes PtyPeer::receive(std::size_t count, std::chrono::milliseconds timeout) {
  Bytes received;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (received.size() < count) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd watched{master_, POLLIN, 0};
    // The poll time is what is left of the overall deadline, so many small reads together never
    // outlast the time-out.
    if (poll(&watched, 1, static_cast<int>(left.count())) <= 0) break;
    if ((watched.revents & POLLIN) == 0) break;  // the slave side is closed
    std::uint8_t buffer[512];
    const ssize_t result = ::read(master_, buffer, sizeof(buffer));
    if (result <= 0) break;
    received.insert(received.end(), buffer, buffer + result);
  }
  return received;
}

SerialParameters serialLine(int baudRate, int parity, int stopBits, int dataBits) {
  SerialParameters line;
  line.baudRate = baudRate;
  line.parity = parity;
  line.stopBits = stopBits;
  line.dataBits = dataBits;
  return line;
}

ServicePortParameters servicePortLine() {
  ServicePortParameters line;
  line.baudRate = 9600;
  line.parity = 1;
  line.dataBits = 7;
  line.prefix = 0x53;
  line.suffix = 0x03;
  return line;
}

void ChannelTest::SetUp() {
  useProperties(R"({"dev": {"time_scale_percent": 1}})");
  ASSERT_TRUE(logs_.opened());
}

void ChannelTest::TearDown() { useProperties("{}"); }

void ChannelTest::useProperties(const std::string& json) {
  const std::string path = folder().file("properties.json");
  writeFile(path, json);
  ASSERT_TRUE(propertyStore().load(path));
}

std::vector<std::string> ChannelTest::trafficLines() const { return logs_.trafficLines(); }

std::vector<std::string> ChannelTest::trafficLinesWith(const std::string& text) const {
  std::vector<std::string> found;
  for (const std::string& line : trafficLines()) {
    if (line.find(text) != std::string::npos) found.push_back(line);
  }
  return found;
}

bool isStampedLine(const std::string& line, const std::string& rest) {
  static const std::regex stamp(R"(^\d\d:\d\d:\d\d:\d\d\d )");
  // 13 is the stamp's length: twelve characters and a space. The size check, the anchored regex
  // and the compare together require the stamp followed by exactly rest.
  return line.size() == 13 + rest.size() && std::regex_search(line, stamp) &&
         line.compare(13, std::string::npos, rest) == 0;
}

std::string hexPairs(const Bytes& bytes) {
  std::string text;
  char pair[4];
  for (const std::uint8_t byte : bytes) {
    std::snprintf(pair, sizeof(pair), " %02X", byte);
    text += pair;
  }
  return text;
}

}  // namespace zentup::test
