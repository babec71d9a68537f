// The USB-OEM scanner's HID interfaces served on a loopback TCP port (for the hidapi
// stand-in of the Windows program): the same messages as on the Unix socket.

#include <gtest/gtest.h>

#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vscanner/hid_wire.h"
#include "vscanner/virtual_scanner.h"
#include "vscanner/posix_io.h"

namespace zentup::vscanner {
namespace {

// Parses "host:port" at the last colon and connects over IPv4 TCP. An unparsable host or a refused
// connection gives an empty UniqueFd, which the caller checks with valid().
UniqueFd connectTo(const std::string& address) {
  const std::size_t colon = address.rfind(':');
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(static_cast<std::uint16_t>(std::stoi(address.substr(colon + 1))));
  if (::inet_pton(AF_INET, address.substr(0, colon).c_str(), &target.sin_addr) != 1) return UniqueFd();
  UniqueFd connection(::socket(AF_INET, SOCK_STREAM, 0));
  if (::connect(connection.get(), reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) return UniqueFd();
  return connection;
}

// The next message, waiting up to five seconds for it.
std::optional<wire::Message> nextMessage(int fd, wire::MessageAssembler& assembler) {
  // A message already assembled from an earlier recv is returned before waiting again, since one
  // read can carry several messages. A timeout, a poll error, a closed connection or a failed recv
  // gives nullopt.
  while (true) {
    if (auto message = assembler.next()) return message;
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, 5000) <= 0) return std::nullopt;
    std::uint8_t buffer[512];
    const ssize_t count = ::recv(fd, buffer, sizeof buffer, 0);
    if (count <= 0) return std::nullopt;
    assembler.add(buffer, static_cast<std::size_t>(count));
  }
}

// MSG_NOSIGNAL makes a send on a closed connection fail with an error instead of raising SIGPIPE;
// a short send also counts as failure.
bool sendMessage(int fd, wire::MessageType type, const Bytes& body) {
  const Bytes message = wire::encodeMessage(type, body);
  return ::send(fd, message.data(), message.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(message.size());
}

// Without hidTcp the scanner still starts but opens no TCP port, and the address stays empty.
TEST(HidTcp, OnlyWhenAsked) {
  ScannerConfig config;
  config.kind = LinkKind::UsbOem;
  VirtualScanner scanner(config);
  ASSERT_EQ(scanner.start(), "");
  EXPECT_EQ(scanner.hidTcpAddress(), "");
}

TEST(HidTcp, OpensAnInterfaceAndAnswersItsWritesWithReports) {
  ScannerConfig config;
  config.kind = LinkKind::UsbOem;
  config.hidTcp = true;
  VirtualScanner scanner(config);
  scanner.addRule(answerPrefixRule({0x30, 0x00, 0x01}, {0x41, 0x42}));
  ASSERT_EQ(scanner.start(), "");
  const std::string address = scanner.hidTcpAddress();
  // rfind at position 0 is a starts-with test, so the port is only on loopback.
  ASSERT_EQ(address.rfind("127.0.0.1:", 0), 0u) << address;

  const UniqueFd connection = connectTo(address);
  ASSERT_TRUE(connection.valid());
  wire::MessageAssembler assembler;
  // Falls back to the default interfaces when the config lists none.
  const std::string path = config.hidInterfaces.empty() ? defaultHidInterfaces().front().path
                                                        : config.hidInterfaces.front().path;
  ASSERT_TRUE(sendMessage(connection.get(), wire::MessageType::Open, Bytes(path.begin(), path.end())));
  const auto opened = nextMessage(connection.get(), assembler);
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->type, wire::MessageType::Opened);
  const auto interface = wire::decodeOpened(opened->body);
  // The decode must succeed and must also hold an interface.
  ASSERT_TRUE(interface && *interface);
  EXPECT_EQ((*interface)->path, path);

  // After the leading 00, the written bytes begin 30 00 01, which matches the prefix of the rule
  // added above.
  ASSERT_TRUE(sendMessage(connection.get(), wire::MessageType::Write, {0x00, 0x30, 0x00, 0x01, 0x00}));
  const auto report = nextMessage(connection.get(), assembler);
  ASSERT_TRUE(report);
  EXPECT_EQ(report->type, wire::MessageType::Report);
  // The report comes back at the full kHidReportSize, with the rule's two answer bytes first.
  ASSERT_EQ(report->body.size(), kHidReportSize);
  EXPECT_EQ(report->body[0], 0x41);
  EXPECT_EQ(report->body[1], 0x42);
  // The write counts as exactly one recorded request.
  EXPECT_EQ(scanner.recording().requestCount(), 1u);
}

}  // namespace
}  // namespace zentup::vscanner
