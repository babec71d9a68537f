// The interposer's connection: a Unix stream socket to the path in ZENTUP_VIRTUAL_HID.

#include "interposer/scanner_connection.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "vscanner/hid_wire.h"

namespace zentup::vscanner::wire {

// An unset, empty or too long path (one that leaves no room in sun_path for its terminating zero)
// all give the same "not set" error.
ScannerConnection ScannerConnection::toScanner(std::wstring& error) {
  const char* path = std::getenv(kSocketVariable);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (!path || std::strlen(path) == 0 || std::strlen(path) >= sizeof address.sun_path) {
    error = L"no virtual scanner: ZENTUP_VIRTUAL_HID is not set";
    return {};
  }
  // Bounded by the length check above, so the copy and its terminator fit sun_path.
  std::strcpy(address.sun_path, path);
  // SOCK_CLOEXEC keeps the descriptor out of programs started with exec; a failed socket() returns
  // -1, which equals kNoHandle, so isOpen is false.
  ScannerConnection connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (connection.isOpen() &&
      ::connect(static_cast<int>(connection.handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    return connection;
  }
  // A socket that opened but did not connect is closed by the local connection's destructor.
  error = L"cannot reach the virtual scanner";
  return {};
}

void ScannerConnection::close() {
  if (isOpen()) ::close(static_cast<int>(std::exchange(handle_, kNoHandle)));
}

bool ScannerConnection::sendAll(const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer into
    // an EPIPE error instead of a SIGPIPE that would end the process.
    const ssize_t count = ::send(static_cast<int>(handle_), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    sent += static_cast<std::size_t>(count);
  }
  return true;
}

bool ScannerConnection::receiveAll(std::uint8_t* data, std::size_t size) {
  std::size_t received = 0;
  while (received < size) {
    const ssize_t count = ::recv(static_cast<int>(handle_), data + received, size - received, 0);
    if (count < 0 && errno == EINTR) continue;
    // Zero from recv means the peer closed the connection; a `size` of zero returns true without
    // reading.
    if (count <= 0) return false;
    received += static_cast<std::size_t>(count);
  }
  return true;
}

Readiness ScannerConnection::waitReadable(int timeoutMs) {
  pollfd readable{static_cast<int>(handle_), POLLIN, 0};
  int ready = 0;
  do {
    // Each retry after EINTR starts the whole timeout again.
    ready = ::poll(&readable, 1, timeoutMs);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) return Readiness::TimedOut;
  // poll also reports a hang-up as ready, so Readable can mean the connection ended, which the
  // next receiveAll then sees.
  return ready > 0 ? Readiness::Readable : Readiness::Failed;
}

// Nothing needs starting on POSIX.
bool connectionsReady() { return true; }

// Everything, unless ZENTUP_VIRTUAL_HID_WRITE_LIMIT gives a number: then an interface that
// takes a write in part.
std::size_t writeLimit() {
  const char* limit = std::getenv(kWriteLimitVariable);
  // No limit: the largest std::size_t.
  if (!limit || *limit == '\0') return static_cast<std::size_t>(-1);
  // Read in base 10; text that starts with no digit gives 0.
  return std::strtoul(limit, nullptr, 10);
}

}  // namespace zentup::vscanner::wire
