// The Windows stand-in's connection: TCP to the address in ZENTUP_VIRTUAL_HID_TCP
// ("127.0.0.1:<port>"), where the virtual scanner listens with --hid-tcp.

#include <winsock2.h>
#include <ws2tcpip.h>

#include "interposer/scanner_connection.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "vscanner/hid_wire.h"

namespace zentup::vscanner::wire {
namespace {

SOCKET socketOf(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// Winsock, started once for the life of the DLL's user.
bool socketsReady() {
  static const bool ready = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

// "127.0.0.1:<port>" from the environment; none when unset or malformed.
std::optional<sockaddr_in> scannerAddress() {
  const char* text = std::getenv(kTcpVariable);
  if (!text) return std::nullopt;
  const std::string address(text);
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  const int port = std::atoi(address.c_str() + colon + 1);
  if (port <= 0 || port > 0xFFFF ||
      inet_pton(AF_INET, address.substr(0, colon).c_str(), &socketAddress.sin_addr) != 1) {
    return std::nullopt;
  }
  socketAddress.sin_port = htons(static_cast<u_short>(port));
  return socketAddress;
}

}  // namespace

ScannerConnection ScannerConnection::toScanner(std::wstring& error) {
  const std::optional<sockaddr_in> address = scannerAddress();
  if (!address || !socketsReady()) {
    error = L"no virtual scanner: ZENTUP_VIRTUAL_HID_TCP is not set";
    return {};
  }
  ScannerConnection connection(static_cast<std::intptr_t>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  const SOCKET socket = socketOf(connection.handle_);
  if (connection.isOpen() && ::connect(socket, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
    // Every message is small and waited for: none may sit in the send buffer.
    const BOOL on = TRUE;
    ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return connection;
  }
  error = L"cannot reach the virtual scanner";
  return {};
}

void ScannerConnection::close() {
  if (isOpen()) ::closesocket(socketOf(std::exchange(handle_, kNoHandle)));
}

bool ScannerConnection::sendAll(const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const int count = ::send(socketOf(handle_), reinterpret_cast<const char*>(bytes.data() + sent),
                             static_cast<int>(bytes.size() - sent), 0);
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

bool ScannerConnection::receiveAll(std::uint8_t* data, std::size_t size) {
  std::size_t received = 0;
  while (received < size) {
    const int count =
        ::recv(socketOf(handle_), reinterpret_cast<char*>(data + received), static_cast<int>(size - received), 0);
    if (count <= 0) return false;
    received += static_cast<std::size_t>(count);
  }
  return true;
}

Readiness ScannerConnection::waitReadable(int timeoutMs) {
  WSAPOLLFD readable{socketOf(handle_), POLLRDNORM, 0};
  const int ready = WSAPoll(&readable, 1, timeoutMs);
  if (ready == 0) return Readiness::TimedOut;
  return ready > 0 ? Readiness::Readable : Readiness::Failed;
}

bool connectionsReady() { return socketsReady(); }

// The stand-in passes every write on whole: it has no write limit.
std::size_t writeLimit() { return static_cast<std::size_t>(-1); }

}  // namespace zentup::vscanner::wire
